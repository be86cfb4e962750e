/*
 * Runs measurePairSimilarity on synthetic spectra and hand-made window peaks, so that each test
 * steers the decision down one chosen path. Inputs holds the spectra and window peaks and points
 * at the optional evidence (halves, envelope scan, mid/side), which a test attaches before calling
 * measure(). Many tests first use search() to assert where the plain correlation peak lies, and
 * only then check which rule moved, confirmed or demoted it. The verdict, reason and lag are
 * therefore read together. The last tests cover the phase refinement and the agreement function it
 * depends on.
 */
#include "dsp/PairSimilarity.h"

#include "ScopedEnvironment.h"
#include "SyntheticSpectra.h"

#include <gtest/gtest.h>

#include <regex>

namespace kvn
{
namespace
{
using testing::Path;
using testing::synthSpectra;
using testing::windowPeak;

constexpr double rate = 48000.0;

// Finds the plain peak of the spectra within their own band settings, before any decision rule
// applies. The default lag limits are wide enough to put no practical bound on the search.
GccPeak search (const SpecAccum& a, double minLag = -1e9, double maxLag = 1e9)
{
    return a.findCorrelationPeak (rate, a.settings.lowHz, a.settings.highHz, minLag, maxLag);
}

/** The inputs of one measure; null halves, scans and mid/side by default. */
struct Inputs
{
    explicit Inputs (SpecAccum spectra, std::vector<GccPeak> windowPeaks = {})
        : all (std::move (spectra))
        , peaks (std::move (windowPeaks))
    {
    }

    // Held by value, so a fixture can rewrite single bins after construction, as
    // UnrelatedLevelsCase does.
    SpecAccum all;
    std::vector<GccPeak> peaks;
    // This pointer and the three below own nothing. What they point at must outlive the call of
    // measure(), which is why tests keep halves and scans in named locals.
    const SpecAccum* even = nullptr;
    const SpecAccum* odd = nullptr;
    const LagScanResult* scan20 = nullptr;
    const SpecAccum* midSide = nullptr;

