#include "editor/actions/RecalcControl.h"

#include "ara/DocumentController.h"
#include "editor/actions/Colours.h"
#include "editor/actions/LiveListening.h"
#include "editor/actions/RemovedTracks.h"
#include "editor/actions/SettingsChange.h"
#include "editor/shell/WindowState.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/ComparePass.h"
#include "engine/core/SourceReadingState.h"
#include "engine/pass/RecalcPreparation.h"
#include "engine/pass/RefinePairSelection.h"
#include "engine/pass/StopHandling.h"
#include "platform/os/Clock.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <set>

namespace kvn::actions
{
namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

/** A running pass stops at its next check and the engine thread starts the
    new request at once. Caller holds mainLock. */
void stopRunningPassForNewRequest (AlignmentEngine& engine, const char* requestName)
{
    if (!engine.analysisRunning)
        return;
    engine.stopForNewRequest = true;
    engine.stopFlag = true;
    logLine (juce::String ("user: ") + requestName + " while an analysis runs -> that pass stops now and the new one starts at once");
}

/** The flags every recalculation request sets: a pass due at once, from a
    bar at zero. Caller holds mainLock. */
void requestPassNow (AlignmentEngine& engine)
{
    engine.documentGrown = false;
    engine.settingsNeedAnalysis = false;
    engine.analysisDone = false;
    engine.analysisAtRest = false;
    engine.updateSuggested = false;
    engine.analysisRequested = true;
    engine.requestTimeMs = 0;
    engine.overallProgress = 0.0;
    engine.passRecord.changedRequeues = 0;
    engine.trackFileRecords.clear();
}

void forceRefinePairs (AlignmentEngine& engine)
{
    for (const auto& pair : selectRefinePairs (engine))
        engine.forcedRefinePairs.insert (pair);
}

SourceSpanKey cacheKeyOf (const SourceRecord& source)
{
    return { source.sourceId.toStdString(), source.fileStart, source.fileEnd };
}

/** Makes the pass read the object again; an object that held data from an
    earlier read is marked, so that a stop can count it as read again. */
void markForReading (AlignmentEngine& engine, ara::ARAPlaybackRegion* region, SourceRecord& source)
{
    if (source.loaded && source.loadedSource != nullptr)
        engine.markedForReread.insert (region);
    source.loaded = false;
    engine.objectCache.erase (cacheKeyOf (source));
}

/** Read, with a thumbnail and, for two channels, its in-file L/R measurement. */
bool isSound (const SourceRecord& source) noexcept
{
    return source.loaded && source.loadedSource != nullptr && !source.thumbPeaks.empty() && (source.channels != 2 || source.lrAnalysed);
}

/** Readies every track for the new request: saves their result choices and
    ends their live sessions. Called with mainLock held (it re-enters it), in
    the same hold as the request, so the engine thread never starts the new
    pass before the choices a stop gives back are saved. */
void prepareEveryTrack (AlignmentEngine& engine)
{
    std::set<ara::ARARegionSequence*> all;
    {
        const juce::ScopedLock lock (engine.mainLock);
        for (const auto& [track, state] : engine.tracks)
            all.insert (track);
    }
    prepareTracksForRecalc (engine, all);
}
} // namespace

std::int32_t recalculateAll (AlignmentEngine& engine)
{
    std::int32_t reread = 0, setAside = 0, stale = 0;
    {
        const juce::ScopedLock lock (engine.mainLock);
        stopRunningPassForNewRequest (engine, "recalculate ALL");
        forceRefinePairs (engine);
        engine.recalcRequestMs = os::millisecondCounter();
        for (auto& [region, source] : engine.objects)
            clearForFullRecalc (source);
        requestPassNow (engine);

        std::set<std::uint64_t> present;
        for (auto& [region, source] : engine.objects)
        {
            if (source.contentKey != 0)
                present.insert (source.contentKey);
            if (source.samplesAccessible && !isSound (source))
            {
                markForReading (engine, region, source);
                ++reread;
            }
        }

        prepareEveryTrack (engine);

        const juce::ScopedLock cacheLock (engine.pairCacheLock);
        for (auto& [key, entry] : engine.pairCache)
        {
            ++setAside;
            if (present.count (key.contentKeyA) == 0 || present.count (key.contentKeyB) == 0)
                ++stale;
            engine.setAsidePairCache.insert_or_assign (key, std::move (entry));
        }
        engine.pairCache.clear();
        ++engine.pairCacheEdits;
    }

    logLine ("user: recalculate ALL (" + juce::String (reread) + " object(s) re-read (changed or suspicious), " + juce::String (setAside)
             + " cached pair(s) dropped of which " + juce::String (stale) + " stale; track comparison redone)");
    engine.recalcObjectCount = reread;
    engine.notify();
    return reread;
}

