#include "shell/KorvaneProcessor.h"

namespace kvn
{

KorvaneProcessor::KorvaneProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

KorvaneProcessor::~KorvaneProcessor() = default;

bool KorvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& in = layouts.getMainInputChannelSet();
    const auto& out = layouts.getMainOutputChannelSet();
    return ! out.isDisabled() && in == out && out.size() <= 2;
}

void KorvaneProcessor::prepareToPlay (double, int) {}

void KorvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    // Input and output share the buffer, so passing through means leaving the
    // main channels alone and silencing any output channel without an input.
    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

void KorvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
}

void KorvaneProcessor::setStateInformation (const void*, int) {}

} // namespace kvn
