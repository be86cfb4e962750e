#pragma once

#include "editor/rows/SpectrumPlot.h"

#include <juce_graphics/juce_graphics.h>

namespace kvn
{

/** The status line of a spectrum row: "L/R" in the L/R view, the inverted
    polarity, and the phase agreement before and after the correction
    (whole per cent, halves to even) when the correction applies and the two
    differ; green-grey with a correction in force, else lilac-grey. */
struct SpectrumStatusLine
{
    juce::String text;
    juce::Colour colour;
};
SpectrumStatusLine spectrumStatusLine (const ObjectRow& shown, bool lrView, double extraShiftSamples, double sampleRate);

/** The line naming the object shown and its shift: "показан Kick In ·
    сдвиг 1,2 мс (57,60 сэмпл.)", "объект ..." when the user chose it. */
juce::String spectrumObjectLine (const juce::String& name, double shiftSamples, double sampleRate, bool chosenByUser);

/** The resting read-out: the frequency and the rotation there in whole degrees. */
juce::String spectrumReadoutText (double hz, double phaseDegrees);

/** The title, the object line, the status line and the resting-hover read-out. */
void paintSpectrumTexts (juce::Graphics& g, const SpectrumPicture& p);

} // namespace kvn
