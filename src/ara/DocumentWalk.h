#pragma once

#include "engine/core/AlignmentEngine.h"

#include <cstdint>
#include <map>
#include <set>

namespace kvn
{

namespace ara
{
class ARADocument;
}

/** The walk's working state for one call: the next object and track maps,
    which sequences the plug-in's renderers hold, and what the walk counted. */
struct WalkState
{
    std::map<ara::ARAPlaybackRegion*, SourceRecord> newObjects;
    std::map<ara::ARARegionSequence*, TrackState> newTracks;
    /** Sequences with at least one region held by a playback renderer of the plug-in. */
    std::set<ara::ARARegionSequence*> liveSequences;
    /** Regions that no renderer holds. */
    std::set<ara::ARAPlaybackRegion*> notHeldRegions;
    /** Every region of the document at this walk: records of other regions
        name objects the host has destroyed and never stay in the model. */
    std::set<const ara::ARAPlaybackRegion*> reachableRegions;
    std::int32_t notHeldCount = 0;
    std::int32_t parkedCount = 0;
    std::int32_t restoredCount = 0;
    bool documentChanged = false;
    bool newWork = false;
};

/** Reconciles the host's document with the engine's model: rebuilds the
    object and track maps from the document (classifying every region), hides
    the tracks the plug-in left, notices audio that does not arrive, writes
    the document's changes to the log, records an analysis request (or
    suggests an update more than 30 s after the first analysis), and starts
    and wakes the engine thread. verbose writes the summary even when nothing
    changed; confirmEmpty lets a document without sequences empty the model
    (otherwise such a walk is ignored while tracks are known). Message
    thread; holds the engine's main lock for the whole walk. An exception
    leaves the maps as they were and goes on to the caller. */
void walkDocument (AlignmentEngine& engine, ara::ARADocument& document, bool verbose, bool confirmEmpty);

/** Cuts the track pair matrix down to the tracks still in the track map,
    keeping their order and their cells, and regroups from the pairs already
    measured (no audio is read on the calling thread). Nothing when every
    track is still there. Caller holds the main lock. */
void pruneRemovedTracks (AlignmentEngine& engine);

/** The first completed analysis ended more than 30 s before now: new work is
    then not analysed automatically, the window asks the user to update.
    Caller holds the main lock. */
bool analysisLongSinceFinished (const AlignmentEngine& engine, std::uint32_t nowMs) noexcept;

/** Starts the engine thread with low priority unless it runs (or the caller is it). */
void startEngineThreadIfStopped (AlignmentEngine& engine);

} // namespace kvn
