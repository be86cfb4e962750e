/*
 * Regroups the tracks after a settings change, along one of two paths. When the last analysis
 * ended long enough ago, the regroup runs at once from known pairs, and its result decides whether
 * a new analysis is asked for. Otherwise the missing pairs are measured first, before mainLock is
 * taken, and the regroup follows unless a stop was requested. Both paths end in
 * triggerAsyncUpdate.
 */
#include "engine/core/AlignmentEngine.h"

#include "engine/core/EngineThreadFlags.h"
#include "platform/os/Clock.h"
#include "shell/Guard.h"
#include "shell/Log.h"

#include <utility>

namespace kvn
{
namespace
{
// An analysis older than this answers settings changes from the pairs it
// measured; a recent one is still settling, so missing pairs are measured.
constexpr std::uint32_t knownPairsAfterMs = 30000;

/** Sets threadInInstantRegroup for its lifetime. */
struct ScopedInstantRegroup
{
    ScopedInstantRegroup() noexcept { threadInInstantRegroup = true; }
    ~ScopedInstantRegroup() { threadInInstantRegroup = false; }
};
} // namespace

// Writes one number per track in map order, -1 for a track in no group: groups 2, none, 2 give
// "2,-1,2,". Two signatures compare fairly only over the same set of tracks, and renumbered groups
// count as a change.
juce::String AlignmentEngine::groupingSignature (const std::map<ara::ARARegionSequence*, TrackState>& trackMap)
{
    juce::String signature;
    for (const auto& [track, state] : trackMap)
        signature << (state.alignment.inGroup ? state.alignment.group : -1) << ",";
    return signature;
}

void AlignmentEngine::regroupAfterSettingsChange()
{
    progress = -1.0;
    phaseCode = 2;
    // Resets both fields on every return path; declared before the locks, it runs after they are
    // released.
    struct PhaseReset
    {
        AlignmentEngine& engine;
        ~PhaseReset()
        {
            engine.phaseCode = 0;
            engine.progress = -1.0;
        }
    } phaseReset{ *this };

    bool knownPairsOnly = false;
    {
        const juce::ScopedLock lock (mainLock);
        // Unsigned subtraction survives the wrap of the millisecond counter: an end at 4294967000
        // and a present reading of 30000 give 30296 ms, just over the limit.
        if (analysedOnce && analysisEndMs != 0)
            knownPairsOnly = (std::uint32_t) (os::millisecondCounter() - analysisEndMs) > knownPairsAfterMs;
        // The request is used up here, so it forces measuring for one regroup only.
        if (std::exchange (measureMissingPairs, false))
            knownPairsOnly = false;
    }
    knownPairsOnlyRegroup = knownPairsOnly;

    const juce::String reason ("settings change");
    if (knownPairsOnly)
    {
        const int missing = services.fillPairsBeforeRegroup ? services.fillPairsBeforeRegroup (*this, reason, false) : 0;

        const juce::ScopedLock lock (mainLock);
        const auto before = groupingSignature (tracks);
        {
            const ScopedInstantRegroup instant;
            guarded ("deferred regroup",
                     [this]
                     {
                         if (services.regroup)
                             services.regroup (*this);
                     });
        }
        settingsRegroupRequested = false;
        const bool changed = before != groupingSignature (tracks);

        const bool walkAsked = walkRequestedRegroup;
        walkRequestedRegroup = false;
        const juce::String asksUpdate (" -> the window asks to update the analysis");
        juce::String suffix;
        // A group change the walk asked for raises no request, but unmeasured pairs do either way.
        if (missing > 0 || (changed && !walkAsked))
        {
            settingsNeedAnalysis = true;
            suffix = asksUpdate;
        }
        else if (settingsNeedAnalysis)
        {
            suffix = asksUpdate;
        }

        logLine ("regroup after the analysis: known pairs only (" + juce::String (missing) + " pair(s) not measured yet"
                 + (changed ? ", groups changed" : "") + ")" + suffix);
        if (services.logAlignmentReport)
            services.logAlignmentReport (*this, "settings changed (known pairs)");
        if (!renderFrozen)
            refreshRenderSnapshot (*this);
        triggerAsyncUpdate();
        return;
    }

    if (services.fillPairsBeforeRegroup)
        services.fillPairsBeforeRegroup (*this, reason, true);

    const juce::ScopedLock lock (mainLock);
    // Tested under the lock after the fill, so a stop raised during the measuring still keeps the
    // regroup below from running.
    if (stopFlag)
    {
        const auto now = os::millisecondCounter();
        logLine ("analysis: stop request honoured during the regroup (asked " + juce::String ((double) (now - stopRequestMs) / 1000.0, 1)
                 + " s ago) - the grouping stays as applied at once from the known pairs, nothing more is measured");
        stopHonouredMs = now;
        settingsRegroupRequested = false;
        triggerAsyncUpdate();
        return;
    }
    if (services.regroup)
        services.regroup (*this);
    if (services.logAlignmentReport)
        services.logAlignmentReport (*this, "settings changed");
    triggerAsyncUpdate();
}

} // namespace kvn
