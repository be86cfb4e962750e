#pragma once

#include "editor/texts/RowStatus.h"
#include "engine/core/TrackState.h"

#include <atomic>

namespace kvn
{

/** Set by the window's refresh while its snapshot shows an analysis under
    way; read by trackExplanationText. Message thread. */
extern std::atomic<bool> analysisBusy;

/** What state a track is in, in words: file missing, no data, waiting, the
    pass states, Mid/Side, on its own, a hand-made or automatic group with its
    reference, aligned, doubtful and other-source states. Pure function of the
    track copy, the interface language and analysisBusy. Message thread. */
RowStatus trackExplanationText (const TrackState& track);

/** The track has an object row whose main result the spectrum view can show. */
bool hasShownObjectRow (const TrackState& track);

/** A stereo track has only object rows with an in-file L/R result to show;
    never true together with hasShownObjectRow. */
bool lrRowsOnly (const TrackState& track);

/** "в группе с " and the display name of the partner. */
juce::String groupPhrase (const TrackState& track);

} // namespace kvn
