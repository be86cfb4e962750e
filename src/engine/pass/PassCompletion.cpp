/*
 * Closes an analysis pass under a single hold of mainLock. The pass's requests are cleared first,
 * then the timing lines and a render snapshot go out, and then the read outcome and the model's
 * change count decide between queuing another pass and stamping this one complete. Old live
 * results, saved snapshots and the automatic recalculation come last, because they act only when
 * the engine is at rest and everything could be read. The retry counters live in the engine and
 * its passRecord, so they carry over from one pass to the next.
 */
#include "engine/pass/PassCompletion.h"

#include "engine/core/EngineProgress.h"
#include "engine/core/SourceReadingState.h"
#include "engine/pass/OldLiveResults.h"
#include "engine/pass/PassContext.h"
#include "platform/os/Clock.h"
#include "shell/Log.h"

namespace kvn
{
namespace
{
/** Step 1 to 4: the pass's objects and requests are settled. */
void settle (AlignmentEngine& engine)
{
    for (auto& [region, source] : engine.objects)
        markAnalysisPassEnded (source);
    {
        // This lock covers only the clear and is released before progressLock is taken below, so
        // the two are not nested here.
        const juce::ScopedLock lock (engine.pairCacheLock);
        engine.setAsidePairCache.clear();
    }
    // These requests belong to the pass that just ended. They are emptied before requeueOrComplete
    // and the automatic recalculation run, so that what those ask for is not wiped along with
    // them.
    engine.markedForReread.clear();
    engine.savedResultChoice.clear();
    engine.passWorkSet.clear();
    engine.forcedRefinePairs.clear();
    engine.regroupDeadlineMs = 0;
    engine.fullRecalcRequested = false;
    engine.recalcRequestMs = 0;

    const juce::ScopedLock lock (engine.progressLock);
    engine.passRecord.progressTrack = nullptr;
    engine.measuringPairA = nullptr;
    engine.measuringPairB = nullptr;
    for (auto& [track, record] : engine.passRecord.trackProgress)
        record.state = 4;
}

/** Re-queues in a row for a changed document before a pass completes anyway. */
constexpr std::int32_t maxChangedRequeues = 5;

// The escaped bytes are the UTF-8 form of a dash, so the text has to go through
// juce::String::fromUTF8 before it is logged.
const char* const documentChangedLine =
    "analysis: document changed during this pass \xe2\x80\x94 queuing another analysis (overall bar stays up)";

/** Table of re-queue or completion; true when the pass completed. */
bool requeueOrComplete (AlignmentEngine& engine, bool unreadable, bool changed)
{
    const auto now = os::millisecondCounter();
    raiseOverallProgress (engine, 0.97);
    // Unreadable objects are handled before document changes. Five retries in a row are allowed:
    // the counter runs from 0 to 5, and a sixth unreadable pass falls through, where it can still
    // re-queue for a changed document or else completes. A change seen in this branch does not
    // count towards changedRequeues.
    if (unreadable && engine.readRetryPasses < 5)
    {
        ++engine.readRetryPasses;
        engine.analysisRequested = true;
        engine.requestTimeMs = changed ? 0 : now;
        if (changed)
            logLine (juce::String::fromUTF8 (documentChangedLine));
        return false;
    }
    // A document that keeps changing while passes run (a host that edits on
    // every update it is told of) would otherwise re-queue forever.
    if (changed && engine.passRecord.changedRequeues < maxChangedRequeues)
    {
        ++engine.passRecord.changedRequeues;
        engine.analysisRequested = true;
        engine.requestTimeMs = 0;
        logLine (juce::String::fromUTF8 (documentChangedLine));
        return false;
    }

    // From here the pass counts as complete. Both retry counters go back to zero, which makes
    // their limits apply to consecutive passes and not to the engine's whole life.
    engine.analysisAtRest = true;
    engine.analysisDone = true;
    engine.readRetryPasses = 0;
    engine.passRecord.changedRequeues = 0;
    engine.analysisTimeText = juce::Time::getCurrentTime().formatted ("%d.%m.%Y %H:%M");
    engine.analysedOnce = true;
    engine.updateSuggested = false;
    engine.analysisEndMs = now;
    // Zero stands for "no analysis has ended yet", so a clock reading of exactly 0 is stored as 1.
    if (engine.firstAnalysisEndMs == 0)
        engine.firstAnalysisEndMs = now != 0 ? now : 1;
    // Only a pass that read every object leaves results later regroups may trust.
    if (!unreadable)
        for (const auto& [key, record] : engine.fileDelayRecords)
            engine.committedFileDelayRecords[key] = record;
    return true;
}

/** The result snapshots saved with the project: each track of an object
    with a snapshot gets its heard ranges back and its live and attack
    results recomputed by queued compare passes. Caller holds mainLock. */
void restoreSavedLiveResults (AlignmentEngine& engine)
{
    // Tracks already served. Several objects of one track may have a snapshot, and the first one
    // in object order decides for the whole track.
    std::set<ara::ARARegionSequence*> handled;
    for (const auto& [region, s] : engine.objects)
    {
        const auto snap = engine.restoredSnapshots.find (s.sourceId);
        // The insert comes last in the condition, so a track is marked as handled only when a
        // snapshot was found and the track still exists.
        if (snap == engine.restoredSnapshots.end() || engine.tracks.count (s.track) == 0 || !handled.insert (s.track).second)
            continue;
        const auto& saved = snap->second;
        // A snapshot without any heard time leaves the track's present mask as it is.
        if (!saved.heard.ranges.empty() || saved.heard.allHeard)
            engine.heardMasks[s.track] = saved.heard;
        if (saved.attackStored != 0)
        {
            // The attack result is recomputed as if everything had been heard, while the live
            // result below uses the saved ranges. Each request switches the track to its result
            // only if that result was the one showing when the snapshot was saved.
            ComparePassRequest request;
            request.track = s.track;
            request.kind = attackResultSlot;
            request.heard.allHeard = true;
            request.selectWhenDone = saved.activeResultSet == attackResultSlot;
            engine.comparePassQueue.push_back (request);
        }
        if (saved.liveStored != 0)
        {
            ComparePassRequest request;
            request.track = s.track;
            request.kind = liveResultSlot;
            request.heard = saved.heard;
            request.selectWhenDone = saved.activeResultSet == liveResultSlot;
            engine.comparePassQueue.push_back (request);
        }
    }
    if (handled.empty())
        return;
    // Drops the snapshots of every object on a handled track, including those that were not used,
    // so that the next completed pass does not queue the same compare passes again.
    for (const auto& [region, s] : engine.objects)
        if (handled.count (s.track) != 0)
            engine.restoredSnapshots.erase (s.sourceId);
    logLine ("results: " + juce::String ((int) handled.size())
             + " track(s) get their saved live / attack results back (recomputed from the saved heard time)");
    engine.notify();
}

// A channel counts as drawable when its phase state is 1 or 2 or it already has bands. The second
// channel is considered only for a two-channel row.
bool rowHasSomethingToDraw (const ObjectRow& row)
{
    if (row.phaseState0 == 1 || row.phaseState0 == 2 || !row.phaseBands0.empty())
        return true;
    return row.channels == 2 && (row.phaseState1 == 1 || row.phaseState1 == 2 || !row.phaseBands1.empty());
}

/** The first grouped member track whose rows with a result show no
    spectral curve is recalculated, once in the engine's life. */
void recalculateTrackWithNothingToDraw (AlignmentEngine& engine)
{
    auto& done = engine.passRecord.autoRecalculatedTracks;
    for (const auto& [track, state] : engine.tracks)
    {
        if (state.settings.hidden || state.settings.resultSlot != 0 || state.alignment.isReference || !state.alignment.inGroup
            || done.count (track) != 0)
            continue;
        bool anyResult = false, anythingToDraw = false;
        for (const auto& row : state.rows)
            if (row.hasResult)
            {
                anyResult = true;
                anythingToDraw = anythingToDraw || rowHasSomethingToDraw (row);
            }
        // One drawable row is enough to spare the track, and a track without any result is not a
        // candidate at all.
        if (!anyResult || anythingToDraw)
            continue;

        // Recorded before the recalculation starts, so a track that still shows nothing afterwards
        // is not recalculated in a loop.
        done.insert (track);
        logLine ("track '" + state.name + "': nothing to draw after the analysis (no spectrum curve) -> recalculated automatically once");
        auto* recalculated = track;
        recalculateTrack (engine, recalculated);
        return;
    }
}
} // namespace

void completePass (PassContext& ctx)
{
    auto& engine = ctx.engine;
    const juce::ScopedLock lock (engine.mainLock);
    settle (engine);

    const auto& record = engine.passRecord;
    logLine ("analysis timing: read " + juce::String (record.readSeconds, 1) + " s, pairs " + juce::String (record.pairsSeconds, 1)
             + " s, dynamic windows " + juce::String (record.dynamicSeconds, 1) + " s, spectral " + juce::String (record.spectralSeconds, 1)
             + " s");
    logLine (ctx.stepTimes());
    refreshRenderSnapshot (engine);

    // The exchange stands first so that it always runs: behind a true ctx.unreadable it would be
    // skipped, and the flag would stay set and count against the next pass.
    const bool unreadable = engine.hostReadFailed.exchange (false) || ctx.unreadable;
    // The document counts as changed if the model's counter moved since the pass began or if a
    // read was dropped because of a host edit.
    const bool changed = engine.modelChangeCount.load() != record.changeCountAtPassStart || ctx.changedWhileRead;
    requeueOrComplete (engine, unreadable, changed);
    engine.analysisRunning = false;

    if (engine.services.logAlignmentReport)
        engine.services.logAlignmentReport (engine,
                                            unreadable ? "analysis (some objects not readable yet)" : "analysis done, results frozen");

    if (engine.analysisAtRest && !unreadable)
    {
        giveBackOldLiveResults (engine);
        restoreSavedLiveResults (engine);
        // The snapshot taken earlier predates the results just given back, so it is refreshed once
        // more.
        refreshRenderSnapshot (engine);
        recalculateTrackWithNothingToDraw (engine);
    }
    engine.triggerAsyncUpdate();
}

} // namespace kvn
