/*
 * Checks how a phase measure sums the windowed spectra of two signals over frames of 8192 samples,
 * 2048 apart. A counted frame enters the whole sums, the sums of one half and an open block, which
 * closes after 16 frames and adds to the block phasors. The half alternates with each block, so
 * later calls carry on from the frames already held. The sums are held against known delays,
 * transforms written out here, and a second entry point that takes many second signals at once.
 */
#include "dsp/PhaseMeasure.h"

#include "dsp/Fft.h"
#include "dsp/PhasePairs.h"
#include "dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <numbers>

namespace kvn
{
namespace
{

using testing::measureOf;
using testing::samplesForFrames;

// Compares exactly, with no tolerance; an empty vector passes too, so a true result says nothing
// about size.
bool allZero (const std::vector<std::complex<double>>& v)
{
    for (const auto& c : v)
        if (c != std::complex<double>())
            return false;
    return true;
}

TEST (PhaseMeasure, StartsEmptyWithFullSpectra)
{
    PhaseMeasure m;
    EXPECT_TRUE (m.hasFullSpectra());
    EXPECT_EQ (m.cross.size(), 4097u);
    EXPECT_EQ (m.halfAutoSecond[1].size(), 4097u);
    EXPECT_EQ (m.frames, 0);
    EXPECT_TRUE (allZero (m.blockPhasors));
}

TEST (PhaseMeasure, CountsOnlyWholeFrames)
{
    const auto x = testing::noise (8192 + 2048, 1);
    struct Case
    {
        int64_t count;
        int frames;
    };
    // n frames need 8192 + (n - 1) * 2048 samples: 10239 is one short of the second frame and
    // gives 1, while 10240 gives 2.
    for (const auto c : { Case{ 8191, 0 }, Case{ 8192, 1 }, Case{ 8192 + 2047, 1 }, Case{ 8192 + 2048, 2 }, Case{ -5, 0 } })
    {
        PhaseMeasure m;
        m.addFrames (x.data(), x.data(), c.count);
        EXPECT_EQ (m.frames, c.frames) << c.count;
    }

    PhaseMeasure m;
    m.addFrames (nullptr, x.data(), (int64_t) x.size());
    EXPECT_EQ (m.frames, 0);
}

TEST (PhaseMeasure, OnlyASilentFirstSignalSkipsFrames)
{
    const auto loud = testing::noise (samplesForFrames (4), 2);
    const std::vector<float> silent (loud.size(), 0.0f);

    EXPECT_EQ (measureOf (silent, loud).frames, 0);
    // With the roles swapped all four frames count, even though the second signal adds no power to
    // them.
    const auto m = measureOf (loud, silent);
    EXPECT_EQ (m.frames, 4);
    EXPECT_EQ (m.autoSecond[100], 0.0);
    EXPECT_GT (m.autoFirst[100], 0.0);
}

TEST (PhaseMeasure, BlocksOfSixteenAlternateBetweenHalves)
{
    const auto x = testing::noise (samplesForFrames (40), 3);
    const auto y = testing::delayed (x, 3.0);

    PhaseMeasure m;
    m.addFrames (x.data(), y.data(), (int64_t) samplesForFrames (15));
    EXPECT_EQ (m.blocks, 0);
    EXPECT_EQ (m.blockFrames, 15);
    EXPECT_TRUE (allZero (m.blockPhasors));

    // Blocks continue across calls: one more frame completes block 0.
    m.addFrames (x.data() + 15 * 2048, y.data() + 15 * 2048, 8192);
    EXPECT_EQ (m.blocks, 1);
    EXPECT_EQ (m.blockFrames, 0);
    EXPECT_EQ (m.halfFrames[0], 16);
    EXPECT_TRUE (allZero (m.blockCross));
    // One closed block leaves a phasor of length 1, not the size of its cross sum, so it carries
    // the block's phase without its loudness.
    EXPECT_NEAR (std::abs (m.blockPhasors[500]), 1.0, 1e-12);

    // Starting at frame 16, these 24 frames fill block 1 (frames 16 to 31, half 1) and open block
    // 2 with frames 32 to 39, which fall to half 0 again.
    m.addFrames (x.data() + 16 * 2048, y.data() + 16 * 2048, (int64_t) samplesForFrames (24));
    EXPECT_EQ (m.frames, 40);
    EXPECT_EQ (m.halfFrames[0], 16 + 8);
    EXPECT_EQ (m.halfFrames[1], 16);
    EXPECT_EQ (m.blocks, 2);
    EXPECT_EQ (m.blockFrames, 8);
    EXPECT_EQ (m.frames, 16 * m.blocks + m.blockFrames);
    for (const size_t k : { (size_t) 0, (size_t) 700, (size_t) 4096 })
    {
        // The halves are summed in another order than the whole, so rounding may differ; the small
        // fixed term covers a cross sum of almost zero.
        EXPECT_NEAR (std::abs (m.cross[k] - m.halfCross[0][k] - m.halfCross[1][k]), 0.0, 1e-9 * std::abs (m.cross[k]) + 1e-12);
        EXPECT_NEAR (m.autoFirst[k], m.halfAutoFirst[0][k] + m.halfAutoFirst[1][k], 1e-9 * m.autoFirst[k]);
    }
}

TEST (PhaseMeasure, SkippedFramesDoNotCountTowardABlock)
{
    // 20 frames of material with the first signal silent over frames 4..10.
    auto x = testing::noise (samplesForFrames (20), 4);
    // The zeros run from 4 * 2048 to 14 * 2048 and cover seven frames whole, so at most 13 of the
    // 20 can count and block 0 stays open.
    std::fill (x.begin() + 4 * 2048, x.begin() + 10 * 2048 + 8192, 0.0f);
    const auto m = measureOf (x, x);
    EXPECT_LT (m.frames, 16);
    EXPECT_EQ (m.blocks, 0);
    EXPECT_EQ (m.blockFrames, m.frames);
}

TEST (PhaseMeasure, CrossPhaseShowsTheSecondSignalsLag)
{
    const auto x = testing::noise (samplesForFrames (12), 5);
    const auto y = testing::delayed (x, 4.0);
    const auto m = measureOf (x, y);
    for (const int k : { 50, 400, 1000, 2000 })
    {
        // The cross is first times conjugate second, so a lag of the second gives a positive
        // phase: 3.07 at bin 1000. At bin 2000 it is 6.14, which std::arg reads as -0.15, hence
        // the wrapped difference.
        const double expected = 2.0 * std::numbers::pi * k * 4.0 / 8192.0;
        EXPECT_NEAR (testing::wrappedDifference (std::arg (m.cross[(size_t) k]), expected), 0.0, 0.01) << k;
    }
}

TEST (PhaseMeasure, HalfMeasureSplitsSumsButNotSteadiness)
{
    const auto x = testing::noise (samplesForFrames (40), 6);
    const auto m = measureOf (x, x);

    // Half 1 holds just block 1, frames 16 to 31. The phasors and block count still cover both
    // halves, while the open block and the nested halves come back empty.
    const auto h1 = m.halfMeasure (1);
    EXPECT_EQ (h1.frames, 16);
    EXPECT_EQ (h1.cross, m.halfCross[1]);
    EXPECT_EQ (h1.autoSecond, m.halfAutoSecond[1]);
    EXPECT_EQ (h1.blockPhasors, m.blockPhasors);
    EXPECT_EQ (h1.blocks, m.blocks);
    EXPECT_EQ (h1.blockFrames, 0);
    EXPECT_EQ (h1.halfFrames[0] + h1.halfFrames[1], 0);
    EXPECT_TRUE (allZero (h1.halfCross[0]));

    // Half 0 holds block 0 plus the 8 frames of the open block 2, so unfinished blocks count here
    // too.
    const auto early = measureOf (x, x).halfMeasure (0);
    EXPECT_EQ (early.frames, 24);

    const std::vector<float> short16 (x.begin(), x.begin() + (ptrdiff_t) samplesForFrames (16));
    const auto few = measureOf (short16, short16).halfMeasure (1);
    EXPECT_EQ (few.frames, 0);
    EXPECT_TRUE (allZero (few.cross));
    EXPECT_EQ (few.blocks, 1);
    EXPECT_FALSE (allZero (few.blockPhasors));

    EXPECT_EQ (m.halfMeasure (2).frames, 0);
    EXPECT_EQ (m.halfMeasure (-1).blocks, 0);
}

TEST (PhaseMeasure, SumsAreThoseOfEachFramesSpectraToTheBit)
{
    // Every bin, the last (4096) too, of each sum against the frames'
    // transforms and products written out, in either half.
    const auto x = testing::noise (samplesForFrames (18), 11);
    const auto y = testing::noise (x.size(), 12);
    PhaseMeasure m;
    m.addFrames (x.data(), y.data(), (int64_t) x.size());
    ASSERT_EQ (m.frames, 18);

    std::vector<std::complex<double>> cross (4097), blockCross (4097), halfCross[2] = { cross, cross };
    std::vector<double> autoFirst (4097), autoSecond (4097), halfFirst[2] = { autoFirst, autoFirst },
                                                             halfSecond[2] = { autoFirst, autoFirst };
    std::vector<std::complex<double>> fx (8192), fy (8192);
    for (int frame = 0; frame < 18; ++frame)
    {
        for (size_t i = 0; i < 8192; ++i)
        {
            // A periodic Hann window, with its peak of 1 at sample 4096. The sums are compared
            // exactly, so even a rewrite that is equal on paper can break the test.
            const double w = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) i / 8192.0);
            fx[i] = (double) x[(size_t) frame * 2048 + i] * w;
            fy[i] = (double) y[(size_t) frame * 2048 + i] * w;
        }
        fftInPlace (fx, false);
        fftInPlace (fy, false);
        const auto h = (size_t) (frame / 16 % 2);
        // Block 0 closes after frame 15, so the open block's sum starts over and ends with frames
        // 16 and 17 only.
        if (frame == 16)
            std::fill (blockCross.begin(), blockCross.end(), std::complex<double>());
        for (size_t k = 0; k < 4097; ++k)
        {
            const auto c = fx[k] * std::conj (fy[k]);
            cross[k] += c;
            blockCross[k] += c;
            halfCross[h][k] += c;
            autoFirst[k] += std::norm (fx[k]);
            halfFirst[h][k] += std::norm (fx[k]);
            autoSecond[k] += std::norm (fy[k]);
            halfSecond[h][k] += std::norm (fy[k]);
        }
    }
    EXPECT_EQ (m.cross, cross);
    EXPECT_EQ (m.blockCross, blockCross);
    EXPECT_EQ (m.autoFirst, autoFirst);
    EXPECT_EQ (m.autoSecond, autoSecond);
    for (size_t h = 0; h < 2; ++h)
    {
        EXPECT_EQ (m.halfCross[h], halfCross[h]) << h;
        EXPECT_EQ (m.halfAutoFirst[h], halfFirst[h]) << h;
        EXPECT_EQ (m.halfAutoSecond[h], halfSecond[h]) << h;
    }
}

