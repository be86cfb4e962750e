#pragma once

#include "platform/ara/host/HostProject.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace kvn
{

/** The document a command works on: the project file when one is given,
    otherwise one track per audio file. Null with an error when the project
    file cannot be read, null with no error when neither is given (the
    command then prints its own usage). */
std::optional<ara::host::HostProject> loadProjectArgument (const std::optional<juce::File>& projectFile,
                                                           const juce::Array<juce::File>& audioFiles, juce::String& error);

} // namespace kvn
