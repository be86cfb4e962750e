/*
 * Measures lag and polarity between two objects whose audio comes from plain vectors, and checks
 * the scores that rate a candidate lag. The readers record where they were asked to read, so the
 * tests can verify song-to-source mapping, the choice of windows and the handling of failures.
 * Several tests compare results byte by byte: across threads, between shared and copied blocks,
 * and between scoring many candidates together and one alone. The reference results come from the
 * same code, or from a slow rebuild inside the test.
 */
#include "engine/core/ObjectPairAnalysis.h"

#include "PairTestSupport.h"
#include "engine/core/EngineThreadFlags.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace kvn
{
namespace
{
/** Reads from a vector as an audio source; records every read's start. */
struct VectorSource
{
    explicit VectorSource (std::vector<float> x)
        : samples (std::move (x))
    {
    }

    bool operator() (std::int64_t start, std::int32_t length, std::vector<float>& out)
    {
        starts.push_back (start);
        if (failAll || start < 0 || start + length > (std::int64_t) samples.size())
            return false;
        out.assign (samples.begin() + start, samples.begin() + start + length);
        return true;
    }

    std::vector<float> samples;
    std::vector<std::int64_t> starts;
    bool failAll = false;
};

constexpr double rate = 48000.0;

TEST (ObjectPairAnalysis, FindsTheLagAndPolarityOfADelayedInvertedCopy)
{
    const auto x = test::drumLikeNoise (12 * 48000, 3);
    VectorSource a{ x }, b{ test::delayedCopy (x, 37, -0.8f) };
    const live::ObjSpan span{ 0, 0, (std::int64_t) x.size() };
    // Two windows at the very start and end of the 576000 samples: 336000 + 240000 = 576000.
    const SongWindows windows{ { 0, 240000 }, { 336000, 240000 } };
    const auto r = live::analyseObjectPairAtk (span, span, rate, windows, a, b);
    EXPECT_NEAR (r.result.lag, 37.0, 0.25);
    EXPECT_EQ (r.result.polarity, -1);
    EXPECT_EQ (r.result.verdict, 2);
    EXPECT_GT (r.result.similarity, 0.6);
    EXPECT_EQ (r.windowsTried, 2);
    EXPECT_EQ (r.readFailures, 0);
    EXPECT_EQ (r.confidentWindows, 2);
    ASSERT_EQ (r.windows.size(), 2u);
    EXPECT_EQ (r.windows[1].centre, 336000.0 + 120000.0);
    EXPECT_EQ (r.result.attackBlock.crossChecked, 1);
    EXPECT_DOUBLE_EQ (r.overlapSeconds, 12.0);
}

TEST (ObjectPairAnalysis, ReadsEachObjectAtItsOwnPlaceInItsSource)
{
    // b plays its source from 2 s on, placed 1 s later on the song than a.
    const auto x = test::drumLikeNoise (10 * 48000, 5);
    VectorSource a{ x }, b{ x };
    // A span gives the place on the song, the place in the source and the length. The window at
    // 96000 on the song is read at 96000 - 48000 + 0 = 48000 in a and at 96000 - 96000 + 96000 =
    // 96000 in b. The overlap runs from 96000 to 480000, 384000 samples or 8 s.
    const live::ObjSpan spanA{ 48000, 0, 480000 }, spanB{ 96000, 96000, 384000 };
    const auto r = live::analyseObjectPairAtk (spanA, spanB, rate, { { 96000, 48000 } }, a, b);
    ASSERT_FALSE (a.starts.empty());
    EXPECT_EQ (a.starts.front(), 48000);
    EXPECT_EQ (b.starts.front(), 96000);
    EXPECT_DOUBLE_EQ (r.overlapSeconds, 8.0);
}

TEST (ObjectPairAnalysis, EmptyWindowsAndFailedReadsGiveAnUnmeasuredResult)
{
    const auto x = test::drumLikeNoise (48000 * 3, 1);
    VectorSource a{ x }, b{ x };
    // a ends at 144000 and b begins at 200000, so they share no time on the song.
    const live::ObjSpan spanA{ 0, 0, 144000 }, spanB{ 200000, 0, 144000 };
    auto r = live::analyseObjectPairAtk (spanA, spanB, rate, {}, a, b);
    EXPECT_EQ (r.overlapSeconds, 0.0);
    EXPECT_EQ (r.windowsTried + r.readFailures + r.confidentWindows, 0);
    EXPECT_EQ (r.result.frames, 0);

    a.failAll = true;
    r = live::analyseObjectPairAtk (spanA, spanA, rate, { { 0, 48000 }, { 48000, 48000 } }, a, b);
    // A window counts as tried even when its read fails, so both counters reach 2.
    EXPECT_EQ (r.windowsTried, 2);
    EXPECT_EQ (r.readFailures, 2);
    EXPECT_TRUE (b.starts.empty()); // no second read after a failed first one
    EXPECT_EQ (r.result.frames, 0);
}

TEST (ObjectPairAnalysis, TheResultIsTheSameWhateverNumberOfThreadsMeasuredTheWindows)
{
    // Twenty windows: more than one batch of windows read together.
    const auto x = test::drumLikeNoise (100 * 48000, 9);
    const auto y = test::delayedCopy (x, -23, 0.7f);
    const live::ObjSpan span{ 0, 0, (std::int64_t) x.size() };
    SongWindows windows;
    for (const auto& w : chooseAnalysisWindows (0, (std::int64_t) x.size(), rate))
        windows.emplace_back (w.windowStart, w.windowLength);
    ASSERT_EQ (windows.size(), 20u);

    // Builds its own sources on every call. VectorSource appends to starts on each read, so one
    // shared by the callers below would be changed from several threads at once.
    const auto measure = [&]
    {
        VectorSource a{ x }, b{ y };
        return live::analyseObjectPairAtk (span, span, rate, windows, a, b);
    };
    const auto alone = measure();
    EXPECT_NEAR (alone.result.lag, -23.0, 0.25);

    // Measured by eight callers at once, each pair gets only a share of the
    // spare threads, or none.
    std::vector<live::ObjPairResult> together (8);
    std::vector<std::thread> callers;
    for (auto& r : together)
        callers.emplace_back ([&r, &measure] { r = measure(); });
    for (auto& t : callers)
        t.join();

    for (const auto& r : together)
    {
        // Compares bytes and not values: a difference in the last bit, or 0.0 against -0.0,
        // already fails. Summing the windows in an order that depends on thread timing would show
        // up here.
        EXPECT_EQ (std::memcmp (&r.result, &alone.result, sizeof (RobustResult)), 0);
        ASSERT_EQ (r.windows.size(), alone.windows.size());
        for (size_t i = 0; i < r.windows.size(); ++i)
            EXPECT_EQ (std::memcmp (&r.windows[i].peak, &alone.windows[i].peak, sizeof (GccPeak)), 0) << i;
        EXPECT_EQ (r.envelopeScan.scores, alone.envelopeScan.scores);
        EXPECT_EQ (r.confidentWindows, alone.confidentWindows);
    }
}

TEST (ObjectPairAnalysis, SharedBlocksAreLetGoOfAsSoonAsTheirWindowIsMeasured)
{
    // The blocks a cache would hand out, kept here: a block the pair still
    // holds has a second owner. Of many windows only those read ahead may be
    // held at once, and none once the pair is done.
    const auto x = test::drumLikeNoise (24 * 48000, 5);
    const auto y = test::delayedCopy (x, 31, 0.6f);
    const live::ObjSpan span{ 0, 0, (std::int64_t) x.size() };
    SongWindows windows;
    // The 48 windows of half a second lie end to end and fill the 24 seconds, each with its own
    // start. The start can therefore serve as the key of the map.
    for (int i = 0; i < 48; ++i)
        windows.emplace_back (i * 24000, 24000);

    struct Blocks
    {
        // The reads may come from more than one thread, so the map and the counter are only
        // touched under this lock while the pair is measured.
        std::mutex lock;
        std::map<std::int64_t, SampleBlock> handedOut;
        std::size_t mostHeld = 0;

        std::size_t held()
        {
            // The map itself is one owner of each block. A use count above 1 means that someone
            // else, here the pair analysis, still holds it.
            std::size_t n = 0;
            for (const auto& [start, block] : handedOut)
                n += block.use_count() > 1 ? 1 : 0;
            return n;
        }
    };
    Blocks blocksA, blocksB;
    const auto readerOf = [] (const std::vector<float>& s, Blocks& blocks) -> SharedSampleReadFn
    {
        return [&s, &blocks] (std::int64_t start, std::int32_t length, SampleBlock& out)
        {
            const std::lock_guard<std::mutex> guard (blocks.lock);
            // Counted before the new block is handed out, so the figure is what the pair still
            // held when it asked for the next one.
            blocks.mostHeld = std::max (blocks.mostHeld, blocks.held());
            auto& block = blocks.handedOut[start];
            block = std::make_shared<const std::vector<float>> (s.begin() + start, s.begin() + start + length);
            out = block;
            return true;
        };
    };
    const auto shared = live::analyseObjectPair (span, span, rate, windows, readerOf (x, blocksA), readerOf (y, blocksB));

    for (auto* blocks : { &blocksA, &blocksB })
    {
        // One entry per window means that reads took place at the window starts and nowhere else.
        ASSERT_EQ (blocks->handedOut.size(), windows.size());
        // At most 24 of the 48 blocks may be held at once. An analysis that read every window
        // first and measured afterwards would go over this.
        EXPECT_LE (blocks->mostHeld, windows.size() / 2);
        EXPECT_EQ (blocks->held(), 0u);
    }

    // The same bits as the pair measured on vectors of its own.
    VectorSource a{ x }, b{ y };
    const auto copied = live::analyseObjectPairAtk (span, span, rate, windows, a, b);
    EXPECT_NEAR (shared.result.lag, 31.0, 0.25);
    EXPECT_EQ (std::memcmp (&shared.result, &copied.result, sizeof (RobustResult)), 0);
    EXPECT_EQ (shared.windows.size(), copied.windows.size());
}

TEST (ObjectPairAnalysis, WindowsReadBeforeAStopAreNotMeasuredAfterIt)
{
    // The host's reads here ignore the stop; the first read requests it, as
    // the engine would while the windows are still being read.
    const auto x = test::drumLikeNoise (30 * 48000, 4);
    std::atomic<bool> stop{ false };
    // Makes the flag the stop request for the current thread while scope lives. It must be in
    // place before the analysis is called.
    const ScopedThreadStopFlag scope (&stop);
    VectorSource a{ x };
    int readsOfB = 0;
    const SongWindows windows{ { 0, 240000 }, { 480000, 240000 }, { 960000, 240000 } };
    const auto readB = [&] (std::int64_t start, std::int32_t length, std::vector<float>& out)
    {
        if (++readsOfB == 1)
            stop = true;
        out.assign (x.begin() + start, x.begin() + start + length);
        return true;
    };
    const live::ObjSpan span{ 0, 0, (std::int64_t) x.size() };
    const auto r = live::analyseObjectPairAtk (span, span, rate, windows, a, readB);
    EXPECT_EQ (r.windowsTried, 3);
    // The reader returns true even after the stop, yet all three windows count as read failures. A
    // window whose audio arrived is thus dropped too if the stop came before its measurement.
    EXPECT_EQ (r.readFailures, 3);
    EXPECT_TRUE (r.windows.empty());
    EXPECT_EQ (r.result.frames, 0);
}

TEST (ScorePairLag, UsesAtMostTwelveWindowsAndRoundsHalvesAwayFromZero)
{
    VectorSource a (std::vector<float> (2000000, 0.1f)), b (a.samples);
    // A SampleReadFn built from the object itself would hold a copy, and its starts would never
    // show up in a and b. std::ref keeps the recording in the originals.
    const SampleReadFn readA = std::ref (a), readB = std::ref (b);
    const live::ObjSpan span{ 0, 0, 2000000 };
    SongWindows windows;
    for (int i = 0; i < 30; ++i)
        windows.emplace_back (10000 + i * 1000, 100);

    // Only the places of the reads matter here, so the score is ignored. Thirty windows with a
    // limit of twelve need a stride of 3, as a stride of 2 would take 15. The lag of 2.5 rounds to
    // 3, so b is read at 10003; rounding halves to even would give 10002.
    live::scorePairLag (2.5, 1, windows, readA, span, readB, span, rate);
    ASSERT_EQ (a.starts.size(), 10u); // windows 0, 3, ..., 27
    EXPECT_EQ (a.starts[1], 13000);
    EXPECT_EQ (b.starts[0], 10003);

    a.starts.clear();
    b.starts.clear();
    // Five windows are under the limit, so each one is used. -2.5 rounds to -3, which puts the
    // first read of b at 9997.
    live::scorePairLag (-2.5, 1, SongWindows (windows.begin(), windows.begin() + 5), readA, span, readB, span, rate);
    EXPECT_EQ (a.starts.size(), 5u);
    EXPECT_EQ (b.starts[0], 9997);
}

TEST (LowBandSumScore, AddsInPhaseCancelsInvertedAndNeedsEnoughMaterial)
{
    const auto x = test::drumLikeNoise (48000 * 2, 9);
    const auto inverted = test::delayedCopy (x, 0, -1.0f);
    const auto other = test::drumLikeNoise (48000 * 2, 10);
    // Two equal signals add up to four times the power of one, twice that of two unrelated
    // signals, and 10 log10 (2) is about 3. Unrelated signals therefore score near 0, and inverted
    // ones cancel to a large negative value.
    EXPECT_NEAR (lowBandSumScore (x.data(), x.data(), x.size(), rate), 3.0, 0.2);
    EXPECT_LT (lowBandSumScore (x.data(), inverted.data(), x.size(), rate), -20.0);
    EXPECT_NEAR (lowBandSumScore (x.data(), other.data(), x.size(), rate), 0.0, 1.5);
    // One sample below 16384 is too little material. -99 is the score for "not measured", as it
    // also is for a rate of 0.
    EXPECT_EQ (lowBandSumScore (x.data(), x.data(), 16383, rate), -99.0);
    EXPECT_EQ (lowBandSumScore (x.data(), x.data(), x.size(), 0.0), -99.0);
}

TEST (LowBandSumScore, ManySecondSignalsScoreAsEachAlone)
{
    const auto x = test::drumLikeNoise (48000 * 3, 11);
    const auto near = test::delayedCopy (x, 3);
    const auto inverted = test::delayedCopy (x, -40, -0.5f);
    const auto other = test::drumLikeNoise (48000 * 3, 12);
    const std::vector<float> silent (x.size(), 0.0f);
    // The null pointer and the silent signal stand among usable ones, so the test also shows that
    // they do not disturb the scores next to them.
    const std::vector<const float*> ys{ x.data(), near.data(), nullptr, inverted.data(), other.data(), silent.data() };

    for (const auto& [count, sampleRate] : { std::pair{ x.size(), rate }, std::pair{ (size_t) 40000, 44100.0 },
                                             std::pair{ (size_t) 16383, rate }, std::pair{ x.size(), 0.0 } })
    {
        const auto together = lowBandSumScores (x.data(), ys, count, sampleRate);
        ASSERT_EQ (together.size(), ys.size());
        for (size_t i = 0; i < ys.size(); ++i)
        {
            const double alone = lowBandSumScore (x.data(), ys[i], count, sampleRate);
            EXPECT_EQ (std::memcmp (&together[i], &alone, sizeof (double)), 0)
                << "count " << count << " rate " << sampleRate << " signal " << i << ": " << together[i] << " vs " << alone;
        }
    }
    EXPECT_TRUE (lowBandSumScores (x.data(), {}, x.size(), rate).empty());
    // A missing first signal still gives one score per second signal, whereas an empty list gives
    // an empty result.
    EXPECT_EQ (lowBandSumScores (nullptr, { x.data() }, x.size(), rate), std::vector<double>{ -99.0 });
}

TEST (ScorePairLags, EachCandidateScoresAsAloneAndTheFirstObjectIsReadOnce)
{
    // b is a delayed at 25 samples with its own noise; the source of b ends
    // inside the last windows, so far lags lose windows the near ones keep.
    const int length = 48000 * 12;
    const auto x = test::drumLikeNoise (length, 13);
    auto y = test::delayedCopy (x, 25, 0.8f);
    const auto noise = test::drumLikeNoise (length, 14);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] += 0.1f * noise[i];
    // Leaves b with 546000 samples. The last window used starts at 458000 and ends at 494000, so a
    // lag of 60000 would need samples up to 554000 and loses it, while 2500 still fits.
    y.resize ((size_t) length - 30000);
    VectorSource a (x), b (y);
    const SampleReadFn readA = std::ref (a), readB = std::ref (b);
    const live::ObjSpan span{ 0, 0, length };
    SongWindows windows;
    for (int i = 0; i < 14; ++i)
        windows.emplace_back (2000 + i * 38000, 36000);

    // Far lags lose the last window (60000) or the first (-2500), or every
    // window (1e9); one past any sample position reads at lag 0 (2e12).
    const std::vector<LagToScore> candidates{ { 25.0, 1 },     { 24.6, -1 },   { 2500.0, 1 }, { -1200.4, 1 }, { 25.2, 1 },
                                              { 60000.0, -1 }, { -2500.0, 1 }, { 2e12, 1 },   { 1e9, -1 } };
    const auto together = live::scorePairLags (candidates, windows, readA, span, readB, span, rate);
    ASSERT_EQ (together.size(), candidates.size());
    // Checked before the loop below, whose single scores read a again and add to starts. Nine
    // candidates cost no more reads of a than one.
    EXPECT_EQ (a.starts.size(), 7u); // windows 0, 2, ..., 12 (stride 2), each read once
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        // What one candidate's score is: the windows whose both reads
        // succeed, put end to end, the second at the rounded lag and polarity.
        const double rounded = std::round (candidates[i].lag);
        // Lags whose size reaches 2 to the power of 31 are taken as 0, which keeps the conversion
        // to an integer in range. 2e12 falls under this; 1e9 does not, keeps its shift and misses
        // every window.
        const auto shift = std::abs (rounded) < 2147483648.0 ? (std::int64_t) rounded : std::int64_t (0);
        std::vector<float> first, second;
        for (size_t w = 0; w < windows.size(); w += 2)
        {
            const auto [start, n] = windows[w];
            // Skips the window for both signals, so that first and second stay aligned and equally
            // long. With no window left the count is 0 and the expected score is -99.
            if (start + shift < 0 || start + shift + n > (std::int64_t) y.size())
                continue;
            first.insert (first.end(), x.begin() + start, x.begin() + start + n);
            for (std::int64_t k = 0; k < n; ++k)
                second.push_back (y[(size_t) (start + shift + k)] * (float) candidates[i].polarity);
        }
        const double expected = lowBandSumScore (first.data(), second.data(), first.size(), rate);
        const double alone = live::scorePairLag (candidates[i].lag, candidates[i].polarity, windows, readA, span, readB, span, rate);
        EXPECT_EQ (std::memcmp (&together[i], &expected, sizeof (double)), 0)
            << "lag " << candidates[i].lag << " pol " << candidates[i].polarity << ": " << together[i] << " vs " << expected;
        EXPECT_EQ (std::memcmp (&alone, &expected, sizeof (double)), 0) << "lag " << candidates[i].lag;
    }
    EXPECT_GT (together[0], 2.0);
    // At 2500 samples the copy no longer lines up, so the score has to fall at least 1 below that
    // of the true lag.
    EXPECT_LT (together[2], together[0] - 1.0) << together[2];

    // A first object that delivers nothing scores nothing.
    a.failAll = true;
    EXPECT_EQ (live::scorePairLags (candidates, windows, readA, span, readB, span, rate), std::vector<double> (candidates.size(), -99.0));
}

} // namespace
} // namespace kvn
