#pragma once

#include "engine/core/TrackState.h"

#include <cstdint>

namespace kvn
{

// How the window's frame reads the engine's track record: the facts the
// status strip, the row list and the layout speak of, each read from one
// field, so that every rule of the frame reads them the same way.

/** A track of stereo files. */
inline bool isStereoTrack (const TrackState& t) noexcept
{
    return t.stereoObjectCount > 0;
}
/** The track's alignment result is current. */
inline bool hasResult (const TrackState& t) noexcept
{
    return t.analysed;
}
/** The effective group, -1 none. */
inline std::int32_t groupOf (const TrackState& t) noexcept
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
/** An alignment is shown for the track. */
inline bool hasAlignment (const TrackState& t) noexcept
{
    return t.shiftMeasured;
}
/** The track is in a live-listening session. */
inline bool isLive (const TrackState& t) noexcept
{
    return t.liveState == 1;
}
/** The live session's result has settled. */
inline bool liveSettled (const TrackState& t) noexcept
{
    return t.liveValueC == 2;
}
/** A result is being computed for the track: the heard result of a finished
    live session (whose track no longer counts as listening) or another
    compare pass. */
inline bool liveComputing (const TrackState& t) noexcept
{
    return t.compareRunning;
}

/** The track qualifies as grouped: a current result in a group of two or
    more (or a hand group), and not a stereo file that is only aligned inside
    itself unless it is in a group and not set alone. */
inline bool qualifiesAsGrouped (const TrackState& t) noexcept
{
    if (!hasResult (t) || t.groupSize < 2)
        return false;
    if (!inGroup (t) && t.settings.group < 0)
        return false;
    return !isStereoTrack (t) || (t.lrState != 2 && t.lrState != 3) || (t.settings.group != -2 && inGroup (t));
}

/** The reference of a real group (two or more tracks). */
inline bool isRealGroupReference (const TrackState& t) noexcept
{
    return hasResult (t) && t.groupSize >= 2 && inGroup (t) && isReference (t);
}

} // namespace kvn
