#pragma once

#include "engine/core/TrackState.h"

#include <cstdint>

namespace kvn::actions
{

// How the actions read the engine's track record: each fact the actions
// speak of (effective group, group membership, stereo file, shown track
// count) from one field, so every action reads them alike.

/** The effective group the last regroup gave the track, -1 none. */
inline std::int32_t effectiveGroup (const TrackState& t) noexcept
{
    return t.alignment.group;
}
inline bool inGroup (const TrackState& t) noexcept
{
    return t.alignment.inGroup;
}
inline bool isReference (const TrackState& t) noexcept
{
    return t.alignment.isReference;
}
/** Tracks of the engine that are not hidden, this one included. */
inline std::int32_t shownTrackCount (const TrackState& t) noexcept
{
    return t.visibleTracks;
}
inline bool isStereoFile (const TrackState& t) noexcept
{
    return t.stereoObjectCount > 0;
}

} // namespace kvn::actions
