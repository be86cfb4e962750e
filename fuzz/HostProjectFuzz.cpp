// Project files of the command-line host are outside input: any bytes are
// either a project or an error naming what is wrong.
#include "FuzzTarget.h"

#include "platform/ara/host/HostProject.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::String error;
    const auto project = kvn::ara::host::HostProject::parseData (data, size, juce::File ("/fuzz"), error);
    if (!project.has_value() && error.isEmpty())
        __builtin_trap(); // a refusal always says why
    return 0;
}
