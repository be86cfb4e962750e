#pragma once

#include "roomsim/SessionPlan.h"

namespace kvn::tools::roomsim
{

/** The session a seed describes: room, band, microphones, processing, names
    and song. tracks 0 lets the seed choose 4 to 32; seconds 0 lets it choose
    30 s to 3 min. Pure: the same arguments give the same plan. */
SessionPlan makeSessionPlan (std::uint64_t seed, int tracks, double seconds);

} // namespace kvn::tools::roomsim
