#include "dsp/SpecAccum.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvn
{
namespace
{
using testing::delayed;
using testing::mix;
using testing::noise;

constexpr double rate = 48000.0;

SpecAccum accumulate (const std::vector<float>& x, const std::vector<float>& y)
{
    SpecAccum a;
    a.addSignals (x.data(), y.data(), std::min (x.size(), y.size()));
    return a;
}

GccPeak searchAll (const SpecAccum& a, double minLag = -1e9, double maxLag = 1e9)
{
    return a.findCorrelationPeak (rate, a.settings.lowHz, a.settings.highHz, minLag, maxLag);
}

TEST (SpecAccum, ConstructionFollowsTheSettings)
{
    const SpecAccum a;
    EXPECT_EQ (a.frameSize, 8192);
    EXPECT_EQ (a.transformSize, 16384);
    EXPECT_EQ (a.hop, 4096);
    EXPECT_EQ (a.frames, 0);
    ASSERT_EQ (a.window.size(), 8192u);
    EXPECT_EQ (a.window[0], 0.0);
    EXPECT_NEAR (a.window[4096], 1.0, 1e-15); // periodic Hann: the peak sits at N/2
    EXPECT_NEAR (a.window[2048], 0.5, 1e-15);
    EXPECT_EQ (a.sxx.size(), 8193u);
    EXPECT_EQ (a.sxy.size(), 8193u);
    EXPECT_EQ (a.scratchX.size(), 16384u);
}

TEST (SpecAccum, FramesStartEveryHalfFrameAndSilentFramesDoNotCount)
{
    struct Case
    {
        size_t count;
        int frames;
    };
    for (const auto& c : { Case{ 8191, 0 }, Case{ 8192, 1 }, Case{ 12287, 1 }, Case{ 12288, 2 }, Case{ 48000, 10 } })
    {
        const auto x = noise (c.count, 1);
        EXPECT_EQ (accumulate (x, x).frames, c.frames) << c.count;
    }

    // The first half of the second signal is silent: frames wholly inside that
    // half do not count.
    const auto x = noise (8192 * 4, 2);
    auto y = x;
    std::fill (y.begin(), y.begin() + 8192 * 2, 0.0f);
    EXPECT_EQ (accumulate (x, y).frames, 4);

    const std::vector<float> silence (48000, 0.0f);
    const auto silent = accumulate (silence, silence);
    EXPECT_EQ (silent.frames, 0);
    const auto peak = searchAll (silent);
    EXPECT_EQ (peak.frames, 0);
    EXPECT_EQ (peak.lag, 0.0);
    EXPECT_EQ (peak.polarity, 1);
}

TEST (SpecAccum, DelayedAndInvertedCopiesGiveLagAndPolarity)
{
    struct Case
    {
        double delay;
        double gain;
    };
    const auto x = noise (48000 * 2, 3);
    for (const auto& c :
         { Case{ 0.0, 1.0 }, Case{ 12.25, 1.0 }, Case{ -7.5, 1.0 }, Case{ 300.0, -0.5 }, Case{ 12.25, -1.0 }, Case{ -900.0, 2.0 } })
    {
        const auto y = delayed (x, c.delay, c.gain);
        const auto peak = searchAll (accumulate (x, y));
        EXPECT_NEAR (peak.lag, c.delay, 1.0 / 16.0) << c.delay;
        EXPECT_EQ (peak.polarity, c.gain < 0 ? -1 : 1) << c.delay;
        // A long delay moves part of each frame out of the other's frame.
        EXPECT_NEAR (peak.similarity, 1.0, std::abs (c.delay) < 20.0 ? 0.02 : 0.2) << c.delay;
        EXPECT_GT (peak.sharpness, 50.0) << c.delay;
        EXPECT_EQ (peak.frames, 22);
    }

    const auto same = searchAll (accumulate (x, x));
    EXPECT_NEAR (same.lag, 0.0, 1e-9);
    EXPECT_NEAR (same.similarity, 1.0, 1e-9);
}

/** x below cutoffHz: a windowed-sinc low-pass of 511 taps, centred, so
    that it turns no phase. */
std::vector<float> lowBand (const std::vector<float>& x, double cutoffHz)
{
    constexpr int half = 255;
    std::vector<double> taps (2 * half + 1);
    const double fc = cutoffHz / rate;
    for (int k = -half; k <= half; ++k)
    {
        const double sinc = k == 0 ? 2.0 * fc : std::sin (2.0 * M_PI * fc * k) / (M_PI * k);
        taps[(size_t) (k + half)] = sinc * (0.42 + 0.5 * std::cos (M_PI * k / half) + 0.08 * std::cos (2.0 * M_PI * k / half));
    }
    std::vector<float> out (x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        double sum = 0.0;
        for (int k = -half; k <= half; ++k)
            if (const auto j = (std::ptrdiff_t) i - k; j >= 0 && j < (std::ptrdiff_t) x.size())
                sum += taps[(size_t) (k + half)] * (double) x[(size_t) j];
        out[i] = (float) sum;
    }
    return out;
}

// One source, which the second signal holds 12 samples later, but below
// 6 kHz 2 samples later still (a microphone's low end) and under a little
// noise of its own there, clean from 6 to 9 kHz and under much noise above
// (the room). Weighted by coherence, the lows pull the peak towards their
// delay; weighted for one source, the clean band decides.
TEST (SpecAccum, OneSourceWeightingLetsTheBinsTheNoiseLeavesCleanDecide)
{
    const auto x = noise (48000 * 4, 11);
    const auto low = lowBand (x, 6000.0);
    const auto high = mix (x, low, -1.0);
    const auto lowNoise = lowBand (noise (x.size(), 12, 0.03), 6000.0);
    const auto wide = noise (x.size(), 13, 0.2);
    const auto highNoise = mix (wide, lowBand (wide, 9000.0), -1.0);
    const auto y = mix (mix (mix (delayed (high, 12.0), delayed (low, 14.0)), lowNoise), highNoise);
    const auto a = accumulate (x, y);
    const auto coherence = a.findCorrelationPeak (rate, 80.0, 16000.0, -1e9, 1e9);
    const auto oneSource = a.findCorrelationPeak (rate, 80.0, 16000.0, -1e9, 1e9, 0, CorrelationWeighting::oneSource);
    EXPECT_NEAR (oneSource.lag, 12.0, 0.05);
    EXPECT_GT (coherence.lag, 12.15);
    EXPECT_EQ (oneSource.polarity, 1);
    EXPECT_EQ (oneSource.similarity, coherence.similarity);
    EXPECT_EQ (oneSource.frames, coherence.frames);
}

TEST (SpecAccum, LagRangeAndInterpolationLimitTheSearch)
{
    const auto x = noise (48000, 4);
    const auto y = mix (delayed (x, 40.0), delayed (x, -100.0, 0.6));
    const auto a = accumulate (x, y);

    EXPECT_NEAR (searchAll (a).lag, 40.0, 0.1);
    EXPECT_NEAR (searchAll (a, -150.0, 0.0).lag, -100.0, 0.1);
    EXPECT_NEAR (a.findCorrelationPeak (rate, 80, 8000, -1e9, 1e9, 1).lag, 40.0, 0.5);

    // Lags beyond +-20 ms (960 samples) are never considered.
    const auto far = accumulate (x, delayed (x, 1200.0));
    EXPECT_LE (std::abs (searchAll (far).lag), 960.0);
}

TEST (SpecAccum, RangeWithoutAnySearchableLagMeasuresNothing)
{
    const auto x = noise (48000, 5);
    const auto a = accumulate (x, delayed (x, 10.0));
    for (auto range : { std::pair (2000.0, 3000.0), std::pair (-5000.0, -961.0), std::pair (5.0, 4.0) })
    {
        const auto peak = searchAll (a, range.first, range.second);
        EXPECT_EQ (peak.frames, 0) << range.first;
        EXPECT_EQ (peak.lag, 0.0);
        EXPECT_EQ (peak.polarity, 1);
        EXPECT_EQ (peak.sharpness, 0.0);
    }
}

TEST (SpecAccum, EmptyBandGivesTheFirstAllowedLagWithZeroSharpness)
{
    const auto x = noise (48000, 6);
    const auto a = accumulate (x, x);
    const auto peak = a.findCorrelationPeak (rate, 9000.0, 8000.0, -1e9, 1e9);
    EXPECT_EQ (peak.frames, a.frames);
    EXPECT_EQ (peak.similarity, 0.0);
    EXPECT_EQ (peak.sharpness, 0.0);
    EXPECT_EQ (peak.lag, -960.0);

    const auto limited = a.findCorrelationPeak (rate, 9000.0, 8000.0, -10.0, 10.0);
    EXPECT_EQ (limited.lag, -10.0);
}

TEST (SpecAccum, MergeWeighsByFrameCountWhateverTheLevel)
{
    const auto x = noise (48000, 7);
    const auto y = delayed (x, 5.0);
    const auto quiet = accumulate (x, y);

    std::vector<float> loudX (x), loudY (y);
    for (auto& s : loudX)
        s *= 30.0f;
    for (auto& s : loudY)
        s *= 30.0f;
    const auto loud = accumulate (loudX, loudY);

    SpecAccum fromQuiet, fromLoud;
    fromQuiet.merge (quiet);
    fromLoud.merge (loud);
    EXPECT_EQ (fromQuiet.frames, quiet.frames);
    for (size_t k = 0; k < fromQuiet.sxx.size(); k += 97)
    {
        EXPECT_NEAR (fromQuiet.sxx[k], fromLoud.sxx[k], 1e-9 * (1.0 + fromQuiet.sxx[k]));
        EXPECT_NEAR (std::abs (fromQuiet.sxy[k] - fromLoud.sxy[k]), 0.0, 1e-9 * (1.0 + std::abs (fromQuiet.sxy[k])));
    }

    // After the merge the summed spectra of one window are its frame count
    // over the geometric mean of its levels.
    double sx = 0.0, sy = 0.0;
    for (size_t k = 0; k < fromQuiet.sxx.size(); ++k)
    {
        sx += fromQuiet.sxx[k];
        sy += fromQuiet.syy[k];
    }
    EXPECT_NEAR (std::sqrt (sx * sy), (double) quiet.frames, 1e-9 * quiet.frames);

    // A merged loud window at another lag does not outvote two quiet ones.
    const auto other = accumulate (loudX, delayed (loudX, -50.0));
    SpecAccum total;
    total.merge (quiet);
    total.merge (quiet);
    total.merge (other);
    EXPECT_EQ (total.frames, 3 * quiet.frames);
    EXPECT_NEAR (searchAll (total).lag, 5.0, 0.1);
}

TEST (SpecAccum, MergingNothingChangesNothing)
{
    const auto x = noise (48000, 8);
    auto a = accumulate (x, x);
    const auto before = a.sxx;

    a.merge (SpecAccum());
    EXPECT_EQ (a.frames, 10);

    // Frames counted but no energy in the spectra: nothing to scale by.
    SpecAccum zeroEnergy;
    zeroEnergy.frames = 4;
    a.merge (zeroEnergy);
    EXPECT_EQ (a.frames, 10);
    EXPECT_EQ (a.sxx, before);
}

TEST (SpecAccum, CopiesAreIndependentValues)
{
    const auto x = noise (48000, 9);
    const auto a = accumulate (x, delayed (x, 3.0));
    SpecAccum b = a;
    b.addSignals (x.data(), x.data(), x.size());
    EXPECT_EQ (b.frames, 2 * a.frames);
    EXPECT_NE (a.sxy, b.sxy);
    SpecAccum c;
    c = a;
    EXPECT_EQ (c.sxy, a.sxy);
    EXPECT_EQ (c.frames, a.frames);
}

TEST (SpecAccum, SumAndDifferenceSkipTheFramesTheirOwnLevelsSkip)
{
    // Each frame's levels decide for that frame alone, whatever the number
    // of frames: one silent in the first signal only (the pair skips it),
    // one where the second is the first inverted (the sum is silent).
    for (const int frames : { 1, 2, 3, 4, 5, 6, 7, 9, 12 })
    {
        const size_t hop = 4096, count = ((size_t) frames + 1) * hop;
        auto x = noise (count, 3);
        auto y = noise (count, 4);
        const size_t silent = (size_t) frames - 1, inverted = (size_t) frames / 2;
        for (size_t i = inverted * hop; i < (inverted + 2) * hop; ++i)
            y[i] = -x[i];
        std::fill (x.begin() + (std::ptrdiff_t) (silent * hop), x.begin() + (std::ptrdiff_t) ((silent + 2) * hop), 0.0f);
        std::vector<float> sum (count), difference (count);
        for (size_t i = 0; i < count; ++i)
        {
            sum[i] = x[i] + y[i];
            difference[i] = x[i] - y[i];
        }

        SpecAccum pair, sumAndDifference;
        pair.addSignalsWithSumAndDifference (x.data(), y.data(), count, sumAndDifference);
        const auto alone = accumulate (x, y);
        const auto sums = accumulate (sum, difference);
        EXPECT_EQ (pair.frames, alone.frames) << frames;
        EXPECT_EQ (pair.sxx, alone.sxx) << frames;
        EXPECT_EQ (pair.sxy, alone.sxy) << frames;
        EXPECT_EQ (sumAndDifference.frames, sums.frames) << frames;
    }
}

} // namespace
} // namespace kvn
