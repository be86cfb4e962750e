#include "engine/core/EnginePairWork.h"

#include "PairTestSupport.h"
#include "engine/core/ModelSourceReader.h"
#include "engine/core/PairCaches.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

namespace kvn
{
namespace
{
using test::bufferOf;
using test::delayedCopy;
using test::drumLikeNoise;

/** Sets the calling thread's instant-regroup flag, as the instant regroups
    do around their work. Not inlined: GCC's null check under UBSan
    misjudges a second inlined store to the thread-local in one function. */
[[gnu::noinline]] void setInstantRegroup (bool on)
{
    threadInInstantRegroup = on;
}

/** A kick track and a room track that hears the kick 25 samples later. */
class EnginePairWork : public test::HostEngineTest
{
protected:
    EnginePairWork()
    {
        const auto kick = drumLikeNoise (48000 * 12, 11);
        kickSource = addSource ("kick.wav", bufferOf ({ kick }));
        roomSource = addSource ("room.wav", bufferOf ({ delayedCopy (kick, 25, 0.7f) }));
        a = &addObject (kickTrack, kickSource, 0.0, 12.0, 0.0, "Kick");
        b = &addObject (roomTrack, roomSource, 0.0, 12.0, 0.0, "Room");
        EXPECT_TRUE (load (*a));
        EXPECT_TRUE (load (*b));
    }

    int reads() const { return host.getNumReads (kickSource) + host.getNumReads (roomSource); }