    RobustResult measure() const
    {
        RobustResult r;
        // The test without frames expects a lag of 0, so a measure that returned early without
        // resetting the record would show up as 123.
        r.lag = 123.0; // every field is written by the measure
        measurePairSimilarity (r, all, rate, peaks, even, odd, scan20, midSide, nullptr);
        return r;
    }
};

std::vector<GccPeak> repeated (const GccPeak& p, int count)
{
    return std::vector<GccPeak> ((size_t) count, p);
}

// Only the lag varies between callers, so a test's outcome depends on where the scan points and
// not on how sure it is.
LagScanResult confidentScan (double lag)
{
    LagScanResult s;
    s.ok = 1;
    s.confident = 1;
    s.lag = lag;
    s.zScore = 6.0;
    s.share = 1.0;
    s.windows = 5;
    return s;
}

TEST (PairSimilarity, WithoutFramesNothingIsMeasured)
{
    // The accumulator is empty but four window peaks are passed: the window count must still be
    // reported as 4 while everything measured stays neutral.
    Inputs in{ SpecAccum(), repeated (GccPeak(), 4) };
    const auto r = in.measure();
    EXPECT_EQ (r.frames, 0);
    EXPECT_EQ (r.lag, 0.0);
    EXPECT_EQ (r.polarity, 1);
    EXPECT_EQ (r.verdict, 0);
    EXPECT_EQ (r.weak, 1);
    EXPECT_EQ (r.confidence, 0.0);
    EXPECT_EQ (r.windows, 4);
    EXPECT_EQ (r.bandCount, 0);
}

TEST (PairSimilarity, CleanPeakIsReliableWithBandsAndAPhaseRefinedLag)
{
    // The sign of the correlation must not change the verdict or the lag, only the reported
    // polarity, so both signs run through the same checks.
    for (int polarity : { 1, -1 })
    {
        Inputs in{ synthSpectra ({ { 12.3, 1.0, polarity } }, 0.8, 1), repeated (windowPeak (12.3, 0.8, 40.0, 10, polarity), 5) };
        const auto r = in.measure();
        EXPECT_EQ (r.verdict, 2);
        EXPECT_EQ (r.reason, 0);
        EXPECT_EQ (r.weak, 0);
        EXPECT_EQ (r.polarity, polarity);
        EXPECT_NEAR (r.lag, 12.3, 0.03);
        // The lag before refinement may be off by a sixteenth of a sample (0.0625), while the
        // final lag above must be within 0.03. The difference is what the phase refinement has to
        // deliver.
        EXPECT_NEAR (r.lagBeforeFineSearch, 12.3, 1.0 / 16.0);
        EXPECT_NEAR (r.similarity, 0.8, 1e-9);
        EXPECT_EQ (r.frames, 20);
        EXPECT_EQ (r.windows, 5);
        EXPECT_EQ (r.strongWindows, 5);
        EXPECT_EQ (r.lagSpread, 0.0);
        EXPECT_NEAR (r.clusterShare, 1.0, 1e-12);
        EXPECT_NEAR (r.confidence, 1.0, 1e-12);
        EXPECT_EQ (r.refineBand, -1);

        ASSERT_EQ (r.bandCount, 3);
        EXPECT_EQ (r.bands[0].kind, 1);
        EXPECT_EQ (r.bands[0].lowHz, 80.0f);
        EXPECT_EQ (r.bands[0].highHz, 8000.0f);
        // This band repeats the lag from before the refinement, so it is compared with that one
        // and not with r.lag.
        EXPECT_NEAR (r.bands[0].lag, r.lagBeforeFineSearch, 1e-4);
        EXPECT_EQ (r.bands[1].kind, 2);
        EXPECT_EQ (r.bands[1].lowHz, 40.0f);
        EXPECT_GE (r.bands[1].highHz, 200.0f);
        EXPECT_EQ (r.bands[2].kind, 3);
        EXPECT_TRUE (r.bands[2].highHz == 1000.0f || r.bands[2].highHz == 2000.0f);
        for (const auto& b : r.bands)
        {
            EXPECT_NEAR (b.lag, 12.3, 0.2);
            EXPECT_EQ (b.polarity, polarity);
        }
    }
}

TEST (PairSimilarity, WindowClusterMovesTheLagToWhereTheWindowsAgree)
{
    // The full spectra favour lag 0 (0.5 against 0.2), but all ten windows peak at 40.
    Inputs in{ synthSpectra ({ { 0.0, 0.5 }, { 40.0, 0.2 } }, 0.5, 15), repeated (windowPeak (40.0, 0.5, 10.0), 10) };
    // Without this check the test could pass simply because the plain peak already lay at 40.
    ASSERT_NEAR (search (in.all).lag, 0.0, 0.5);

    const auto r = in.measure();
    EXPECT_NEAR (r.lag, 40.0, 0.5);
    EXPECT_EQ (r.researched, 1);
    EXPECT_NEAR (r.clusterLag, 40.0, 1e-12);
    EXPECT_EQ (r.clusterWindows, 10);
    EXPECT_EQ (r.windows, 10);
}

TEST (PairSimilarity, WindowsWithoutWeightLeaveAFiniteClusterLag)
{
    // Both windows have zero similarity and zero sharpness, so their total weight is zero and a
    // share computed from it would be 0/0. A NaN compares unequal to everything, so the exact
    // comparisons below would catch it.
    Inputs in{ synthSpectra ({ { 5.0, 1.0 } }, 0.8, 16), { windowPeak (-3.0, 0.0, 0.0), windowPeak (4.0, 0.0, 0.0) } };
    const auto r = in.measure();
    EXPECT_EQ (r.clusterLag, -3.0);
    EXPECT_EQ (r.clusterShare, 0.0);
    EXPECT_NEAR (r.lag, 5.0, 0.05);
}

// Six windows agree with the full peak in each case, and the peak itself is blunt. At lag 20 the
// cluster is enough for verdict 2. At lag 60 it is demoted to 1 unless a confident scan points to
// about the same place.
TEST (PairSimilarity, ClusterRulesWhenTheFullPeakIsBlunt)
{
    struct Case
    {
        const char* name;
        double lag, coherentFraction;
        bool scan;
        int verdict, reason;
        bool demoted;
    };
    for (const auto& c :
         { Case{ "cluster majority", 20.0, 0.06, false, 2, 4, false }, Case{ "far and blunt", 60.0, 0.07, false, 1, 4, true },
           Case{ "far but the scan agrees", 60.0, 0.07, true, 2, 4, false } })
    {
        Inputs in{ synthSpectra ({ { c.lag, c.coherentFraction } }, 0.28, 10), repeated (windowPeak (c.lag, 0.5, 6.0), 6) };
        // The scan is deliberately 5 samples off (65 for a lag of 60) and must still count as
        // agreeing.
        const auto scan = confidentScan (c.lag + 5.0);
        if (c.scan)
            in.scan20 = &scan;
        const auto peak = search (in.all);
        ASSERT_NEAR (peak.lag, c.lag, 1.0) << c.name;
        // Keeps the case on the blunt side; a sharper peak would no longer exercise the cluster
        // rules.
        ASSERT_LT (peak.sharpness, 8.0) << c.name;

        const auto r = in.measure();
        EXPECT_EQ (r.verdict, c.verdict) << c.name;
        EXPECT_EQ (r.reason, c.reason) << c.name;
        EXPECT_EQ (r.farLagDemoted, c.demoted ? 1 : 0) << c.name;
        EXPECT_EQ (r.envelopeOverride, 0) << c.name;
        EXPECT_EQ (r.weak, c.verdict == 2 ? 0 : 1) << c.name;
        if (c.verdict == 2)
        {
            // All six windows share one lag, so the share is 1 and 1.5 * 1 is capped to 1.
            EXPECT_NEAR (r.confidence, 1.0, 1e-12) << c.name; // min (1.5 * share, 1)
        }
    }
}

TEST (PairSimilarity, AgreeingHalvesConfirmABluntPeak)
{
    // Used as both the even and the odd half in the first case, so the halves agree perfectly. In
    // the second case the odd half peaks at -30 and the confirmation must fail.
    const auto half = synthSpectra ({ { 7.0, 0.3 } }, 0.5, 2);
    const auto elsewhere = synthSpectra ({ { -30.0, 0.3 } }, 0.5, 3);
    struct Case
    {
        const SpecAccum* odd;
        int verdict, reason;
        uint8_t confirmed;
    };
    for (const auto& c : { Case{ &half, 2, 1, 1 }, Case{ &elsewhere, 1, 0, 0 } })
    {
        // The full spectra peak at the same lag as the good halves but weakly, so verdict 2 can
        // only come from the halves.
        Inputs in{ synthSpectra ({ { 7.0, 0.05 } }, 0.2, 12) };
        in.even = &half;
        in.odd = c.odd;
        const auto peak = search (in.all);
        ASSERT_NEAR (peak.lag, 7.0, 1.0);
        ASSERT_LT (peak.sharpness, 8.0);

        const auto r = in.measure();
        EXPECT_EQ (r.verdict, c.verdict);
        EXPECT_EQ (r.reason, c.reason);
        EXPECT_EQ (r.confirmed, c.confirmed);
        EXPECT_EQ (r.weak, c.verdict == 2 ? 0 : 1);
        if (c.confirmed != 0)
        {
            EXPECT_GE (r.confidence, 0.5);
        }
    }
}

TEST (PairSimilarity, NarrowSearchBothHalvesAgreeOnIsTaken)
{
    // The strongest peaks lie at -40 in one half, 80 in the other and 40 in the full spectra, so a
    // wide search finds no agreement. The weak component at lag 1 is the only thing all three
    // share.
    const auto even = synthSpectra ({ { 1.0, 0.06 }, { -40.0, 0.15 } }, 0.5, 6);
    const auto odd = synthSpectra ({ { 1.0, 0.06 }, { 80.0, 0.15 } }, 0.5, 7);
    Inputs in{ synthSpectra ({ { 1.0, 0.06 }, { 40.0, 0.05 } }, 0.2, 5) };
    in.even = &even;
    in.odd = &odd;
    ASSERT_NEAR (search (in.all).lag, 40.0, 1.0);

    const auto r = in.measure();
    EXPECT_EQ (r.verdict, 2);
    EXPECT_EQ (r.reason, 5);
    EXPECT_EQ (r.confirmed, 1);
    EXPECT_LE (std::abs (r.lag), 3.5);
    // The similarity is that of the full spectra (0.2), not the 0.5 of the halves that confirmed
    // the lag.
    EXPECT_NEAR (r.similarity, 0.2, 1e-9);
    EXPECT_GE (r.confidence, 0.5);
}

TEST (PairSimilarity, MajorityOfWindowsNearZeroWins)
{
    // Three windows lie close to zero but 4 to 4.5 samples apart, and four lie far out, each on
    // its own. All have equal similarity and sharpness, so the near-zero share is 3 of 7, or 30/70
    // by sharpness.
    std::vector<GccPeak> peaks{ windowPeak (-4.0, 0.5, 10.0), windowPeak (0.5, 0.5, 10.0), windowPeak (4.5, 0.5, 10.0) };
    for (double far : { 100.0, 200.0, 300.0, 400.0 })
        peaks.push_back (windowPeak (far, 0.5, 10.0));

    Inputs in{ synthSpectra ({ { 30.0, 0.25 }, { 2.0, 0.1 } }, 0.5, 14), peaks };
    ASSERT_NEAR (search (in.all).lag, 30.0, 0.5);

    const auto r = in.measure();
    EXPECT_EQ (r.reason, 6);
    EXPECT_EQ (r.verdict, 2);
    EXPECT_EQ (r.confirmed, 1);
    EXPECT_NEAR (r.lag, 2.0, 1.0);
    EXPECT_NEAR (r.nearZeroShare, 30.0 / 70.0, 1e-12);
    // A single window holds 1/7 = 0.143 and two would hold 0.286, so this bound shows that the
    // near-zero windows did not form a cluster of their own.
    EXPECT_LT (r.clusterShare, 0.25);
    EXPECT_GE (r.confidence, 30.0 / 70.0);
    EXPECT_EQ (r.frames, 20);
}

TEST (PairSimilarity, WeightedMedianOfStrongWindowsWhenTheyAgree)
{
    struct Case
    {
        std::vector<double> lags;
        int reason;
    };
    // Both sets have a median of 10, but the second runs from 7 to 13. Only the tight set may
    // replace the result by the median of the windows.
    for (const auto& c : { Case{ { 9.7, 9.9, 10.0, 10.0, 10.1, 10.3 }, 2 }, Case{ { 7.0, 8.0, 10.0, 10.0, 12.0, 13.0 }, 0 } })
    {
        Inputs in{ synthSpectra ({ { 10.0, 0.05 } }, 0.2, 13) };
        for (double lag : c.lags)
            in.peaks.push_back (windowPeak (lag, 0.5, 12.0));

        const auto r = in.measure();
        EXPECT_EQ (r.reason, c.reason);
        if (c.reason == 2)
        {
            EXPECT_EQ (r.verdict, 2);
            EXPECT_NEAR (r.lag, 10.0, 0.5);
            // Similarity and sharpness now come from the windows (0.5 and 12), not from the
            // spectra, which were built with 0.2.
            EXPECT_NEAR (r.similarity, 0.5, 1e-12);
            EXPECT_NEAR (r.sharpness, 12.0, 1e-12);
            // Six windows of 10 frames each; the rejected case keeps the 20 frames of the spectra.
            EXPECT_EQ (r.frames, 60);
            EXPECT_EQ (r.windows, 6);
            EXPECT_EQ (r.strongWindows, 6);
            EXPECT_NEAR (r.lagSpread, 0.2, 1e-9);
            EXPECT_EQ (r.clusterShare, 0.0); // the consensus starts from a fresh record
            EXPECT_EQ (r.weak, 0);
        }
        else
        {
            EXPECT_EQ (r.verdict, 1);
            EXPECT_EQ (r.frames, 20);
        }
    }
}

TEST (PairSimilarity, ConfidentEnvelopeScanOverridesABluntPeakOnly)
{
    struct Case
    {
        SpecAccum all;
        bool overridden;
    };
    const auto scan = confidentScan (30.0);
    // Both spectra peak at 0 with a weaker component at 30, where the scan points. With 0.08 the
    // peak at 0 is blunt and gives way; with 0.3 it is sharp enough to stand.
    for (auto& c : { Case{ synthSpectra ({ { 0.0, 0.08 }, { 30.0, 0.04 } }, 0.5, 8), true },
                     Case{ synthSpectra ({ { 0.0, 0.3 }, { 30.0, 0.1 } }, 0.5, 9), false } })
    {
        Inputs in{ c.all };
        in.scan20 = &scan;
        const auto r = in.measure();
        EXPECT_EQ (r.envelopeOverride, c.overridden ? 1 : 0);
        EXPECT_EQ (r.researched, c.overridden ? 1 : 0);
        EXPECT_NEAR (r.lag, c.overridden ? 30.0 : 0.0, 0.5);
        // The lag from before the check is kept in both cases, so the record shows what the scan
        // replaced.
        EXPECT_NEAR (r.lagBeforeEnvelopeCheck, 0.0, 0.5);
        EXPECT_EQ (r.envScan.confident, 1);
        EXPECT_EQ (r.envScan.lag, 30.0);
        // An overridden lag gets only verdict 1, below the 2 of a sharp peak that was kept.
        EXPECT_EQ (r.verdict, c.overridden ? 1 : 2);
    }
}

// Two nearly unrelated signals (similarity 0.1) whose mid/side spectra cohere strongly (0.95). The
// level of the second signal decides whether one of them dominates.
struct MidSideCase
{
    Inputs in;
    SpecAccum midSide = synthSpectra ({ { 0.0, 0.5 } }, 0.95, 21);

