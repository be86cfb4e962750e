#pragma once

#include "platform/ara/AudioProcessorARAExtension.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kvn::ara::host
{

/** The smallest plug-in instance a host binds to ARA roles: in and out as wide
    as its track (stereo by default), prepare and release forwarded to its renderers (offline when the host
    renders offline), and every block handed to them with the host's play
    head. Hosts that need more (counting, another prepare) override those
    calls. Audio thread for processBlock, message thread for the rest. */
class BoundInstanceProcessor
    : public juce::AudioProcessor
    , public AudioProcessorARAExtension
{
public:
    /** channels: the width of the track the instance sits on (stereo by
        default; a host gives a wider file's track a bus of its width). */
    explicit BoundInstanceProcessor (juce::String instanceName, int channels = 2)
        : juce::AudioProcessor (
            BusesProperties().withInput ("Input", channelSet (channels), true).withOutput ("Output", channelSet (channels), true))
        , name (std::move (instanceName))
    {
    }

    const juce::String getName() const override { return name; }
    void prepareToPlay (double sampleRate, int block) override
    {
        prepareToPlayForARA (sampleRate, block, getMainBusNumOutputChannels(), getProcessingPrecision(),
                             isNonRealtime() ? ARARenderer::AlwaysNonRealtime::yes : ARARenderer::AlwaysNonRealtime::no);
    }
    void releaseResources() override { releaseResourcesForARA(); }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        processBlockForARA (buffer, isNonRealtime() ? juce::AudioProcessor::Realtime::no : juce::AudioProcessor::Realtime::yes,
                            getPlayHead());
    }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    static juce::AudioChannelSet channelSet (int channels)
    {
        return channels <= 2 ? juce::AudioChannelSet::canonicalChannelSet (std::max (1, channels))
                             : juce::AudioChannelSet::discreteChannels (channels);
    }

    const juce::String name;
};

} // namespace kvn::ara::host
