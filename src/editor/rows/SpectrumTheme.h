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

/** The ground laid behind a plot's label that a curve may cross: the panel
    colour at alpha 0.75, dark enough that the label reads over the curve. */
juce::Colour labelBacking (const SpectrumColours& colours);

/** Fills the backing behind a text of the given width standing in box with
    the justification (left or right), 3 px wider on each side. */
void fillLabelBacking (juce::Graphics& g, juce::Rectangle<float> box, float textWidth, juce::Justification justification,
                       juce::Colour backing);

} // namespace kvn
