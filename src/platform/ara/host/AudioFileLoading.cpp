#include "platform/ara/host/AudioFileLoading.h"

#include "platform/ara/host/SourceAudio.h"

namespace kvn::ara::host
{
namespace
{
std::optional<LoadedAudio> readWhole (const std::shared_ptr<const SourceAudio>& audio, double rate, const juce::String& name,
                                      juce::String& error)
{
    if (audio == nullptr)
        return std::nullopt;
    // The length is what the file delivered when it was opened. A whole copy
    // is a buffer counted in int; files read on demand have no such limit.
    if (audio->getNumSamples() > maxAudioFileSamples)
    {
        error = "too many samples in " + name + " to hold in memory";
        return std::nullopt;
    }
    LoadedAudio loaded;
    loaded.sampleRate = rate;
    loaded.samples.setSize (audio->getNumChannels(), (int) audio->getNumSamples());
    if (!audio->read (0, audio->getNumSamples(), loaded.samples.getArrayOfWritePointers()))
    {
        error = "read failed for " + name;
        return std::nullopt;
    }
    return loaded;
}
} // namespace

std::optional<LoadedAudio> loadAudioFile (const juce::File& file, juce::String& error)
{
    double rate = 0.0;
    const auto audio = openAudioFile (file, rate, error);
    return readWhole (audio, rate, file.getFullPathName(), error);
}

std::optional<LoadedAudio> loadAudioData (const void* data, std::size_t size, const juce::String& name, juce::String& error)
{
    double rate = 0.0;
    const auto audio = openAudioData (data, size, name, rate, error);
    return readWhole (audio, rate, name, error);
}

} // namespace kvn::ara::host
