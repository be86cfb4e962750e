#include "render/HeadCachedReader.h"
#include "render/RampReader.h"
#include "render/RenderTestSupport.h"

namespace kvn::test
{
namespace
{
HeadSpan spanOf (std::int64_t start, int length, int channels, float mark)
{
    HeadSpan s;
    s.start = start;
    s.length = length;
    for (int c = 0; c < channels; ++c)
        s.channels.emplace_back ((size_t) length, mark + (float) c);
    return s;
}

class HeadCacheTest : public ::testing::Test
{
protected:
    HeadCacheTest()
    {
        thread.start();
        cache = std::make_unique<HeadCachedReader> (
            std::make_unique<ReadAheadReader> (std::make_unique<RampReader> (2, 100000, 100000), thread, 65536, 16384));
        cache->setReadTimeout (-1); // the ring's part of a read waits: the result is exact
    }
    ~HeadCacheTest() override
    {
        cache.reset();
        thread.stop();
    }
    ReadAheadThread thread{ nullptr };
    std::unique_ptr<HeadCachedReader> cache;
};

TEST_F (HeadCacheTest, AReadStartingInASpanTakesTheRestFromTheRing)
{
    cache->addHeadSpan (spanOf (1000, 2000, 1, -5.0f));
    juce::AudioBuffer<float> out (2, 1000);
    ASSERT_TRUE (cache->read (out.getArrayOfWritePointers(), 2, 2800, 1000));
    EXPECT_EQ (cache->hits.load(), 1);
    for (int i = 0; i < 200; ++i)
    {
        // A one-channel span fills both channels.
        ASSERT_EQ (out.getSample (0, i), -5.0f);
        ASSERT_EQ (out.getSample (1, i), -5.0f);
    }
    for (int i = 200; i < 1000; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), (float) (2800 + i));
        ASSERT_EQ (out.getSample (1, i), (float) (100000 + 2800 + i));
    }

    // A read that begins before the span is not served from it.
    ASSERT_TRUE (cache->read (out.getArrayOfWritePointers(), 2, 990, 100));
    EXPECT_EQ (cache->hits.load(), 1);
    EXPECT_EQ (out.getSample (0, 50), (float) (990 + 50));
}

TEST_F (HeadCacheTest, TheNinthHeadDropsTheOldestAndACoveringSpanReplacesWhatItCovers)
{
    for (int k = 0; k < 9; ++k)
        cache->addHeadSpan (spanOf (k * 10000, 100, 2, (float) k));
    EXPECT_EQ (cache->getNumSpans(), 8);
    EXPECT_FALSE (cache->holdsSample (50));
    EXPECT_TRUE (cache->holdsSample (80050));

    cache->addHeadSpan (spanOf (10000, 30000, 2, 42.0f));
    EXPECT_EQ (cache->getNumSpans(), 6);
    EXPECT_TRUE (cache->holds (10000, 30000));
    juce::AudioBuffer<float> out (2, 10);
    ASSERT_TRUE (cache->read (out.getArrayOfWritePointers(), 2, 20000, 10));
    EXPECT_EQ (out.getSample (1, 3), 43.0f);
}

TEST_F (HeadCacheTest, AFileKeepsAHeadForEveryRegionWithinTheMemoryBound)
{
    // Forty regions cut from one take: all forty heads stay.
    for (int k = 0; k < 40; ++k)
        cache->addHeadSpan (spanOf (k * 2000, 100, 2, (float) k), 40);
    EXPECT_EQ (cache->getNumSpans(), 40);
    EXPECT_TRUE (cache->holdsSample (50));
    EXPECT_TRUE (cache->holdsSample (78050));

    // Heads that would take more than the bound push the oldest out.
    const int big = (int) (HeadCachedReader::maxHeadBytes / (2 * 4) * 2 / 5); // two fifths of the bound, two channels
    for (int k = 0; k < 3; ++k)
        cache->addHeadSpan (spanOf (100000 + (std::int64_t) k * big, big, 2, 0.0f), 40);
    EXPECT_EQ (cache->getNumSpans(), 2); // the last two big heads; the small ones and the first big one went
    EXPECT_FALSE (cache->holdsSample (78050));
    EXPECT_FALSE (cache->holdsSample (100000));
    EXPECT_TRUE (cache->holdsSample (100000 + (std::int64_t) big));
    EXPECT_TRUE (cache->holdsSample (100000 + 2 * (std::int64_t) big));
}

