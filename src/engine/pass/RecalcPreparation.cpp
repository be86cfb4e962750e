/*
 * Moves tracks back to their ARA result before a recalculation. The shown result sets are
 * remembered first, because the switch further down overwrites them; then compare passes are kept
 * from selecting their results, and only then are live sessions ended and tracks switched.
 */
#include "engine/pass/RecalcPreparation.h"

#include "engine/core/AlignmentEngine.h"

namespace kvn
{

void prepareTracksForRecalc (AlignmentEngine& engine, const std::set<ara::ARARegionSequence*>& tracks)
{
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.savedResultChoice.clear();
        for (auto* track : tracks)
            if (const auto it = engine.tracks.find (track); it != engine.tracks.end() && it->second.settings.resultSlot != 0)
                engine.savedResultChoice[track] = it->second.settings.resultSlot;
    }
    {
        const juce::ScopedLock lock (engine.mainLock);
        for (auto* track : tracks)
        {
            // A compare pass already running is no longer in the queue, so its track is noted
            // separately. Queued requests still run but no longer select their result.
            if (track == engine.liveTrack)
                engine.recalculatedDuringPass.insert (track);
            for (auto& request : engine.comparePassQueue)
                if (request.track == track)
                    request.selectWhenDone = false;
        }
    }
    for (auto* track : tracks)
    {
        {
            const juce::ScopedLock lock (engine.mainLock);
            const auto it = engine.tracks.find (track);
            if (it == engine.tracks.end() || it->second.settings.resultSlot == araResultSlot)
                continue;
        }
        const juce::ScopedLock lock (engine.mainLock);
        endLiveSession (engine, track);
        auto model = engine.resultSetModel();
        switchResultSet (model, track, araResultSlot, true);
        if (!engine.renderFrozen.load())
            refreshRenderSnapshot (engine);
        engine.triggerAsyncUpdate();
    }
}

void endLiveSession (AlignmentEngine& engine, ara::ARARegionSequence* track)
{
    // The heard ranges are copied out before the erase destroys the session. Without a session the
    // stored mask stays untouched.
    if (const auto it = engine.liveSessions.find (track); it != engine.liveSessions.end() && it->second != nullptr)
        engine.heardMasks[track] = it->second->heard;
    engine.liveSessions.erase (track);
    if (const auto it = engine.tracks.find (track); it != engine.tracks.end())
    {
        it->second.liveState = 0;
        it->second.liveProgress = -1.0;
    }
    // Counted afresh from the remaining sessions instead of decremented, so the number holds even
    // if this track had no session or one that was not in state 1.
    std::int32_t running = 0;
    for (const auto& [t, session] : engine.liveSessions)
        running += session != nullptr && session->state == 1 ? 1 : 0;
    engine.runningLiveCount = running;
}

} // namespace kvn
