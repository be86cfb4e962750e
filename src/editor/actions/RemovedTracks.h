#pragma once

#include "engine/core/AraForward.h"
#include "engine/core/TrackSettings.h"

#include <map>

namespace kvn
{
class DocumentController;
}

namespace kvn::actions
{

/** The settings each track had when the user removed it from the window, by
    track; kept with the document controller so that they outlive the window. */
using RemovedTracks = std::map<ara::ARARegionSequence*, TrackSettings>;

/** The removed tracks of a document controller. Message thread. */
RemovedTracks& removedTracksOf (DocumentController& controller);

} // namespace kvn::actions
