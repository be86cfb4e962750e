#include "engine/core/AlignmentEngine.h"

#include "engine/core/EngineProgress.h"
#include "engine/core/EngineThreadFlags.h"
#include "platform/os/Clock.h"
#include "shell/Guard.h"
#include "shell/Log.h"

#include <cstdio>
#include <exception>

namespace kvn
{
namespace
{
// The code the platform gives the language's own exceptions; the only kind
// of fault that can be caught without structured exception handling.
constexpr std::uint32_t languageExceptionCode = 0xe06d7363u;

/** Runs fn and then the given reset, also when fn throws. */
template <typename Fn, typename Reset>
void withReset (Fn&& fn, Reset&& reset)
{
    try
    {
        fn();
    }
    catch (...)
    {
        reset();
        throw;
    }
    reset();
}
} // namespace

void analysisPassBody (AlignmentEngine& engine)
{
    if (engine.services.runAnalysisPass)
        engine.services.runAnalysisPass (engine);
}

bool guardedAnalysisPass (AlignmentEngine& engine, std::uint32_t& code) noexcept
{
    try
    {
        analysisPassBody (engine);
        return true;
    }
    catch (...)
    {
        code = languageExceptionCode;
        return false;
    }
}

void AlignmentEngine::run()
{
    guarded ("engine thread",
             [this]
             {
                 const ScopedThreadStopFlag stopScope (&stopFlag);
                 while (!threadShouldExit())
                 {
                     wait (turnWaitMs());
                     if (!runTurn())
                         return;
                 }
             });
}

bool AlignmentEngine::handlePassFault (std::uint32_t code)
{
    try
    {
        char hex[16];
        std::snprintf (hex, sizeof (hex), "%x", (unsigned) code);
        logLine ("ANALYSIS HARD FAULT (SEH code 0x" + juce::String (hex) + ") - analysis stopped, host kept alive");

        const juce::ScopedTryLock lock (mainLock);
        if (lock.isLocked())
        {
            analysisRunning = false;
            passWorkSet.clear();
            refreshRenderSnapshot (*this);
        }
        else
        {
            // Without the lock no new snapshot can be taken, but the renderer
            // must not stay on the frozen parameters until the next pass: it
            // plays the live results again.
            renderFrozen = false;
        }
        busy = false;
        return false;
    }
    catch (const std::exception& e)
    {
        guarded ("analysis", [&] { logLine (juce::String ("ANALYSIS EXCEPTION: ") + e.what()); });
    }
    catch (...)
    {
        guarded ("analysis", [] { logLine ("ANALYSIS EXCEPTION (unknown)"); });
    }

    guarded ("analysis",
             [this]
             {
                 const juce::ScopedLock lock (mainLock);
                 analysisRunning = false;
                 passWorkSet.clear();
                 refreshRenderSnapshot (*this);
             });
    // No pass is under way any more; thumbnails and live hints may run again.
    busy = false;
    return true;
}

bool AlignmentEngine::runTurn()
{
    if (threadShouldExit())
        return false;

    guarded ("trims", [this] { applyQueuedTrims(); });
    knownPairsOnlyRegroup = false;

    bool passDue = false, settingsDue = false, deadlineDue = false;
    {
        const juce::ScopedLock lock (mainLock);
        const auto now = os::millisecondCounter();
        passDue = analysisRequested && (std::uint32_t) (now - requestTimeMs) > quietPeriodMs;
        if (passDue)
            analysisRequested = false;
        settingsDue = settingsRegroupRequested;
        settingsRegroupRequested = false;
        deadlineDue = regroupDeadlineMs != 0 && !analysisRunning && (std::int32_t) (now - regroupDeadlineMs) >= 0;
        if (deadlineDue)
            regroupDeadlineMs = 0;
    }

    bool passReturned = false;
    if (passDue)
    {
        busy = true;
        std::uint32_t code = 0;
        if (guardedAnalysisPass (*this, code))
            passReturned = true;
        else if (!handlePassFault (code))
            return false;
    }

    if (settingsDue)
        guarded ("regroup", [this] { regroupAfterSettingsChange(); });

    if (threadShouldExit())
        return false;

    if (passReturned)
    {
        bool requested = false;
        {
            const juce::ScopedLock lock (mainLock);
            requested = analysisRequested;
        }
        if (progressCarriesOver && !requested)
        {
            raiseOverallProgress (*this, 1.0);
            progressCarriesOver = false;
            // The chain is over: its bar goes down, so that the window no
            // longer reports a pass as running.
            const juce::ScopedLock lock (progressLock);
            progressActive = false;
            progressWork.clear();
            phaseLow = 0.0;
            phaseHigh = 0.0;
        }
        // While the flag stays set the pass has queued the next pass of its
        // chain, and the chain stays busy into it.
        if (!progressCarriesOver)
            busy = false;
    }
    else if (!passDue && (deadlineDue || (settingsDue && !knownPairsOnlyRegroup)))
    {
        guarded ("spectral pass",
                 [this]
                 {
                     withReset (
                         [this]
                         {
                             progress = -1.0;
                             phaseCode = 3;
                             if (services.checkGroupPolarityLowEnd && services.checkGroupPolarityLowEnd (*this))
                             {
                                 const juce::ScopedLock lock (mainLock);
                                 if (services.regroup)
                                     services.regroup (*this);
                                 triggerAsyncUpdate();
                             }
                             if (services.runSpectralPhaseStage)
                                 services.runSpectralPhaseStage (*this, false);
                             if (services.checkGroupFilterLowEnd && services.checkGroupFilterLowEnd (*this)
                                 && services.runSpectralPhaseStage)
                                 services.runSpectralPhaseStage (*this, false);
                         },
                         [this]
                         {
                             phaseCode = 0;
                             progress = -1.0;
                         });
                 });
    }

    if (threadShouldExit())
        return false;

    std::vector<ara::ARARegionSequence*> recalculations;
    {
        const juce::ScopedLock lock (mainLock);
        if (!analysisRunning && !analysisRequested && !stopFlag)
            recalculations.swap (recalcQueue);
    }
    for (auto* track : recalculations)
    {
        // A failing recalculation (out of memory) costs only that track's
        // request; the loop and the other tracks go on.
        guarded ("recalculation",
                 [&]
                 {
                     logLine ("band: the pair record has no band lags (older analysis) -> this track's pairs measured again, nothing else");
                     recalculateTrack (*this, track);
                 });
    }

    // A stop raised for the thread's own exit stays up so that the reads of
    // the steps below end at once.
    if (stopFlag && !threadShouldExit())
        stopFlag = false;

    while (!threadShouldExit())
    {
        ComparePassRequest request;
        {
            const juce::ScopedLock lock (mainLock);
            if (comparePassQueue.empty() || analysisRunning || analysisRequested)
                break;
            request = comparePassQueue.front();
            comparePassQueue.erase (comparePassQueue.begin());
            recalculatedDuringPass.erase (request.track);
        }
        guarded ("live pass",
                 [&]
                 {
                     if (services.runComparePass)
                         services.runComparePass (*this, request);
                 });
    }

    if (stopFlag && !threadShouldExit())
        stopFlag = false;

    if (threadShouldExit())
        return false;

    if (!passDue && !busy)
        guarded ("thumbnails",
                 [this]
                 {
                     if (services.buildThumbnails)
                         services.buildThumbnails (*this);
                 });

    if (busy || threadShouldExit())
        return !threadShouldExit();

    guarded ("live hint", [this] { liveHintStep(); });
    return true;
}

} // namespace kvn
