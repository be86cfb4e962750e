#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kvn
{

/** The colours of the current theme the spectrum rows paint with. */
struct SpectrumColours
{
    juce::Colour panel;
    float panelAlpha = 0.22f;
    juce::Colour accent;
};

/** The current theme's panel colour, panel opacity and accent. Message thread. */
SpectrumColours spectrumColours();

/** The row's background: the panel colour at 0.8 x the panel opacity. */
juce::Colour spectrumBackground (const SpectrumColours& colours);

} // namespace kvn
