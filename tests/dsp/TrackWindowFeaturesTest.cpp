/*
 * Measures pairs of synthetic signals twice, once from the samples alone and once with each
 * track's features measured beforehand, and requires the results to agree to the bit. burstsOf()
 * makes signals with known onsets, and the sameBits() and sameHits() helpers compare results,
 * building up from plain vectors to whole structs. The one test runs a table of rates and lengths,
 * repeats the comparison for the attack accumulators, and then confirms that the chosen lengths
 * reach the branches they stand for.
 */
#include "dsp/TrackWindowFeatures.h"

#include "TestSignals.h"
#include "dsp/AttackLagAccumulator.h"
#include "dsp/PairAnalysisState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace kvn
{
namespace
{
/** Noise bursts with sharp onsets every 0.4 s over a quiet floor, so that
    the attack check finds attacks. */
std::vector<float> burstsOf (std::size_t count, double rate, unsigned seed)
{
    // The floor draws from seed and the bursts from seed + 1, so the two random streams differ.
    // Onset times do not depend on the seed: two signals of the same length and rate burst
    // together.
    auto out = testing::noise (count, seed, 1e-3);
    std::mt19937 rng (seed + 1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    // Each burst lasts 0.15 s and is cut at the end of the signal. A length of 0.7 s gets onsets
    // at 0.25 s and 0.65 s, the second cut after 0.05 s; 5 s gets twelve.
    for (double onset = 0.25; onset * rate < (double) count; onset += 0.4)
        for (auto i = (std::size_t) (onset * rate); i < std::min (count, (std::size_t) ((onset + 0.15) * rate)); ++i)
            out[i] = dist (rng);
    return out;
}

// Compares bytes, not values: 0.0 and -0.0 differ, while NaNs with the same bits are equal, where
// == would say the opposite. The empty check keeps memcmp away from the null pointer an empty
// vector may return.
template <typename Value>
bool sameBits (const std::vector<Value>& a, const std::vector<Value>& b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp (a.data(), b.data(), a.size() * sizeof (Value)) == 0);
}

bool sameBits (const SpecAccum& a, const SpecAccum& b)
{
    return a.frames == b.frames && sameBits (a.sxx, b.sxx) && sameBits (a.syy, b.syy) && sameBits (a.sxy, b.sxy);
}

bool sameHits (const std::vector<OwnHit>& a, const std::vector<OwnHit>& b)
{
    return std::equal (a.begin(), a.end(), b.begin(), b.end(),
                       [] (const OwnHit& p, const OwnHit& q)
                       { return p.start == q.start && p.end == q.end && std::memcmp (&p.levelDb, &q.levelDb, sizeof (double)) == 0; });
}

/** The levels a window's features hold against those the signal alone gives. */
bool sameBits (const OwnHitLevels& a, const OwnHitLevels& b)
{
    bool same = sameBits (a.full, b.full) && sameBits (a.high, b.high) && sameBits (a.floorPower, b.floorPower)
                && std::memcmp (&a.floor, &b.floor, sizeof (double)) == 0 && std::memcmp (&a.highFloor, &b.highFloor, sizeof (double)) == 0
                && a.floorSegments == b.floorSegments && sameHits (a.hits, b.hits) && sameHits (a.strokes, b.strokes)
                && sameHits (a.highHits, b.highHits) && a.beforeHits.size() == b.beforeHits.size();
    // The sizes are compared above, and a mismatch leaves same false, so the loop never indexes
    // past the end of b.beforeHits.
    for (std::size_t i = 0; same && i < a.beforeHits.size(); ++i)
        same = a.beforeHits[i].first == b.beforeHits[i].first && sameBits (a.beforeHits[i].second, b.beforeHits[i].second);
    return same;
}

TEST (TrackWindowFeatures, PairWindowsMeasuredFromThemAreTheSameToTheBit)
{
    struct Case
    {
        const char* what;
        double rate;
        double seconds;
        bool silentFirst = false;
        bool attacksFound = false; ///< the case reaches the attack costs
    };
    for (const auto& c : {
             Case{ "five seconds", 48000.0, 5.0, false, true },
             Case{ "44.1 kHz", 44100.0, 3.0, false, true },
             Case{ "96 kHz", 96000.0, 2.0, false, true },
             Case{ "under a second: no attack check", 48000.0, 0.7 },
             Case{ "under 0.4 s: no envelope comparison", 48000.0, 0.3 },
             Case{ "a rate below 1 kHz", 800.0, 6.0 },
             Case{ "a silent first signal", 48000.0, 2.0, true },
         })
    {
        const auto count = (std::size_t) (c.seconds * c.rate);
        auto x = burstsOf (count, c.rate, 5);
        // y is made from x afterwards, so in this case it keeps just the second burst signal,
        // scaled by 0.2, and only one side of the pair is silent.
        if (c.silentFirst)
            std::fill (x.begin(), x.end(), 0.0f);
        // The delay falls between two samples, and the added independent bursts keep y from being
        // a plain copy of x. 37.5 samples are about 0.78 ms at 48000 Hz but about 47 ms at 800 Hz.
        const auto y = testing::mix (testing::delayed (x, 37.5, 0.7), burstsOf (count, c.rate, 9), 0.2);

        const auto fx = measureTrackWindowFeatures (x.data(), count, c.rate);
        const auto fy = measureTrackWindowFeatures (y.data(), count, c.rate);
        const auto plain = measurePairWindow (x.data(), y.data(), count, c.rate);
        const auto fromFeatures = measurePairWindow (x.data(), y.data(), count, c.rate, fx, fy);

        EXPECT_TRUE (sameBits (plain.window, fromFeatures.window)) << c.what;
        EXPECT_TRUE (sameBits (plain.sumAndDifference, fromFeatures.sumAndDifference)) << c.what;
        EXPECT_TRUE (sameBits (plain.envelopeLags.correlation, fromFeatures.envelopeLags.correlation)) << c.what;
        EXPECT_EQ (plain.envelopeLags.wideFits, fromFeatures.envelopeLags.wideFits) << c.what;
        EXPECT_EQ (plain.envelopeLags.narrowFits, fromFeatures.envelopeLags.narrowFits) << c.what;
        EXPECT_EQ (plain.envelopes.ok, fromFeatures.envelopes.ok) << c.what;
        EXPECT_EQ (plain.envelopes.correlation, fromFeatures.envelopes.correlation) << c.what;
        EXPECT_EQ (plain.envelopes.lagSamples, fromFeatures.envelopes.lagSamples) << c.what;
        EXPECT_EQ (plain.envelopes.peakRatio, fromFeatures.envelopes.peakRatio) << c.what;
        EXPECT_EQ (plain.envelopes.bandsAgreeing, fromFeatures.envelopes.bandsAgreeing) << c.what;
        EXPECT_EQ (std::memcmp (&plain.peak, &fromFeatures.peak, sizeof (GccPeak)), 0) << c.what;
        // The own hits' levels above 4 kHz are measured beside the attack
        // check's high band.
        EXPECT_TRUE (sameBits (fx.ownHitLevels, measureOwnHitLevels (x.data(), count, c.rate))) << c.what;
        EXPECT_TRUE (sameBits (fy.ownHitLevels, measureOwnHitLevels (y.data(), count, c.rate))) << c.what;

        AttackLagAccumulator direct, fromLevels;
        accumulateAttackLags (direct, x.data(), y.data(), count, c.rate);
        accumulateAttackLagsFromLevels (fromLevels, fx.highBand, fy.highBand, count, c.rate);
        EXPECT_EQ (direct.valid, fromLevels.valid) << c.what;
        EXPECT_EQ (direct.attacks, fromLevels.attacks) << c.what;
        EXPECT_TRUE (sameBits (direct.costTable, fromLevels.costTable)) << c.what;
        EXPECT_TRUE (sameBits (direct.attackLags, fromLevels.attackLags)) << c.what;
        EXPECT_TRUE (sameBits (direct.attackDepths, fromLevels.attackDepths)) << c.what;
        EXPECT_EQ (direct.attackPositions, fromLevels.attackPositions) << c.what;
        if (c.attacksFound)
        {
            // Two accumulators that found nothing would agree as well, so the cases marked for it
            // must show real attacks.
            EXPECT_GT (direct.attacks, 3) << c.what;
        }
    }

    // The cases reach what they are named for.
    const auto five = burstsOf (240000, 48000.0, 5);
    EXPECT_TRUE (measureTrackWindowFeatures (five.data(), five.size(), 48000.0).levels.measured);
    // The front of the 5 s signal serves as the shorter ones: at 48000 Hz, 33600 samples are 0.7 s
    // and 14400 are 0.3 s.
    EXPECT_TRUE (measureTrackWindowFeatures (five.data(), 33600, 48000.0).highBand.empty());
    EXPECT_FALSE (measureTrackWindowFeatures (five.data(), 14400, 48000.0).levels.measured);

    // Levels shorter than the stretch (another window's) add no attacks.
    const auto shorter = measureTrackWindowFeatures (five.data(), 48000, 48000.0);
    AttackLagAccumulator none;
    // The same levels stand on both sides, so they agree with each other and only the count is
    // off: they cover 48000 samples while 240000 are asked for.
    accumulateAttackLagsFromLevels (none, shorter.highBand, shorter.highBand, five.size(), 48000.0);
    EXPECT_EQ (none.valid, 0);
    EXPECT_EQ (none.attacks, 0);
}

} // namespace
} // namespace kvn
