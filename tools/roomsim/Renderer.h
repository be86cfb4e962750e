#pragma once

#include "roomsim/SessionPlan.h"

#include <ostream>
#include <string>

namespace kvn::tools::roomsim
{

/** Renders every track of the plan into folder as WAV files: pair responses,
    then a streaming partitioned convolution of all sources (memory does not
    grow with the length), then each track's processing. Returns false with a
    message in error when a file cannot be written. With acousticOnly the
    files hold the acoustic sums as 32-bit float, unprocessed and unscaled. */
bool renderTracks (const SessionPlan& plan, const std::string& folder, std::ostream& log, std::string& error, bool acousticOnly = false);

/** The truth file's text for the plan (see RoomSession.h for its grammar). */
std::string knownText (const SessionPlan& plan);

/** Worker count for the plan (its own setting, else the machine's cores up to eight). */
int workerCount (const SessionPlan& plan);

} // namespace kvn::tools::roomsim
