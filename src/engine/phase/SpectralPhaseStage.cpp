/*
 * Runs the spectral phase stage from measurement to finished filters. Items are chosen under the
 * main lock, measured side by side without it, and stored in order; then curves are shared by file
 * and by track, delays refined and filters designed. Each step reads what the one before left in
 * the engine's records, so their order matters. Slow work is done on copies outside the lock, and
 * a stop during measuring or an abandoned filter design ends the stage before any filter is
 * written back.
 */
#include "engine/phase/SpectralPhaseStage.h"

#include "engine/core/EngineProgress.h"
#include "engine/phase/PhaseStageSteps.h"
#include "shell/Log.h"

#include <optional>
#include <utility>

namespace kvn
{

namespace
{
using namespace phase;

bool shouldEnd (AlignmentEngine& engine)
{
    return engine.threadShouldExit() || engine.stopFlag.load();
}

// Reads engine.objects, so the caller holds the main lock. Regions for which the service returns
// false get no entry, and without the service the snapshot ends up empty.
void rebuildRenderSnapshot (AlignmentEngine& engine)
{
    engine.renderSnapshot.clear();
    if (!engine.services.getRegionRenderParams)
        return;
    for (const auto& [region, o] : engine.objects)
    {
        RegionRenderParams params;
        if (engine.services.getRegionRenderParams (engine, region, params))
            engine.renderSnapshot.insert_or_assign (region, params);
    }
}

void closeProgressPhase (AlignmentEngine& engine)
{
    double base = 0.0;
    {
        const juce::ScopedLock lock (engine.progressLock);
        base = engine.progressBase;
    }
    // Covers 97 percent of what lies above the base: a base of 0.2 gives 0.976. The base is copied
    // first so that progressLock is free during the call.
    raiseOverallProgress (engine, base + (1.0 - base) * 0.97);
}

// Takes the lock for this one look-up, so it must be called without relying on the answer for
// long.
bool stillInModel (AlignmentEngine& engine, ara::ARAPlaybackRegion* region)
{
    const juce::ScopedLock lock (engine.mainLock);
    return engine.objects.count (region) != 0;
}

/** Measures, reports and stores every item; false when a stop or exit ended the loop.
    The measurements read the host and the caches only, so they run side by
    side; what they decide is logged and stored afterwards in item order, as
    one after another would. */
bool workThroughItems (AlignmentEngine& engine, std::vector<PhaseWorkItem>& items, bool force)
{
    // An empty slot means not measured. Each task writes its own slot, so the vector needs no
    // lock.
    std::vector<std::optional<ItemMeasurement>> measured (items.size());
    runOnSpareThreadsLikeThisThread (items.size(),
                                     [&] (std::size_t i)
                                     {
                                         if (shouldEnd (engine))
                                             return;
                                         // Items run side by side, so this fraction can step back
                                         // as well as forward. A forced run counts finished work
                                         // per track instead.
                                         if (!force)
                                             engine.progress.exchange ((double) i / (double) items.size());
                                         auto m = measureItem (engine, items[i]);
                                         // A stop may have cut its reads short: such a measurement is not kept.
                                         if (engine.stopFlag.load())
                                             return;
                                         measured[i] = std::move (m);
                                         if (force)
                                             addProgressWork (engine, items[i].object.track, 1.0);
                                     });

    // Stored in order up to the first item that a stop left unmeasured.
    for (size_t i = 0; i < items.size(); ++i)
    {
        // Items before this one stay stored; returning false keeps the later steps from working on
        // a partial set.
        if (!measured[i])
            return false;
        auto& item = items[i];
        // The region may have been removed during the measuring; its result is dropped and the
        // rest goes on.
        if (!stillInModel (engine, item.region))
            continue;
        for (const auto& line : decisionLines (item, *measured[i]))
            logLine (line);
        storeItem (engine, item, *measured[i]);
    }
    return true;
}
} // namespace

void installSpectralPhaseStage (EngineServices& services)
{
    services.runSpectralPhaseStage = [] (AlignmentEngine& engine, bool force) { runSpectralPhaseStage (engine, force); };
}

void runSpectralPhaseStage (AlignmentEngine& engine, bool force)
{
    // A forced run passes this test; a stop is then noticed inside the item loop.
    if (!force && engine.stopFlag.load())
        return;

    std::vector<PhaseWorkItem> items;
    {
        const juce::ScopedLock lock (engine.mainLock);
        if (!force && engine.analysisRunning)
            return;
        items = selectWorkItems (engine);
    }
    if (force && engine.services.onPassStage)
        engine.services.onPassStage (engine, PassStage::spectral);

    if (force)
    {
        // One unit per item on its track, matching the 1.0 that each finished item reports.
        std::map<const void*, double> counts;
        {
            const juce::ScopedLock lock (engine.mainLock);
            for (const auto& item : items)
                counts[item.object.track] += 1.0;
        }
        enterProgressPhase (engine, 0.84, 0.97, counts);
    }

    if (!workThroughItems (engine, items, force))
        return;

    {
        const juce::ScopedLock lock (engine.mainLock);
        // File curves come first, then track curves, then delays: the refinement starts from the
        // measurement and curve the track step has put into the record, and the filter jobs need
        // the final ones.
        shareFileCurves (engine);
    }
    formTrackCurves (engine);
    refineSpectralDelays (engine);

    std::vector<ObjectFilterJob> jobs;
    {
        const juce::ScopedLock lock (engine.mainLock);
        jobs = collectFilterJobs (engine);
    }
    std::vector<ObjectFilterResult> results;
    // On false the previous filters and render snapshot stay in use.
    if (!designFilterJobs (engine, jobs, results))
        return;

    {
        const juce::ScopedLock lock (engine.mainLock);
        // Grouping, snapshot and result rows are renewed just when the write-back reports a
        // change.
        if (writeBackFilters (engine, results))
        {
            groupSpectralFilters (engine);
            // While rendering is frozen the snapshot must not change under it.
            if (!engine.renderFrozen.load())
                rebuildRenderSnapshot (engine);
            auto model = engine.resultSetModel();
            relabelGluedRows (model);
            engine.triggerAsyncUpdate();
        }
    }
    for (const auto& r : results)
        if (r.logText.isNotEmpty())
            logLine (r.logText);
    if (!jobs.empty())
        logLine ("spectral phase filters updated");
    // An unforced run opened no progress phase, so it has none to close.
    if (force)
        closeProgressPhase (engine);
}

} // namespace kvn
