/*
 * Runs an analysis pass from the wait for host objects to its completion, and plugs the pass and
 * its helpers into the engine's services. runAnalysisPass backs up the model, chooses the objects,
 * and calls the read, coarse, refinement and closing stages in turn; a stage that returns false
 * ends the pass there. PassContext carries the work sets, the backup and the step times from stage
 * to stage. The shared model is touched under mainLock and the progress values under progressLock,
 * while a guard object clears the caches on every way out.
 */
#include "engine/pass/AnalysisPass.h"

#include "engine/core/EngineProgress.h"
#include "engine/core/EngineThreadFlags.h"
#include "engine/core/SourceReadingState.h"
#include "engine/pass/AlignmentReport.h"
#include "engine/pass/CoarsePass.h"
#include "engine/pass/ConditionedStage.h"
#include "engine/pass/FullRefinement.h"
#include "engine/pass/ParallelRead.h"
#include "engine/pass/PassCompletion.h"
#include "engine/pass/RecalcPreparation.h"
#include "engine/pass/RefinePairSelection.h"
#include "engine/pass/StopHandling.h"
#include "engine/pass/TrackPairMatrix.h"
#include "platform/os/Clock.h"
#include "platform/os/Process.h"
#include "shell/Guard.h"
#include "shell/Log.h"

namespace kvn
{
namespace
{
/** Ends every pass the same way, however it ends: the samples read for it
    are dropped and the thread's cache-only mode is off. */
struct PassEnd
{
    ~PassEnd()
    {
        threadInInstantRegroup = false;
        // The counts are read and logged before the cache is cleared below. Shifting by 20 turns
        // bytes into MiB: 52428800 gives 50.
        if (const auto counts = engine.trackFeatureCache.counts(); counts.measured > 0)
            logLine ("analysis: object windows measured once for their pairs " + juce::String ((int) counts.measured) + ", reused "
                     + juce::String ((int) counts.reused) + ", at most " + juce::String ((int) (counts.peakBytes >> 20)) + " MiB kept");
        const juce::ScopedLock lock (engine.sampleCacheLock);
        engine.sampleCache.clear();
        engine.trackFeatureCache.clear();
    }

