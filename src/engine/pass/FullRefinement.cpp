#include "engine/pass/FullRefinement.h"

#include "engine/core/AlignmentEngine.h"
#include "engine/core/EnginePairWork.h"
#include "engine/core/EngineProgress.h"
#include "engine/core/EngineThreadFlags.h"
#include "engine/core/OwnHitDecision.h"
#include "engine/core/PairCaches.h"
#include "engine/grouping/PairCells.h"
#include "engine/pass/PassContext.h"
#include "engine/pass/RefinePairSelection.h"
#include "engine/pass/SharedWindowOrder.h"
#include "engine/pass/StopHandling.h"
#include "engine/pass/TrackPairMatrix.h"
#include "platform/os/Clock.h"
#include "shell/Guard.h"
#include "shell/Log.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

namespace kvn
{
namespace
{
bool allowsKeeping (const RobustResult& r, bool fullRecalc)
{
    if (r.frames == 0)
        return true;
    if (isConfidentPair (r))
        return false;
    const bool strong = r.verdict == 2 && r.weak == 0 && r.frames >= 1 && r.similarity >= 0.5 && r.sharpness >= 10.0 && !fullRecalc;
    const bool dead = r.frames >= 1 && r.verdict != 1 && r.similarity < 0.1 && r.sharpness < 5.0;
    return strong || dead;
}

std::optional<RobustResult> coarseOf (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b)
{
    const juce::ScopedLock lock (engine.pairCacheLock);
    const auto it = engine.coarsePairCache.find (livePairKey (a, b));
    if (it == engine.coarsePairCache.end())
        return std::nullopt;
    return it->second.result;
}

bool keepsCoarse (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b)
{
    const auto forward = coarseOf (engine, a, b);
    const auto backward = coarseOf (engine, b, a);
    return keepsCoarseResult (forward ? &*forward : nullptr, backward ? &*backward : nullptr, engine.fullRecalcRequested);
}

bool cached (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b)
{
    AlignmentEngine::CacheEntry unused;
    return engine.findCachedPairResult (a, b, unused) || engine.findCachedPairResult (b, a, unused);
}

bool isStrongResult (const RobustResult& r)
{
    return r.verdict == 2 && r.weak == 0 && r.frames > 0;
}

/** The refinement's counters and the state of its progress lines. */
struct RefineCounts
{
    int cacheHits = 0;
    int computed = 0;
    int skipped = 0;
    int keptCoarse = 0;
    int orders = 0;
    int totalOrders = 0;
    bool progressLines = false;
};

void trackPairProgress (AlignmentEngine& engine, ara::ARARegionSequence* x, ara::ARARegionSequence* y, bool begin)
{
    const juce::ScopedLock lock (engine.progressLock);
    auto& progress = engine.passRecord.trackProgress;
    if (begin)
    {
        engine.passRecord.progressTrack = nullptr;
        engine.measuringPairA = x;
        engine.measuringPairB = y;
        progress[y].state = 5;
        progress[x].state = 5;
        return;
    }
    if (engine.measuringPairA == x)
        engine.measuringPairA = nullptr;
    if (engine.measuringPairB == y)
        engine.measuringPairB = nullptr;
    for (auto* t : { x, y })
    {
        auto& p = progress[t];
        p.state = p.totalWork > 0.0 && p.totalWork <= p.readWorkDone + 1e-9 ? 4 : 5;
    }
}

void logPairProgress (AlignmentEngine& engine, RefineCounts& counts, const SourceRecord& a, const SourceRecord& b)
{
    AlignmentEngine::CacheEntry unused;
    const bool found = engine.findCachedPairResult (a, b, unused);
    if (!found && counts.progressLines && counts.totalOrders > 0)
        logLine ("analysis progress " + juce::String (counts.orders * 100 / counts.totalOrders) + "% "
                 + juce::String::fromUTF8 ("\xe2\x80\x94") + " pair " + juce::String (counts.orders + 1) + "/"
                 + juce::String (counts.totalOrders) + " (objects cached, 60-window key)");
    engine.analyseEntry (a, b);
    ++(found ? counts.cacheHits : counts.computed);
    ++counts.orders;
}

using WorkList = std::vector<std::pair<const SourceRecord*, const SourceRecord*>>;

/** Step 7: the work list, on worker threads where there are cores for
    them and on the pass thread where there are not, before the pass thread
    walks the pairs in order: every regroup of that walk then reads the same
    caches whatever the number of cores. Returns the pairs taken. */
std::set<std::pair<const SourceRecord*, const SourceRecord*>> measureAhead (PassContext& ctx, const WorkList& work)
{
    auto& engine = ctx.engine;
    std::set<std::pair<const SourceRecord*, const SourceRecord*>> handed;
    if (work.empty())
        return handed;
    const int workers = ctx.workerCount ((int) work.size());
    if (workers >= 2)
        logLine ("analysis: " + juce::String ((int) work.size()) + " full pair(s) measured in parallel on " + juce::String (workers)
                 + " core(s) (" + juce::String (ctx.hardwareThreads()) + " available)");
    else
        logLine ("analysis: " + juce::String ((int) work.size()) + " full pair(s) measured ahead on the pass thread");
    std::map<const SourceRecord*, std::uint64_t> windowKeys;
    for (const auto& [a, b] : work)
        for (const auto* o : { a, b })
            windowKeys[o] = channelContentKey (o->contentKey, pairMeasureChannel (engine, *o));
    // The longest pairs first, so that no worker starts a long pair when the
    // others are about to run out: the tail stays short. Among pairs of the
    // same length, those that run side by side share objects, and a pair
    // reads again the objects of the pairs before it while the budget still
    // keeps their windows, so that a window is seldom measured again.
    // Which pairs are measured, and what each gives, does not depend on the
    // order.
    const auto overlap = [] (const std::pair<const SourceRecord*, const SourceRecord*>& p)
    {
        const auto& [a, b] = p;
        return std::max<std::int64_t> (0,
                                       std::min (a->position + a->length, b->position + b->length) - std::max (a->position, b->position));
    };
    WorkList longestFirst (work);
    std::stable_sort (longestFirst.begin(), longestFirst.end(), [&] (const auto& x, const auto& y) { return overlap (x) > overlap (y); });
    for (auto run = longestFirst.begin(); run != longestFirst.end();)
    {
        const auto end = std::find_if (run, longestFirst.end(), [&] (const auto& p) { return overlap (p) != overlap (*run); });
        const WorkList same (run, end);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> keys;
        for (const auto& [a, b] : same)
            keys.emplace_back (windowKeys[a], windowKeys[b]);
        std::int64_t samplesPerObject = 0;
        for (const auto& [start, length] : commonRangeWindows (*same.front().first, *same.front().second))
            samplesPerObject += length;
        const auto order = orderForSharedWindows (keys, std::max (workers, 1), engine.trackFeatureCache.objectsKept (samplesPerObject));
        for (std::size_t i = 0; i < order.size(); ++i)
            run[(std::ptrdiff_t) i] = same[order[i]];
        run = end;
    }
    // Each pair reads every window of both its objects once: a window of an
    // object that only one pair reads need not be kept, one that several
    // read can go after the last of them, and where the windows kept fill
    // the budget, those whose next pair starts last go first.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> keysInOrder;
    for (const auto& [a, b] : longestFirst)
        keysInOrder.emplace_back (windowKeys[a], windowKeys[b]);
    engine.trackFeatureCache.expectPairs (keysInOrder);
    RefineJobQueue queue{ engine, longestFirst };
    std::vector<std::thread> threads;
    bool failed = false;
    for (int w = 0; workers >= 2 && w < workers && !failed; ++w)
    {
        try
        {
            threads.emplace_back ([&queue] { refinePairsWorker (queue); });
        }
        catch (...)
        {
            failed = true;
        }
    }
    if (failed)
        logLine ("analysis: parallel pairs failed to start - the pass thread measures the rest");
    // Where no worker could start, or not all of them, the pass thread takes
    // pairs from the same list.
    if (failed || threads.empty())
        refinePairsWorker (queue);
    handed.insert (work.begin(), work.end());

    while (queue.finished.load() < (int) work.size())
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
    for (auto& t : threads)
        t.join();
    engine.trackFeatureCache.forgetExpectedReads();
    return handed;
}

/** What a rebuild of the matrix and the grouping reads that can change
    between two pairs: the pair caches (the refinement's own stores, mirrors
    and set-asides, and the regroup's measurements against references), the
    model, and settings or trims still waiting for a regroup. */
struct RebuildInputs
{
    std::uint64_t cacheEdits = 0;
    std::array<std::size_t, 4> cacheSizes{};
    std::int32_t modelChanges = 0;
    bool regroupPending = false;

