#pragma once

#include "editor/texts/RowStatus.h"
#include "engine/core/TrackState.h"

namespace kvn
{

/** The status of a track row: for an analysed, aligned member of a group a
    status of its own (how well it matches, shift, spectral correction, phase,
    with whom); otherwise trackExplanationText, marked as unprocessed while the
    track's lamp is off or it is hidden. Pure; message thread. */
RowStatus trackStatusText (const TrackState& track);

} // namespace kvn