    AlignmentEngine& engine;
};

/** The waiting rule: true when the pass is to wait for the host's objects. */
bool waitForObjects (AlignmentEngine& engine)
{
    const juce::ScopedLock lock (engine.mainLock);
    auto& record = engine.passRecord;
    const auto now = os::millisecondCounter();
    // The unsigned difference stays right when the counter wraps: a request at 4294967000 seen at
    // 704 is 1000 ms old. A request time of 0 stands for no request.
    if (engine.objects.empty() && engine.recalcRequestMs != 0 && (std::uint32_t) (now - engine.recalcRequestMs) < 15000u)
    {
        if (!record.waitingForAudioLogged)
            logLine ("analysis: recalculation asked while the document has no objects yet -> waiting for Samplitude (up to 15 s)");
        // Repeated waits log the line once; the flag is cleared when the wait is over.
        record.waitingForAudioLogged = true;
        // This pass returns without doing any work, so the request is put back. recalcRequestMs is
        // left alone, which makes the 15 seconds run from the recalculation request and not from
        // the latest try.
        engine.analysisRequested = true;
        engine.requestTimeMs = now;
        return true;
    }
    record.waitingForAudioLogged = false;
    return false;
}

void setUp (PassContext& ctx)
{
    auto& engine = ctx.engine;
    {
        const juce::ScopedLock lock (engine.mainLock);
        auto& record = engine.passRecord;
        record.analysedAtPassStart = engine.analysedOnce;
        engine.analysisRunning = true;
        engine.renderFrozen = true;
        {
            const juce::ScopedLock progress (engine.progressLock);
            engine.progressActive = true;
            // A bar that stayed up over a re-queued pass goes on from where it stands.
            if (engine.progressCarriesOver.exchange (true))
            {
                engine.progressBase = engine.overallProgress.load();
            }
            else
            {
                engine.overallProgress = 0.0;
                engine.progressBase = 0.0;
                engine.progressWork.clear();
                record.trackProgress.clear();
            }
        }
        // Taken in the same locked block as the backup, before any stage changes the model.
        record.changeCountAtPassStart = engine.modelChangeCount.load();
        ctx.backup = saveModelBackup (engine.resultSetModel());
        // A stop asked for before this point is dropped; one raised later is seen at the next
        // check between units of work.
        engine.stopFlag = false;
        engine.stopForNewRequest = false;
        if (record.analysedAtPassStart)
            logLine ("analysis: incremental " + juce::String::fromUTF8 ("\xe2\x80\x94")
                     + " only new/changed objects, other tracks stay live");
    }
    ctx.startMs = os::highResolutionMilliseconds();
    engine.triggerAsyncUpdate();
}

void chooseObjects (PassContext& ctx)
{
    auto& engine = ctx.engine;
    ctx.toRead.clear();
    ctx.toAnalyse.clear();
    engine.passWorkSet.clear();
    for (const auto& [region, source] : engine.objects)
    {
        // The two questions are independent: an object can need reading, pair analysis, both or
        // neither.
        if (needsRead (source))
            ctx.toRead.push_back (region);
        if (needsPairAnalysis (source))
            ctx.addToAnalyse (region);
    }
    // With nothing to analyse, the model counts as analysed from the start of the pass. A document
    // still empty after the waiting time ends up here too.
    if (ctx.toAnalyse.empty() && !engine.analysedOnce)
        engine.analysedOnce = engine.passRecord.analysedAtPassStart = true;
}

/** Applies a result saved with the project from the caches alone, so the
    restored grouping and delays play before any audio is read. */
void applySavedResult (PassContext& ctx)
{
    auto& engine = ctx.engine;
    bool fromCache = false;
    // One object with its content check pending is enough to show that a saved result is there to
    // apply.
    for (const auto& [region, source] : engine.objects)
        fromCache = fromCache || source.contentCheckPending;
    if (!fromCache)
        return;

    guarded ("saved result",
             [&]
             {
                 threadInInstantRegroup = true;
                 rebuildTrackPairMatrix (engine, false);
             });
    // Reset after the guarded call and not inside it, so that a rebuild cut short does not skip
    // the reset.
    threadInInstantRegroup = false;
    engine.analysedOnce = engine.passRecord.analysedAtPassStart = true;
    // Replaces the backup from setUp, so that a later stop goes back to the restored result and
    // not to the state before it.
    ctx.backup = saveModelBackup (engine.resultSetModel());
    logLine ("analysis: saved project result applied at once; its audio is verified by reading (no re-analysis unless it changed)");
}

void regroupUnderLock (AlignmentEngine& engine)
{
    // Takes the lock itself, so the closing stages call it with no block of their own. An unset
    // service makes it a no-op.
    const juce::ScopedLock lock (engine.mainLock);
    if (engine.services.regroup)
        engine.services.regroup (engine);
}

/** After the refinement: the last rebuild, the regroups, the group-sum
    checks and the spectral stage (twice when the filter check asks). False
    when a stop ended the pass. */
bool runClosingStages (PassContext& ctx)
{
    auto& engine = ctx.engine;
    tellPassStage (engine, PassStage::closing);
    {
        const juce::ScopedLock lock (engine.mainLock);
        rebuildTrackPairMatrix (engine, false);
    }
    enterProgressPhase (engine, 0.82, 0.84, {});
    double base = 0.0;
    {
        const juce::ScopedLock lock (engine.progressLock);
        base = engine.progressBase;
    }
    // The phase's share applies to what is left above the base: a base of 0.2 gives 0.2 + 0.8 *
    // 0.84 = 0.872.
    raiseOverallProgress (engine, base + (1.0 - base) * 0.84);
    engine.passRecord.dynamicSeconds = 0.0;
    logLine ("dynamic windows skipped: dynamics is postponed, static delay and spectrum only");
    regroupUnderLock (engine);
    ctx.markStep ("closing regroup");
    if (checkStopRequest (ctx))
        return false;
    // Here and at the polarity check, a regroup follows only when the call returns true, so
    // unchanged links cost no second regroup.
    if (measureConditionedLinks (engine, os::usableProcessors()))
        regroupUnderLock (engine);
    ctx.markStep ("conditioned links");

    const double spectralStartMs = os::highResolutionMilliseconds();
    if (checkStopRequest (ctx))
        return false;
    if (engine.services.checkGroupPolarityLowEnd && engine.services.checkGroupPolarityLowEnd (engine))
        regroupUnderLock (engine);
    ctx.markStep ("polarity check");
    if (checkStopRequest (ctx))
        return false;
    if (engine.services.runSpectralPhaseStage)
        engine.services.runSpectralPhaseStage (engine, true);
    ctx.markStep ("spectral");
    // A stop honoured here has already put the model back: the pass ends.
    if (checkStopRequest (ctx))
        return false;
    // Runs after the spectral stage, and a true answer repeats that stage once. The check itself
    // is not repeated, so there are at most two spectral runs.
    const bool filtersChanged = engine.services.checkGroupFilterLowEnd && engine.services.checkGroupFilterLowEnd (engine);
    ctx.markStep ("filter check");
    if (filtersChanged && engine.services.runSpectralPhaseStage)
    {
        engine.services.runSpectralPhaseStage (engine, true);
        ctx.markStep ("spectral again");
    }
    if (checkStopRequest (ctx))
        return false;
    // Covers the polarity check, both possible spectral runs and the filter check. A stopped pass
    // returns before this and leaves the old value.
    engine.passRecord.spectralSeconds = (os::highResolutionMilliseconds() - spectralStartMs) / 1000.0;
    return true;
}

} // namespace

void runAnalysisPass (AlignmentEngine& engine, const PassOptions& options)
{
    // Declared before the context, so it is destroyed last, on each return and when an exception
    // unwinds the pass.
    const PassEnd end{ engine };
    if (waitForObjects (engine))
        return;

    PassContext ctx (engine, options);
    setUp (ctx);

    int toRead = 0, toAnalyse = 0;
    {
        // The choice and the saved result share one lock, so the objects cannot change between
        // them. The counts are copied out for the log line, which is written after the lock is
        // released.
        const juce::ScopedLock lock (engine.mainLock);
        chooseObjects (ctx);
        applySavedResult (ctx);
        toRead = (int) ctx.toRead.size();
        toAnalyse = (int) ctx.toAnalyse.size();
    }
    logLine (juce::String ("analysis build ") + analysisBuildTag + ": " + juce::String (toRead) + " object(s) to read, "
             + juce::String (toAnalyse) + " object(s) to re-analyse (others from cache)");

    // The order matters, as each stage builds on what the one before left in the context and the
    // engine. An early return skips completePass but not the clean-up.
    if (!runReadStage (ctx))
        return;
    ctx.markStep ("read");
    if (!runCoarseStage (ctx))
        return;
    if (!runFullRefinement (ctx))
        return;
    if (!runClosingStages (ctx))
        return;
    completePass (ctx);
}

void installAnalysisPass (EngineServices& services, PassOptions options)
{
    // The options are captured by value, because the stored function outlives this call.
    services.runAnalysisPass = [options] (AlignmentEngine& engine) { runAnalysisPass (engine, options); };
    services.selectRefinePairs = [] (AlignmentEngine& engine) { return selectRefinePairs (engine); };
    services.logAlignmentReport = [] (AlignmentEngine& engine, const juce::String& title) { logAlignmentReport (engine, title); };
    services.prepareTracksForRecalc = [] (AlignmentEngine& engine, const std::set<ara::ARARegionSequence*>& tracks)
    { prepareTracksForRecalc (engine, tracks); };
}

} // namespace kvn
