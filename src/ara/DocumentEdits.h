#pragma once

#include "engine/core/AlignmentEngine.h"

namespace kvn
{

// What the host's removals, content changes and sample-access changes do to
// the engine at once, before the walk that follows them. Message thread; each
// takes the engine's main lock itself.

/** Takes an object out of the engine (and out of the parked records): its
    rows leave its track, the track goes when it was its last object, and the
    pair matrix loses removed tracks. Logs "object removed by host" (with
    " (track removed)"). Always triggers the engine's asynchronous update. */
void removeObject (AlignmentEngine& engine, ara::ARAPlaybackRegion* region);

/** removeObject for every object of the source, in map order. */
void removeObjectsOfSource (AlignmentEngine& engine, ara::ARAAudioSource* source);

/** Takes a track and its objects (parked ones too) out of the engine; logs
    "track removed by host" when the engine knew the track. */
void removeTrack (AlignmentEngine& engine, ara::ARARegionSequence* sequence);

/** The host changed the samples of a source: its objects are read again and
    their cached measurements dropped; an analysis is requested unless the
    first analysis ended more than 30 s ago (then the window asks). Starts
    and wakes the engine thread. Nothing for a null source. */
void audioSourceSamplesChanged (AlignmentEngine& engine, ara::ARAAudioSource* source);

/** The host granted or withdrew sample access to a source: objects read
    before keep their analysis while offline; others wait for their audio, or
    are read again when access returns (then an analysis is requested).
    Nothing for a null source. */
void audioSourceAccessChanged (AlignmentEngine& engine, ara::ARAAudioSource* source, bool enable);

} // namespace kvn
