#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace kvn::test
{

/** A reader of a ramp held nowhere: sample i of channel c is
    c * channelStep + i, at 48 kHz; reads fail while failing is set. */
class RampReader : public juce::AudioFormatReader
{
public:
    RampReader (int channels, int length, int step)
        : juce::AudioFormatReader (nullptr, "ramp")
        , channelStep (step)
    {
        sampleRate = 48000.0;
        lengthInSamples = length;
        numChannels = (unsigned) channels;
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }
    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int n) override
    {
        ++reads;
        if (failing.load())
            return false;
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                for (int i = 0; i < n; ++i)
                    reinterpret_cast<float*> (dest[c])[offset + i] = (float) (c * channelStep + start + i);
        return true;
    }

    const int channelStep;
    std::atomic<bool> failing{ false };
    std::atomic<int> reads{ 0 };
};

} // namespace kvn::test
