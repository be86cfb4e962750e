/*
 * Checks that object pairs measured ahead on worker threads reach the pair cache exactly as a
 * single thread would store them, and that stops, exceptions and cached pairs leave the counts and
 * progress state right. The fixture sets up two tracks of overlapping objects in a simulated host.
 * Tests then call fillPairsBeforeRegroup or measureFullPairsAhead on its engine, or on a second
 * engine given a copy of its object records, and compare caches and log lines. The log is common
 * to all engines of a test, so its line counts add up across them.
 */
#include "engine/core/PairFilling.h"

#include "PairTestSupport.h"
#include "engine/core/PairCaches.h"
#include "platform/ara/ARAAudioSourceReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

namespace kvn
{
namespace
{
using test::bufferOf;
using test::delayedCopy;
using test::drumLikeNoise;

/** Two tracks of two objects each: every object pair overlaps. */
class PairFilling : public test::HostEngineTest
{
protected:
    // The room source is the close one delayed by 31 samples and inverted, so the right answer of
    // a pair is known. Each object starts in its file where it starts in the song, which keeps
    // that delay the same for all pairs. The shortest overlap is Close 2 with Room 1, from 6 s to
    // 8 s.
    PairFilling()
    {
        const auto kick = drumLikeNoise (48000 * 16, 17);
        const int close = addSource ("close.wav", bufferOf ({ kick }));
        const int room = addSource ("room.wav", bufferOf ({ delayedCopy (kick, 31, -1.0f) }));
        for (auto* s : { &addObject (closeTrack, close, 0.0, 8.0, 0.0, "Close 1"), &addObject (closeTrack, close, 6.0, 8.0, 6.0, "Close 2"),
                         &addObject (roomTrack, room, 0.0, 8.0, 0.0, "Room 1"), &addObject (roomTrack, room, 5.0, 9.0, 5.0, "Room 2") })
            EXPECT_TRUE (load (*s));
        selectTheTrackPair (engine);
    }

    // The selection belongs to one engine, so a second engine needs this call too before it has
    // pairs to fill. The two tracks are put in address order, lower first, whichever was created
    // first.
    void selectTheTrackPair (AlignmentEngine& e)
    {
        auto* t1 = host.getPlugInTrack (closeTrack);
        auto* t2 = host.getPlugInTrack (roomTrack);
        e.services.selectRefinePairs = [t1, t2] (AlignmentEngine&) {
            return std::set<TrackPair>{ { std::min (t1, t2), std::max (t1, t2) } };
        };
    }

