// Audio files handed to the command-line host are outside input: the loader
// must refuse or read any bytes without reading past them or allocating what
// a header claims.
#include "FuzzTarget.h"

#include "platform/ara/host/AudioFileLoading.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::String error;
    const auto audio = kvn::ara::host::loadAudioData (data, size, "fuzz input", error);
    if (audio.has_value() && (audio->samples.getNumSamples() <= 0 || !(audio->sampleRate > 0.0)))
        __builtin_trap(); // what is read is always some audio at some rate
    return 0;
}
