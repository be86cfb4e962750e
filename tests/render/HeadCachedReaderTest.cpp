#include "render/HeadCachedReader.h"
#include "render/RenderTestSupport.h"

namespace kvn::test
{
namespace
{
/** A reader of samples held in memory (the value of sample i of channel c is c * 100000 + i). */
class CountingReader : public juce::AudioFormatReader
{
public:
    CountingReader (int channels, int length)
        : juce::AudioFormatReader (nullptr, "counting")
    {
        sampleRate = 48000.0;
        lengthInSamples = length;
        numChannels = (unsigned) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }
    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int n) override
    {
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < n; ++i)
                    reinterpret_cast<float*> (dest[c])[offset + i] = (float) (c * 100000 + start + i);
        return true;
    }
};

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
        thread.startThread();
        cache = std::make_unique<HeadCachedReader> (
            std::make_unique<juce::BufferingAudioReader> (new CountingReader (2, 100000), thread, 65536));
        cache->setReadTimeout (-1); // the buffering reader's part of a read waits: the result is exact
    }
    ~HeadCacheTest() override
    {
        cache.reset();
        thread.stopThread (5000);
    }
    juce::TimeSliceThread thread{ "head cache test" };
    std::unique_ptr<HeadCachedReader> cache;
};

TEST_F (HeadCacheTest, AReadStartingInASpanTakesTheRestFromTheBufferingReader)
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
