#pragma once

#include "roomsim/SessionPlan.h"

#include <vector>

namespace kvn::tools::roomsim
{

/** What the engineer does to a recorded track, in place: self noise of the
    microphone, high-pass, shelves, gate, compressor, polarity, and the final
    trim to the track's peak. rawPeak is the acoustic sum's peak, to which the
    chain's thresholds and the noise are relative. */
void processTrack (std::vector<float>& samples, const Track& track, double sampleRate, double rawPeak, std::uint64_t noiseSeed);

} // namespace kvn::tools::roomsim
