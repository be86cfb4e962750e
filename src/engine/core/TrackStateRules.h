#pragma once

#include "engine/core/SourceRecord.h"
#include "engine/core/TrackState.h"

#include <cstdint>
#include <map>

namespace kvn
{

// Rules that keep the derived fields of the track records in step with the
// objects and results behind them. Called under the engine's main lock.

/** The document walk's count: every track's object counts, audioMissing,
    waitTimedOut and waitingForHost start from 0 / false; then every object
    counts on its track (stereo objects also as stereo, a waiting object sets
    audioMissing); a track without objects is waiting for the host; a track
    that misses audio or waits for the host has timed out when the engine's
    wait for audio has. Objects of tracks the map does not hold are ignored. */
void recountTrackObjects (std::map<ara::ARARegionSequence*, TrackState>& tracks,
                          const std::map<ara::ARAPlaybackRegion*, SourceRecord>& objects, bool audioWaitTimedOut);

/** A shift needs no correction: abs(shift) <= 0.25 samples and polarity >= 1. */
bool isInPhase (double shiftSamples, std::int32_t polarity) noexcept;

/** The L/R reference channel in force: the track's setting when it is 1 or 2,
    else 1 for a non-negative L/R shift and 2 for a negative one. */
std::int32_t lrReferenceChannelInForce (std::int32_t settingChannel, double lrShift) noexcept;

} // namespace kvn
