#pragma once

#include "editor/texts/RowStatus.h"
#include "engine/core/TrackState.h"

#include <vector>

namespace kvn
{

/** The spectral phase correction of a track's objects in one line: off,
    measuring, nothing to compare, already in phase, or the agreement before
    and after the correction. leftRight reads the in-file L/R correction of
    the stereo objects. limitCode is the track's (L/R) spectral limit code.
    Pure; message thread. */
SpectrumLine phaseStatusText (const std::vector<ObjectRow>& objects, bool leftRight, int limitCode);

/** The same line for the in-file L/R correction of a track, or a notice when there is none. */
SpectrumLine lrStatusText (const TrackState& track);

/** The names of the stereo (or mono) objects, at most three, then " и ещё " and the count of the rest. */
juce::String objectNamesList (const std::vector<ObjectRow>& objects, bool stereo);

} // namespace kvn
