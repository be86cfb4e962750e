#include "editor/texts/RowNumbers.h"

#include "shell/Language.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kvn
{

juce::String withDecimalMark (juce::String number)
{
    return englishUi ? number : number.replaceCharacter ('.', ',');
}

juce::String formatDecimal (double value, int decimals)
{
    // Large enough for any double written in full without an exponent.
    char buffer[400];
    decimals = std::clamp (decimals, 0, 6);
    // printf rounds the binary value half to even; the texts round halves away
    // from zero, so the value is rounded at the last decimal first.
    const double scale = std::pow (10.0, decimals);
    const double scaled = value * scale;
    const double rounded = std::isfinite (scaled) && std::abs (scaled) < 1.0e15 ? std::round (scaled) / scale : value;
    std::snprintf (buffer, sizeof (buffer), "%.*f", decimals, rounded);
    return withDecimalMark (buffer);
}

juce::String formatDelay (double samples, double sampleRate)
{
    const double ms = std::abs (samples * 1000.0 / std::max (sampleRate, 1.0));
    if (ms < 0.005)
        return translate ("0 мс");
    return formatDecimal (ms, ms < 1.0 ? 2 : 1) + translate (" мс");
}

double roundHalfEven (double value) noexcept
{
    return std::nearbyint (value);
}

int wholePercent (double share) noexcept
{
    if (!(share >= 0.0))
        return 0;
    return (int) roundHalfEven (std::min (share, 1.0) * 100.0);
}

juce::String minutesSecondsText (double seconds)
{
    const auto tenths = (long long) std::llround (seconds * 10.0);
    const long long minutes = tenths / 600;
    const double rest = (double) (tenths - minutes * 600) / 10.0;
    auto secondsText = withDecimalMark (juce::String (rest, 1));
    if (rest < 10.0)
        secondsText = "0" + secondsText;
    return juce::String (minutes) + ":" + secondsText;
}

} // namespace kvn
