#pragma once

#include "editor/shell/StatusStrip.h"
#include "editor/shell/UiStatus.h"

namespace kvn
{
class AlignmentEngine;
}

namespace kvn::actions
{

/** The window's view of the engine without ever waiting for it: with the
    main lock free, fresh copies of the status and of every track (queued
    hand trims laid over, per-track progress, pass phases and placeholder
    rows for waiting objects, the live-listening figures, heard ranges and
    which stored results exist), in the host's order (order key, then names
    in natural order), which it also publishes; with the lock busy, the
    published copy with the queued hand trims laid over and the progress read
    fresh. False, with both outputs untouched, when the engine was busy and
    nothing was published yet. Message thread.

    The heard ranges go into each copy's rangeList as sample ranges (the
    copy's sampleRate, 48000 when it is not above 0, turns them into seconds). */
bool takeUiSnapshot (AlignmentEngine& engine, UiStatus& status, Snapshot& tracks);

/** The track is shown inside its group: it has a result among two or more
    shown tracks, is in a group (or has a hand group setting), and is not a
    stereo file only aligned inside itself unless it is in a group and not set alone. */
bool showsInGroup (const TrackState& track) noexcept;

/** Gives every copy of the snapshot the colour its display group shows
    (shownColour): members shown inside a group share one colour, every other
    track is a display group of its own; the user's colours come first, the
    rest from assignGroupColours. Changes nothing else and keeps the order. */
void colourTracksByGroup (Snapshot& tracks);

} // namespace kvn::actions
