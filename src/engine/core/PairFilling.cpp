/*
 * Finds the object pairs of the selected track pairs that lack a cached result in at least one
 * order, and measures them ahead of a regroup. The loaded records are copied under mainLock, so
 * the measuring runs on the copies with that lock released. Worker threads take the missing pairs
 * from a shared counter; once they are joined, a serial walk over the same pairs picks up what is
 * left. The look-up side serves the regroup itself: inside an instant regroup, measureObjectPairs
 * asks just for the pairs whose content keys the four pair caches name, which
 * cachedPartnerPositions finds under pairCacheLock.
 */
#include "engine/core/PairFilling.h"

#include "engine/core/AlignmentEngine.h"
#include "engine/core/EngineProgress.h"
#include "engine/core/EngineThreadFlags.h"
#include "engine/core/PairCacheEntry.h"
#include "platform/os/Clock.h"
#include "platform/os/Process.h"
#include "shell/Guard.h"
#include "shell/Log.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <set>
#include <unordered_map>
#include <thread>

namespace kvn
{
namespace
{
using TrackObjects = std::map<ara::ARARegionSequence*, std::vector<SourceRecord>>;

// One missing pair, pointing into the record copies that fillPairsBeforeRegroup holds until the
// workers are joined. The members of the later track come first, so the brace initialiser there
// lists t2 and y ahead of t1 and x.
struct PairWorkItem
{
    ara::ARARegionSequence* secondTrack = nullptr;
    ara::ARARegionSequence* firstTrack = nullptr;
    const SourceRecord* second = nullptr;
    const SourceRecord* first = nullptr;
};

/** What every worker shares: the item counter, the items, the done counter. */
struct WorkerShared
{
    AlignmentEngine& engine;
    const std::vector<PairWorkItem>& items;
    // Each fetch_add gives an index to one worker alone. The counter ends past the item count, as
    // each worker draws one index too many before it leaves: three items and two workers end at 5.
    std::atomic<int> next{ 0 };
    std::atomic<int> done{ 0 };
    bool ownProgressPhase = false;
};

// Read before each item and before each pair of the serial walk, so a stop takes effect between
// measurements here.
bool shouldStop (AlignmentEngine& engine)
{
    return engine.threadShouldExit() || engine.stopFlag.load();
}

void fillPairsWorker (WorkerShared& shared)
{
    const ScopedThreadStopFlag stopScope (&shared.engine.stopFlag);
    for (;;)
    {
        const int i = shared.next.fetch_add (1);
        if (i >= (int) shared.items.size())
            break;
        // The item counts as done whatever happens to it, so that the
        // waiting thread always sees the count reach the number of items.
        guarded ("pair filling worker",
                 [&]
                 {
                     // After a stop the remaining items are still drawn and counted, but not
                     // measured, so the workers run through them quickly and the waiting loop
                     // ends.
                     if (shouldStop (shared.engine))
                         return;
                     const auto& item = shared.items[(size_t) i];
                     shared.engine.analyseBoth (*item.first, *item.second);
                     if (shared.ownProgressPhase)
                     {
                         // One unit for each of the two tracks, the same amount
                         // fillPairsBeforeRegroup planned per missing pair in perTrack. The two
                         // must change together, or a track's work would not add up to its plan.
                         addProgressWork (shared.engine, item.first->track, 1.0);
                         addProgressWork (shared.engine, item.second->track, 1.0);
                     }
                 });
        shared.done.fetch_add (1);
    }
}

// A pair counts as missing when either order is absent, so one held as (x, y) alone is measured
// again. The entries found are thrown away; just the answer matters.
bool isMissing (AlignmentEngine& engine, const SourceRecord& x, const SourceRecord& y)
{
    AlignmentEngine::CacheEntry unused;
    return !engine.findCachedPairResult (x, y, unused) || !engine.findCachedPairResult (y, x, unused);
}

/** Visits every object pair (x of the earlier track, y of the later) of the
    selected track pairs in map order; a false return ends the walk. */
template <typename Visit>
void forEachSelectedPair (const TrackObjects& trackObjects, const std::set<TrackPair>& selected, Visit&& visit)
{
    // Starting t2 after t1 visits each pair of tracks once and never a track with itself: tracks
    // A, B, C give AB, AC, BC. Earlier and later mean the map's pointer order, not the order in
    // the document.
    for (auto t1 = trackObjects.begin(); t1 != trackObjects.end(); ++t1)
        for (auto t2 = std::next (t1); t2 != trackObjects.end(); ++t2)
        {
            // The selection may name a pair either way round, while the walk meets it in one
            // order, so both are looked up.
            if (selected.count ({ t1->first, t2->first }) == 0 && selected.count ({ t2->first, t1->first }) == 0)
                continue;
            for (const auto& x : t1->second)
                for (const auto& y : t2->second)
                    if (!visit (t1->first, t2->first, x, y))
                        return;
        }
}

/** Closes the call's own progress phase and empties the sample cache when
    the call ends, also when a measurement on the calling thread throws. */
struct FillEnd
{
    // Runs at each exit after the object is built, so an early return or an exception cannot leave
    // the progress phase marked active.
    ~FillEnd()
    {
        if (ownProgressPhase)
        {
            {
                const juce::ScopedLock lock (engine.progressLock);
                engine.progressActive = false;
                engine.measuringPairA = nullptr;
                engine.measuringPairB = nullptr;
            }
            raiseOverallProgress (engine, 1.0);
        }
        if (fill)
        {
            // The samples were read for this filling; the regroup works from the pair caches.
            const juce::ScopedLock lock (engine.sampleCacheLock);
            engine.sampleCache.clear();
            engine.trackFeatureCache.clear();
        }
    }

