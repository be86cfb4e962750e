#include "engine/phase/SpectralPhaseStage.h"

#include "engine/core/EngineProgress.h"
#include "engine/phase/PhaseStageSteps.h"
#include "shell/Log.h"

namespace kvn
{

namespace
{
using namespace phase;

bool shouldEnd (AlignmentEngine& engine)
{
    return engine.threadShouldExit() || engine.stopFlag.load();
}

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

void closeProgressPhase (AlignmentEngine& engine, const std::vector<PhaseWorkItem>& items)
{
    if (!items.empty())
        addProgressWork (engine, items.back().object.track, 1.0);
    double base = 0.0;
    {
        const juce::ScopedLock lock (engine.progressLock);
        base = engine.progressBase;
    }
    raiseOverallProgress (engine, base + (1.0 - base) * 0.97);
}

bool stillInModel (AlignmentEngine& engine, ara::ARAPlaybackRegion* region)
{
    const juce::ScopedLock lock (engine.mainLock);
    return engine.objects.count (region) != 0;
}

/** Measures, reports and stores every item; false when a stop or exit ended the loop. */
bool workThroughItems (AlignmentEngine& engine, std::vector<PhaseWorkItem>& items, bool force)
{
    for (size_t i = 0; i < items.size(); ++i)
    {
        if (force)
        {
            if (i > 0)
                addProgressWork (engine, items[i - 1].object.track, 1.0);
        }
        else
        {
            engine.progress.exchange ((double) i / (double) items.size());
        }
        if (shouldEnd (engine))
            return false;

        auto& item = items[i];
        const auto measured = measureItem (engine, item);
        if (engine.stopFlag.load())
            return false;
        if (!stillInModel (engine, item.region))
            continue;
        for (const auto& line : decisionLines (item, measured))
            logLine (line);
        storeItem (engine, item, measured);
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
    if (!force && engine.stopFlag.load())
        return;

    std::vector<PhaseWorkItem> items;
    {
        const juce::ScopedLock lock (engine.mainLock);
        if (!force && engine.analysisRunning)
            return;
        items = selectWorkItems (engine);
    }

    if (force)
    {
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
    if (!designFilterJobs (engine, jobs, results))
        return;

    {
        const juce::ScopedLock lock (engine.mainLock);
        if (writeBackFilters (engine, results))
        {
            groupSpectralFilters (engine);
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
    if (force)
        closeProgressPhase (engine, items);
}

} // namespace kvn