    int kickTrack = host.addTrack ("Kick");
    int roomTrack = host.addTrack ("Room");
    int kickSource = 0, roomSource = 0;
    SourceRecord* a = nullptr;
    SourceRecord* b = nullptr;
};

TEST_F (EnginePairWork, MeasuresOneOrderCachesBothAndReadsEachBlockOnce)
{
    engine.analyseBoth (*a, *b);
    ASSERT_EQ (engine.pairCache.size(), 2u);
    const auto& forward = engine.pairCache.at (fullPairKey (*a, *b));
    const auto& reverse = engine.pairCache.at (fullPairKey (*b, *a));
    EXPECT_NEAR (forward.result.lag, 25.0, 0.25);
    EXPECT_EQ (reverse.result.lag, -forward.result.lag);
    EXPECT_EQ (forward.windows.size(), 2u);
    // One measurement, logged in the order it was made in.
    EXPECT_EQ (logLinesWith ("   pair 'Kick'@0.000 x 'Room'@0.000: overlap 12.00 s, windows 2 read-fail 0")
                   + logLinesWith ("   pair 'Room'@0.000 x 'Kick'@0.000: overlap 12.00 s, windows 2 read-fail 0"),
               1u);
    EXPECT_EQ (logLinesWith ("[ok] | attacks "), 1u);
    EXPECT_FALSE (engine.hostReadFailed.load());

    // Everything is cached now: neither order reads again.
    const int before = reads();
    EXPECT_NEAR (engine.analyseEntry (*b, *a).result.lag, -25.0, 0.25);
    engine.analyseBoth (*b, *a);
    EXPECT_EQ (reads(), before);

    // The samples stay cached by content: a fresh measurement reads nothing from the host.
    engine.pairCache.clear();
    engine.analyseBoth (*a, *b);
    EXPECT_EQ (reads(), before);
    EXPECT_GT (engine.sampleCache.size(), 0u);
}

TEST_F (EnginePairWork, ACachedBlockIsHandedOutAsItIsAndOutlivesItsEviction)
{
    const auto opened = openModelSourceReader (engine, *a);
    ASSERT_NE (opened.reader, nullptr);
    SampleBlock first, second;
    ASSERT_TRUE (readCachedSamples (engine, a->contentKey, *opened.reader, 4800, 48000, first));
    ASSERT_NE (first, nullptr);
    const int readsAfterFirst = reads();

    // A hit reads nothing from the host and hands out the cache's own block.
    ASSERT_TRUE (readCachedSamples (engine, a->contentKey, *opened.reader, 4800, 48000, second));
    EXPECT_EQ (reads(), readsAfterFirst);
    EXPECT_EQ (second.get(), first.get());
    {
        const juce::ScopedLock lock (engine.sampleCacheLock);
        EXPECT_EQ (engine.sampleCache.find ({ a->contentKey, 4800, 48000 }).get(), first.get());
    }

    // A caller with a buffer of its own gets the same samples copied out.
    std::vector<float> copy;
    ASSERT_TRUE (readCachedSamples (engine, a->contentKey, *opened.reader, 4800, 48000, copy));
    EXPECT_EQ (copy, *first);

    // Its holders keep a block the cache lets go of.
    {
        const juce::ScopedLock lock (engine.sampleCacheLock);
        engine.sampleCache.clear();
    }
    ASSERT_EQ (first->size(), 48000u);
    EXPECT_EQ (*first, copy);
}

TEST_F (EnginePairWork, WhicheverOrderIsAskedFirstBothOrdersHoldTheSameBits)
{
    // The two orders measured agree only to rounding; the workers and the
    // regroups ask in different orders, so the cached entries must not
    // depend on which asked first.
    const auto entries = [this]
    {
        return std::pair{ engine.pairCache.at (fullPairKey (*a, *b)).result, engine.pairCache.at (fullPairKey (*b, *a)).result };
    };
    const auto same = [] (const RobustResult& x, const RobustResult& y) { return std::memcmp (&x, &y, sizeof (RobustResult)) == 0; };

    engine.analyseBoth (*a, *b);
    const auto first = entries();
    for (const auto& ask : { std::function<void()> ([this] { engine.analyseBoth (*b, *a); }),
                             std::function<void()> ([this] { engine.analyseEntry (*b, *a); }),
                             std::function<void()> ([this] { engine.analyseEntry (*a, *b); }) })
    {
        engine.pairCache.clear();
        ask();
        ASSERT_EQ (engine.pairCache.size(), 2u);
        const auto again = entries();
        EXPECT_TRUE (same (again.first, first.first)) << again.first.lag << " against " << first.first.lag;
        EXPECT_TRUE (same (again.second, first.second)) << again.second.lag << " against " << first.second.lag;
    }
}

TEST_F (EnginePairWork, AReadFailureIsNeitherCachedNorKeptAndMarksTheHostRead)
{
    host.faultsOf (roomSource).failReads = true;
    engine.analyseBoth (*a, *b);
    EXPECT_TRUE (engine.pairCache.empty());
    EXPECT_TRUE (engine.hostReadFailed.load());
    EXPECT_EQ (logLinesWith ("read-fail 2"), 1u);
    EXPECT_EQ (logLinesWith ("[host read failures]"), 1u);

    // The failed reads left nothing in the sample cache: once the host
    // delivers, the pair is measured properly.
    host.faultsOf (roomSource).failReads = false;
    engine.hostReadFailed = false;
    engine.analyseBoth (*a, *b);
    EXPECT_EQ (engine.pairCache.size(), 2u);
    EXPECT_NEAR (engine.pairCache.at (fullPairKey (*a, *b)).result.lag, 25.0, 0.25);
}

TEST_F (EnginePairWork, AStoppedMeasurementIsThrownAwayAndItsFailuresDoNotCount)
{
    engine.stopFlag = true;
    const auto entry = engine.analyseEntry (*a, *b);
    engine.stopFlag = false;
    EXPECT_EQ (entry.result.frames, 0);
    EXPECT_TRUE (engine.pairCache.empty());
    EXPECT_FALSE (engine.hostReadFailed.load());
    EXPECT_EQ (logLinesWith ("   pair '"), 0u);
}

TEST_F (EnginePairWork, InsideAnInstantRegroupOnlyTheCoarseCacheAnswers)
{
    const int before = reads();
    setInstantRegroup (true);
    const auto none = engine.analyseEntry (*a, *b);
    AlignmentEngine::CacheEntry coarse;
    coarse.result.lag = 24.0;
    coarse.result.frames = 3;
    engine.coarsePairCache[livePairKey (*a, *b)] = coarse;
    const auto found = engine.analyseEntry (*a, *b);
    setInstantRegroup (false);
    EXPECT_EQ (none.result.frames, 0);
    EXPECT_EQ (found.result.lag, 24.0);
    EXPECT_EQ (reads(), before);
    EXPECT_TRUE (engine.pairCache.empty());
}

TEST_F (EnginePairWork, AnEarlierFullMeasurementIsPutBackInsteadOfReading)
{
    AlignmentEngine::CacheEntry earlier;
    earlier.result.lag = -25.5; // stored for the reverse order
    earlier.result.similarity = 0.9;
    earlier.result.frames = 20;
    engine.earlierPairCache[fullPairKey (*b, *a)] = earlier;
    const int before = reads();
    const auto entry = engine.analyseEntry (*a, *b);
    EXPECT_EQ (entry.result.lag, 25.5);
    EXPECT_EQ (engine.pairCache.at (fullPairKey (*a, *b)).result.lag, 25.5);
    EXPECT_EQ (engine.pairCache.at (fullPairKey (*b, *a)).result.lag, -25.5);
    EXPECT_EQ (reads(), before);
    EXPECT_EQ (logLinesWith ("   pair 'Kick' x 'Room': taken from this session's earlier full measurement (not read again) -> delay 25.500 "
                             "sim 0.900"),
               1u);
}

TEST_F (EnginePairWork, LivePairsUseTheHeardMaterialFinelyAndTheRestCoarsely)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> windows;
    EXPECT_FALSE (engine.heardWindowsOfPair (*a, *b, windows)); // no live pass

