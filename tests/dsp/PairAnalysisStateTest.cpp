/*
 * Checks how stretches of a signal pair are chosen, measured window by window and combined into
 * one result about their delay and likeness. Most tests build a synthetic signal, derive a delayed
 * or unrelated partner, feed windows into a state and then read its scans or call finish on a
 * RobustResult. The state accumulates, so expectations depend on how many windows were added
 * before and in which order. The envelope tests call the comparison functions directly, without a
 * state. Signals come from fixed seeds, so the numeric bounds are tied to those seeds.
 */
#include "dsp/PairAnalysisState.h"

#include "TestSignals.h"
#include "dsp/EnvelopeCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace kvn
{
namespace
{
using testing::delayed;
using testing::noise;

// At this rate 1 ms is 48 samples, and the sample counts and tolerances written out below rely on
// it. Changing it would invalidate lengths such as 3839 and 19200.
constexpr double rate = 48000.0;

// The third argument acts as the minimum length, and a window is at most five times as long. With
// 48000, a range of 47999 samples gives nothing and 48000 gives one window over the whole range.
TEST (ChooseAnalysisWindows, FollowsTheLengthRules)
{
    struct Case
    {
        int64_t start, end;
        size_t count;
        AnalysisWindow first, last;
    };
    const double second = 48000.0;
    for (const auto& c : {
             // Seven seconds hold a single five-second window, which is centred: (336000 - 240000)
             // / 2 = 48000. With several windows the last one ends exactly at the end of the
             // range, so for 23 s it starts at 1105000 - 240000 = 865000. One hour would hold 720
             // windows side by side, but the count stops at 60.
             Case{ 0, 47999, 0, {}, {} },
             Case{ 100, 100 + 48000, 1, { 100, 48000 }, { 100, 48000 } },
             Case{ 0, 5 * 48000, 1, { 0, 240000 }, { 0, 240000 } },
             Case{ 0, 7 * 48000, 1, { 48000, 240000 }, { 48000, 240000 } },
             Case{ 0, 10 * 48000, 2, { 0, 240000 }, { 240000, 240000 } },
             Case{ 1000, 1000 + 23 * 48000, 4, { 1000, 240000 }, { 1000 + 23 * 48000 - 240000, 240000 } },
             Case{ 0, 3600LL * 48000, 60, { 0, 240000 }, { 3600LL * 48000 - 240000, 240000 } },
         })
    {
        const auto windows = chooseAnalysisWindows (c.start, c.end, second);
        // This has to be an assertion that stops the test, because front() and back() below are
        // undefined on an empty vector.
        ASSERT_EQ (windows.size(), c.count) << c.end;
        if (c.count == 0)
            continue;
        EXPECT_EQ (windows.front().windowStart, c.first.windowStart) << c.end;
        EXPECT_EQ (windows.front().windowLength, c.first.windowLength) << c.end;
        EXPECT_EQ (windows.back().windowStart, c.last.windowStart) << c.end;
        // Start and end together pin the length of the last window, which is not compared on its
        // own.
        EXPECT_EQ (windows.back().windowStart + windows.back().windowLength,
                   c.count > 1 ? c.end : c.last.windowStart + c.last.windowLength);
    }

    // A range whose end lies before its start yields no windows.
    EXPECT_TRUE (chooseAnalysisWindows (100, 50, 10.0).empty());

    // A minimum length below a fifth of a sample gives windows of no length.
    const auto tiny = chooseAnalysisWindows (0, 10, 0.1);
    ASSERT_EQ (tiny.size(), 1u);
    // Five times 0.1 is half a sample, yet the result must be one window over all 10 samples.
    EXPECT_EQ (tiny[0].windowLength, 10);
}

TEST (PairAnalysisState, NewStateIsEmpty)
{
    const PairAnalysisState state;
    EXPECT_EQ (state.allWindows.frames, 0);
    EXPECT_TRUE (state.windowPeaks.empty());
    EXPECT_EQ (state.scan20.halfWidth, 120);
    // The 60 ms scan also starts at 120 and takes its own width of 360 only once a window is added
    // at 48 kHz.
    EXPECT_EQ (state.scan60.halfWidth, 120);
    EXPECT_TRUE (state.scan20.scores.empty());
    EXPECT_EQ (state.scan20.evaluate().ok, 0);
    EXPECT_EQ (state.envWindows, 0);

    RobustResult r;
    // Finishing without any window must still give a defined result: no frames, verdict 0 and weak
    // set.
    state.finish (r, rate);
    EXPECT_EQ (r.frames, 0);
    EXPECT_EQ (r.verdict, 0);
    EXPECT_EQ (r.weak, 1);
    EXPECT_EQ (r.envValid, 0);

    // Null must be accepted, as with a plain delete.
    deletePairAnalysisState (nullptr);
    deletePairAnalysisState (new PairAnalysisState());
}

TEST (PairAnalysisState, WindowsAlternateBetweenEvenAndOddHalves)
{
    PairAnalysisState state;
    std::vector<int> frames;
    for (unsigned i = 0; i < 5; ++i)
    {
        // Windows of different lengths make each one recognisable by its frames.
        const auto x = noise (8192 + 4096 * i, 10 + i);
        const auto peak = state.addWindow (x.data(), x.data(), x.size(), rate);
        EXPECT_EQ (peak.frames, (int) i + 1);
        EXPECT_NEAR (peak.lag, 0.0, 1e-9);
    }
    // Windows count from zero, so the first, third and fifth go to the even half. The halves add
    // up to the total: 9 + 6 = 15.
    EXPECT_EQ (state.evenWindows.frames, 1 + 3 + 5);
    EXPECT_EQ (state.oddWindows.frames, 2 + 4);
    EXPECT_EQ (state.allWindows.frames, 15);
    EXPECT_EQ (state.windowPeaks.size(), 5u);

    // Identical signals: the side signal is silent, so mid/side has no frames.
    EXPECT_EQ (state.midSide.frames, 0);

    // A measured window keeps its sums only: the frame scratch is given back,
    // not just emptied (windows wait in numbers for their turn to be added).
    const auto x = noise (16384, 3);
    const auto measured = measurePairWindow (x.data(), x.data(), x.size(), rate);
    EXPECT_EQ (measured.window.scratchX.capacity(), 0u);
    EXPECT_EQ (measured.sumAndDifference.scratchX.capacity(), 0u);
}

/** Noise bursts with sharp onsets: material with clear attacks. */
std::vector<float> bursts (size_t count, unsigned seed)
{
    auto x = noise (count, seed, 0.001);
    // A different seed keeps the burst noise independent of the quiet floor beneath it.
    const auto loud = noise (count, seed + 1000, 0.3);
    // Bursts start 11000 samples apart, far more than the 2880 samples of the 60 ms scan, so a
    // neighbouring burst cannot pass for the delay.
    for (size_t start = 2000; start < count; start += 11000)
        for (size_t i = start; i < std::min (count, start + 3000); ++i)
            x[i] = loud[i] * (float) std::exp (-(double) (i - start) / 900.0);
    return x;
}

TEST (PairAnalysisState, EnvelopeScansFindTheDelayOfTheAttacks)
{
    struct Case
    {
        double delay;
        double lag20, lag60;
    };
    for (const auto& c : { Case{ 100.0, 100.0, 100.0 }, Case{ -240.0, -240.0, -240.0 }, Case{ 1500.0, -1.0, 1500.0 } })
    {
        PairAnalysisState state;
        for (unsigned w = 0; w < 3; ++w)
        {
            const auto x = bursts (48000, 20 + w);
            const auto y = delayed (x, c.delay);
            state.addWindow (x.data(), y.data(), x.size(), rate);
        }

        const auto r60 = state.scan60.evaluate();
        // The half width counts grid steps of 8 samples: 60 ms is 2880 samples or 360 steps, and
        // 20 ms is 960 samples or 120 steps.
        EXPECT_EQ (state.scan60.halfWidth, 360);
        EXPECT_EQ (state.scan20.halfWidth, 120);
        EXPECT_EQ (r60.ok, 1);
        EXPECT_EQ (r60.windows, 3);
        EXPECT_NEAR (r60.lag, c.lag60, 8.0) << c.delay;
        EXPECT_EQ (r60.confident, 1) << c.delay;

        const auto r20 = state.scan20.evaluate();
        // A lag20 of -1 marks a delay outside the 20 ms grid. Since -240 is a genuine negative
        // lag, the sign of the delay decides too, so a new negative case must stay within 960
        // samples.
        if (c.lag20 >= 0 || c.delay < 0)
        {
            EXPECT_NEAR (r20.lag, c.lag20, 8.0) << c.delay;
            EXPECT_EQ (r20.confident, 1) << c.delay;
            EXPECT_EQ (r20.share, 1.0);
        }
        else
        {
            // 1500 samples lie outside the +-20 ms grid.
            EXPECT_LE (std::abs (r20.lag), 968.0);
        }
    }
}

TEST (PairAnalysisState, TwoWindowsAreNeverAConfidentScan)
{
    PairAnalysisState state;
    for (unsigned w = 0; w < 2; ++w)
    {
        const auto x = bursts (48000, 30 + w);
        const auto y = delayed (x, 100.0);
        state.addWindow (x.data(), y.data(), x.size(), rate);
    }
    const auto r = state.scan20.evaluate();
    EXPECT_NEAR (r.lag, 100.0, 8.0);
    // The lag is already right with two windows, but confidence is withheld; the tests with three
    // windows of the same material expect it.
    EXPECT_EQ (r.confident, 0);
}

TEST (PairAnalysisState, UnrelatedNoiseIsNoReliablePair)
{
    PairAnalysisState state;
    for (unsigned w = 0; w < 3; ++w)
    {
        const auto x = noise (48000, 70 + w);
        const auto y = noise (48000, 80 + w);
        state.addWindow (x.data(), y.data(), x.size(), rate);
    }
    RobustResult r;
    state.finish (r, rate);
    // Each window of 48000 samples gives 10 frames, so three give 30.
    EXPECT_EQ (r.frames, 30);
    EXPECT_LT (r.similarity, 0.15);
    EXPECT_EQ (r.verdict, 0);
    EXPECT_EQ (r.weak, 1);
    EXPECT_LT (r.confidence, 0.05);
    EXPECT_EQ (r.envScan.confident, 0);
}

TEST (PairAnalysisState, ShortWindowsDoNotReachTheScans)
{
    PairAnalysisState state;
    // 4 * 120 envelope values of 8 samples are needed for the 20 ms scan.
    const auto x = noise (3839, 40);
    state.addWindow (x.data(), x.data(), x.size(), rate);
    EXPECT_EQ (state.scan20.windows, 0);
    // The score grid is laid out although no window counted: 2 * 120 + 1 lags, from -120 to 120
    // including zero.
    EXPECT_EQ (state.scan20.scores.size(), 241u);
    EXPECT_EQ (state.envWindows, 0);
    EXPECT_EQ (state.windowPeaks.size(), 1u);
}

TEST (CompareEnvelopes, FindsTheLagAndCountsAgreeingBands)
{
    const auto x = bursts (48000, 50);
    const auto y = delayed (x, 480.0);
    const auto r = compareEnvelopes (x.data(), y.data(), x.size(), rate);
    EXPECT_EQ (r.ok, 1);
    // The tolerance is 5 ms, one step of the envelope at this rate.
    EXPECT_NEAR (r.lagSamples, 480.0, 240.0);
    EXPECT_GT (r.correlation, 0.62);
    EXPECT_GT (r.peakRatio, 1.12);
    EXPECT_GE (r.bandsAgreeing, 2);

    const auto unrelated = bursts (48000, 51);
    // Bursts begin at the same positions whatever the seed, so without this shift the envelopes
    // would line up despite the unrelated noise.
    const auto shifted = delayed (unrelated, 5000.0);
    EXPECT_LT (compareEnvelopes (x.data(), shifted.data(), x.size(), rate).correlation, 0.62);
}

TEST (CompareEnvelopes, NeedsARateOfAtLeast1000AndFourTenthsOfASecond)
{
    const auto x = bursts (48000, 52);
    EXPECT_EQ (compareEnvelopes (x.data(), x.data(), x.size(), 800.0).ok, 0);
    // 0.4 s is 19200 samples at 48 kHz, so these two lengths sit on either side of the limit.
    EXPECT_EQ (compareEnvelopes (x.data(), x.data(), 19199, rate).ok, 0);
    EXPECT_EQ (compareEnvelopes (x.data(), x.data(), 19200, rate).ok, 1);
    EXPECT_EQ (compareEnvelopes (nullptr, x.data(), x.size(), rate).ok, 0);
}

TEST (CompareEnvelopes, SplitBandsSumToTheSignal)
{
    const auto x = noise (4800, 53);
    std::vector<float> low, mid, high;
    splitThreeBands (x.data(), x.size(), rate, low, mid, high);
    ASSERT_EQ (low.size(), x.size());
    for (size_t i = 0; i < x.size(); i += 37)
        EXPECT_NEAR (low[i] + mid[i] + high[i], x[i], 1e-6);
}

TEST (CompareEnvelopes, MeasuredLevelsAreThoseOfTheSignalAndOfEachBandToTheBit)
{
    // The signal's and the bands' envelopes are measured in one pass without
    // storing the bands: each must be the envelope of its own stream. At
    // 44.1 kHz and 22.05 kHz a frame ends within a block (its head counts),
    // and the lengths end the last block short of, at and past its head.
    struct Case
    {
        double rate;
        double seconds;
    };
    for (const auto& c : { Case{ 48000.0, 2.0 }, Case{ 44100.0, 1.0 }, Case{ 22050.0, 1.5 }, Case{ 96000.0, 0.5 } })
        for (std::size_t extra = 0; extra < 6; ++extra)
        {
            // The case's own rate must be used here, as the plain name would pick the 48 kHz
            // constant.
            const auto count = (std::size_t) (c.seconds * c.rate) + extra * 53;
            const auto x = noise (count, 54 + (unsigned) extra);
            const auto levels = measureEnvelopeLevels (x.data(), count, c.rate);
            ASSERT_TRUE (levels.measured);
            // This must equal the step used inside the measurement, or the envelopes differ in
            // length. It is 5 ms but at least 8 samples: 240 at 48 kHz and 110 at 22.05 kHz.
            const auto step = (int) std::max (8LL, std::llround (0.005 * c.rate));
            std::vector<float> low, mid, high;
            splitThreeBands (x.data(), count, c.rate, low, mid, high);
            // Whole vectors are compared exactly, with no tolerance, so even a changed order of
            // additions in the filters or sums can fail here.
            EXPECT_TRUE (levels.level == levelEnvelope (x.data(), count, c.rate, step)) << c.rate << " " << count;
            EXPECT_TRUE (levels.bands[0] == levelEnvelope (low.data(), count, c.rate, step)) << c.rate << " " << count;
            EXPECT_TRUE (levels.bands[1] == levelEnvelope (mid.data(), count, c.rate, step)) << c.rate << " " << count;
            EXPECT_TRUE (levels.bands[2] == levelEnvelope (high.data(), count, c.rate, step)) << c.rate << " " << count;
        }
}

TEST (PairAnalysisState, FinishFillsTheEnvelopeBlock)
{
    PairAnalysisState state;
    for (unsigned w = 0; w < 3; ++w)
    {
        const auto x = bursts (48000, 60 + w);
        const auto y = delayed (x, 48.0);
        state.addWindow (x.data(), y.data(), x.size(), rate);
    }
    // The mean below divides by 3, which holds only if all three windows were long enough for the
    // envelope comparison.
    ASSERT_EQ (state.envWindows, 3);

    RobustResult r;
    state.finish (r, rate);
    EXPECT_EQ (r.envValid, 1);
    EXPECT_NEAR (r.envMeanCorrelation, state.sumEnvCorrelation / 3.0, 1e-12);
    // The lag is a weighted mean over the windows, whereas the correlation above is a plain one.
    EXPECT_NEAR (r.envLag, state.sumEnvLagWeighted / state.sumEnvWeight, 1e-12);
    EXPECT_EQ (r.envMaxPeakRatio, state.maxEnvPeakRatio);
    EXPECT_EQ (r.envMaxBandsAgreeing, state.maxBandsAgreeing);
    EXPECT_EQ (r.envScan.ok, 1);
    EXPECT_NEAR (r.envScan.lag, 48.0, 8.0);
    // The main lag is held to a sixteenth of a sample, much finer than the 8-sample grid of the
    // envelope scan.
    EXPECT_NEAR (r.lag, 48.0, 1.0 / 16.0);
    EXPECT_EQ (r.verdict, 2);
    EXPECT_EQ (r.windows, 3);
}

} // namespace
} // namespace kvn