    AlignmentEngine& engine;
    bool fill = false;
    bool ownProgressPhase = false;
};

// Returns how many threads run, which may be fewer than asked for, even 0. The threads go into the
// caller's vector so that those already started can be joined after a later one fails. They hold
// shared by reference, so it must outlive the join.
int startWorkers (WorkerShared& shared, int workers, std::vector<std::thread>& threads)
{
    for (int w = 0; w < workers; ++w)
    {
        try
        {
            threads.emplace_back ([&shared] { fillPairsWorker (shared); });
        }
        catch (const std::exception& e)
        {
            // The workers that did start take every item; the serial pass measures what they leave.
            logCaughtException ("pair filling", e.what());
            break;
        }
    }
    return (int) threads.size();
}
} // namespace

int pairFillWorkerCount (int hardwareThreads, int items)
{
    // With 8 processors and 3 items this gives min(7, 3) = 3; with 16 processors and 100 items,
    // 15, which the clamp lowers to 8. No items give 0, raised to 1, which the caller's test for
    // two or more turns into no threads.
    const int workers = std::min (std::max (hardwareThreads - 1, 1), items);
    return std::clamp (workers, 1, 8);
}

std::vector<const SourceRecord*> collectTrackObjects (const std::map<ara::ARAPlaybackRegion*, SourceRecord>& objects,
                                                      ara::ARARegionSequence* track)
{
    std::vector<const SourceRecord*> found;
    for (const auto& [region, source] : objects)
        if (source.track == track && source.loaded)
            found.push_back (&source);
    // Objects equal in both position and source ID keep the map's order, because the sort is
    // stable.
    std::stable_sort (found.begin(), found.end(),
                      [] (const SourceRecord* x, const SourceRecord* y)
                      {
                          if (x->position != y->position)
                              return x->position < y->position;
                          return x->sourceId.toStdString() < y->sourceId.toStdString();
                      });
    return found;
}

namespace
{
/** The positions of each content key in a list, by key. */
std::unordered_map<std::uint64_t, std::vector<std::size_t>> positionsByKey (const std::vector<const SourceRecord*>& list)
{
    // Copies of the same material share a content key, so a key can have several positions, in
    // ascending order: keys 7, 9, 7 give 7 the positions 0 and 2, and 9 the position 1.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> byKey;
    for (std::size_t k = 0; k < list.size(); ++k)
        byKey[list[k]->contentKey].push_back (k);
    return byKey;
}
} // namespace

void appendCachedPartnerKeys (const AlignmentEngine& engine, std::uint64_t key, std::vector<std::uint64_t>& out)
{
    const auto fromFull = [&] (const std::map<FullPairKey, PairCacheEntry>& cache)
    {
        // The smallest values of the other fields make the search land on the first entry of this
        // key, and the loop ends at the first entry with another one. This relies on the map being
        // ordered by contentKeyA first. A partner held at several distances or window keys is
        // appended once for each.
        for (auto it = cache.lower_bound ({ key, 0, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int32_t>::min() });
             it != cache.end() && it->first.contentKeyA == key; ++it)
            out.push_back (it->first.contentKeyB);
    };
    const auto fromLive = [&] (const std::map<LivePairKey, PairCacheEntry>& cache)
    {
        for (auto it = cache.lower_bound ({ key, 0, std::numeric_limits<std::int64_t>::min() });
             it != cache.end() && it->first.contentKeyA == key; ++it)
            out.push_back (it->first.contentKeyB);
    };
    fromFull (engine.pairCache);
    fromFull (engine.earlierPairCache);
    fromLive (engine.livePairCache);
    fromLive (engine.coarsePairCache);
}

void measureObjectPairs (AlignmentEngine& engine, std::vector<RobustResult>& out, const std::vector<const SourceRecord*>& first,
                         const std::vector<const SourceRecord*>& second, PartnerKeyMemo* memo)
{
    // A result resting on no frames is dropped here, so out may grow by less than the number of
    // pairs asked.
    const auto take = [&] (const SourceRecord& a, const SourceRecord& b)
    {
        const auto result = engine.analyseEntryResult (a, b);
        if (result.frames >= 1)
            out.push_back (result);
    };
    if (!threadInInstantRegroup)
    {
        for (const auto* a : first)
            for (const auto* b : second)
                take (*a, *b);
        return;
    }

    // Known pairs only: a pair that no cache holds under its two content keys
    // (in either order) gives an empty entry and changes nothing, so only the
    // pairs the caches name are asked, in the same order. An edited take of
    // many pieces has few partners per piece among the square of its pieces.
    const auto partnersOf = cachedPartnerPositions (engine, first, second, memo);
    // The positions ascend, so results are appended in the same order as the full double loop
    // above would give them.
    for (std::size_t i = 0; i < first.size(); ++i)
        for (const auto j : partnersOf[i])
            take (*first[i], *second[j]);
}

// Two sweeps are needed because a cache may hold a pair in one order alone. Say first has key 5,
// second has keys 9, 4, 9, and the caches hold just (9, 5): the first sweep finds nothing for 5,
// the second finds 5 under 9 and gives object 0 the positions 0 and 2.
std::vector<std::vector<std::size_t>> cachedPartnerPositions (AlignmentEngine& engine, const std::vector<const SourceRecord*>& first,
                                                              const std::vector<const SourceRecord*>& second, PartnerKeyMemo* memo)
{
    const auto firstByKey = positionsByKey (first);
    const auto secondByKey = positionsByKey (second);
    std::vector<std::vector<std::size_t>> partnersOf (first.size());
    {
        const juce::ScopedLock lock (engine.pairCacheLock);
        std::vector<std::uint64_t> scratch;
        // Without a memo the returned reference is to scratch, which the next call overwrites, so
        // each sweep finishes with one key's partners before it asks for the next.
        const auto partnerKeys = [&] (std::uint64_t key) -> const std::vector<std::uint64_t>&
        {
            if (memo == nullptr)
            {
                scratch.clear();
                appendCachedPartnerKeys (engine, key, scratch);
                return scratch;
            }
            // An empty list is kept as well, so a key without partners is not searched for again
            // while the memo lives.
            const auto [found, inserted] = memo->partnersOf.try_emplace (key);
            if (inserted)
                appendCachedPartnerKeys (engine, key, found->second);
            return found->second;
        };
        // (a, b) named as a's key with b's ...
        for (const auto& [key, positions] : firstByKey)
        {
            const auto& partners = partnerKeys (key);
            // Collected once per key, then copied to each object that has it, so copies of the
            // same material cost one look-up.
            std::vector<std::size_t> js;
            for (const auto partner : partners)
                if (const auto found = secondByKey.find (partner); found != secondByKey.end())
                    js.insert (js.end(), found->second.begin(), found->second.end());
            for (const auto i : positions)
                partnersOf[i].insert (partnersOf[i].end(), js.begin(), js.end());
        }
        // ... or as b's key with a's.
        for (const auto& [key, positions] : secondByKey)
        {
            const auto& partners = partnerKeys (key);
            for (const auto partner : partners)
                if (const auto found = firstByKey.find (partner); found != firstByKey.end())
                    for (const auto i : found->second)
                        partnersOf[i].insert (partnersOf[i].end(), positions.begin(), positions.end());
        }
    }

    for (auto& js : partnersOf)
    {
        // Both sweeps add the same positions when a pair is held in both orders, and repeated
        // partner keys add them again. Sorting brings the repeats together for unique, so 0, 2, 0,
        // 2 becomes 0, 2.
        std::sort (js.begin(), js.end());
        js.erase (std::unique (js.begin(), js.end()), js.end());
    }
    return partnersOf;
}

int fillPairsBeforeRegroup (AlignmentEngine& engine, const juce::String& reason, bool fill)
{
    return fillPairsBeforeRegroup (engine, reason, fill, os::usableProcessors());
}

int fillPairsBeforeRegroup (AlignmentEngine& engine, const juce::String& reason, bool fill, int hardwareThreads)
{
    // Records are copied by value under the lock; the pointers in the work items later refer to
    // these copies, so the map must not change once items is filled.
    TrackObjects trackObjects;
    std::set<TrackPair> selected;
    bool passRunning = false;
    {
        const juce::ScopedLock lock (engine.mainLock);
        for (const auto& [region, source] : engine.objects)
            if (source.loaded && source.track != nullptr && source.audioSource != nullptr)
                trackObjects[source.track].push_back (source);
        // Without a selector the set stays empty, and the call returns 0 further down.
        if (engine.services.selectRefinePairs)
            selected = engine.services.selectRefinePairs (engine);
        passRunning = engine.analysisRunning;
    }
    const double startMs = os::highResolutionMilliseconds();

    double total = 0.0;
    // Counts the selected object pairs, cached ones included; the serial walk uses it as the
    // denominator of its fraction.
    forEachSelectedPair (trackObjects, selected, [&] (auto*, auto*, const SourceRecord&, const SourceRecord&) { return ++total, true; });

    if (selected.empty())
    {
        if (fill)
            logLine ("regroup (" + reason + "): no track-to-reference pairs to fill, no all-pairs recompute");
        return 0;
    }

    // Built after the return for an empty selection, so that return leaves the sample caches
    // alone.
    FillEnd end{ engine, fill };
    // A reference, so that setting it below also tells the destructor to close the phase.
    bool& ownProgressPhase = end.ownProgressPhase;
    if (fill)
    {
        // A missing pair is work for both its tracks. With two objects on one track, three on the
        // other and nothing cached, missing is 6 and each track gets 6.0.
        std::map<const void*, double> perTrack;
        int missing = 0;
        forEachSelectedPair (trackObjects, selected,
                             [&] (auto* t1, auto* t2, const SourceRecord& x, const SourceRecord& y)
                             {
                                 if (isMissing (engine, x, y))
                                 {
                                     perTrack[t1] += 1.0;
                                     perTrack[t2] += 1.0;
                                     ++missing;
                                 }
                                 return true;
                             });
        // A running pass, or progress that carries over, already owns the display, so its figures
        // must not be reset here.
        if (missing > 0 && !passRunning && !engine.progressCarriesOver.load())
        {
            engine.overallProgress.store (0.0);
            {
                const juce::ScopedLock lock (engine.progressLock);
                engine.progressBase = 0.0;
                engine.progressWork.clear();
                engine.progressActive = true;
            }
            enterProgressPhase (engine, 0.0, 1.0, perTrack);
            ownProgressPhase = true;
        }
    }

    // Filled without regard to fill, so the workers measure in either mode; fill decides what the
    // serial walk does.
    std::vector<PairWorkItem> items;
    forEachSelectedPair (trackObjects, selected,
                         [&] (auto* t1, auto* t2, const SourceRecord& x, const SourceRecord& y)
                         {
                             if (isMissing (engine, x, y))
                                 items.push_back ({ t2, t1, &y, &x });
                             return true;
                         });

    // In its own phase the fraction passed in is ignored and the overall progress is shown, held
    // to 0.99 until the work has ended.
    auto publish = [&] (double fraction)
    { engine.progress.store (ownProgressPhase ? std::min (engine.overallProgress.load(), 0.99) : fraction); };

    int count = 0;
    const int workers = pairFillWorkerCount (hardwareThreads, (int) items.size());
    if (workers >= 2)
    {
        logLine ("regroup (" + reason + "): " + juce::String ((int) items.size()) + " pair(s) measured in parallel on "
                 + juce::String (workers) + " core(s)");
        WorkerShared shared{ engine, items };
        shared.ownProgressPhase = ownProgressPhase;
        std::vector<std::thread> threads;
        // With no thread started, done would never move and the wait would not end, so the serial
        // walk takes all the items instead.
        if (startWorkers (shared, workers, threads) > 0)
            while (shared.done.load() < (int) items.size())
            {
                publish (std::min (std::max ((double) shared.done.load() / (double) std::max<size_t> (items.size(), 1), 0.0), 0.99));
                std::this_thread::sleep_for (std::chrono::milliseconds (40));
            }
        // The count can be complete while a worker is still leaving its loop, and the workers use
        // shared and items, so they must be joined before this block ends.
        for (auto& t : threads)
            t.join();
        count = shared.done.load();
    }

    bool stopped = false;
    // The caches are asked afresh for each pair, so what the workers stored is passed over and
    // what they failed to store is measured here.
    forEachSelectedPair (trackObjects, selected,
                         [&] (auto* t1, auto* t2, const SourceRecord& x, const SourceRecord& y)
                         {
                             // The assignment yields true and its negation ends the walk, so one
                             // expression records the stop and leaves.
                             if (shouldStop (engine))
                                 return !(stopped = true);
                             if (!isMissing (engine, x, y))
                                 return true;
                             // Without fill the pair is counted as still missing and left
                             // unmeasured.
                             if (!fill)
                                 return ++count, true;
                             if (ownProgressPhase)
                             {
                                 const juce::ScopedLock lock (engine.progressLock);
                                 engine.measuringPairA = t1;
                                 engine.measuringPairB = t2;
                             }
                             publish (total < 1.0 ? -1.0 : std::min (std::max ((double) count / total, 0.0), 0.99));
                             engine.analyseBoth (x, y);
                             ++count;
                             if (ownProgressPhase)
                             {
                                 addProgressWork (engine, t1, 1.0);
                                 addProgressWork (engine, t2, 1.0);
                                 // Called within the own phase, where the 0.0 is ignored; it shows
                                 // the work just added.
                                 publish (0.0);
                             }
                             return true;
                         });

    // A stopped filling writes no closing line, as its count would not cover the whole selection.
    if (fill && !stopped)
    {
        if (count < 1)
            logLine ("regroup (" + reason + "): track-to-reference pairs already in the cache, no recompute");
        else
            logLine ("pairs filled outside the lock before the regroup (" + reason + "): " + juce::String (count) + " object pair(s), "
                     + juce::String ((os::highResolutionMilliseconds() - startMs) / 1000.0, 1)
                     + " s; the previous result played meanwhile");
    }
    return count;
}

} // namespace kvn
