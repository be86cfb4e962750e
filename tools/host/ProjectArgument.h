#pragma once

#include "platform/ara/host/HostProject.h"

#include <juce_core/juce_core.h>

#include <iostream>
#include <optional>

namespace kvn
{

class DocumentController;

namespace ara::host
{
class AraHost;
}

/** The document a command works on: the project file when one is given,
    otherwise one track per audio file. Null with an error when the project
    file cannot be read, null with no error when neither is given (the
    command then prints its own usage). */
std::optional<ara::host::HostProject> loadProjectArgument (const std::optional<juce::File>& projectFile,
                                                           const juce::Array<juce::File>& audioFiles, juce::String& error);

/** Opens the command's document on the host: a document controller named
    after the project file (else "Audio files") with the project's tracks and
    regions (none when project is null), at one sample rate: requestedRate
    when above 0, else the rate most files have; every file converted to it
    is named on err. The product's controller, or null with the reason
    written to err. */
DocumentController* openProductDocument (ara::host::AraHost& host, const std::optional<juce::File>& projectFile,
                                         const ara::host::HostProject* project, std::ostream& err, int requestedRate = 0);

/** Reads the value of a "--rate HZ" option: a whole number of hertz from 8000
    to 768000; 0 with an error otherwise. */
int parseRateOption (const juce::String& text, juce::String& error);

} // namespace kvn