    engine.liveTrack = a->track;
    engine.liveMask.ranges = { { 48000, 48000 * 3 } };
    ASSERT_TRUE (engine.heardWindowsOfPair (*a, *b, windows));
    // The heard 2 s, then both 5 s grid windows of the 12 s range (at 0 and 7 s), neither inside the heard range.
    EXPECT_EQ (windows, (SongWindows{ { 48000, 96000 }, { 0, 240000 }, { 336000, 240000 } }));

    engine.liveMask.ranges = { { 0, 48000 * 6 } };
    ASSERT_TRUE (engine.heardWindowsOfPair (*a, *b, windows));
    // The heard 6 s give one centred 5 s piece; the first grid window lies inside the heard range.
    EXPECT_EQ (windows, (SongWindows{ { 24000, 240000 }, { 336000, 240000 } }));

    engine.liveMask.allHeard = true;
    EXPECT_FALSE (engine.heardWindowsOfPair (*a, *b, windows));

    // A measured live pair goes to the live cache only.
    engine.liveMask = {};
    engine.liveMask.ranges = { { 48000, 48000 * 4 } };
    engine.analyseBoth (*a, *b);
    EXPECT_EQ (engine.livePairCache.size(), 2u);
    EXPECT_TRUE (engine.pairCache.empty());
    EXPECT_EQ (logLinesWith ("      (live: 3 heard window(s) of this pair)"), 1u);
}

TEST_F (EnginePairWork, TheLivePassFieldsAreReadUnderTheMainLock)
{
    // A pair worker looks a pair up while the compare pass holds the model to
    // set liveTrack and liveMask: the lookup waits for it instead of reading
    // them half-written.
    engine.analyseBoth (*a, *b);
    std::promise<void> held, release;
    std::thread pass (
        [&]
        {
            const juce::ScopedLock lock (engine.mainLock);
            held.set_value();
            release.get_future().wait();
        });
    held.get_future().wait();
    auto lookup = std::async (std::launch::async,
                              [&]
                              {
                                  AlignmentEngine::CacheEntry entry;
                                  return engine.findCachedPairResult (*a, *b, entry);
                              });
    EXPECT_EQ (lookup.wait_for (std::chrono::milliseconds (100)), std::future_status::timeout)
        << "the lookup read the live pass fields without the lock";
    release.set_value();
    pass.join();
    EXPECT_TRUE (lookup.get());
}

} // namespace
} // namespace kvn
