/*
 * Ends a running pass early. passMustEnd tests for thread exit first and otherwise hands over to
 * checkStopRequest, which tells a newer request from a user's stop. The user's stop runs all three
 * restore helpers, which use up state set aside on the engine; an exit puts back only the cached
 * pairs. The helpers run under the mainLock their callers hold.
 */
#include "engine/pass/StopHandling.h"

#include "engine/core/EngineProgress.h"
#include "engine/pass/PassContext.h"
#include "platform/os/Clock.h"
#include "shell/Log.h"

namespace kvn
{

bool checkStopRequest (PassContext& ctx)
{
    auto& engine = ctx.engine;
    // Runs before the flag is read, so trims already queued are applied even on the poll that ends
    // the pass.
    engine.applyQueuedTrims();
    if (!engine.stopFlag.load())
        return false;

    {
        const juce::ScopedLock lock (engine.mainLock);
        // A newer request wins over a user's stop raised at the same moment.
        if (engine.stopForNewRequest.exchange (false))
        {
            // This branch leaves the set-aside pairs, re-read marks, saved result choices and
            // forced pairs untouched, so they are still there for the new analysis.
            engine.analysisRunning = false;
            engine.passWorkSet.clear();
            engine.stopFlag = false;
            engine.analysisRequested = true;
            engine.requestTimeMs = 0;
            logLine ("analysis: stopped for the newer request; the new analysis starts now (what was published so far keeps playing)");
        }
        else
        {
            const auto now = os::millisecondCounter();
            // The 32-bit unsigned difference stays right when the millisecond counter wraps: asked
            // at 4294967000 and honoured at 704 gives 1000 ms, logged as 1.0 s.
            logLine ("analysis: stop request honoured (asked "
                     + juce::String ((double) (std::uint32_t) (now - engine.stopRequestMs) / 1000.0, 1) + " s ago)");
            engine.stopHonouredMs = now;

            auto model = engine.resultSetModel();
            revertToPreviousResults (model, ctx.backup, "analysis stopped by the user");
            restoreCachedPairsAfterStop (engine);
            keepMarkedObjectsAsRead (engine);
            restoreResultSetsAfterStop (engine);

            engine.analysisRunning = false;
            engine.passWorkSet.clear();
            engine.analysisRequested = false;
            engine.analysisDone = true;
            engine.analysisAtRest = true;

            raiseOverallProgress (engine, 1.0);
            engine.progressCarriesOver = false;
            {
                // Taken inside mainLock; code that needs both locks must keep this order, or two
                // threads can block each other.
                const juce::ScopedLock progress (engine.progressLock);
                engine.progressWork.clear();
                engine.passRecord.trackProgress.clear();
                engine.passRecord.progressTrack = nullptr;
                engine.measuringPairA = nullptr;
                engine.measuringPairB = nullptr;
                engine.progressActive = false;
                engine.phaseLow = 0.0;
                engine.phaseHigh = 0.0;
            }

            engine.fullRecalcRequested = false;
            engine.recalcRequestMs = 0;
            engine.forcedRefinePairs.clear();
            engine.stopFlag = false;
            refreshRenderSnapshot (engine);
        }
        engine.triggerAsyncUpdate();
    }
    ctx.toAnalyse.clear();
    ctx.interrupted = true;
    return true;
}

void clearWaitingAfterInterrupt (AlignmentEngine& engine)
{
    const juce::ScopedLock lock (engine.mainLock);
    engine.analysisRunning = false;
    engine.renderFrozen = false;
    engine.passWorkSet.clear();
    restoreCachedPairsAfterStop (engine);
    logLine ("analysis interrupted before the end; waiting flags cleared");
}

bool passMustEnd (PassContext& ctx)
{
    // Exit goes first: with a stop pending as well, nothing is reverted and stopFlag stays set.
    if (ctx.engine.threadShouldExit())
    {
        clearWaitingAfterInterrupt (ctx.engine);
        ctx.toAnalyse.clear();
        ctx.interrupted = true;
        return true;
    }
    return checkStopRequest (ctx);
}

void restoreCachedPairsAfterStop (AlignmentEngine& engine)
{
    int restored = 0;
    {
        const juce::ScopedLock lock (engine.pairCacheLock);
        // try_emplace leaves an existing entry alone, so a newer measurement wins. With three
        // pairs set aside and one measured again since, two go back and restored is 2.
        for (auto& [key, entry] : engine.setAsidePairCache)
            if (engine.pairCache.try_emplace (key, std::move (entry)).second)
                ++restored;
        engine.setAsidePairCache.clear();
        ++engine.pairCacheEdits;
    }
    if (restored > 0)
        logLine ("pairs: " + juce::String (restored) + " cached pair result(s) restored after the stop");
}

void keepMarkedObjectsAsRead (AlignmentEngine& engine)
{
    int kept = 0;
    for (auto* region : engine.markedForReread)
    {
        // The marked pointer serves only as a lookup key, so a mark whose object is gone is
        // skipped without being dereferenced.
        const auto it = engine.objects.find (region);
        if (it == engine.objects.end())
            continue;
        auto& s = it->second;
        if (!s.loaded && s.contentKey != 0 && !s.waitingForAudio)
        {
            s.loaded = true;
            ++kept;
        }
    }
    engine.markedForReread.clear();
    if (kept > 0)
        logLine ("objects: " + juce::String (kept) + " object(s) a stopped recalc had marked are kept as read (not read again)");
}

void restoreResultSetsAfterStop (AlignmentEngine& engine)
{
    auto model = engine.resultSetModel();
    for (const auto& [track, choice] : engine.savedResultChoice)
    {
        const auto it = engine.tracks.find (track);
        // A saved choice of 0 or one equal to the current slot causes no switch.
        if (it != engine.tracks.end() && choice != 0 && choice != it->second.settings.resultSlot)
            switchResultSet (model, track, choice, false);
    }
    engine.savedResultChoice.clear();
}

} // namespace kvn
