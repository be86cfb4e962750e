#pragma once

#include "engine/core/AraForward.h"
#include "engine/core/ObjectPairAnalysis.h"
#include "engine/core/StoredTrackResult.h"

#include <juce_core/juce_core.h>

#include <map>

namespace kvn
{

class AlignmentEngine;
struct ComparePassRequest;
struct TrackState;

/** The reference track of the track's group: null unless the track is known,
    in a group, not a reference and not hidden; else the first other track in
    map order that is its group's reference. Caller holds the main lock. */
ara::ARARegionSequence* findGroupReference (const std::map<ara::ARARegionSequence*, TrackState>& tracks, ara::ARARegionSequence* track);

/** Ends the request's live session when it asks for that, gives the track the
    status text and recounts the listening sessions. Caller holds the main lock. */
void endPassLiveSession (AlignmentEngine& engine, const ComparePassRequest& request, const juce::String& text);

/** Puts the model back after a stopped pass, clears the live-pass state,
    gives the track the stop text and refreshes the render snapshot. Engine
    thread; takes the main lock itself. */
void passStopGuard (AlignmentEngine& engine, const ModelBackup& backup, const ComparePassRequest& request);

/** One compare pass: the track is measured again (kind 1 on the heard
    material only, kind 2 with the attack comparison, kind 0 as ARA), its
    outcome stored in the slot of its kind, and the model put back as it was.
    A stop, or an exception from inside the pass, puts the model back the way
    passStopGuard does (the exception then goes on to the caller). Kinds
    other than 0, 1 and 2 run as kind 0. Engine thread, no lock held. */
void runComparePass (AlignmentEngine& engine, const ComparePassRequest& request);

/** The attack comparison's windows {start, length} of an overlap of
    `length` song samples from `start`: none below one second, the overlap
    itself up to five seconds, one centred five-second window below ten
    seconds, else up to 60 evenly spread five-second windows. */
SongWindows attackComparisonWindows (std::int64_t start, std::int64_t length, double sampleRate);

/** Installs the compare pass, the thumbnails and the pair filling as the
    engine's services. Before the engine thread starts. */
void installPairWorkServices (AlignmentEngine& engine);

} // namespace kvn
