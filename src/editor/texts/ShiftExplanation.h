#pragma once

#include "editor/texts/RowStatus.h"
#include "engine/core/TrackState.h"

namespace kvn
{

/** For channel 1 (L) or any other value (R) of a stereo track: how the
    channels of its file are aligned against each other, with the line's
    colour. Pure; message thread. */
ShiftText shiftExplanationText (const TrackState& track, int channel);

} // namespace kvn
