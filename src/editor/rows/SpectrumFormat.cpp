/*
 * Turns numbers, object names and drift verdicts into the short texts of the graph rows. The
 * functions are independent and keep nothing but the fixed verdict table; words and units pass
 * through translate at each call.
 */
#include "editor/rows/SpectrumFormat.h"

#include "editor/texts/RowNumbers.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

juce::String formatFrequency (double hz)
{
    // The kHz test comes before the rounding: 999.6 Hz is "1000 Hz", not "1,0 kHz".
    if (hz >= 1000.0)
        return formatDecimal (hz / 1000.0, 1) + translate (" кГц");
    return juce::String ((long long) roundHalfEven (hz)) + translate (" Гц");
}

juce::String clockTimeText (double seconds)
{
    // The upper bound keeps the cast to an integer in range, and a non-finite time reads as 0. For
    // example, 3725.5 s rounds to 3726 and gives "1:02:06".
    const double clamped = std::isfinite (seconds) ? std::clamp (seconds, 0.0, 1.0e9) : 0.0;
    const auto whole = (long long) std::floor (clamped + 0.5);
    const auto twoDigits = [] (long long v) { return juce::String (v).paddedLeft ('0', 2); };
    return juce::String (whole / 3600) + ":" + twoDigits (whole / 60 % 60) + ":" + twoDigits (whole % 60);
}

juce::String nameWithoutExtension (const juce::String& name)
{
    // Only the last extension goes: "a.b.wav" becomes "a.b", while ".wav" would leave nothing and
    // stays whole.
    const auto base = name.upToLastOccurrenceOf (".", false, false);
    return base.isEmpty() ? name : base;
}

juce::String driftVerdictText (const juce::String& verdict)
{
    // Searched in order by substring, so a verdict that holds two of the keys gets the words of
    // the earlier one.
    static const std::pair<const char*, const char*> words[] = {
        { "measured", "по измерениям" },
        { "incoherent", "случайный разброс — прямая на сдвиге" },
        { "within noise", "шум файла — прямая" },
        { "flat", "движения нет" },
        { "too few", "мало точек" },
        { "slow wander", "медленный дрейф — прямая" },
    };
    for (const auto& [key, russian] : words)
        if (verdict.contains (key))
            return translate (russian);
    return verdict;
}

} // namespace kvn
