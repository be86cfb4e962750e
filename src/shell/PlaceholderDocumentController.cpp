/*
 * Logs the start and end of a document controller's life and leaves everything else to the ARA
 * base class, which receives both constructor arguments unchanged.
 */
#include "shell/PlaceholderDocumentController.h"

#include "shell/Log.h"

namespace kvn
{

PlaceholderDocumentController::PlaceholderDocumentController (const ara::PlugInEntry* entry,
                                                              const ara::ARADocumentControllerHostInstance* instance)
    : ARADocumentControllerSpecialisation (entry, instance)
{
    logLine ("ARA: document controller created");
}

PlaceholderDocumentController::~PlaceholderDocumentController()
{
    logLine ("ARA: document controller destroyed");
}

} // namespace kvn