std::int32_t recalculateFull (AlignmentEngine& engine)
{
    std::int32_t reread = 0;
    {
        const juce::ScopedLock lock (engine.mainLock);
        stopRunningPassForNewRequest (engine, "full recalculate");
        requestPassNow (engine);
        forceRefinePairs (engine);
        for (auto& [region, source] : engine.objects)
            if (source.samplesAccessible)
            {
                markForReading (engine, region, source);
                ++reread;
            }
        engine.fullRecalcRequested = true;
        engine.recalcRequestMs = os::millisecondCounter();
        for (auto& [region, source] : engine.objects)
            clearForFullRecalc (source);
        engine.objectCache.clear();
        prepareEveryTrack (engine);

        const juce::ScopedLock cacheLock (engine.pairCacheLock);
        for (auto& [key, entry] : engine.pairCache)
            engine.setAsidePairCache.insert_or_assign (key, std::move (entry));
        engine.pairCache.clear();
        ++engine.pairCacheEdits;
    }
    engine.recalcObjectCount = reread;

    logLine ("user: recalculate FULL (menu): cache dropped, " + juce::String (reread) + " object(s) re-read");
    engine.notify();
    return reread;
}

std::int32_t resetEngineFromScratch (AlignmentEngine& engine)
{
    std::int32_t reread = 0;
    {
        const juce::ScopedLock lock (engine.mainLock);
        stopRunningPassForNewRequest (engine, "start from scratch");

        // Every stored result goes with the measurements: the live and attack
        // results, the heard ranges (they would shade the rows, seed the next
        // live session and go into the next save) and the summaries restored
        // from the project. A live session ends first, as its heard ranges
        // are kept when it ends.
        std::vector<ara::ARARegionSequence*> listening;
        for (const auto& [track, session] : engine.liveSessions)
            listening.push_back (track);
        for (auto* track : listening)
            endLiveSession (engine, track);
        engine.comparePassQueue.clear();
        engine.storedResults.clear();
        engine.heardMasks.clear();
        engine.restoredSnapshots.clear();
        engine.savedLiveRecords.clear();

        for (auto& [track, state] : engine.tracks)
            state.settings = TrackSettings{};
        // Settings and hand trims restored from the project and not yet
        // taken over by their tracks would come back at the next regroup
        // and go into the next save.
        engine.pendingTrackSettings.clear();
        engine.restoredObjectTrims.clear();
        // A later regroup may ask again for any track's own pairs.
        engine.recalcQueued.clear();
        engine.recalcQueue.clear();
        engine.forcedRefinePairs.clear();
        engine.objectCache.clear();
        engine.trackFileRecords.clear();

        for (auto& [region, source] : engine.objects)
        {
            source.ownTrim = false;
            source.trim = 0.0f;
            clearForStartFromScratch (source);
        }
        for (auto& [track, state] : engine.tracks)
            engine.refreshRowTrims (track);

        for (auto& [region, source] : engine.objects)
            if (source.samplesAccessible)
            {
                markForReading (engine, region, source);
                ++reread;
            }
        // Nothing is set aside for a stop to bring back: the old
        // measurements are gone for good.
        engine.markedForReread.clear();
        engine.conditionedLinks = {};
        {
            const juce::ScopedLock cacheLock (engine.pairCacheLock);
            engine.pairCache.clear();
            engine.setAsidePairCache.clear();
            engine.earlierPairCache.clear();
            engine.livePairCache.clear();
            engine.coarsePairCache.clear();
            // The spectral stage's measurements and decided delays too: the
            // next pass measures them afresh, and no save keeps them.
            engine.phaseMeasureCache.clear();
            engine.spectralDelayCache.clear();
            engine.archivedMeasureKeys.clear();
            ++engine.pairCacheEdits;
        }

        engine.analysedOnce = false;
        engine.analysisEndMs = 0;
        requestPassNow (engine);
        engine.fullRecalcRequested = true;
        engine.recalcRequestMs = os::millisecondCounter();

        // The alignment the host hears follows the reset settings at once,
        // from the pairs that are still known (none), without reading audio.
        regroupFromKnownPairsNow (engine, "start from scratch");
        engine.triggerAsyncUpdate();
        prepareEveryTrack (engine);
    }

    engine.recalcObjectCount = reread;
    logLine (utf8 ("user: «Начать с нуля» - all hand settings cleared, every stored measurement dropped, ") + juce::String (reread)
             + " object(s) read again, first analysis as on a fresh insert");
    engine.notify();
    return reread;
}

void startFromScratch (int dialogResult, AlignmentEngine* engine, DocumentController* controller, WindowState& window)
{
    if (dialogResult == 0 || engine == nullptr)
        return;
    window.manualTrackOrder.clear();
    window.fold.foldedGroups.clear();
    window.seenGroups.clear();
    window.selectedTracks.clear();
    if (controller != nullptr)
        removedTracksOf (*controller).clear();
    resetEngineFromScratch (*engine);
    window.rowSignature = {};
}