TEST_F (HeadCacheTest, ALoopHeadSitsBesideTheRegionHeadsAndAMovedLoopReplacesIt)
{
    for (int k = 0; k < 8; ++k)
        cache->addHeadSpan (spanOf (k * 10000, 100, 2, (float) k), 8);
    // The user moves the loop three times: only the last loop head stays,
    // and every region keeps its head.
    for (const std::int64_t loopAt : { 85000, 90000, 95000 })
        cache->addLoopHeadSpan (spanOf (loopAt, 100, 2, 7.0f));
    EXPECT_EQ (cache->getNumSpans(), 9);
    for (int k = 0; k < 8; ++k)
        EXPECT_TRUE (cache->holdsSample (k * 10000 + 50)) << k;
    EXPECT_FALSE (cache->holdsSample (85050));
    EXPECT_FALSE (cache->holdsSample (90050));
    EXPECT_TRUE (cache->holdsSample (95050));
    // A region head read again later keeps the loop head too.
    cache->addHeadSpan (spanOf (0, 200, 2, 0.0f), 8);
    EXPECT_EQ (cache->getNumSpans(), 9);
    EXPECT_TRUE (cache->holdsSample (95050));
}

class RealtimeRenderTest : public RenderTest
{
};

TEST_F (RealtimeRenderTest, ARegionStartingWhilePlayingPlaysItsHeadFromMemory)
{
    const auto source = toneBuffer (2, 96000);
    const auto mod = addSource ("tone", source);
    const auto track = host.addTrack ("Drums");
    const auto region = host.addPlaybackRegion (mod, track, { 0.5, 1.5, 0.0 }, "tone");
    const auto instance = addInstance (track);
    host.prepare ({ 48000.0, 256, true });
    setParams (region, {});

    auto& renderer = rendererOf (instance);
    for (int i = 0; i < 10000 && renderer.getHeadSpansAdded() == 0; ++i)
        host.runMessageLoop (1);
    ASSERT_EQ (renderer.getHeadSpansAdded(), 1);
    auto* cache = renderer.getHeadCache (host.getPlugInSource (lastSource));
    ASSERT_NE (cache, nullptr);
    EXPECT_TRUE (cache->holds (0, 48000 + 10240));

    // Play across the region's start: its first 400 ms come from memory,
    // sample for sample, and the real-time path allocates nothing.
    resetCountedAllocations();
    const auto out = playFrom (instance, 24000 - 512, 80);
    EXPECT_EQ (countedAllocations(), 0);
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const auto sourceIndex = i - 512;
        ASSERT_EQ (out.getSample (0, i), sourceIndex < 0 ? 0.0f : source.getSample (0, sourceIndex)) << i;
    }
    EXPECT_EQ (renderer.getCounters().readMisses, 0);
    EXPECT_GT (cache->hits.load(), 0);
    renderer.drainMessages();
    const auto log = logText();
    const auto at = log.find ("object start @0.500 s, first 300 ms: blocks ");
    ASSERT_NE (at, std::string::npos);
    const auto line = log.substr (at, log.find ('\n', at) - at);
    EXPECT_NE (line.find ("host signal (unaligned) 0, read misses 0, head in memory yes"), std::string::npos) << line;
    EXPECT_NE (line.find ("-> aligned from the first sample"), std::string::npos) << line;
}

} // namespace
} // namespace kvn::test
