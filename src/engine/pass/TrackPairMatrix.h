#pragma once

#include "engine/core/AraForward.h"
#include "engine/core/TrackState.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace kvn
{

class AlignmentEngine;

/** The order of tracks in the pair matrix and in the window: by the host's
    order index, equal indices by name in natural order without case (digit
    runs compare by value, so 'kick 2' goes before 'Kick 10'). True when
    track A goes first; equal keys give false. Pure; any thread. */
bool compareTrackOrder (const juce::String& nameA, int orderIndexA, const juce::String& nameB, int orderIndexB);

/** Sorts (track, record) entries stably by compareTrackOrder, so tracks with
    equal keys keep the order they were given in. */
void sortTracksForMatrix (std::vector<std::pair<ara::ARARegionSequence*, TrackState>>& tracks);

/** Rebuilds the engine's track list and pair matrix from the cached object
    pair measurements, then regroups and publishes a fresh render snapshot
    (which ends the render freeze). Each cell (i, j), i < j, combines one
    candidate per object pair of the two tracks (read objects, in position
    then key order): its full measurement unless coarseOnly, else (or when
    that has no frames) its coarse result; pairs without frames add nothing.
    Caller holds mainLock (pairCacheLock is taken per look-up); a throwing
    regroup leaves the rebuilt matrix and throws on. */
void rebuildTrackPairMatrix (AlignmentEngine& engine, bool coarseOnly);

} // namespace kvn
