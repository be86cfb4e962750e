/*
 * Builds the line that tells how one channel of a stereo track relates to the other. The reference
 * channel is answered first, with a suffix for its place in the group. For the other channel
 * lrState picks a short fixed answer, and only state 3 goes on to the measured shift, whose
 * wording depends on whether the L/R alignment is switched on.
 */
#include "editor/texts/ShiftExplanation.h"

#include "editor/texts/RowNumbers.h"
#include "editor/texts/TrackNames.h"
#include "editor/texts/TrackReadings.h"
#include "shell/Language.h"

namespace kvn
{

ShiftText shiftExplanationText (const TrackState& t, int channel)
{
    const bool left = channel == 1;
    const juce::String own = left ? "L" : "R";
    const juce::String other = left ? "R" : "L";

    if (t.lrReferenceChannel == channel)
    {
        juce::String suffix;
        // A track set alone or without a second track is called internal to the track before its
        // group is looked at.
        if (t.settings.group == -2 || trackCount (t) < 2)
            suffix = translate (" (внутри трека)");
        else if (!inGroup (t))
            suffix = {};
        else if (isReference (t))
            suffix = translate (" → опора группы");
        else if (isAligned (t))
            suffix = translate (" → опора: ") + nameForDisplay (t.partnerName);
        return { translate (left ? "L — опорный канал, R сдвигается по нему" : "R — опорный канал, L сдвигается по нему") + suffix,
                 statusLightGrey };
    }

    const auto channelWord = translate ("канал ");
    switch (t.lrState)
    {
        case 1:
            return { channelWord + own + translate (" — анализ..."), statusLightGrey };
        case 2:
            return { channelWord + own + translate (" — уже в фазе с ") + other, statusGreen };
        case 4:
            return { channelWord + own + translate (" — другой источник"), statusRed };
        case 3:
            break;
        default:
            return { channelWord + own + translate (" — сдвиг не определён"), statusAmber };
    }

    // formatDelay drops the sign, so the text gives only the size of the shift.
    const auto shift = formatDelay (t.lrShift, t.sampleRate);
    if (!t.settings.alignLR)
        return { channelWord + own + translate (" позже ") + other + translate (" на ") + shift + translate (" — стереопара, не применяю"),
                 statusGrey };

    auto text = channelWord + (left ? "1 (L)" : "2 (R)") + translate (": сдвиг ") + shift + translate (" · канал ")
                + (left ? "2 (R)" : "1 (L)") + translate (": 0 мс (опора)");
    if (t.lrPolarity < 0)
        text += translate (", полярность перевёрнута");
    // A known range wider than 3.0 counts as drifting: a low of 2 and a high of 6 span 4 and
    // qualify. The line turns amber only if dynamicShift is off; otherwise the text says the drift
    // is followed and stays green.
    const bool drifts = t.lrRangeKnown && t.lrRangeHigh - t.lrRangeLow > 3.0;
    if (drifts)
        text += translate (t.settings.dynamicShift ? " · следую за исполнителем" : " · плавает");
    return { text, drifts && !t.settings.dynamicShift ? statusAmber : statusGreen };
}

} // namespace kvn
