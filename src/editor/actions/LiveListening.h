#pragma once

#include "engine/core/AraForward.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace kvn
{
class AlignmentEngine;
}

namespace kvn::actions
{

/** A [start, end) stretch of song samples. */
using LiveSpan = std::pair<std::int64_t, std::int64_t>;

/** Starts (or resumes) live listening on a track: the session measures the
    track against its group reference, or, without one, its stereo file's
    left channel against its right. A new session starts from what earlier
    sessions of the track heard. True when a session listens afterwards (new
    or already running); false for an unknown track (silently), a track that
    is hidden or has neither a reference nor a stereo file, or one whose heard
    result is being computed. Message thread; takes the engine's mainLock for
    its whole run. The caller starts the controller's live pump on true. */
bool startLiveInAra (AlignmentEngine& engine, ara::ARARegionSequence* track);

/** Ends the track's session and keeps what it heard for a later one.
    Nothing when the track has no session. Message thread; takes mainLock. */
void stopLiveListening (AlignmentEngine& engine, ara::ARARegionSequence* track);

/** Turns the heard time of the track's session into a live compare pass, or,
    with no heard window, ends the session and keeps the previous result.
    Nothing when the track has no session or its heard result is already
    being computed. Message thread; takes mainLock. */
void finishLiveListening (AlignmentEngine& engine, ara::ARARegionSequence* track);

/** The time a live session can hear, ascending and without repeats: in the
    in-file mode the span of every two-channel object of the track, else the
    overlap of every object of the track with every object of the other
    track (loaded objects only, as the pair work lists them). Caller holds mainLock. */
std::vector<LiveSpan> collectLiveSpans (const AlignmentEngine& engine, ara::ARARegionSequence* track, ara::ARARegionSequence* other,
                                        bool inFile);

} // namespace kvn::actions
