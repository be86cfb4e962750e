#include "ProjectArgument.h"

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

} // namespace kvn
