// Audio files handed to the command-line host are outside input: the reader
// must refuse or read any bytes without reading past them or allocating what
// a header claims, and what it reads on demand (a range anywhere, the last
// frame) must be what a whole read delivers.
#include "FuzzTarget.h"

#include "platform/ara/host/AudioFileLoading.h"
#include "platform/ara/host/SourceAudio.h"

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::String error;
    const auto audio = kvn::ara::host::loadAudioData (data, size, "fuzz input", error);
    if (audio.has_value() && (audio->samples.getNumSamples() <= 0 || !(audio->sampleRate > 0.0)))
        kvn::fuzz::failure ("audio without samples or rate");
    if (!audio.has_value())
        return 0;

    double rate = 0.0;
    const auto onDemand = kvn::ara::host::openAudioData (data, size, "fuzz input", rate, error);
    if (onDemand == nullptr || onDemand->getNumSamples() != audio->samples.getNumSamples()
        || onDemand->getNumChannels() != audio->samples.getNumChannels())
    {
        kvn::fuzz::failure ("reading on demand disagrees with the whole read about the layout");
        return 0;
    }
    const auto length = onDemand->getNumSamples();
    const auto count = std::min<std::int64_t> (length, 1000);
    for (const auto start : { (std::int64_t) 0, (length - count) / 2, length - count })
    {
        juce::AudioBuffer<float> part (onDemand->getNumChannels(), (int) count);
        if (!onDemand->read (start, count, part.getArrayOfWritePointers()))
        {
            kvn::fuzz::failure ("a range inside the audio could not be read on demand");
            return 0;
        }
        for (int c = 0; c < part.getNumChannels(); ++c)
            kvn::fuzz::expectSameBytes (part.getReadPointer (c), (std::size_t) count * sizeof (float),
                                        audio->samples.getReadPointer (c, (int) start), (std::size_t) count * sizeof (float),
                                        "reading on demand gives other samples than the whole read");
    }
    return 0;
}
