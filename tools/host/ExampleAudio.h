#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace kvn::tools
{

/** The sample rate of every generated example (Hz). */
constexpr double exampleRate = 48000.0;
constexpr double pi = 3.14159265358979323846;

/** A mono signal at the example's rate. */
using Signal = std::vector<float>;

/** A kit sample as mono at the example's rate, cut after six seconds (a
    long ringing cymbal has died away by then); empty when it cannot be read. */
Signal readSample (juce::AudioFormatManager& formats, const juce::File& file);

/** The first channel of an audio file as it is (no resampling); empty when it cannot be read. */
Signal readFirstChannel (const juce::File& file);

/** y(t) = x(t - delay) for any fractional delay, by a 64-tap Hann-windowed sinc. */
Signal delayed (const Signal& x, double delay);

/** Writes a 32-bit float WAV at the example's rate: mono, or stereo when
    right is given (as long as x). False when the file cannot be written. */
bool writeWav (const juce::File& file, const Signal& x, const Signal* right = nullptr);

} // namespace kvn::tools
