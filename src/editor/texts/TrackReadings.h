#pragma once

#include "engine/core/ObjectRow.h"
#include "engine/core/TrackState.h"

#include <algorithm>
#include <cstdint>

namespace kvn
{

// How the row texts read the engine's track and object records. The texts
// speak of a track being aligned, within tolerance, aligned via a third track
// and so on; these readers say once which field of the record holds each of
// those facts, so that every text function reads them the same way.

/** The pair measurement found a Mid/Side recording (decided by the mid/side rule or marked so). */
inline bool foundMidSide (const RobustResult& r) noexcept
{
    return r.reason == 7 || r.midSideMark != 0;
}

/** The track's file is stereo. */
inline bool isStereoTrack (const TrackState& t) noexcept
{
    return t.stereoObjectCount > 0;
}

inline bool isReference (const TrackState& t) noexcept
{
    return t.alignment.isReference;
}

inline bool inGroup (const TrackState& t) noexcept
{
    return t.alignment.inGroup;
}

/** Tracks of the window that are not hidden, this one included. */
inline std::int32_t trackCount (const TrackState& t) noexcept
{
    return t.visibleTracks;
}

/** Aligned to its reference by a measured link. */
inline bool isAligned (const TrackState& t) noexcept
{
    return t.shiftMeasured;
}

/** The measured shift is within tolerance: no shift is applied. */
inline bool isWithinTolerance (const TrackState& t) noexcept
{
    return t.inPhase;
}

/** Aligned through a third track (or a stereo partner) named by linkName. */
inline bool alignedVia (const TrackState& t) noexcept
{
    return t.handLinked && t.linkName.isNotEmpty();
}

/** No reliable chain to the reference: the track takes its stereo partner's shift. */
inline bool followsStereoPartner (const TrackState& t) noexcept
{
    return t.stereoPairFallback;
}

/** The alignment band of the result as the regrouping writes it: -1 none,
    2 aligned by the bass, 3 by the mids and highs, any other value of 0 or
    more a delay cross-checked through a third track. */
inline int bandMode (const TrackState& t) noexcept
{
    return t.bandInUse;
}

/** The alignment band was chosen by the user. */
inline bool bandManual (const TrackState& t) noexcept
{
    return t.settings.alignmentBand != 0;
}

/** Progress of the track's pass or live listening, 0..1; below 0 when the row shows no bar. */
inline double rowProgress (const TrackState& t) noexcept
{
    return t.liveProgress;
}

/** The object's audio could be read. */
inline bool isReadable (const ObjectRow& o) noexcept
{
    return o.samplesAccessible;
}

/** The track's file is unavailable: the walk found audio missing, or every object waits for its audio. */
inline bool fileMissing (const TrackState& t) noexcept
{
    return t.audioMissing
           || (!t.rows.empty() && std::all_of (t.rows.begin(), t.rows.end(), [] (const ObjectRow& o) { return o.waitingForAudio; }));
}

/** The object's main result can be shown by the spectrum view. */
inline bool hasMainResult (const ObjectRow& o) noexcept
{
    return o.phaseState0 == 1 || o.phaseState0 == 2 || !o.phaseBands0.empty();
}

/** The object's in-file L/R result can be shown by the spectrum view. */
inline bool hasLrResult (const ObjectRow& o) noexcept
{
    return o.phaseState1 == 1 || o.phaseState1 == 2 || !o.phaseBands1.empty();
}

} // namespace kvn
