#pragma once

#include "dsp/RobustResult.h"

#include <vector>

namespace kvn
{

/** Combines the object-pair measurements of two tracks into one track-pair
    result. Reliable measurements (verdict 2) are summarised alone when they
    carry at least 0.3 of all frames; lags by a weighted median, polarity by a
    weighted vote; mid/side decisions with at least 0.3 of the frames win.
    An empty list, or one whose summarised measurements have no frames,
    gives the unmeasured record with verdict 1; one element is returned as it
    is. Pure function: any thread, any lock.
*/
RobustResult combinePairResults (const std::vector<RobustResult>& results);

} // namespace kvn
