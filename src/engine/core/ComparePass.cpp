/*
 * Computes one alternative result for a track, stores it and puts the model back. beginPass backs
 * the model up and copies the objects under the main lock; the slow reading and pair measuring
 * then run without it, and the lock is taken again to regroup and once more to store the outcome
 * and restore the backup. A stop between steps travels as PassStopped to runComparePass, which has
 * passStopGuard restore the same backup. liveTrack, liveMask and the live pair cache belong to the
 * running pass and are cleared on both ways out.
 */
#include "engine/core/ComparePass.h"

#include "dsp/CombinePairResults.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/AttackComparison.h"
#include "engine/core/EngineProgress.h"
#include "engine/core/ModelSourceReader.h"
#include "engine/core/ObjectLoading.h"
#include "engine/core/ObjectThumbnails.h"
#include "engine/core/PairFilling.h"
#include "platform/ara/ARAModelObjects.h"
#include "platform/os/Clock.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <optional>

namespace kvn
{
namespace
{
/** The outcome of reloading one object during the pass. */
struct LoadedObject
{
    RobustResult lrResult;
    bool isStereo = false;
    std::shared_ptr<const SpecAccum> objectSpec;
    std::vector<std::pair<double, double>> lrPoints;
};

const char* kindWord (int kind)
{
    return kind == 1 ? "live" : kind == 2 ? "ARA+attacks" : "ARA";
}

const char* fillLabel (int kind)
{
    return kind == 2 ? "ARA with attacks" : "live pass";
}

juce::String interfaceText (const char* russian)
{
    return translate (russian);
}

/** Everything the pass keeps between its steps. */
struct PassContext
{
    const ComparePassRequest& request;
    int kind = 0;
    juce::String trackName;
    ModelBackup backup;
    // Copies taken under the main lock, so that later steps can go through them without holding
    // it.
    std::vector<SourceRecord> own, others;
    double startMs = 0.0;
};

// Thrown to leave the pass from inside its steps; caught in runComparePass and not passed on,
// since a stop is an ordinary end.
class PassStopped
{
};

bool stopRequested (AlignmentEngine& engine)
{
    return engine.stopFlag.load() || engine.threadShouldExit();
}

/** Steps 1 to 11: checks the request, backs the model up, marks the pass and
    copies the objects. Empty when the pass ends here. */
std::optional<PassContext> beginPass (AlignmentEngine& engine, const ComparePassRequest& request, int kind)
{
    const double startMs = os::highResolutionMilliseconds();
    const juce::ScopedLock lock (engine.mainLock);
    const auto trackIt = engine.tracks.find (request.track);
    // Nothing has been marked yet at this point, so ending the live session is all the clean-up
    // needed; the same goes for the missing reference below.
    if (trackIt == engine.tracks.end() || !trackIt->second.analysed)
    {
        endPassLiveSession (engine, request, {});
        return std::nullopt;
    }
    if (kind == 2 && findGroupReference (engine.tracks, request.track) == nullptr)
    {
        endPassLiveSession (engine, request, interfaceText ("нет опорной дорожки"));
        return std::nullopt;
    }

    // The backup must come before the first change below, or restoring it would bring back part of
    // the pass's own marks.
    std::optional<PassContext> ctx (
        PassContext{ request, kind, trackIt->second.name, saveModelBackup (engine.resultSetModel()), {}, {}, startMs });
    engine.liveTrack = request.track;
    engine.liveMask = request.heard;
    {
        const juce::ScopedLock cacheLock (engine.pairCacheLock);
        // Entries left from earlier may have been measured on other heard ranges and must not
        // answer for this one.
        engine.livePairCache.clear();
        ++engine.pairCacheEdits;
    }
    engine.renderFrozen.exchange (true);
    auto& track = trackIt->second;
    track.settings.altResultShown = false;
    track.compareRunning = true;

    for (const auto& [region, source] : engine.objects)
        if (source.loaded && source.track != nullptr)
            (source.track == request.track ? ctx->own : ctx->others).push_back (source);

    juce::String heard = "all ARA windows";
    if (!request.heard.allHeard)
    {
        // Ranges {0, 44100} and {88200, 110250} at 44100 Hz add up to 66150 samples, shown as 1.5
        // s heard; an unset rate shows 0.0 instead of dividing by zero.
        double samples = 0.0;
        for (const auto& [s, e] : request.heard.ranges)
            samples += (double) (e - s);
        heard = juce::String (track.sampleRate > 0.0 ? samples / track.sampleRate : 0.0, 1) + " s heard";
    }
    logLine (juce::String ("results: ") + kindWord (kind) + " pass for '" + ctx->trackName + "' on " + heard + " ("
             + juce::String ((int) ctx->own.size()) + " object(s))");
    engine.triggerAsyncUpdate();
    return ctx;
}

/** Step 12: the L/R measurements of the track's objects with two or more
    channels, on the heard material. */
std::map<ara::ARAPlaybackRegion*, LoadedObject> reloadOwnObjects (AlignmentEngine& engine, const PassContext& ctx)
{
    std::map<ara::ARAPlaybackRegion*, LoadedObject> loaded;
    const auto* mask = ctx.request.heard.allHeard ? nullptr : &ctx.request.heard;
    for (const auto& o : ctx.own)
    {
        // Objects left out here, or whose load fails below, have no entry in the map, and
        // applyReloadAndMatrix then keeps their L/R results.
        if (o.channels < 2 || o.audioSource == nullptr)
            continue;
        // The object is a copy taken under the lock: its source is read only
        // through a reader made while the object is still in the model.
        if (const auto opened = openModelSourceReader (engine, o.region, o.audioSource); opened.reader != nullptr)
        {
            LoadedObject l;
            // The loader gets a place for the content key, but the pass drops the value and the
            // object keeps the key it had.
            std::uint64_t unusedKey = 0;
            bool ok = false;
            try
            {
                const ObjectLoadOutputs out{ &l.lrResult, &l.isStereo, &unusedKey, &l.objectSpec, &l.lrPoints, nullptr, nullptr };
                ok = loadObjectSamples (*opened.reader, opened.sourceSamples, o.fileStart, o.length, o.sampleRate, out, mask, o.position,
                                        engine.stopFlag);
            }
            catch (...)
            {
                ok = false; // the object keeps its earlier L/R measurement
            }
            if (ok)
                loaded[o.region] = std::move (l);
        }
        // Asked here as well because the loader is handed stopFlag alone, while a stop may also
        // come as a request for the thread to exit.
        if (stopRequested (engine))
            throw PassStopped();
    }
    return loaded;
}

/** Steps 15 and 16, main lock held: the reload results go into the track's
    objects, whose spectral results are measured again later, and the
    track's row and column of the pair matrix are combined anew. */
void applyReloadAndMatrix (AlignmentEngine& engine, const PassContext& ctx, const std::map<ara::ARAPlaybackRegion*, LoadedObject>& loaded)
{
    for (auto& [region, o] : engine.objects)
    {
        if (o.track != ctx.request.track)
            continue;
        if (const auto it = loaded.find (region); it != loaded.end())
        {
            o.lrMeasured = o.lrResult = it->second.lrResult;
            o.lrAnalysed = it->second.isStereo;
            o.objectSpec = it->second.objectSpec;
            o.lrPoints = it->second.lrPoints;
            o.lrPointsLive.clear();
            o.lrPointsValid = false;
        }
        // These resets reach every object of the track, reloaded or not: a mono object keeps its
        // L/R results but loses its delay points and spectral results.
        o.delayPoints.clear();
        o.delayPointsValid = false;
        o.spectralKey0 = 0;
        o.spectralKey1 = 0;
        o.correctionAmount0 = -1.0;
        o.correctionAmount1 = -1.0;
        o.measure0.reset();
        o.measure1.reset();
        o.spectralDelayAdd = 0.0;
        o.spectralDelayBasis.reset();
    }

    const auto n = engine.matrixTracks.size();
    const auto at = std::find (engine.matrixTracks.begin(), engine.matrixTracks.end(), ctx.request.track);
    // Leaves the matrix alone when the track has no row or the size does not fit n tracks; the
    // cell index below could otherwise run out of range.
    if (at == engine.matrixTracks.end() || engine.pairMatrix.size() != n * n)
        return;
    const auto i = (size_t) (at - engine.matrixTracks.begin());
    for (size_t j = 0; j < n; ++j)
    {
        if (j == i)
            continue;
        // Writes the cells above the diagonal alone, lower index first. For n = 4 and i = 2 these
        // are cells 2, 6 and 11. The objects are handed over in the same order, so the direction
        // of the result fits its cell.
        const auto lo = std::min (i, j), hi = std::max (i, j);
        std::vector<RobustResult> results;
        measureObjectPairs (engine, results, collectTrackObjects (engine.objects, engine.matrixTracks[lo]),
                            collectTrackObjects (engine.objects, engine.matrixTracks[hi]));
        engine.pairMatrix[lo * n + hi] = combinePairResults (results);
    }
}

/** Steps 17 and 18, main lock held: the regrouping, for a live pass with the
    present groups and references taken as hand-made ones. */
void regroupForPass (AlignmentEngine& engine, const PassContext& ctx)
{
    std::map<ara::ARARegionSequence*, std::pair<std::int32_t, bool>> kept;
    if (ctx.kind == 1)
        for (auto& [t, state] : engine.tracks)
        {
            kept[t] = { state.settings.group, state.settings.handReference };
            if (state.settings.hidden || state.settings.group == -2)
                continue;
            const bool grouped = state.alignment.inGroup;
            // Group 3 becomes 5003 for the regrouping and an ungrouped track gets -1.
            // handReference follows the present reference here, not the mark the settings held
            // before.
            state.settings.group = grouped ? state.alignment.group + 5000 : -1;
            state.settings.handReference = grouped && state.alignment.isReference;
        }
    if (engine.services.regroup)
        engine.services.regroup (engine);
    // Puts the earlier settings back before storeOutcome captures the track, so the temporary
    // groups do not get into the stored result. Each track is looked up again by its key, as
    // regroup ran in between.
    if (ctx.kind == 1)
        for (auto& [t, settings] : kept)
            if (const auto it = engine.tracks.find (t); it != engine.tracks.end())
                std::tie (it->second.settings.group, it->second.settings.handReference) = settings;
}

juce::String passStatusText (const PassContext& ctx)
{
    if (ctx.kind != 1)
        return {};
    if (ctx.request.heardSeconds > 0.0)
        return juce::String (englishUi.load() ? "live analysis: " : juce::CharPointer_UTF8 ("живой анализ: "))
               + juce::String::fromUTF8 (heardSummaryText (ctx.request.heardSeconds, ctx.request.totalSeconds).c_str());
    return interfaceText ("живой анализ");
}

/** Step 22, main lock held: stores the outcome and puts the model back. */
void storeOutcome (AlignmentEngine& engine, PassContext& ctx, const juce::String& status)
{
    auto model = engine.resultSetModel();
    relabelGluedRows (model);
    // Captured before the revert below, which replaces the pass's results in the model with those
    // of the backup.
    auto stored = captureTrackResult (model, ctx.request.track);
    stored.heard = ctx.request.heard;
    stored.statusText = status;
    stored.holdsResult = true;
    stored.trackState.settings.altResultShown = false;
    revertToPreviousResults (model, ctx.backup, nullptr);
    engine.liveTrack = nullptr;
    engine.liveMask = {};
    {
        const juce::ScopedLock cacheLock (engine.pairCacheLock);
        engine.livePairCache.clear();
        ++engine.pairCacheEdits;
    }
    logLine (juce::String ("results: ") + kindWord (ctx.kind) + " result of '" + ctx.trackName + "' stored: shift "
             + juce::String (stored.trackState.shift, 3) + " smp, " + juce::String (stored.graphRows) + " object(s) with a graph, "
             + juce::String ((os::highResolutionMilliseconds() - ctx.startMs) / 1000.0, 1) + " s");
    // kind serves as the slot: 0 ARA, 1 live, 2 ARA with attacks. The move may empty stored, so
    // the log line above has to read it first.
    storedResultsFor (model, ctx.request.track)[(size_t) ctx.kind] = std::move (stored);
    if (const auto it = engine.tracks.find (ctx.request.track); it != engine.tracks.end())
        it->second.compareRunning = false;

    // A track recalculated during the pass gets the new result stored but not selected. Traced for
    // kind 2 with selectWhenDone: without recalculation slot 2 is shown; with it, a track showing
    // slot 1 goes back to slot 0, and one on slot 0 stays there.
    const bool recalculated = engine.recalculatedDuringPass.count (ctx.request.track) != 0;
    if (ctx.request.selectWhenDone && !recalculated)
        switchResultSet (model, ctx.request.track, ctx.kind, false);
    else if (const auto it = engine.tracks.find (ctx.request.track);
             recalculated && it != engine.tracks.end() && it->second.settings.resultSlot != 0)
        switchResultSet (model, ctx.request.track, 0, true);
    // Forgotten now, or the next pass of this track would count an old recalculation as its own.
    engine.recalculatedDuringPass.erase (ctx.request.track);
    endPassLiveSession (engine, ctx.request, status);
    refreshRenderSnapshot (engine);
}

void clearSampleCache (AlignmentEngine& engine)
{
    const juce::ScopedLock lock (engine.sampleCacheLock);
    engine.sampleCache.clear();
    engine.trackFeatureCache.clear();
}
} // namespace

// Null when the track is unknown, ungrouped, hidden or itself the reference, or when its group has
// none; beginPass then refuses a pass with attacks.
ara::ARARegionSequence* findGroupReference (const std::map<ara::ARARegionSequence*, TrackState>& tracks, ara::ARARegionSequence* track)
{
    const auto it = tracks.find (track);
    if (it == tracks.end() || !it->second.alignment.inGroup || it->second.alignment.isReference || it->second.settings.hidden)
        return nullptr;
    for (const auto& [t, state] : tracks)
        if (t != track && state.alignment.inGroup && state.alignment.isReference && state.alignment.group == it->second.alignment.group)
            return t;
    return nullptr;
}

// Caller holds the main lock. The status text is set for any track still in the model, while the
// live state is reset only if the request closes its live session.
void endPassLiveSession (AlignmentEngine& engine, const ComparePassRequest& request, const juce::String& text)
{
    if (request.closeLiveSession)
        if (const auto it = engine.liveSessions.find (request.track); it != engine.liveSessions.end())
        {
            if (it->second != nullptr)
                it->second->computing = false;
            engine.liveSessions.erase (it);
        }
    if (const auto it = engine.tracks.find (request.track); it != engine.tracks.end())
    {
        it->second.statusText = text;
        if (request.closeLiveSession)
        {
            it->second.liveState = 0;
            it->second.liveProgress = -1.0;
            it->second.compareRunning = false;
        }
    }
    // Counted afresh rather than decreased by one, so the number is right whether or not a session
    // was erased above.
    int listening = 0;
    for (const auto& [t, session] : engine.liveSessions)
        if (session != nullptr && session->state == 1)
            ++listening;
    engine.runningLiveCount.store (listening);
}

void passStopGuard (AlignmentEngine& engine, const ModelBackup& backup, const ComparePassRequest& request)
{
    {
        const juce::ScopedLock lock (engine.mainLock);
        auto model = engine.resultSetModel();
        revertToPreviousResults (model, backup, "analysis stopped");
        engine.liveTrack = nullptr;
        engine.liveMask = {};
        {
            const juce::ScopedLock cacheLock (engine.pairCacheLock);
            engine.livePairCache.clear();
            ++engine.pairCacheEdits;
        }
        // Needed beside endPassLiveSession, which clears this mark only when the request closes
        // the live session.
        if (const auto it = engine.tracks.find (request.track); it != engine.tracks.end())
            it->second.compareRunning = false;
        endPassLiveSession (engine, request, interfaceText (request.kind == 2 ? "сравнение остановлено" : "живой анализ остановлен"));
        refreshRenderSnapshot (engine);
    }
    clearSampleCache (engine);
    engine.triggerAsyncUpdate();
}

void runComparePass (AlignmentEngine& engine, const ComparePassRequest& request)
{
    // Other values count as 0, the plain ARA pass, which keeps kind a valid slot number for
    // storeOutcome.
    const int kind = request.kind == 1 || request.kind == 2 ? request.kind : 0;
    auto ctx = beginPass (engine, request, kind);
    if (!ctx)
        return;

    try
    {
        const auto loaded = reloadOwnObjects (engine, *ctx);
        // Measures every own object against every object of the other tracks, not own against own:
        // 3 own and 40 others make 120 calls. The stop is asked after each, so it waits for one
        // call at most in this loop.
        for (const auto& o : ctx->own)
            for (const auto& other : ctx->others)
            {
                engine.analyseBoth (o, other);
                if (stopRequested (engine))
                    throw PassStopped();
            }
        fillPairsBeforeRegroup (engine, fillLabel (kind), true);
        if (stopRequested (engine))
            throw PassStopped();

        // Declared outside the lock's block because prepare works under the main lock while run
        // follows after its release.
        AttackComparison attacks;
        {
            const juce::ScopedLock lock (engine.mainLock);
            applyReloadAndMatrix (engine, *ctx, loaded);
            regroupForPass (engine, *ctx);
            if (kind == 2)
                attacks.prepare (engine, request.track, ctx->trackName);
        }
        auto status = passStatusText (*ctx);
        if (kind == 2 && !attacks.run (engine, status))
            throw PassStopped();
        if (engine.services.runSpectralPhaseStage)
            engine.services.runSpectralPhaseStage (engine, true);
        if (stopRequested (engine))
            throw PassStopped();

        {
            const juce::ScopedLock lock (engine.mainLock);
            storeOutcome (engine, *ctx, status);
        }
        clearSampleCache (engine);
        engine.triggerAsyncUpdate();
    }
    catch (const PassStopped&)
    {
        passStopGuard (engine, ctx->backup, request);
    }
    catch (...)
    {
        // An unexpected failure ends the pass as a stop does, so that no
        // frozen render state or live-pass marks outlive it; the engine
        // thread's guard then logs it.
        passStopGuard (engine, ctx->backup, request);
        throw;
    }
}

// regroup and runSpectralPhaseStage are not set here, and the pass tests both before calling them.
// The lambdas capture nothing, so they work on whichever engine is passed in.
void installPairWorkServices (AlignmentEngine& engine)
{
    engine.services.runComparePass = [] (AlignmentEngine& e, const ComparePassRequest& r) { runComparePass (e, r); };
    engine.services.buildThumbnails = [] (AlignmentEngine& e) { buildThumbnails (e); };
    engine.services.fillPairsBeforeRegroup = [] (AlignmentEngine& e, const juce::String& reason, bool fill)
    { return fillPairsBeforeRegroup (e, reason, fill); };
}

} // namespace kvn
