#pragma once

#include <juce_core/juce_core.h>

namespace kvn
{

/** A UTF-8 literal that is shown as it is in both languages (no table lookup). */
inline juce::String literal (const char* utf8)
{
    return juce::String::fromUTF8 (utf8);
}

/** value with exactly `decimals` decimals (0 to 6; halves away from zero,
    never in exponent form; 0 decimals gives a whole number); the decimal
    point becomes a comma unless the interface is English. Message thread
    (reads the interface language). */
juce::String formatDecimal (double value, int decimals);

/** A delay in milliseconds with its unit and no sign: "0 мс" below 0.005 ms,
    two decimals below 1 ms, else one. A rate below 1 counts as 1. */
juce::String formatDelay (double samples, double sampleRate);

/** The nearest integer, halves to the even neighbour. */
double roundHalfEven (double value) noexcept;

/** A share 0..1 as whole per cent: 0 for a negative value, else
    min(value, 1) x 100 rounded with halves to even. */
int wholePercent (double share) noexcept;

/** The number text with the interface's decimal mark: its decimal point
    becomes a comma unless the interface is English. Every number the window
    shows goes through it, so one window never mixes the two marks. Message
    thread (reads the interface language). */
juce::String withDecimalMark (juce::String number);

/** The start of an object as minutes, colon and seconds with one decimal
    ("1:05,3", English "1:05.3"); the time is rounded to a tenth of a second
    before it is split, so 59.96 s reads "1:00,0". */
juce::String minutesSecondsText (double seconds);

} // namespace kvn
