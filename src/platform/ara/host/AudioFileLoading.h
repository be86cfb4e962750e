#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstddef>
#include <limits>
#include <optional>

namespace kvn::ara::host
{

/** A whole audio file as float samples. */
struct LoadedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

/** Most channels and samples per channel an audio file may have here. */
inline constexpr int maxAudioFileChannels = 64;
inline constexpr int maxAudioFileSamples = std::numeric_limits<int>::max();

/** Reads a whole audio file (WAV, AIFF, FLAC and the other formats of
    libsndfile). Audio files are outside input: they are read through
    libsndfile, which reads no metadata chunks into memory it trusts, and the
    samples are read block by block, so no more is ever allocated than the
    file actually delivers, whatever its header claims. Nothing, with an
    error naming the file, when it is not audio, has no samples, more than
    64 channels, more samples than an int holds or no sample rate. Any thread. */
std::optional<LoadedAudio> loadAudioFile (const juce::File& file, juce::String& error);

/** The same for a file's bytes already in memory; name is used in errors. */
std::optional<LoadedAudio> loadAudioData (const void* data, std::size_t size, const juce::String& name, juce::String& error);

} // namespace kvn::ara::host
