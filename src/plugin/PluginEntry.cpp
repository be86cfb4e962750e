#include "shell/KorvaneProcessor.h"

// The VST3 wrapper creates the processor through this one function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kvn::KorvaneProcessor();
}
