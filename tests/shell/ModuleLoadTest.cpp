// Loads the built VST3 module the way a host does, through JUCE's own VST3
// hosting, and checks what a host sees of it.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#ifdef KVN_VST3_MODULE_FILE

namespace
{
juce::File moduleBundle()
{
    // <bundle>/Contents/<architecture>/korvane.so
    return juce::File (KVN_VST3_MODULE_FILE).getParentDirectory().getParentDirectory().getParentDirectory();
}

class ModuleLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (moduleBundle().isDirectory()) << moduleBundle().getFullPathName();
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, moduleBundle().getFullPathName());
        ASSERT_EQ (found.size(), 1);
        description = *found[0];
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
};

TEST_F (ModuleLoad, DescribesItselfAsTheProduct)
{
    EXPECT_EQ (description.name, "korvane");
    EXPECT_EQ (description.manufacturerName, "Dranmoore");
    EXPECT_EQ (description.category, "Fx|Tools");
    EXPECT_EQ (description.version, "1.0.1");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
}

TEST_F (ModuleLoad, InstancePassesAudioThroughSampleForSample)
{
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    instance->prepareToPlay (48000.0, 512);

    juce::Random random (42);
    for (int blockIndex = 0; blockIndex < 16; ++blockIndex)
    {
        const int length = blockIndex % 4 == 3 ? 100 : 512;
        juce::AudioBuffer<float> buffer (2, length);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
        const juce::AudioBuffer<float> input (buffer);

        juce::MidiBuffer midi;
        instance->processBlock (buffer, midi);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i)) << "block " << blockIndex << " channel " << c << " sample " << i;
    }

    juce::MemoryBlock state;
    instance->getStateInformation (state);
    instance->setStateInformation (state.getData(), (int) state.getSize());
    instance->releaseResources();
}
} // namespace

#endif
