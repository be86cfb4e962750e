#include "shell/KorvaneProcessor.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
TEST (KorvaneProcessor, PassesStereoThroughUnchanged)
{
    KorvaneProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    for (int length : { 0, 1, 256, 255 })
    {
        juce::AudioBuffer<float> buffer (2, std::max (length, 1));
        juce::Random random (length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
        juce::AudioBuffer<float> expected (buffer);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, length);

        juce::MidiBuffer midi;
        processor.processBlock (block, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (c, i), expected.getSample (c, i)) << "length " << length;
    }
}
} // namespace
} // namespace kvn