TEST (PhaseMeasure, DamagedSpectraAreLeftAlone)
{
    const auto x = testing::noise (samplesForFrames (4), 7);
    PhaseMeasure m;
    m.autoSecond.resize (10);
    m.addFrames (x.data(), x.data(), (int64_t) x.size());
    EXPECT_EQ (m.frames, 0);
    EXPECT_FALSE (m.hasFullSpectra());
    EXPECT_EQ (m.halfMeasure (0).frames, 0);
}

// Takes in the open block and the halves besides the sums, so measures that pass also stand at the
// same place in the block sequence.
bool sameMeasure (const PhaseMeasure& a, const PhaseMeasure& b)
{
    return a.cross == b.cross && a.autoFirst == b.autoFirst && a.autoSecond == b.autoSecond && a.frames == b.frames
           && a.blockCross == b.blockCross && a.blockPhasors == b.blockPhasors && a.blockFrames == b.blockFrames && a.blocks == b.blocks
           && a.halfCross == b.halfCross && a.halfAutoFirst == b.halfAutoFirst && a.halfAutoSecond == b.halfAutoSecond
           && a.halfFrames == b.halfFrames;
}

TEST (PhaseMeasure, OneFirstSignalForManySecondsGivesEachMeasureAsAlone)
{
    // A first signal with a silent stretch (skipped frames), against seconds
    // of every kind, into measures that already hold different numbers of
    // frames (so each is at its own block and half).
    auto x = testing::noise (samplesForFrames (37), 8);
    std::fill (x.begin() + 9 * 2048, x.begin() + 12 * 2048 + 8192, 0.0f);
    const auto earlier = testing::noise (samplesForFrames (21), 9);
    const auto delayed = testing::delayed (x, 7.5);
    auto inverted = x;
    for (auto& v : inverted)
        v = -v;
    const std::vector<float> silent (x.size(), 0.0f);
    const auto other = testing::noise (x.size(), 10);

    struct Case
    {
        const std::vector<float>* second;
        size_t framesBefore;
    };
    // The frames already held put each target elsewhere: 0 at the very start, 5 and 13 inside
    // block 0, 16 at the start of block 1, and 21 five frames into it.
    const std::vector<Case> cases{ { &delayed, 0 }, { &inverted, 5 }, { &silent, 16 }, { &other, 21 }, { &x, 13 } };

    // The whole signal, then 17 frames with a tail too short for another, then one sample less
    // than a frame, which must change nothing.
    for (const int64_t count : { (int64_t) x.size(), (int64_t) samplesForFrames (17) + 1000, (int64_t) 8191 })
    {
        std::vector<PhaseMeasure> together (cases.size()), alone (cases.size());
        std::vector<const float*> seconds;
        std::vector<PhaseMeasure*> targets;
        for (size_t i = 0; i < cases.size(); ++i)
        {
            if (cases[i].framesBefore > 0)
            {
                const auto n = (int64_t) samplesForFrames (cases[i].framesBefore);
                together[i].addFrames (earlier.data(), earlier.data(), n);
                alone[i].addFrames (earlier.data(), earlier.data(), n);
            }
            alone[i].addFrames (x.data(), cases[i].second->data(), count);
            seconds.push_back (cases[i].second->data());
            targets.push_back (&together[i]);
        }
        // Second signals and targets pair up by index; the pointers stay good because the vector
        // of measures is never resized.
        PhaseMeasure::addFramesOfOneFirst (x.data(), seconds.data(), targets.data(), targets.size(), count);
        for (size_t i = 0; i < cases.size(); ++i)
            EXPECT_TRUE (sameMeasure (together[i], alone[i])) << "count " << count << " case " << i;
    }

    // A measure with damaged spectra among them is left alone; the others are filled.
    PhaseMeasure good, damaged, reference;
    damaged.cross.resize (3);
    const auto damagedBefore = damaged;
    const float* pair[] = { delayed.data(), delayed.data() };
    // The damaged measure comes first, so stopping at it would leave the good one empty.
    PhaseMeasure* targets[] = { &damaged, &good };
    PhaseMeasure::addFramesOfOneFirst (x.data(), pair, targets, 2, (int64_t) x.size());
    reference.addFrames (x.data(), delayed.data(), (int64_t) x.size());
    EXPECT_TRUE (sameMeasure (damaged, damagedBefore));
    EXPECT_TRUE (sameMeasure (good, reference));
    // Rules out that the two measures match merely because neither took a frame.
    EXPECT_GT (good.frames, 0);
}

} // namespace
} // namespace kvn