    explicit MidSideCase (double secondLevel)
        : in{ synthSpectra ({ { 0.0, 0.02 } }, 0.1, 20, 20, 1.0, secondLevel) }
    {
        // Points at a member of this same object, so a copy would still refer to the original's
        // midSide. The tests use the fixture in place as a named local.
        in.midSide = &midSide;
    }
};

TEST (PairSimilarity, MidSideDecidesWhenOneSignalDominates)
{
    MidSideCase c (0.1);
    const auto r = c.in.measure();
    EXPECT_NEAR (r.dominance, 1.0, 1e-12);
    // With levels 1 and 0.1, difference over sum is 0.9 / 1.1 = 0.818, squared 0.669. The mid/side
    // similarity of 0.95 lies well above that.
    EXPECT_NEAR (r.imbalance, std::pow (0.9 / 1.1, 2.0), 1e-9);
    EXPECT_EQ (r.reason, 7);
    EXPECT_EQ (r.verdict, 2);
    EXPECT_EQ (r.confirmed, 1);
    EXPECT_EQ (r.weak, 0);
    EXPECT_NEAR (r.similarity, 0.95, 1e-9);
    EXPECT_NEAR (r.midSideSimilarity, 0.95, 1e-9);
    EXPECT_EQ (r.sharpness, r.midSideSharpness);
    EXPECT_GE (r.confidence, 0.9);
    EXPECT_LE (std::abs (r.lag), 2.0);
    // The result from before the mid/side decision is kept next to the new one: verdict 0 and
    // similarity 0.1.
    EXPECT_EQ (r.verdictBeforeMidSide, 0);
    EXPECT_NEAR (r.beforeMidSide.similarity, 0.1, 1e-9);
    EXPECT_EQ (r.beforeMidSide.frames, 20);
    // A result decided by mid/side carries no bands and no lag from before the fine search.
    EXPECT_EQ (r.bandCount, 0);
    EXPECT_EQ (r.lagBeforeFineSearch, 0.0);

    // With equal levels the dominance stays below 0.85. The mid/side similarity then remains 0
    // although the spectra for it are attached.
    MidSideCase balanced (1.0);
    const auto b = balanced.in.measure();
    EXPECT_LT (b.dominance, 0.85);
    EXPECT_NE (b.reason, 7);
    EXPECT_EQ (b.midSideSimilarity, 0.0);
}

/** Two signals that share nothing: in half of the bins the first is 40 dB
    louder, in the other half the two are level (and 20 dB quieter). Their
    sum and difference cohere at lag zero as such signals do: per bin
    Sxx - Syy over Sxx + Syy. */
struct UnrelatedLevelsCase
{
    Inputs in{ synthSpectra ({ { 0.0, 0.02 } }, 0.1, 40) };
    SpecAccum midSide = synthSpectra ({ { 0.0, 1.0 } }, 1.0, 41);

