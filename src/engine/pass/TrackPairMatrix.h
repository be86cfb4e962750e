#pragma once

#include "engine/core/AraForward.h"
#include "engine/core/TrackState.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kvn
{

class AlignmentEngine;

/** The order of tracks in the window: by the host's order index, equal
    indices by name in natural order without case (digit runs compare by
    value, so 'kick 2' goes before 'Kick 10'). True when track A goes first;
    equal keys give false. Pure; any thread. */
bool compareTrackOrder (const juce::String& nameA, int orderIndexA, const juce::String& nameB, int orderIndexB);

/** Sorts (track, record) entries stably into the order of the pair matrix:
    by name in natural order without case, equal names by the content keys
    of their objects (`contentKeys`, each track's in the order
    collectTrackObjects gives; a track it lacks has none), then by the host's
    order index. Every rule of the grouping walks the tracks in matrix
    order, so what the analysis decides does not follow the order the host
    lists the tracks in. Entries with equal keys keep their order. Pure. */
void sortTracksForMatrix (std::vector<std::pair<ara::ARARegionSequence*, TrackState>>& tracks,
                          const std::map<ara::ARARegionSequence*, std::vector<std::uint64_t>>& contentKeys = {});

/** The engine's tracks in the order sortTracksForMatrix gives, the content
    keys taken from their read objects. Caller holds mainLock. */
std::vector<ara::ARARegionSequence*> tracksInMatrixOrder (const AlignmentEngine& engine);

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