void stopAnalysis (AlignmentEngine& engine)
{
    {
        const juce::ScopedLock lock (engine.mainLock);
        if (engine.analysisRequested && !engine.analysisRunning)
        {
            engine.analysisRequested = false;
            engine.analysisDone = true;
            restoreCachedPairsAfterStop (engine);
            keepMarkedObjectsAsRead (engine);
            restoreResultSetsAfterStop (engine);
            if (!engine.renderFrozen.load())
                refreshRenderSnapshot (engine);
            logLine ("user: queued analysis cancelled");
        }
        engine.comparePassQueue.clear();
        std::vector<ara::ARARegionSequence*> listening;
        for (const auto& [track, session] : engine.liveSessions)
            listening.push_back (track);
        for (auto* track : listening)
            endLiveSession (engine, track);
    }
    // Raised also when nothing runs: the engine thread drops it at its next
    // turn, and a pass clears it when it starts.
    engine.stopRequestMs = os::millisecondCounter();
    engine.stopFlag = true;
    logLine ("user: stop analysis requested");
    engine.notify();
    engine.triggerAsyncUpdate();
}

bool queueAraWithAttacks (AlignmentEngine& engine, ara::ARARegionSequence* track)
{
    {
        const juce::ScopedLock lock (engine.mainLock);
        const auto it = engine.tracks.find (track);
        if (it == engine.tracks.end())
            return false;
        if (findGroupReference (engine.tracks, track) == nullptr)
        {
            logLine ("attacks: '" + it->second.name + "' has no group reference");
            return false;
        }
        ComparePassRequest request;
        request.track = track;
        request.kind = 2;
        request.heard.allHeard = true;
        request.selectWhenDone = true;
        engine.comparePassQueue.push_back (std::move (request));
        it->second.statusText = translate ("считаю ARA с учётом ударов…");
        logLine ("attacks: ARA with attacks queued for '" + it->second.name + "'");
        engine.notify();
        engine.triggerAsyncUpdate();
    }
    return true;
}

StripAction stripActionOf (const WindowState& window)
{
    const auto& strip = window.strip;
    const auto mode = strip.links == StripLinks::live ? 1 : strip.links == StripLinks::update ? 6 : 0;
    return { mode, const_cast<ara::ARARegionSequence*> (strip.liveTrack) };
}

void applyOrUpdateAnalysis (AlignmentEngine* engine, const StripAction& strip, WindowState& window)
{
    if (engine == nullptr)
        return;
    if (strip.mode == 1)
    {
        if (strip.track == nullptr)
            return;
        logLine (utf8 ("user: «Применить» (status strip, live)"));
        finishLiveListening (*engine, strip.track);
        window.rowSignature = {};
        return;
    }
    if (strip.mode != 6)
        return;

    {
        const juce::ScopedLock lock (engine->mainLock);
        logLine (utf8 ("user: «Обновить анализ» (sources changed") + (engine->documentGrown ? ", new/changed objects" : "")
                 + (engine->settingsNeedAnalysis ? ", groups changed" : "") + ")");
        if (engine->documentGrown)
        {
            engine->analysisRequested = true;
            engine->requestTimeMs = 0;
            engine->analysisDone = false;
            engine->passRecord.changedRequeues = 0;
        }
        if (!engine->documentGrown || engine->settingsNeedAnalysis)
        {
            engine->settingsRegroupRequested = true;
            engine->measureMissingPairs = true;
        }
        engine->documentGrown = false;
        engine->settingsNeedAnalysis = false;
        engine->updateSuggested = false;
        engine->triggerAsyncUpdate();
    }
    engine->notify();
    engine->triggerAsyncUpdate();
    // The thread may never have started, or a processor fault in a pass
    // ended it: an update the user asks for brings it back.
    if (!engine->isThreadRunning() && juce::Thread::getCurrentThread() != engine)
        engine->startThread();
    window.rowSignature = {};
}

void cancelFromStatusStrip (AlignmentEngine* engine, const StripAction& strip, WindowState& window)
{
    if (engine == nullptr)
        return;
    if (strip.mode == 1 && strip.track != nullptr)
    {
        logLine (utf8 ("user: «Отменить» (status strip, live listening)"));
        stopLiveListening (*engine, strip.track);
    }
    else
    {
        logLine (utf8 ("user: «Отменить» (status strip, analysis)"));
        stopAnalysis (*engine);
    }
    window.rowSignature = {};
}

std::uint32_t pickUniqueColour (const std::vector<std::uint32_t>& used, std::uint32_t preset, std::uint32_t base)
{
    std::uint32_t candidate = preset;
    if (preset == 0 && base != 0)
        candidate = pickDistinctColour (base, used);
    if (candidate != 0 && colourClearOf (candidate, used))
        return candidate;

    std::vector<GroupColourEntry> entries;
    entries.reserve (used.size() + 1);
    for (const auto c : used)
        entries.push_back ({ c, 0 });
    entries.push_back ({ base, 0 });
    return assignGroupColours (entries).back();
}

} // namespace kvn::actions
