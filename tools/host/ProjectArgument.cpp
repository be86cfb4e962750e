#include "ProjectArgument.h"

#include "ara/DocumentController.h"
#include "platform/ara/host/AraHost.h"

namespace kvn
{

std::optional<ara::host::HostProject> loadProjectArgument (const std::optional<juce::File>& projectFile,
                                                           const juce::Array<juce::File>& audioFiles, juce::String& error)
{
    if (projectFile)
        return ara::host::HostProject::load (*projectFile, error);
    if (!audioFiles.isEmpty())
        return ara::host::HostProject::fromFiles (audioFiles);
    return std::nullopt;
}

DocumentController* openProductDocument (ara::host::AraHost& host, const std::optional<juce::File>& projectFile,
                                         const ara::host::HostProject* project, std::ostream& err)
{
    juce::String error;
    if (!host.createDocumentController (projectFile ? projectFile->getFileNameWithoutExtension() : juce::String ("Audio files"))
        || (project != nullptr && !ara::host::buildProject (host, *project, error)))
    {
        err << (error.isNotEmpty() ? error : juce::String ("the ARA factory gave no document controller")) << "\n";
        return nullptr;
    }
    auto* controller = host.getSpecialisation<DocumentController>();
    if (controller == nullptr)
        err << "no document controller of the product\n";
    return controller;
}

} // namespace kvn
