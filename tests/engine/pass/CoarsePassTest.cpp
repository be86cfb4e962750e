/*
 * Checks the coarse measurement of a signal pair from the bottom up: where the windows are placed,
 * how one window becomes overlapping spectral frames, and what results when the windows of two
 * signals are measured against each other. PairWindows carries the data between these steps: it
 * keeps the samples, turns them into frames with coarseFrames and hands measureCoarsePair pointers
 * to both. One call measures both orders of a pair, so a test can hold the two results against
 * each other as well as against the delay it put in.
 */
#include "engine/pass/CoarsePass.h"

#include "../../dsp/TestSignals.h"
#include "dsp/SpecAccum.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
// The common range runs from the later start to the earlier end and holds at most four windows
// here, though ten would fit into 480000 samples. A single window is centred: (72000 - 48000) / 2
// = 12000. Several are spread from edge to edge: the last of four starts at 480000 - 48000 =
// 432000, so they step by 432000 / 3 = 144000.
TEST (SpreadWindows, WindowsOfOneLengthInTheCommonRange)
{
    struct Case
    {
        std::int64_t startA, lengthA, startB, lengthB;
        double window;
        std::vector<CoarseWindow> expected;
    };
    const Case cases[] = {
        { 0, 24000, 0, 24000, 48000.0, {} },
        { 0, 48000, 0, 48000, 48000.0, { { 0, 48000 } } },
        { 0, 72000, 0, 72000, 48000.0, { { 12000, 48000 } } },
        { 0, 96000, 0, 96000, 48000.0, { { 0, 48000 }, { 48000, 48000 } } },
        { 0, 480000, 0, 480000, 48000.0, { { 0, 48000 }, { 144000, 48000 }, { 288000, 48000 }, { 432000, 48000 } } },
        // Three lengths: the middle window sits at the integer half.
        { 5, 144001, 5, 144001, 48000.0, { { 5, 48000 }, { 48005, 48000 }, { 96006, 48000 } } },
        // The common range of two spans; a fractional length is truncated.
        { 1000, 100000, 51000, 100000, 48000.7, { { 52000, 48000 } } },
        // Spans that do not meet.
        { 0, 48000, 96000, 48000, 48000.0, {} },
        { 0, 48000, 0, 48000, 0.0, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (spreadWindows (c.startA, c.lengthA, c.startB, c.lengthB, c.window), c.expected)
            << c.startA << " " << c.lengthA << " " << c.startB << " " << c.lengthB;
}

// The last frame must fit whole: (48000 - 8192) / 4096 is 9.7, so nine steps follow the first
// frame and the remaining samples start no eleventh.
TEST (CoarseFrames, FramesEvery4096SamplesWhileAWholeFrameFits)
{
    EXPECT_TRUE (coarseFrames (std::vector<float> (8191, 0.5f)).empty());
    const auto frames = coarseFrames (std::vector<float> (48000, 0.5f));
    ASSERT_EQ (frames.size(), 10u);
    // The energy is that of the samples before the Hann window is applied: 8192 * 0.5 * 0.5 =
    // 2048.
    EXPECT_NEAR (frames[0].energy, 8192 * 0.25, 1e-9);
    ASSERT_EQ (frames[0].bins.size(), 8193u);
    // DC of a constant under the periodic Hann window: half the frame's sum.
    EXPECT_NEAR (frames[0].bins[0].real(), 0.5 * 8192 * 0.5, 1e-6);
}

/** The windows of two signals as the coarse stores hold them. */
struct PairWindows
{
    explicit PairWindows (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
        : samplesA (a)
        , samplesB (b)
    {
        for (const auto& w : samplesA)
            framesA.push_back (coarseFrames (w));
        for (const auto& w : samplesB)
            framesB.push_back (coarseFrames (w));
        // The addresses are taken only after the frame vectors are complete, because a later
        // push_back could move their elements and leave these pointers dangling.
        for (size_t i = 0; i < samplesA.size(); ++i)
        {
            windowsA.samples.push_back (&samplesA[i]);
            windowsA.spectra.push_back (&framesA[i]);
        }
        for (size_t i = 0; i < samplesB.size(); ++i)
        {
            windowsB.samples.push_back (&samplesB[i]);
            windowsB.spectra.push_back (&framesB[i]);
        }
    }

    // windowsA and windowsB point into these vectors, so the object has to outlive the
    // measurement, and the pointers in a copy would still lead to the vectors of the original.
    std::vector<std::vector<float>> samplesA, samplesB;
    std::vector<std::vector<FrameSpectrum>> framesA, framesB;
    ObjectWindows windowsA, windowsB;
};

// A positive lag means that the second signal is the later one. Swapping the order therefore
// negates the lag but keeps the polarity.
TEST (CoarsePair, BothOrdersOfADelayedInvertedCopy)
{
    std::vector<std::vector<float>> a, b;
    for (unsigned w = 0; w < 3; ++w)
    {
        auto x = testing::noise (48000, 10 + w);
        a.push_back (x);
        b.push_back (testing::delayed (x, 23.5, -0.6));
    }
    PairWindows pw (a, b);
    const auto [forward, backward] = measureCoarsePair (48000.0, pw.windowsA, pw.windowsB);

    EXPECT_NEAR (forward.result.lag, 23.5, 0.3);
    EXPECT_NEAR (backward.result.lag, -forward.result.lag, 1e-9);
    EXPECT_EQ (forward.result.polarity, -1);
    EXPECT_EQ (backward.result.polarity, -1);
    // Three windows of 48000 samples give ten frames each.
    EXPECT_EQ (forward.result.frames, 30);
    EXPECT_EQ (forward.result.windows, 3);
    EXPECT_EQ (forward.result.verdict, 2);
    EXPECT_EQ (forward.result.weak, 0);
    EXPECT_EQ (forward.result.strongWindows, 3);
    EXPECT_EQ (backward.result.strongWindows, 3);
    EXPECT_EQ (forward.result.lagSpread, 0.0);
    // A coarse result leaves the confidence at zero and the window list empty even for a pair with
    // verdict 2, so a zero here does not speak against the pair.
    EXPECT_EQ (forward.result.confidence, 0.0);
    EXPECT_EQ (forward.result.reason, 0);
    EXPECT_TRUE (forward.windows.empty());
    EXPECT_EQ (forward.envelopeScan.windows, forward.result.envScan.windows);
    EXPECT_EQ (forward.result.envLag, -backward.result.envLag);

    // The same peak as an accumulator fed with the signals themselves.
    SpecSettings settings;
    // The match to 1e-9 needs the same interpolation and the same band of 80 to 8000 Hz; the
    // limits of 1e9 leave the lag search practically open.
    settings.interpolation = 4;
    SpecAccum direct (settings);
    for (size_t w = 0; w < a.size(); ++w)
        direct.addSignals (a[w].data(), b[w].data(), a[w].size());
    const auto peak = direct.findCorrelationPeak (48000.0, 80.0, 8000.0, -1e9, 1e9);
    EXPECT_NEAR (forward.result.lag, peak.lag, 1e-9);
    EXPECT_NEAR (forward.result.similarity, peak.similarity, 1e-9);
}

TEST (CoarsePair, MissingWindowsCountNothingAndAnEmptyPairIsUnmeasured)
{
    std::vector<std::vector<float>> a, b;
    for (unsigned w = 0; w < 2; ++w)
    {
        a.push_back (testing::noise (48000, 20 + w));
        b.push_back (testing::delayed (a.back(), 4.0));
    }
    PairWindows pw (a, b);
    // The second window now lacks its samples on one side. Its frames and the other signal's
    // window are still there, but the window drops out as a whole.
    pw.windowsB.samples[1] = nullptr;
    auto [forward, backward] = measureCoarsePair (48000.0, pw.windowsA, pw.windowsB);
    EXPECT_EQ (forward.result.windows, 1);
    EXPECT_EQ (forward.result.frames, 10);

    // The first window loses its frames on the other side, so no window is complete in both
    // signals and both orders report verdict 1.
    pw.windowsA.spectra[0] = nullptr;
    std::tie (forward, backward) = measureCoarsePair (48000.0, pw.windowsA, pw.windowsB);
    for (const auto* r : { &forward.result, &backward.result })
    {
        EXPECT_EQ (r->frames, 0);
        EXPECT_EQ (r->windows, 0);
        EXPECT_EQ (r->verdict, 1);
        EXPECT_EQ (r->weak, 1);
        EXPECT_EQ (r->envValid, 0);
        EXPECT_EQ (r->envMeanCorrelation, 0.0);
    }

    // Silence has no frames that count.
    PairWindows silent ({ std::vector<float> (48000, 0.0f) }, { std::vector<float> (48000, 0.0f) });
    // The silent window is present and is counted, while its ten frames are not, which again
    // leaves verdict 1.
    const auto quiet = measureCoarsePair (48000.0, silent.windowsA, silent.windowsB).first.result;
    EXPECT_EQ (quiet.frames, 0);
    EXPECT_EQ (quiet.windows, 1);
    EXPECT_EQ (quiet.verdict, 1);
}

// Frames are counted here, so verdict 0 is a measured lack of agreement, unlike the verdict 1 of a
// pair without frames.
TEST (CoarsePair, UnrelatedSignalsAreNotReliable)
{
    PairWindows pw ({ testing::noise (48000, 1), testing::noise (48000, 2) }, { testing::noise (48000, 3), testing::noise (48000, 4) });
    const auto r = measureCoarsePair (48000.0, pw.windowsA, pw.windowsB).first.result;
    EXPECT_GT (r.frames, 0);
    EXPECT_EQ (r.verdict, 0);
    EXPECT_EQ (r.weak, 1);
    EXPECT_EQ (r.strongWindows, 0);
}

} // namespace
} // namespace kvn
