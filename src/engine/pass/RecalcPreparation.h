#pragma once

#include "engine/core/AraForward.h"

#include <set>

namespace kvn
{

class AlignmentEngine;

/** Readies tracks for a user's recalculation: remembers the result set each
    one shows (for a stop to give back), keeps a running or queued compare
    pass from switching them to its result, and puts every track that shows
    its live or attack result back on its ARA result with its live session
    ended. Message or engine thread; takes mainLock itself, releasing it
    between a track's check and its change. */
void prepareTracksForRecalc (AlignmentEngine& engine, const std::set<ara::ARARegionSequence*>& tracks);

/** Ends a track's live-listening session: its heard ranges are kept per
    track, the session is dropped, the track's live fields are reset and the
    count of listening sessions is refreshed. Caller holds mainLock. */
void endLiveSession (AlignmentEngine& engine, ara::ARARegionSequence* track);

} // namespace kvn
