/*
 * Rebuilds the counts and waiting flags of the track records from the document's objects, and
 * gives two small stateless rules, the in-phase test and the L/R reference channel in force.
 */
#include "engine/core/TrackStateRules.h"

#include <cmath>

namespace kvn
{

void recountTrackObjects (std::map<ara::ARARegionSequence*, TrackState>& tracks,
                          const std::map<ara::ARAPlaybackRegion*, SourceRecord>& objects, bool audioWaitTimedOut)
{
    for (auto& [track, state] : tracks)
    {
        state.objectCount = 0;
        state.stereoObjectCount = 0;
        state.audioMissing = false;
        state.waitTimedOut = false;
        state.waitingForHost = false;
    }

    for (const auto& [region, object] : objects)
    {
        const auto it = tracks.find (object.track);
        if (it == tracks.end())
            continue;

        auto& state = it->second;
        ++state.objectCount;
        if (object.channels == 2)
            ++state.stereoObjectCount;
        if (object.waitingForAudio)
            state.audioMissing = true;
    }

    for (auto& [track, state] : tracks)
    {
        // Both flags must be final before the timeout is derived: once the wait is over, a track
        // with three objects of which one lacks audio has timed out, and so has an empty track.
        state.waitingForHost = state.objectCount == 0;
        state.waitTimedOut = audioWaitTimedOut && (state.audioMissing || state.waitingForHost);
    }
}

bool isInPhase (double shiftSamples, std::int32_t polarity) noexcept
{
    return std::abs (shiftSamples) <= 0.25 && polarity >= 1;
}

std::int32_t lrReferenceChannelInForce (std::int32_t settingChannel, double lrShift) noexcept
{
    if (settingChannel == 1 || settingChannel == 2)
        return settingChannel;
    return lrShift >= 0.0 ? 1 : 2;
}

} // namespace kvn
