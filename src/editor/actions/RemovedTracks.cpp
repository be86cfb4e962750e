/*
 * Hands out the controller's own map by reference, so changes persist there.
 */
#include "editor/actions/RemovedTracks.h"

#include "ara/DocumentController.h"

namespace kvn::actions
{

RemovedTracks& removedTracksOf (DocumentController& controller)
{
    return controller.removedTracks;
}

} // namespace kvn::actions
