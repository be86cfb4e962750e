/*
 * Checks the raw memory image of RobustResult, the copying of its head, and the refinement that
 * takes a new lag from the strongest frequency band. The refinement tests pair a hand-filled
 * uncertain result with synthetic spectra, then look at which fields were replaced, kept or
 * cleared. Several checks compare bytes at fixed offsets, so moving or resizing a field breaks
 * them even when the behaviour stays the same.
 */
#include "dsp/RobustResult.h"

#include "SyntheticSpectra.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kvn
{
namespace
{
using testing::synthSpectra;

// Copying through memcpy avoids alignment and aliasing trouble; offset + sizeof (T) must stay
// within the object.
template <typename T>
T readAt (const RobustResult& r, size_t offset)
{
    T value;
    std::memcpy (&value, reinterpret_cast<const uint8_t*> (&r) + offset, sizeof (T));
    return value;
}

TEST (RobustResult, FreshImageIsZeroApartFromItsDefaults)
{
    const RobustResult r;
    EXPECT_EQ (readAt<int32_t> (r, 8), 1);
    EXPECT_EQ (readAt<uint8_t> (r, 64), 1);
    EXPECT_EQ (readAt<int32_t> (r, 224), 1);
    EXPECT_EQ (readAt<double> (r, 296), 1.0);
    EXPECT_EQ (readAt<double> (r, 304), 1.0);
    EXPECT_EQ (readAt<int32_t> (r, 352), -1);

    const auto* bytes = reinterpret_cast<const uint8_t*> (&r);
    for (size_t i = 0; i < sizeof (RobustResult); ++i)
    {
        // The loop visits padding too, so a gap between fields must also be zero; the double
        // defaults at 296 and 304 together cover bytes 296 to 311.
        const bool isDefault = (i >= 8 && i < 12) || i == 64 || (i >= 224 && i < 228) || (i >= 296 && i < 312) || (i >= 352 && i < 356);
        if (!isDefault)
        {
            EXPECT_EQ (bytes[i], 0) << "byte " << i;
        }
    }
}

TEST (RobustResult, HeadIsTheFirstFortyBytes)
{
    RobustResult r;
    r.lag = -3.25;
    r.polarity = -1;
    r.similarity = 0.7;
    r.sharpness = 12.0;
    r.frames = 9;
    // Lies outside the head, so the 0.0 expected below shows that setHead copies no further.
    r.lagSpread = 99.0;
    const auto head = r.head();
    EXPECT_EQ (std::memcmp (&head, &r, sizeof (PairResult)), 0);

    RobustResult other;
    other.setHead (head);
    EXPECT_EQ (std::memcmp (&other, &r, sizeof (PairResult)), 0);
    EXPECT_EQ (other.lagSpread, 0.0);
}

// Gives the fields that refinement should keep or clear values other than their cleared ones, so
// that either outcome is visible.
RobustResult weakResult()
{
    RobustResult r;
    r.lag = 300.0;
    r.frames = 20;
    r.similarity = 0.3;
    r.sharpness = 6.0;
    r.verdict = 1;
    r.weak = 1;
    r.windows = 7;
    r.clusterShare = 0.4;
    r.envScan.ok = 1;
    r.envScan.lag = 12.0;
    r.envValid = 1;
    r.envLag = 11.0;
    r.bandCount = 1;
    r.bands[0].kind = 1;
    r.midSideMark = 1;
    r.attackSide.valid = 1;
    r.attackBlock.crossChecked = 1;
    return r;
}

/** Coherent at lag 25 only from 200 to 500 Hz, where the first signal is strongest. */
SpecAccum bandOnlySpectra()
{
    auto a = synthSpectra ({}, 0.05, 40);
    const double binHz = 48000.0 / a.transformSize;
    for (size_t k = 0; k < a.sxx.size(); ++k)
    {
        const double hz = (double) k * binHz;
        // With 16384 points a bin is about 2.93 Hz wide, so this picks bins 69 to 170.
        if (hz >= 200.0 && hz < 500.0)
        {
            a.sxx[k] = a.syy[k] = 100.0;
            // A delay of 25 samples turns bin k by -2 pi k 25 / N; magnitude 95 against levels of
            // 100 gives a squared coherence of 0.9025.
            a.sxy[k] = std::polar (0.95 * 100.0, -2.0 * M_PI * (double) k / a.transformSize * 25.0);
        }
    }
    return a;
}

TEST (RobustResult, BandRefinementTakesTheStrongestBandsReliablePeak)
{
    auto r = weakResult();
    r.refineByStrongestBand (bandOnlySpectra(), 48000.0);

    EXPECT_EQ (r.reason, 9);
    EXPECT_EQ (r.refineBand, 2);
    EXPECT_EQ (r.refineLowHz, 160.0);
    EXPECT_EQ (r.refineHighHz, 625.0);
    EXPECT_NEAR (r.lag, 25.0, 0.1);
    EXPECT_EQ (r.verdict, 2);
    EXPECT_EQ (r.weak, 0);
    EXPECT_EQ (r.confirmed, 0);
    EXPECT_EQ (r.strongWindows, 0);
    EXPECT_GE (r.similarity, 0.3);
    EXPECT_GE (r.sharpness, 8.0);
    EXPECT_GT (r.confidence, 0.0);
    EXPECT_EQ (r.windows, 7);
    // Kept: the envelope scan and block. Cleared: cluster, marks, bands, attack blocks.
    EXPECT_EQ (r.envScan.lag, 12.0);
    EXPECT_EQ (r.envValid, 1);
    EXPECT_EQ (r.envLag, 11.0);
    EXPECT_EQ (r.clusterShare, 0.0);
    EXPECT_EQ (r.midSideMark, 0);
    EXPECT_EQ (r.bandCount, 0);
    EXPECT_EQ (r.attackSide.valid, 0);
    // Clearing this block leaves its cost at 1.0, not zero.
    EXPECT_EQ (r.attackSide.cost, 1.0);
    EXPECT_EQ (r.attackBlock.crossChecked, 0);
}

TEST (RobustResult, BandRefinementLeavesResultsItDoesNotApplyTo)
{
    const auto spectra = bandOnlySpectra();
    auto reliable = weakResult();
    reliable.verdict = 2;
    reliable.weak = 0;
    auto unmeasured = weakResult();
    unmeasured.frames = 0;
    auto faint = weakResult();
    faint.similarity = 0.05;
    faint.sharpness = 4.0;

    for (const auto& before : { reliable, unmeasured, faint })
    {
        auto r = before;
        r.refineByStrongestBand (spectra, 48000.0);
        // Comparing the whole object also catches changes to fields not named here.
        EXPECT_EQ (std::memcmp (&r, &before, sizeof (RobustResult)), 0);
    }

    // A band without a reliable peak changes nothing either.
    auto r = weakResult();
    const auto before = r;
    // Without paths the phases are random, so no lag stands out, though the same starting result
    // is refined in the test above.
    r.refineByStrongestBand (synthSpectra ({}, 0.05, 41), 48000.0);
    EXPECT_EQ (std::memcmp (&r, &before, sizeof (RobustResult)), 0);
}

} // namespace
} // namespace kvn
