/*
 * Exercises block-wise reading into mono, left and right vectors, and the cutting of heard ranges
 * into windows. The reading tests hand readBlocks a reader that counts its reads, so both the
 * samples and the number of blocks are checked. Stops and failures are brought in through that
 * reader's hooks and the thread's stop flag. The window tests compare the start and length pairs
 * from splitHeardWindows with values worked out by hand.
 */
#include "engine/core/AudioReading.h"

#include "EngineTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kvn
{
namespace
{
using test::BufferReader;
using test::testBuffer;
using test::testSample;

TEST (ReadBlocks, CountZeroIsTrueAndEmptiesTheOutputsInUse)
{
    BufferReader reader (testBuffer (2, 100));
    // Prefilled, so that empty vectors afterwards prove the call cleared them.
    std::vector<float> mono (5, 1.0f), left (5, 1.0f), right (5, 1.0f);
    EXPECT_TRUE (readBlocks (reader, 0, 0, &mono, &left, &right));
    EXPECT_TRUE (mono.empty());
    EXPECT_TRUE (left.empty());
    EXPECT_TRUE (right.empty());
    EXPECT_EQ (reader.reads, 0);
}

TEST (ReadBlocks, MonoReaderLeavesLeftAndRightAlone)
{
    BufferReader reader (testBuffer (1, 1000));
    // The 7s are markers: with a single channel, left and right must be neither resized nor
    // zeroed.
    std::vector<float> mono, left (3, 7.0f), right (3, 7.0f);
    ASSERT_TRUE (readBlocks (reader, 10, 500, &mono, &left, &right));
    ASSERT_EQ (mono.size(), 500u);
    EXPECT_FLOAT_EQ (mono[0], testSample (0, 10));
    EXPECT_FLOAT_EQ (mono[499], testSample (0, 509));
    EXPECT_EQ (left, std::vector<float> (3, 7.0f));
    EXPECT_EQ (right, std::vector<float> (3, 7.0f));
}

TEST (ReadBlocks, SixChannelsGiveTheirMeanAndTheFirstTwoChannels)
{
    // Longer than one block, so the block seams are covered too.
    const int count = readBlockSamples * 2 + 123;
    BufferReader reader (testBuffer (6, count + 50));
    std::vector<float> mono, left, right;
    ASSERT_TRUE (readBlocks (reader, 50, count, &mono, &left, &right));
    // Two full blocks and the remaining 123 samples.
    EXPECT_EQ (reader.reads, 3);
    ASSERT_EQ (mono.size(), (size_t) count);
    // The very first and last sample, and the two on either side of the first block seam.
    for (const int i : { 0, readBlockSamples - 1, readBlockSamples, count - 1 })
    {
        float mean = 0.0f;
        for (int c = 0; c < 6; ++c)
            mean += testSample (c, i + 50) / 6.0f;
        // The mean may differ by float rounding, while left and right must be exact copies.
        EXPECT_NEAR (mono[(size_t) i], mean, 1e-6f) << i;
        EXPECT_EQ (left[(size_t) i], testSample (0, i + 50)) << i;
        EXPECT_EQ (right[(size_t) i], testSample (1, i + 50)) << i;
    }
}

TEST (ReadBlocks, AStopBetweenBlocksKeepsTheFirstBlocksAndZerosAfter)
{
    const int count = readBlockSamples * 3;
    BufferReader reader (testBuffer (1, count));
    std::atomic<bool> stop{ false };
    // Declared after stop, so it is destroyed before the flag it points to.
    const ScopedThreadStopFlag scope (&stop);
    reader.beforeRead = [&] (juce::int64, int)
    {
        if (reader.reads == 1)
            stop = true; // raised while the second block is read
    };
    std::vector<float> mono;
    EXPECT_FALSE (readBlocks (reader, 0, count, &mono, nullptr, nullptr));
    EXPECT_EQ (reader.reads, 2);
    // The output has its full length even after a stop, so a caller must go by the return value,
    // not the size.
    ASSERT_EQ (mono.size(), (size_t) count);
    EXPECT_EQ (mono[(size_t) readBlockSamples * 2 - 1], testSample (0, readBlockSamples * 2 - 1));
    EXPECT_EQ (mono[(size_t) readBlockSamples * 2], 0.0f);
}

TEST (ReadBlocks, AFailedBlockReturnsFalseWithZerosAfterIt)
{
    const int count = readBlockSamples + 10;
    BufferReader reader (testBuffer (2, count));
    // The first block succeeds and the second, of 10 samples, fails.
    reader.failAfterReads = 1;
    std::vector<float> mono, left, right;
    EXPECT_FALSE (readBlocks (reader, 0, count, &mono, &left, &right));
    ASSERT_EQ (left.size(), (size_t) count);
    EXPECT_EQ (left[readBlockSamples - 1], testSample (0, readBlockSamples - 1));
    EXPECT_EQ (left[readBlockSamples], 0.0f);
    EXPECT_EQ (mono[readBlockSamples + 9], 0.0f);
}

TEST (ReadBlocks, WithoutAStopFlagTheThreadNeverStopsEarly)
{
    // A precondition: a flag left set on this thread by another test would make the read below
    // meaningless.
    ASSERT_EQ (threadStopFlag, nullptr);
    BufferReader reader (testBuffer (1, 10));
    std::vector<float> mono;
    EXPECT_TRUE (readBlocks (reader, 0, 10, &mono, nullptr, nullptr));
}

araLive::HeardMask allHeard()
{
    araLive::HeardMask mask;
    mask.allHeard = true;
    return mask;
}

// Ranges are start and end here, whereas the windows that come back are start and length.
araLive::HeardMask heardRanges (std::vector<std::pair<std::int64_t, std::int64_t>> ranges)
{
    araLive::HeardMask mask;
    mask.ranges = std::move (ranges);
    return mask;
}

TEST (SplitHeardWindows, CutsRangesIntoCentredPieces)
{
    using Windows = std::vector<std::pair<std::int64_t, std::int64_t>>;
    struct Case
    {
        const char* what;
        std::int64_t start, end;
        double minLength;
        araLive::HeardMask mask;
        Windows expected;
    };
    // A window is at most five minimum lengths long. With 10 to 1130, the 1120 samples hold two
    // pieces of 500; half of the 120 left over goes in front, so the first starts at 70. In the
    // clipped case 0 to 250 becomes 100 to 250, the 50 samples from 300 are too short, and 900 to
    // 1000 is just long enough.
    const Case cases[] = {
        { "exactly five lengths: one window", 0, 500, 100.0, allHeard(), { { 0, 500 } } },
        { "five lengths and one: one piece at the start", 0, 501, 100.0, allHeard(), { { 0, 500 } } },
        { "shorter than one length: nothing", 0, 99, 100.0, allHeard(), {} },
        { "pieces centred", 10, 1130, 100.0, allHeard(), { { 70, 500 }, { 570, 500 } } },
        { "heard ranges clipped to the range",
          100,
          1000,
          100.0,
          heardRanges ({ { 0, 250 }, { 300, 350 }, { 900, 2000 } }),
          { { 100, 150 }, { 900, 100 } } },
        { "heard ranges outside: nothing", 100, 1000, 100.0, heardRanges ({ { 0, 100 }, { 1000, 2000 } }), {} },
        { "empty range", 10, 10, 100.0, allHeard(), {} },
        { "no minimum length", 0, 1000, 0.0, allHeard(), {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ (splitHeardWindows (c.start, c.end, c.minLength, c.mask, 720), c.expected) << c.what;
}

TEST (SplitHeardWindows, KeepsEvenlyChosenWindowsBeyondTheMaximum)
{
    const auto windows = splitHeardWindows (0, 5000, 1.0, allHeard(), 720);
    ASSERT_EQ (windows.size(), 720u);
    // 1000 windows of 5 samples: kept indices floor(i * 1000 / 720).
    const std::vector<std::int64_t> firstIndices{ 0, 1, 2, 4, 5, 6, 8 };
    for (size_t i = 0; i < firstIndices.size(); ++i)
        EXPECT_EQ (windows[i].first, firstIndices[i] * 5) << i;
    // 719 * 1000 / 720 is 998 in whole numbers, so the last window kept starts at 4990 and the one
    // at 4995 is dropped.
    EXPECT_EQ (windows.back().first, (719 * 1000 / 720) * 5);
}

} // namespace
} // namespace kvn