    bool operator== (const RebuildInputs& other) const
    {
        return cacheEdits == other.cacheEdits && cacheSizes == other.cacheSizes && modelChanges == other.modelChanges && !regroupPending
               && !other.regroupPending;
    }
};

RebuildInputs rebuildInputsOf (AlignmentEngine& engine)
{
    RebuildInputs in;
    const juce::ScopedLock lock (engine.mainLock);
    in.modelChanges = engine.modelChangeCount.load();
    in.regroupPending = engine.regroupDeadlineMs != 0 || engine.settingsRegroupRequested || !engine.pendingTrackSettings.empty();
    const juce::ScopedLock cacheLock (engine.pairCacheLock);
    in.cacheEdits = engine.pairCacheEdits;
    in.cacheSizes = { engine.pairCache.size(), engine.earlierPairCache.size(), engine.coarsePairCache.size(), engine.livePairCache.size() };
    return in;
}

/** Rebuilds the matrix and regroups after a pair, unless nothing that the
    rebuild reads changed since the last one (a pair its workers measured
    before, whose two orders were both in the caches): the regroup would
    then give what it gave, and measure nothing new. */
void rebuildAfterPair (AlignmentEngine& engine, std::optional<RebuildInputs>& last)
{
    const auto before = rebuildInputsOf (engine);
    if (last && *last == before)
        return;

    {
        const juce::ScopedLock lock (engine.mainLock);
        rebuildTrackPairMatrix (engine, false);
        engine.triggerAsyncUpdate();
    }
    // A regroup that measured or took back pairs while it ran read the caches
    // as they grew: run on the full caches, the next one can choose other
    // references, so that one is never skipped.
    last = rebuildInputsOf (engine);
    if (!(*last == before))
        last.reset();
}
} // namespace

bool keepsCoarseResult (const RobustResult* forward, const RobustResult* backward, bool fullRecalc)
{
    const RobustResult none{};
    const auto& f = forward != nullptr ? *forward : none;
    const auto& b = backward != nullptr ? *backward : none;
    if (f.frames <= 0 && b.frames <= 0)
        return false;
    return allowsKeeping (f, fullRecalc) && allowsKeeping (b, fullRecalc);
}

void refinePairsWorker (RefineJobQueue& queue) noexcept
{
    const ScopedThreadStopFlag stopScope (&queue.engine.stopFlag);
    for (;;)
    {
        const auto i = (size_t) queue.next.fetch_add (1);
        if (i >= queue.items.size())
            break;
        if (!queue.engine.threadShouldExit() && !queue.engine.stopFlag.load())
        {
            queue.engine.trackFeatureCache.pairStarted (i);
            const auto& [a, b] = queue.items[i];
            // A failed measurement costs only its pair: the pass thread
            // measures what is still missing.
            guarded ("pair refinement worker", [&] { queue.engine.analyseBoth (*a, *b); });
            guarded ("pair refinement worker",
                     [&]
                     {
                         addProgressWork (queue.engine, a->track, 0.9);
                         addProgressWork (queue.engine, b->track, 0.9);
                     });
        }
        queue.finished.fetch_add (1);
    }
}

bool keepCoarseIfBetter (AlignmentEngine& engine, const SourceRecord& a, const SourceRecord& b)
{
    AlignmentEngine::CacheEntry full;
    const bool haveFull = engine.findCachedPairResult (a, b, full);
    const auto coarse = coarseOf (engine, a, b).value_or (RobustResult{});

    // A full result that a close microphone's own hits decided, or that they
    // confirm, stays: the coarse correlation's better similarity there is
    // the bleed every microphone shares (the loudest instrument), not a
    // better measurement, and the coarse entry holds no own hits, which the
    // regrouping's bleed checks read.
    if (haveFull && agreesWithOwnHits (full.result, full.ownHits))
        return false;

    bool replace = false;
    if (haveFull && isStrongResult (full.result))
        replace = isStrongResult (coarse) && coarse.similarity > full.result.similarity + 0.05 && coarse.sharpness >= full.result.sharpness;
    else
        replace = coarse.frames > 0;
    if (!replace)
        return false;

    const juce::ScopedLock lock (engine.pairCacheLock);
    for (const auto& key : { fullPairKey (a, b), fullPairKey (b, a) })
        if (const auto it = engine.pairCache.find (key); it != engine.pairCache.end())
        {
            engine.earlierPairCache.insert_or_assign (key, it->second);
            engine.pairCache.erase (it);
            ++engine.pairCacheEdits;
        }
    return true;
}

namespace
{
/** The detail line of the full-refine line: the pairs each rule of the
    selection picked, and how many of them no earlier rule had, so that a big
    session's log says which rule its pairs come from. */
juce::String refineRuleLine (const RefineRuleCounts& c)
{
    juce::String line ("  refine pairs per rule of " + juce::String (c.tracks) + " track(s), picked/new:");
    const auto add = [&line] (const char* name, const RefineRuleCounts::Rule& rule)
    { line << " " << name << " " << rule.picked << "/" << rule.added; };
    add ("tree", c.coarseTree);
    add ("triangle", c.coarseTriangles);
    add ("coarse-candidates", c.coarseCandidates);
    add ("path", c.paths);
    add ("full-candidates", c.fullCandidates);
    add ("hub", c.hubLinks);
    add ("middling", c.middling);
    add ("reference", c.referencePairs);
    add ("earliest-clean", c.earliestClean);
    add ("closest-followers", c.closestFollowers);
    line << ", separate removed " << c.separateRemoved;
    add ("requested", c.requested);
    add ("hand-link", c.handLinks);
    add ("without-trace", c.withoutTrace);
    add ("full-recalc", c.fullRecalculation);
    line << ", selected " << c.selected;
    return line;
}
} // namespace

bool runFullRefinement (PassContext& ctx)
{
    auto& engine = ctx.engine;
    const double startMs = os::highResolutionMilliseconds();
    std::set<TrackPair> selected;
    RefineRuleCounts ruleCounts;
    {
        const juce::ScopedLock lock (engine.mainLock);
        selected = selectRefinePairs (engine, &ruleCounts);
    }
    const auto isSelected = [&selected] (ara::ARARegionSequence* x, ara::ARARegionSequence* y) {
        return selected.count ({ std::min (x, y), std::max (x, y) }) != 0;
    };
    const auto changed = [&ctx] (const SourceRecord& a, const SourceRecord& b)
    { return ctx.toAnalyse.count (a.region) != 0 || ctx.toAnalyse.count (b.region) != 0; };

    auto& roster = ctx.objectRoster;
    RefineCounts counts;
    int objectPairs = 0;
    std::map<const void*, double> weights;
    for (auto x = roster.begin(); x != roster.end(); ++x)
        for (auto y = std::next (x); y != roster.end(); ++y)
            if (isSelected (x->first, y->first))
            {
                const auto n = (double) (x->second.size() * y->second.size());
                objectPairs += (int) (x->second.size() * y->second.size());
                weights[x->first] += n;
                weights[y->first] += n;
            }
    const int selectedPairs = std::max (objectPairs, 1);
    counts.totalOrders = 2 * objectPairs;
    counts.progressLines = ctx.toAnalyse.empty();
    enterProgressPhase (engine, 0.33, 0.82, weights);

    logLine ("analysis: full refine of " + juce::String ((int) selected.size())
             + " track pair(s) (track to its reference, plus hub candidates if their scores are close); cross-group pairs are not fully "
               "analysed");
    logLine (refineRuleLine (ruleCounts));

    // The parallel list applies the same keep rule as the pass thread below,
    // so that which pairs are measured never depends on the number of cores.
    WorkList work;
    for (auto x = roster.begin(); x != roster.end(); ++x)
        for (auto y = std::next (x); y != roster.end(); ++y)
            if (isSelected (x->first, y->first))
                for (const auto& a : x->second)
                    for (const auto& b : y->second)
                        if (!cached (engine, a, b) && !keepsCoarse (engine, a, b))
                            work.emplace_back (&a, &b);

    ctx.markStep ("refine selection");
    tellPassStage (engine, PassStage::refine);
    // The pairs measured ahead and the regroups of the walk below read the
    // same windows: a large session keeps more of them for both, and gives
    // the memory back when the refinement ends, however it ends.
    struct SessionBudget
    {
        ~SessionBudget() { cache.budgetForSession (0); }
        TrackFeatureCache& cache;
    } sessionBudget{ engine.trackFeatureCache };
    std::size_t sessionObjects = 0;
    for (const auto& [track, objects] : roster)
        sessionObjects += objects.size();
    engine.trackFeatureCache.budgetForSession (sessionObjects);
    const auto handed = measureAhead (ctx, work);
    ctx.markStep ("refine ahead");
    if (!handed.empty() && checkStopRequest (ctx))
        return false;

    std::optional<RebuildInputs> lastRebuild;
    for (auto x = roster.begin(); x != roster.end(); ++x)
        for (auto y = std::next (x); y != roster.end(); ++y)
        {
            if (!isSelected (x->first, y->first))
            {
                ++counts.skipped;
                continue;
            }
            for (const auto& a : x->second)
                for (const auto& b : y->second)
                {
                    if (passMustEnd (ctx))
                        return false;
                    trackPairProgress (engine, x->first, y->first, true);
                    const double p = handed.count ({ &a, &b }) != 0 ? 0.1 : 1.0;
                    const bool pairChanged = changed (a, b);
                    if (pairChanged && keepsCoarse (engine, a, b))
                    {
                        addProgressWork (engine, x->first, p);
                        addProgressWork (engine, y->first, p);
                        ++counts.skipped;
                        trackPairProgress (engine, x->first, y->first, false);
                        continue;
                    }

                    if (!cached (engine, a, b))
                        engine.analyseBoth (a, b);
                    if (pairChanged && checkStopRequest (ctx))
                        return false;
                    logPairProgress (engine, counts, a, b);
                    logPairProgress (engine, counts, b, a);
                    if (pairChanged)
                    {
                        counts.keptCoarse += keepCoarseIfBetter (engine, a, b) ? 1 : 0;
                        counts.keptCoarse += keepCoarseIfBetter (engine, b, a) ? 1 : 0;
                        const juce::ScopedLock lock (engine.progressLock);
                        engine.passRecord.trackProgress[x->first].readWorkDone += ctx.pairUnit;
                        engine.passRecord.trackProgress[y->first].readWorkDone += ctx.pairUnit;
                    }
                    addProgressWork (engine, x->first, p);
                    addProgressWork (engine, y->first, p);
                    trackPairProgress (engine, x->first, y->first, false);
                    if (checkStopRequest (ctx))
                        return false;
                    // The matrix and the grouping follow every pair: each
                    // regroup measures the objects against the references the
                    // groups so far give, and those measurements feed the
                    // later cells, so one rebuild at the end would change the
                    // alignment.
                    rebuildAfterPair (engine, lastRebuild);
                }
        }

    ctx.markStep ("refine in order");
    logLine ("pairs: cache hit " + juce::String (counts.cacheHits) + ", computed " + juce::String (counts.computed)
             + ", skipped cross-group or not selected " + juce::String (counts.skipped) + ", kept coarse "
             + juce::String (counts.keptCoarse) + " (robust 60 windows of " + juce::String (selectedPairs)
             + " selected track-to-reference pair(s); dynamic does not open a second window count)");
    engine.passRecord.pairsSeconds = (os::highResolutionMilliseconds() - startMs) / 1000.0;
    return true;
}

} // namespace kvn
