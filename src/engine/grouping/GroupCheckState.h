#pragma once

#include "engine/core/GroupCheckState.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <set>

namespace kvn
{

/** How the spectral stage designs one object's correction under a filter verdict. */
struct FilterVerdictEffect
{
    /** Design a correction at all; false when the verdict drops the filter. */
    bool designFilter = true;
    /** Lower edge of the correction, Hz. */
    double lowerEdgeHz = 0.0;
};

/** Applies a track's filter verdict when its key still matches the track's
    current spectral settings key: "no filter" designs no correction (at any
    sample rate, where moving the edge to 30 kHz would still filter at 96 kHz
    and above), "no correction below 400 Hz" raises the lower edge to at
    least 400 Hz. A missing or stale verdict leaves the edge as it is. */
FilterVerdictEffect applyFilterVerdict (const FilterCheck* verdict, std::uint64_t currentKey, double lowerEdgeHz);

} // namespace kvn
