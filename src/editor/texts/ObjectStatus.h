#pragma once

#include "editor/texts/RowStatus.h"
#include "engine/core/TrackState.h"

namespace kvn
{

/** The words of one object of a track: the label with its number, start and
    name, the short state text (second), the tooltip (detail: a summary line,
    then the explanation) and the colour. number is the object's 1-based
    position in the track's rows. Pure; message thread. */
RowStatus objectStatusText (const TrackState& track, const ObjectRow& object, int number);

} // namespace kvn