    // These initialisers run after the base class has created the document and before the
    // constructor body, which already needs both tracks.
    int closeTrack = host.addTrack ("Close");
    int roomTrack = host.addTrack ("Room");
};

// Both maps iterate in key order, so one step in each compares like with like. Results must match
// bit for bit: a rounding difference between one thread and several fails the test. Of the windows
// only the number is compared.
bool sameCaches (const std::map<FullPairKey, PairCacheEntry>& x, const std::map<FullPairKey, PairCacheEntry>& y)
{
    // The loop tests only x for its end; without equal sizes j could run past the end of y.
    if (x.size() != y.size())
        return false;
    for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->first < j->first || j->first < i->first || std::memcmp (&i->second.result, &j->second.result, sizeof (RobustResult)) != 0
            || i->second.windows.size() != j->second.windows.size())
            return false;
    return true;
}

// The first argument is the processors, the second the items. With 16 and 20 the smallest of 15,
// 20 and 8 gives 8; with 4 and 20 it is 3. Zero processors or zero items still give one worker.
TEST (PairFillWorkerCount, OneFewerThanTheProcessorsAtMostTheItemsAndEight)
{
    EXPECT_EQ (pairFillWorkerCount (8, 1), 1);
    EXPECT_EQ (pairFillWorkerCount (16, 20), 8);
    EXPECT_EQ (pairFillWorkerCount (4, 20), 3);
    EXPECT_EQ (pairFillWorkerCount (1, 20), 1);
    EXPECT_EQ (pairFillWorkerCount (0, 20), 1);
    EXPECT_EQ (pairFillWorkerCount (8, 0), 1);
}

TEST_F (PairFilling, OneAndEightWorkersMeasureTheSamePairs)
{
    EXPECT_EQ (fillPairsBeforeRegroup (engine, "live pass", true, 1), 4);
    // Each measured pair adds two entries, so four pairs make eight.
    EXPECT_EQ (engine.pairCache.size(), 8u);
    EXPECT_EQ (logLinesWith ("measured in parallel"), 0u);
    EXPECT_EQ (logLinesWith ("pairs filled outside the lock before the regroup (live pass): 4 object pair(s), "), 1u);
    EXPECT_EQ (engine.sampleCache.size(), 0u); // emptied once the pairs are in

    AlignmentEngine parallel;
    // The records are copied in their loaded state, so the second engine starts with the same
    // objects but an empty pair cache.
    parallel.objects = engine.objects;
    selectTheTrackPair (parallel);
    // Nine processors would allow eight workers, but the four pairs limit them to four, the number
    // in the log line.
    EXPECT_EQ (fillPairsBeforeRegroup (parallel, "live pass", true, 9), 4);
    EXPECT_EQ (logLinesWith ("regroup (live pass): 4 pair(s) measured in parallel on 4 core(s)"), 1u);
    EXPECT_TRUE (sameCaches (engine.pairCache, parallel.pairCache));
    EXPECT_EQ (parallel.overallProgress.load(), 1.0);
    EXPECT_FALSE (parallel.progressActive);

    for (const auto& [key, entry] : engine.pairCache)
    {
        if (entry.result.frames > 0)
        {
            // The size of the lag is compared, not its sign, which depends on which object of the
            // pair comes first. Polarity is the same either way round.
            EXPECT_NEAR (std::abs (entry.result.lag), 31.0, 0.25);
            EXPECT_EQ (entry.result.polarity, -1);
        }
    }

    // Everything is cached now.
    EXPECT_EQ (fillPairsBeforeRegroup (parallel, "settings change", true, 9), 0);
    EXPECT_EQ (logLinesWith ("regroup (settings change): track-to-reference pairs already in the cache, no recompute"), 1u);
}

TEST_F (PairFilling, EightWorkersOnAMachineWithFewerCoresMeasureWhatOneMeasures)
{
    // A third object on each track makes nine object pairs, enough for eight
    // workers; the core count is given, so the eight run on any machine.
    const auto sources = host.getSourceIds();
    EXPECT_TRUE (load (addObject (closeTrack, sources[0], 4.0, 8.0, 4.0, "Close 3")));
    EXPECT_TRUE (load (addObject (roomTrack, sources[1], 3.0, 8.0, 3.0, "Room 3")));

    EXPECT_EQ (fillPairsBeforeRegroup (engine, "live pass", true, 1), 9);
    EXPECT_EQ (logLinesWith ("measured in parallel"), 0u);

    AlignmentEngine parallel;
    parallel.objects = engine.objects;
    selectTheTrackPair (parallel);
    // Sixteen processors leave fifteen, limited to eight. With nine pairs for eight workers, the
    // pairs outnumber the threads.
    EXPECT_EQ (fillPairsBeforeRegroup (parallel, "live pass", true, 16), 9);
    EXPECT_EQ (logLinesWith ("regroup (live pass): 9 pair(s) measured in parallel on 8 core(s)"), 1u);
    EXPECT_EQ (parallel.pairCache.size(), 18u);
    EXPECT_TRUE (sameCaches (engine.pairCache, parallel.pairCache));
}

TEST_F (PairFilling, WithoutFillOnlyCountsOnOneWorkerAndWithoutPairsDoesNothing)
{
    // With filling off the call returns how many pairs are missing, but stores and logs nothing.
    EXPECT_EQ (fillPairsBeforeRegroup (engine, "settings change", false, 1), 4);
    EXPECT_TRUE (engine.pairCache.empty());
    EXPECT_EQ (logLinesWith ("regroup ("), 0u);

    // An empty function selects no track pairs; that is a normal case with its own log line, not
    // an error.
    engine.services.selectRefinePairs = {};
    EXPECT_EQ (fillPairsBeforeRegroup (engine, "settings change", true, 9), 0);
    EXPECT_EQ (logLinesWith ("regroup (settings change): no track-to-reference pairs to fill, no all-pairs recompute"), 1u);
}

TEST_F (PairFilling, AStopWhileWorkersRunStillEndsTheWait)
{
    // The first host read raises the stop: the workers drain their items
    // without measuring and the call returns.
    for (const int source : host.getSourceIds())
        host.faultsOf (source).onRead = [this] (std::int64_t, std::int64_t) { engine.stopFlag = true; };
    // Loading the objects may have left samples here; without them a measurement has to read from
    // the host, which sets off the stop.
    engine.sampleCache.clear();
    const int count = fillPairsBeforeRegroup (engine, "live pass", true, 9);
    EXPECT_EQ (count, 4); // every item was taken
    EXPECT_TRUE (engine.pairCache.empty());
    // A stop must not be mistaken for a host read that failed.
    EXPECT_FALSE (engine.hostReadFailed.load());
    EXPECT_EQ (logLinesWith ("pairs filled outside the lock"), 0u);
    engine.stopFlag = false;
}

TEST_F (PairFilling, AWorkerThatThrowsIsCountedAndTheCallingThreadMeasuresItsPair)
{
    // Readers cannot be made on the worker threads: every worker's
    // measurement throws, is caught there and still counts as done.
    const auto caller = std::this_thread::get_id();
    engine.services.makeSourceReader = [caller] (ara::ARAAudioSource* source) -> std::unique_ptr<juce::AudioFormatReader>
    {
        if (std::this_thread::get_id() != caller)
            throw std::runtime_error ("no reader here");
        return std::make_unique<ara::ARAAudioSourceReader> (source);
    };
    // Four pairs taken by workers count although they threw, and the calling thread then measures
    // the same four: 4 + 4 = 8. The cache still gets only two entries for each pair.
    EXPECT_EQ (fillPairsBeforeRegroup (engine, "live pass", true, 9), 8);
    EXPECT_EQ (logLinesWith ("EXCEPTION in pair filling worker: no reader here (caught, host kept alive)"), 4u);
    EXPECT_EQ (engine.pairCache.size(), 8u);
    EXPECT_FALSE (engine.progressActive);

    // A measurement that throws on the calling thread leaves no progress phase open.
    engine.pairCache.clear();
    engine.services.makeSourceReader = [] (ara::ARAAudioSource*) -> std::unique_ptr<juce::AudioFormatReader>
    { throw std::runtime_error ("no reader at all"); };
    // With one processor the calling thread measures, so the exception reaches the caller instead
    // of being caught in a worker.
    EXPECT_THROW (fillPairsBeforeRegroup (engine, "live pass", true, 1), std::runtime_error);
    EXPECT_FALSE (engine.progressActive);
    EXPECT_EQ (engine.overallProgress.load(), 1.0);
}

using NamedPairs = std::vector<std::pair<const char*, const char*>>;

/** The engine's objects of these names, pair by pair. */
std::vector<std::pair<const SourceRecord*, const SourceRecord*>> objectPairs (const AlignmentEngine& e, const NamedPairs& names)
{
    // The pointers lead into the records of the engine passed in, so each engine needs its own
    // list.
    const auto named = [&e] (const char* name) -> const SourceRecord*
    {
        for (const auto& [region, o] : e.objects)
            if (o.name == name)
                return &o;
        ADD_FAILURE() << "no object " << name;
        return nullptr;
    };
    std::vector<std::pair<const SourceRecord*, const SourceRecord*>> pairs;
    for (const auto& [a, b] : names)
        pairs.push_back ({ named (a), named (b) });
    return pairs;
}

TEST_F (PairFilling, PairsMeasuredAheadUnderTheLockAreTheOnesAnalyseEntryMeasuresOneByOne)
{
    // Both orders of asking: each pair is measured the one way round analyseEntry measures it.
    const NamedPairs asked{ { "Close 1", "Room 1" }, { "Room 2", "Close 1" }, { "Room 1", "Close 2" }, { "Close 2", "Room 2" } };
    for (const auto& [a, b] : objectPairs (engine, asked))
        engine.analyseEntry (*a, *b);
    const auto pairLines = logLinesWith ("   pair '");
    EXPECT_EQ (pairLines, 4u);

    AlignmentEngine ahead;
    ahead.objects = engine.objects;
    {
        // The regroup holds mainLock while it measures ahead.
        const juce::ScopedLock lock (ahead.mainLock);
        // The calling thread keeps mainLock until all pairs are in, so a worker that tried to take
        // it would wait forever.
        EXPECT_EQ (ahead.measureFullPairsAhead (objectPairs (ahead, asked), 4), 4);
    }
    // The first engine wrote four of these lines and measuring ahead wrote four more.
    EXPECT_EQ (logLinesWith ("   pair '"), 2 * pairLines);
    EXPECT_TRUE (sameCaches (engine.pairCache, ahead.pairCache));

    // Asked afterwards, every pair is found; nothing is measured again.
    for (const auto& [a, b] : objectPairs (ahead, asked))
        ahead.analyseEntry (*a, *b);
    EXPECT_EQ (logLinesWith ("   pair '"), 2 * pairLines);
    EXPECT_TRUE (sameCaches (engine.pairCache, ahead.pairCache));
}

TEST_F (PairFilling, PairsThatAnalyseEntryWouldNotMeasureAreNotMeasuredAhead)
{
    struct Case
    {
        const char* what;
        NamedPairs cachedBefore;
        // Moves the pairs measured beforehand into earlierPairCache, leaving pairCache empty.
        bool cachedAsEarlierMeasurement;
        NamedPairs asked;
        int workers;
        // Pairs the call must report as stored. It is 0 with one worker or a single pair left,
        // where nothing is measured ahead.
        int stored;
    };
    const NamedPairs all{ { "Close 1", "Room 1" }, { "Close 1", "Room 2" }, { "Close 2", "Room 1" }, { "Close 2", "Room 2" } };
    // In the second case four requests name two pairs, since a repeat or a reversed request is the
    // same pair: 2 stored, 4 entries.
    const std::vector<Case> cases{
        { "every pair new", {}, false, all, 4, 4 },
        { "a pair asked again and reversed", {}, false, { { "Close 1", "Room 1" }, { "Room 1", "Close 1" }, { "Close 2", "Room 2" }, { "Close 1", "Room 1" } }, 4, 2 },
        { "a pair already cached, asked reversed", { { "Close 1", "Room 1" } }, false, { { "Room 1", "Close 1" }, { "Close 1", "Room 2" }, { "Close 2", "Room 2" } }, 4, 2 },
        { "a pair given by an earlier measurement", { { "Close 1", "Room 1" } }, true, all, 4, 3 },
        { "one worker", {}, false, all, 1, 0 },
        { "one pair left to measure", { { "Close 1", "Room 1" }, { "Close 1", "Room 2" }, { "Close 2", "Room 1" } }, false, all, 4, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        AlignmentEngine e;
        e.objects = engine.objects;
        for (const auto& [a, b] : objectPairs (e, c.cachedBefore))
            e.analyseEntry (*a, *b);
        if (c.cachedAsEarlierMeasurement)
            e.earlierPairCache = std::exchange (e.pairCache, {});
        // Taken after the exchange, so a pair from an earlier measurement counts as 0 here and
        // must not be copied into pairCache by the call.
        const auto cachedBefore = e.pairCache.size();
        EXPECT_EQ (e.measureFullPairsAhead (objectPairs (e, c.asked), c.workers), c.stored);
        EXPECT_EQ (e.pairCache.size(), cachedBefore + 2u * (std::size_t) c.stored);
    }
}

TEST_F (PairFilling, TrackObjectsAreSortedByPositionThenSourceId)
{
    // The collected objects point into engine.objects, so the lock is held until they have been
    // measured.
    const juce::ScopedLock lock (engine.mainLock);
    const auto objects = collectTrackObjects (engine.objects, host.getPlugInTrack (closeTrack));
    ASSERT_EQ (objects.size(), 2u);
    EXPECT_EQ (objects[0]->name, "Close 1");
    EXPECT_EQ (objects[1]->name, "Close 2");

    std::vector<RobustResult> results;
    // Each close object is measured against each room object: 2 x 2 results.
    measureObjectPairs (engine, results, objects, collectTrackObjects (engine.objects, host.getPlugInTrack (roomTrack)));
    EXPECT_EQ (results.size(), 4u);
}

} // namespace
} // namespace kvn
