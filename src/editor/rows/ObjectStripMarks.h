#pragma once

#include "editor/rows/ObjectStripGeometry.h"
#include "engine/core/TrackState.h"

#include <vector>

namespace kvn
{

// The status marks of the object strip: the amber dot of an object whose
// result is undetermined, the green or brown dot of an object that was or
// was not moved, the bars that count narrow objects per 16 px bucket, and
// the red mark of the less common channel kind in a mixed track. Pure
// functions of the window's copies; message thread.

/** An object of a stereo file (two or more channels). */
inline bool isStereoObject (const ObjectRow& o) noexcept
{
    return o.channels >= 2;
}

/** The object's result: still open, none needed (already in place or in
    phase), or applied. */
enum class ObjectVerdict
{
    undetermined,
    noneNeeded,
    applied
};

/** The verdict of the delay (the track's dynamic shift on) or of the phase
    correction (otherwise). */
ObjectVerdict objectVerdict (const TrackState& track, const ObjectRow& object) noexcept;

/** The object plays moved: never with the track bypassed; a group member
    with a known shift that is not left unshifted moves a measured object by
    more than 0.01 samples; a stereo object whose L/R shift is applied always
    counts as moved. */
bool objectMoved (const TrackState& track, const ObjectRow& object) noexcept;

/** Dots and bars show: the track is analysed and is not its group's
    reference (with at least two tracks to compare). */
bool showsStatusDots (const TrackState& track) noexcept;

/** The objects the mixed-track mark goes on: with both kinds present, the
    stereo objects when they are fewer, else (a tie included) the others.
    False for every object of a track of one kind. */
bool markedAsOtherKind (const std::vector<ObjectRow>& rows, const ObjectRow& object) noexcept;

/** One bucket of the narrow-object bars: its index and how many of its
    objects were moved. */
struct NarrowBar
{
    int bucket = 0;
    int moved = 0;
    int total = 0;
};

/** The buckets with narrow objects (under 9 px without the lens, not
    pending, at least partly on the timeline): W >> 4 + 1 buckets of 16 px. */
std::vector<NarrowBar> narrowObjectBars (const TrackState& track, const StripSpan& span, double timelineWidth);

} // namespace kvn
