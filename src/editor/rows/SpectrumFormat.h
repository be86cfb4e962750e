#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kvn
{

/** A frequency with its unit in the interface language: from 1000 Hz on in
    kHz with one decimal ("2,5 кГц"), below that in whole Hz (halves to the
    even neighbour), so 999.6 Hz reads "1000 Гц". Message thread (reads the
    interface language at each call). */
juce::String formatFrequency (double hz);

/** Whole seconds (negative times count as 0, halves up) as hours, minutes
    and seconds: "0:00:07", "1:02:05". */
juce::String clockTimeText (double seconds);

/** An object's name without its extension (up to the last "."), or the
    whole name when that would leave nothing. */
juce::String nameWithoutExtension (const juce::String& name);

/** The words the dynamics panel shows for a drift verdict of the delay
    curve classification, in the interface language; a verdict it does not
    know is shown as it is. */
juce::String driftVerdictText (const juce::String& verdict);

} // namespace kvn
