/*
 * Builds the short cell texts of a track row from the stored name, the group setting and the
 * measured shifts. Names pass through nameForDisplay, which other status texts use too, so a track
 * reads the same everywhere. The column functions test states in a fixed order and return at the
 * first match, and they convert shifts from samples using the track's sample rate. Nothing is
 * stored between calls.
 */
#include "editor/texts/TrackNames.h"

#include "editor/texts/RowNumbers.h"
#include "editor/texts/TrackReadings.h"
#include "engine/grouping/NameRules.h"
#include "shell/Language.h"

#include <cmath>

namespace kvn
{

juce::String nameForDisplay (const juce::String& stored)
{
    // Normalising comes first because the English table is searched by the normalised name. A name
    // without an entry is shown as normalised.
    const auto normalised = normalizeTrackName (stored.toStdString());
    if (englishUi)
        if (const char* english = lookupEnglishText (normalised.c_str()))
            return juce::String::fromUTF8 (english);
    return juce::String::fromUTF8 (normalised.c_str());
}

juce::String trackDisplayName (const juce::String& stored)
{
    auto name = nameForDisplay (stored);
    return name.isEmpty() ? translate ("Дорожка") : name;
}

juce::String groupColumnText (int item)
{
    static const char* const letters[] = { "А", "Б", "В", "Г", "Д", "Е", "Ж", "З" };
    if (item == 1)
        return translate ("По анализу");
    if (item == 2)
        return translate ("Внутри");
    // Item 3 gives index 0 (А) and item 10 gives 7 (З). The clamp keeps the index inside the eight
    // letters, so item 11 also reads З.
    const int letter = juce::jlimit (0, 7, item - 3);
    return translate ("Группа ") + translate (letters[letter]);
}

int groupItemForSetting (int group) noexcept
{
    if (group == -2)
        return 2;
    // Inverse of the item numbering in groupColumnText: -1 gives 1, 0 gives 3 (А), 7 gives 10 (З).
    return group < 0 ? 1 : group + 3;
}

juce::String groupRoleText (const TrackState& t, int item)
{
    if (item == 2)
        return translate (isStereoTrack (t) ? "L/R в файле" : "Внутри трека");
    if (item != 1)
        return groupColumnText (item);
    // A role is shown only under the automatic setting. With a hand-made choice, item 1 just names
    // the option.
    if (t.settings.group == -2 || t.settings.group >= 0)
        return translate ("По анализу");

    // Returns an untranslated key, translated once below together with the "авто" suffix. The
    // in-file L/R case needs a track outside any group or alone, so it cannot hide a group role.
    const auto role = [&t]
    {
        if (t.analysed && isStereoTrack (t) && (t.lrState == 2 || t.lrState == 3) && (trackCount (t) < 2 || !inGroup (t)))
            return "L/R в файле";
        if (t.analysed && trackCount (t) >= 2 && inGroup (t))
            return isReference (t) ? "Опорная" : "По опорной";
        if (!t.analysed)
            return "По анализу…";
        if (!isStereoTrack (t))
            return "Отдельно";
        return "L/R в файле";
    }();
    return translate (role) + translate (" · авто");
}

juce::String delayColumnText (const TrackState& t)
{
    if (!(t.analysed && trackCount (t) >= 2 && inGroup (t) && !isReference (t) && isAligned (t)))
        return "-";

    juce::String text;
    // For min 24 and max 72 samples at 48000 Hz, the lower end is written as 0.50 without sign or
    // unit, and formatDelay writes the upper end. The floor of 1.0 on the sample rate prevents a
    // division by zero.
    if (t.maxObjectShift - t.minObjectShift > 0.25)
        text = formatDecimal (std::abs (t.minObjectShift * 1000.0 / std::max (t.sampleRate, 1.0)), 2) + juce::String::fromUTF8 ("…")
               + formatDelay (t.maxObjectShift, t.sampleRate);
    else
        text = formatDelay (t.shift, t.sampleRate);

    if (isWithinTolerance (t))
        text += translate (" (не сдвигаю)");
    return text;
}

juce::String lrColumnText (const TrackState& t, int mode)
{
    // A negative mode takes the track's own setting; 0 and 1 let the caller override it.
    const bool follows = mode < 0 ? t.settings.dynamicShift : mode != 0;
    if (!isStereoTrack (t))
        return translate ("моно");

    switch (t.lrState)
    {
        case 1:
            return translate ("анализ");
        case 2:
            return translate ("в фазе");
        case 4:
            return translate ("разные");
        case 3:
            break;
        default:
            return translate ("не опр.");
    }

    // A range wider than 3 samples is shown before alignLR is consulted, so a drifting file shows
    // its range even with the correction off.
    if (t.lrRangeKnown && t.lrRangeHigh - t.lrRangeLow > 3.0)
        return juce::String::fromUTF8 ("L·R ") + (follows ? juce::String::fromUTF8 ("✓ ") : translate ("плавает "))
               + formatDecimal (std::abs (t.lrRangeLow * 1000.0 / std::max (t.sampleRate, 1.0)), 2) + juce::String::fromUTF8 ("–")
               + formatDelay (t.lrRangeHigh, t.sampleRate);

    if (!t.settings.alignLR)
        return translate ("выкл.");
    return juce::String::fromUTF8 ("L·R ✓ ") + formatDelay (t.lrShift, t.sampleRate);
}

juce::String lrChannelLine (const TrackState& t, int channel)
{
    const juce::String own = channel == 1 ? "L" : "R";
    const juce::String other = channel == 1 ? "R" : "L";
    // Live progress outranks everything, even the reference channel mark, which may still change.
    if (t.lrLiveProgress >= 0.0)
        return own + translate (" — анализ…");
    if (t.lrReferenceChannel == channel)
        return own + translate (" — опорный канал");

    switch (t.lrState)
    {
        case 1:
            return own + translate (" — анализ…");
        case 2:
            return own + translate (" — уже в фазе");
        case 4:
            return own + translate (" — другой источник");
        case 3:
            if (!t.settings.alignLR)
                return own + translate (" — стереопара, не сдвигаю");
            return own + juce::String::fromUTF8 (" → ") + other + " " + formatDelay (std::abs (t.lrShift), t.sampleRate);
        default:
            return own + translate (" — сдвиг не найден");
    }
}

juce::String fineLimitText (int code)
{
    // Codes outside 1000 to 10998 take the top step, so 500 and 12000 both read as 20 kHz.
    int k = code - 1000;
    if (k < 0 || k > 9998)
        k = 9999;
    // The scale is logarithmic: code 6000 gives k = 5000, about half of two decades, or roughly
    // 2000 Hz.
    const double hz = 200.0 * std::pow (100.0, (double) k / 9999.0);

    // Precision falls as the frequency rises: whole kHz from 10000 Hz, tenths of a kHz from 1000
    // Hz, tens of Hz below. 9960 Hz is still in the middle branch and reads 10.0.
    if (hz >= 10000.0)
        return juce::String ((int) roundHalfEven (hz / 1000.0)) + translate (" кГц");
    if (hz >= 1000.0)
        return withDecimalMark (juce::String (std::floor (hz / 100.0 + 0.5) / 10.0, 1)) + translate (" кГц");
    return juce::String ((int) (roundHalfEven (hz / 10.0) * 10.0)) + translate (" Гц");
}

} // namespace kvn
