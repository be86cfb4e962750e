/*
 * Condenses the phase results of a track's objects into one spectrum line, for the main or the L/R
 * result. phaseStatusText counts the objects by state and averages the agreement of the corrected
 * ones. lrStatusText first answers with plain notices where an L/R result does not apply, and
 * otherwise reuses that line under its own prefix.
 */
#include "editor/texts/SpectrumLines.h"

#include "editor/texts/RowDisplayHelpers.h"
#include "editor/texts/RowNumbers.h"
#include "editor/texts/TrackReadings.h"
#include "shell/Language.h"

#include <cmath>

namespace kvn
{

namespace
{
juce::String spectrumPrefix()
{
    return translate ("Спектр: ");
}

SpectrumLine notice (const char* body)
{
    return { false, 3, 0.0, spectrumPrefix() + translate (body) };
}
} // namespace

SpectrumLine phaseStatusText (const std::vector<ObjectRow>& objects, bool leftRight, int limitCode)
{
    int unmeasured = 0, corrected = 0, compared = 0, other = 0;
    double maxRotation = 0.0;
    double beforeSum = 0.0, afterSum = 0.0;
    for (const auto& o : objects)
    {
        if (leftRight && o.channels != 2)
            continue;
        const int state = leftRight ? o.phaseState1 : o.phaseState0;
        if (state == 0)
            ++unmeasured;
        else if (state == 1)
        {
            ++corrected;
            maxRotation = std::max (maxRotation, leftRight ? o.maxPhaseDeg1 : o.maxPhaseDeg0);
            // phaseAgreement reads only the main fields, so the L/R case passes the swapped view
            // of the row.
            const auto agreement = phaseAgreement (leftRight ? makeLrRowView (o) : o);
            beforeSum += agreement.before;
            afterSum += agreement.after;
        }
        else if (state == 2)
            ++compared;
        else
            ++other;
    }

    SpectrumLine line;
    juce::String body;
    // The order matters: a limit code of 0 hides any result, and the measuring text appears only
    // while no object has left state 0. One finished object is enough to show a result.
    if (limitCode == 0)
        body = translate ("выкл.");
    else if (unmeasured > 0 && corrected + compared + other == 0)
    {
        body = translate ("измеряю…");
        line.kind = 2;
    }
    else if (corrected == 0)
    {
        body = translate (compared > 0 ? "фаза уже совпадает" : "не с чем сравнить");
        line.kind = 1;
    }
    else
    {
        line.maxRotation = maxRotation;
        // A plain mean over the corrected objects, at least one in this branch. Agreements of 60
        // and 81 average 70.5, which rounds to the even 70. If both rounded numbers match, the
        // line says the phase already agrees, though kind stays 0.
        const auto before = (int) roundHalfEven (beforeSum / corrected);
        const auto after = (int) roundHalfEven (afterSum / corrected);
        body = before == after ? translate ("фаза уже совпадает")
                               : translate ("фаза ") + juce::String (before) + literal (" % → ") + juce::String (after) + literal (" %");
    }
    line.text = spectrumPrefix() + body;
    return line;
}

SpectrumLine lrStatusText (const TrackState& t)
{
    if (!isStereoTrack (t))
        return notice ("моно");
    if (t.settings.bypass)
        return notice ("дорожка выключена");
    if (t.lrState == 2 || t.lrState == 3)
    {
        auto line = phaseStatusText (t.rows, true, t.settings.lrSpectralLimit);
        const auto prefix = spectrumPrefix();
        // Cuts the prefix by the same translated text that phaseStatusText put in front, so the
        // swap works in either language.
        line.text = translate ("Спектр L/R: ") + line.text.fromFirstOccurrenceOf (prefix, false, false);
        return line;
    }
    if (t.lrState == 4)
        return notice ("L и R разные");
    return notice ("сдвиг L/R не найден");
}

juce::String objectNamesList (const std::vector<ObjectRow>& objects, bool stereo)
{
    juce::StringArray names;
    int more = 0;
    for (const auto& o : objects)
    {
        if ((o.channels >= 2) != stereo)
            continue;
        if (names.size() < 3)
        {
            // Drops only the last extension: "take.01.wav" becomes "take.01". A name such as
            // ".wav" would become empty and is kept whole.
            auto name = o.name.upToLastOccurrenceOf (".", false, false);
            names.add (name.isEmpty() ? o.name : name);
        }
        else
            ++more;
    }
    auto text = names.joinIntoString (", ");
    // The first three names are listed and the rest only counted, so five matching objects give
    // three names and a count of 2.
    if (more > 0)
        text += translate (" и ещё ") + juce::String (more);
    return text;
}

} // namespace kvn