    UnrelatedLevelsCase()
    {
        for (size_t k = 0; k < in.all.sxx.size(); ++k)
        {
            const bool loud = k % 2 == 0;
            const double sx = loud ? 100.0 : 1.0, sy = loud ? 0.01 : 1.0;
            in.all.sxx[k] = sx;
            in.all.syy[k] = sy;
            // The cross term is scaled in step with the two levels to preserve coherence. The
            // factor is 1 in both kinds of bin: 100 * 0.01 and 1 * 1.
            in.all.sxy[k] *= std::sqrt (sx * sy);
            midSide.sxx[k] = midSide.syy[k] = sx + sy;
            // In a loud bin this gives 99.99 / 100.01, almost full coherence; in a level bin it
            // gives 0.
            midSide.sxy[k] = { sx - sy, 0.0 };
        }
        in.midSide = &midSide;
    }
};

TEST (PairSimilarity, MidSideDoesNotDecideForTwoSignalsThatShareNothing)
{
    UnrelatedLevelsCase c;
    const auto r = c.in.measure();
    EXPECT_GE (r.dominance, 0.85);
    // An even average over the bins of the squared ratio is about 0.5: half of them give nearly 1,
    // half give 0.
    EXPECT_LT (r.imbalance, 0.6); // the level bins weigh as much as the loud ones
    EXPECT_GT (r.midSideSimilarity, 0.95);
    EXPECT_NE (r.reason, 7);
    EXPECT_LT (r.similarity, 0.2);
}

TEST (PairSimilarity, DebugVariableWritesOneMidSideLine)
{
    MidSideCase c (0.1);
    {
        kvn::testing::ScopedEnvironment env;
        env.set ("KVN_DEBUG_MS", std::nullopt);
        ::testing::internal::CaptureStderr();
        c.in.measure();
        EXPECT_EQ (::testing::internal::GetCapturedStderr(), "");
    }
    {
        kvn::testing::ScopedEnvironment env;
        env.set ("KVN_DEBUG_MS", "");
        ::testing::internal::CaptureStderr();
        c.in.measure();
        // Fetching the text also ends the capture, which has to happen before the next one starts.
        // It is stored because it can be read only once.
        const auto line = ::testing::internal::GetCapturedStderr();
        // The whole output must match, line break included, so a second line would fail. The fixed
        // figures are those of MidSideCase (0.1), with 0.669 again being (0.9 / 1.1) squared.
        const std::regex expected ("MSDBG sim 0\\.100 msSim 0\\.950 msSharp [0-9]+\\.[0-9] msLag -?[0-9]\\.[0-9]{2} dom 1\\.00 triv "
                                   "0\\.669 zero [0-9]+\\.[0-9]{2} envOk 0\n");
        EXPECT_TRUE (std::regex_match (line, expected)) << line;

        // Without a mid/side accumulator there is no line.
        c.in.midSide = nullptr;
        ::testing::internal::CaptureStderr();
        c.in.measure();
        EXPECT_EQ (::testing::internal::GetCapturedStderr(), "");
    }
}

/** Most bins, quiet, at `lag`; a fifth of them, 10000 times louder, at
    `loudLag`. The correlation counts bins, the phase agreement weighs them
    by level, so the two disagree by the difference. */
SpecAccum quietAndLoudBins (double lag, double loudLag)
{
    auto a = synthSpectra ({ { lag, 1.0 } }, 0.8, 31);
    for (size_t k = 0; k < a.sxx.size(); k += 5)
    {
        a.sxx[k] = a.syy[k] = 1e4;
        // The magnitude sqrt (0.8) * 1e4 gives the loud bins the same coherence of 0.8 as the
        // quiet ones. Only their level and the lag in their phase differ.
        a.sxy[k] = std::polar (std::sqrt (0.8) * 1e4, -2.0 * M_PI * (double) k / a.transformSize * loudLag);
    }
    return a;
}

TEST (PairSimilarity, PhaseRefinementNeedsAClearGainWithinHalfASample)
{
    enum class Outcome
    {
        moved,
        gainTooSmall,
        tooFar
    };
    struct Case
    {
        double loudLag;
        Outcome outcome;
    };
    // The loud lag lies first within reach with a clear gain, then within reach with too small a
    // gain, then out of reach.
    for (const auto& c : { Case{ 12.45, Outcome::moved }, Case{ 12.35, Outcome::gainTooSmall }, Case{ 13.5, Outcome::tooFar } })
    {
        Inputs in{ quietAndLoudBins (12.0, c.loudLag) };
        const auto r = in.measure();
        const double before = r.lagBeforeFineSearch;
        const double distance = c.loudLag - before;
        // The gain in phase agreement is computed here independently of the measure, so the
        // asserts below prove that each case really meets its condition.
        const double gain = phaseAgreementAtLag (in.all, rate, c.loudLag, 1) - phaseAgreementAtLag (in.all, rate, before, 1);

        switch (c.outcome)
        {
            case Outcome::moved:
                ASSERT_LT (distance, 0.45);
                ASSERT_GE (gain, 0.02);
                EXPECT_NEAR (r.lag, c.loudLag, 0.051);
                break;
            case Outcome::gainTooSmall:
                ASSERT_LT (distance, 0.45);
                ASSERT_LT (gain, 0.02);
                // Exact equality, because a rejected refinement must leave the lag untouched.
                EXPECT_EQ (r.lag, before);
                break;
            case Outcome::tooFar:
                ASSERT_GT (distance, 0.5);
                EXPECT_EQ (r.lag, before) << "the best candidate lies 0.5 away";
                break;
        }
    }
}

TEST (PhaseAgreementAtLag, PeaksAtTheTrueLagAndFailsWithoutMaterial)
{
    const auto a = synthSpectra ({ { 12.3, 1.0 } }, 0.8, 30);
    EXPECT_NEAR (phaseAgreementAtLag (a, rate, 12.3, 1), 1.0, 1e-9);
    // The agreement is signed: the wrong polarity turns a perfect 1 into -1.
    EXPECT_NEAR (phaseAgreementAtLag (a, rate, 12.3, -1), -1.0, 1e-9);
    EXPECT_LT (phaseAgreementAtLag (a, rate, 12.8, 1), 0.99);
    // Without spectra or a sample rate the result is far below the range of -1 to 1, so it loses
    // any comparison with a real candidate.
    EXPECT_EQ (phaseAgreementAtLag (SpecAccum(), rate, 0.0, 1), -1e300);
    EXPECT_EQ (phaseAgreementAtLag (a, 0.0, 0.0, 1), -1e300);
}

} // namespace
} // namespace kvn
