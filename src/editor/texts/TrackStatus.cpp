/*
 * Composes the full status of an aligned group member and passes every other track's explanation
 * through, with a lamp note when it is bypassed or hidden. trackStatusText first takes the text
 * from trackExplanationText, then asks getsOwnStatus whether to replace it. If so, memberFigures
 * condenses the object rows into one set of flags, and head, second text, detail and colour are
 * all chosen from those flags. The explanation's detail is kept inside the new one.
 */
#include "editor/texts/TrackStatus.h"

#include "editor/texts/ExplanationPieces.h"
#include "editor/texts/RowDisplayHelpers.h"
#include "editor/texts/RowNumbers.h"
#include "editor/texts/TrackExplanation.h"
#include "editor/texts/TrackNames.h"
#include "editor/texts/TrackReadings.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
/** Figures over the objects of an aligned member. */
struct MemberFigures
{
    // In samples, as a magnitude without direction.
    double largestDelay = 0.0;
    bool anySpec = false;
    bool inPhase = false;
    bool uniform = false;
    bool doubtful = false;
};

MemberFigures memberFigures (const TrackState& t)
{
    MemberFigures f;
    // Starts from the track's own range and is then widened by each readable object's shown shift,
    // so one outlying object raises the figure.
    f.largestDelay = std::max (std::abs (t.minObjectShift), std::abs (t.maxObjectShift));
    int measured = 0, confirmed = 0, weakUnconfirmed = 0;
    bool bigCorrection = false;
    for (const auto& o : t.rows)
    {
        if (isReadable (o))
            f.largestDelay = std::max (f.largestDelay, std::abs (o.shownShift));
        f.anySpec = f.anySpec || o.curveShown0;
        // Only objects with measured windows vote. A value from the file, or an own shift that is
        // not weak, confirms; any other weak result counts against. A firm result without an own
        // shift counts in neither.
        if (isReadable (o) && o.objectResult.windows > 0)
        {
            ++measured;
            const bool weak = o.objectResult.weak != 0;
            if (o.valueFromFile || (o.ownShift && !weak))
                ++confirmed;
            else if (weak)
                ++weakUnconfirmed;
        }
        if (o.curveShown0 && o.phaseState0 == 1)
        {
            const auto agreement = phaseAgreement (o);
            // A spectral correction is evidence of a real link only if it ends high and gains
            // much: 55 to 85 qualifies, 70 to 85 gains just 15 and does not.
            bigCorrection = bigCorrection || (agreement.after >= 80.0 && agreement.after - agreement.before >= 20.0);
        }
    }

    // A NaN or infinite delay is not below 0.25, so unless the tolerance flag is set it goes on to
    // the finite check in trackStatusText.
    f.inPhase = f.largestDelay < 0.25 || isWithinTolerance (t);
    // Shifts within one sample of each other count as one common shift. The second test compares
    // magnitudes only, so opposite directions such as -5 and 5 must be caught by
    // objectShiftSpread.
    f.uniform = t.objectShiftSpread <= 1.0 && std::abs (std::abs (t.maxObjectShift) - std::abs (t.minObjectShift)) <= 1.0;

    const bool linkWeak = t.refPair.weak != 0;
    const bool strong =
        t.confirmedByOthers || bandMode (t) >= 0 || bandManual (t) || (t.refPair.verdict == 2 && !linkWeak) || bigCorrection;
    // Doubt needs two things: no supporting evidence of any kind, and at least one sign of
    // weakness. Similarity 0.4 alone makes a track doubtful, but confirmation by other tracks
    // cancels that.
    f.doubtful = !t.handLinked && !t.fileValueUsed && !strong && t.ownDelayObjects == 0
                 && (linkWeak || (measured > 0 && confirmed == 0 && weakUnconfirmed > 0) || t.refPair.similarity < 0.5);
    return f;
}

// The track must be settled, with no live state 1, comparison or progress bar, as well as an
// aligned, processed member. Otherwise finished figures would appear beside a running pass.
bool getsOwnStatus (const TrackState& t)
{
    return t.liveState != 1 && !t.compareRunning && rowProgress (t) < 0.0 && t.analysed && trackCount (t) >= 2 && inGroup (t)
           && !isReference (t) && isAligned (t) && !t.settings.hidden && !t.settings.bypass && !lrAlignedAlone (t);
}

/** The spectral part of the second text. */
juce::String spectralPart (const TrackState& t, bool anySpec)
{
    if (t.settings.spectralLimit == 0 || t.settings.spectrumOff)
        return translate (" · спектр выкл.");
    if (anySpec)
    {
        // Without a picked row the automatic limit is passed as 0. The limit goes from setting to
        // Hz and back to a fine code because fineLimitText accepts only codes.
        const auto* picked = pickObjectRow (t.rows, nullptr, -1.0);
        const double autoHz = picked != nullptr ? picked->coherentLimitHz0 : 0.0;
        return translate (" · спектр до ") + fineLimitText (hzToSpectralLimit (spectralLimitToHz (t.settings.spectralLimit, autoHz)));
    }

    int state = 0;
    double match = 0.0;
    bool anyReadable = false;
    for (const auto& o : t.rows)
    {
        if (!isReadable (o))
            continue;
        anyReadable = true;
        // State 2 with coherence of at least 0.3 sticks, and the highest such coherence is kept:
        // 0.4, then an object in state 1, then 0.6 ends as state 2 with 0.6. Until one appears,
        // the last readable object decides.
        if (o.phaseState0 == 2 && o.coherence0 >= 0.3)
        {
            state = 2;
            match = std::max (match, o.coherence0);
        }
        else if (state != 2)
        {
            state = o.phaseState0;
            match = o.coherence0;
        }
    }
    // Returning nothing also leaves out the separator, so the second text does not end in a stray
    // dot.
    if (!anyReadable)
        return {};
    return literal (" · ") + translate (spectralCorrectionStatusText (state, match, isReference (t)).toRawUTF8());
}

RowStatus lampOff (RowStatus e)
{
    // The note goes in front and the original explanation stays below it. The joining dot in the
    // second text is used only when there is something to join.
    e.detail = translate ("Обработка этой дорожки выключена (лампа). Группа, опора и сдвиги остальных дорожек не меняются.\n") + e.detail;
    e.second = e.second.isEmpty() ? translate ("без обработки") : translate ("без обработки · ") + e.second;
    return e;
}
} // namespace

RowStatus trackStatusText (const TrackState& t)
{
    auto e = trackExplanationText (t);
    if (!getsOwnStatus (t))
        return t.settings.bypass || t.settings.hidden ? lampOff (std::move (e)) : e;

    const auto f = memberFigures (t);
    const auto partner = nameForDisplay (t.partnerName);
    const auto viaName = nameForDisplay (t.linkName);
    const auto withPartner = translate ("в группе с ") + partner;

    juce::String head;
    bool fileSentence = false;
    // Must come before the finite check: a track flagged as within tolerance reads as in phase
    // even if its delay is not a finite number.
    if (f.inPhase)
        head = translate ("уже в фазе");
    else if (!std::isfinite (f.largestDelay))
        return { translate ("сдвиг неизвестен — нажмите «Пересчитать»"), withPartner,
                 translate ("Сохранённого сдвига нет. Нажмите «Пересчитать», чтобы измерить заново."), statusGrey };
    else if (f.uniform && t.fileValueUsed)
    {
        head = translate ("выровнено");
        fileSentence = true;
    }
    else if (alignedVia (t))
        head = viaTrackPhrase (viaName);
    else
        head = translate ("выровнено");

    juce::String second;
    if (isStereoTrack (t))
        second = translate (t.lrState == 2   ? "L/R в фазе · "
                            : t.lrState == 3 ? "L/R выровнены · "
                            : t.lrState == 4 ? "L и R не совпадают · "
                                             : "");
    second += withPartner + translate (" · сходство ") + juce::String (wholePercent (t.refPair.similarity)) + literal (" %");
    if (alignedVia (t))
        second = viaTrackPhrase (viaName) + literal (" · ") + second;
    // Names the reason for doubt. It is left out when nothing is shifted, as the doubt would
    // concern a shift that is not there.
    if (f.doubtful && !f.inPhase)
        second +=
            literal (" · ")
            + translate (similarityText (t.refPair.similarity, t.refPair.sharpness, t.ownDelayObjects == 0 && isAligned (t)).toRawUTF8());
    if (!f.uniform && !f.inPhase)
        second += translate (" · объекты сдвинуты по-разному: от ") + formatDecimal (t.minObjectShift, 1) + translate (" до ")
                  + formatDecimal (t.maxObjectShift, 1) + translate (" сэмпл.");
    second += spectralPart (t, f.anySpec);

    const auto comparedWith = translate ("сравнивается с: ") + partner;
    // The shorter "fully in phase" text requires the spectral correction to be enabled and no
    // object to show a curve. With the spectrum off, only the time shift can be vouched for, so
    // the longer form is used.
    if (f.inPhase && !f.anySpec && t.settings.spectralLimit != 0 && !t.settings.spectrumOff)
        return { translate ("✓ Полностью в фазе"), withPartner, e.detail + "\n" + comparedWith, statusGreen };

    juce::String detail;
    // The file sentence replaces the figures when the whole file supplied the shift. Otherwise
    // delays under 10 samples keep one decimal: 9.6 stays 9.6, while 12.4 is written as 12.
    if (fileSentence)
        detail = translate (fileShiftText (t.shift).toRawUTF8()) + ". "
                 + translate ("У отдельных кусков пики размытые, но по целому файлу сдвиг совпадает.");
    else
        detail = translate ("Сдвиг до ") + formatDelay (f.largestDelay, t.sampleRate) + " ("
                 + formatDecimal (f.largestDelay, std::abs (f.largestDelay) < 10.0 ? 1 : 0) + translate (" сэмпл.), сходство ")
                 + juce::String (wholePercent (t.refPair.similarity)) + literal (" %");

    if (alignedVia (t))
        detail += ", " + viaTrackPhrase (viaName);
    if (t.confirmedByOthers)
        detail += translate (", подтверждено другими дорожками");
    detail += "\n" + e.detail;
    // Picks the row with the same arguments as spectralPart, so the phase figures and the limit
    // shown in the second text come from the same object.
    if (f.anySpec && !t.settings.spectrumOff)
        if (const auto* picked = pickObjectRow (t.rows, nullptr, -1.0))
        {
            const auto agreement = phaseAgreement (*picked);
            const auto before = (int) roundHalfEven (agreement.before);
            const auto after = (int) roundHalfEven (agreement.after);
            // The strength word is chosen from the unrounded agreement; only the printed
            // percentages are rounded.
            detail += translate ("\nФаза: было ") + linkStrengthWord (agreement.before) + literal (" · ") + juce::String (before)
                      + literal (" % → ") + juce::String (after) + literal (" %.");
        }

    // The check mark and the green colour are dropped together, so a doubtful track never carries
    // a tick.
    return { f.doubtful ? head : literal ("✓ ") + head, second, detail + "\n" + comparedWith, f.doubtful ? statusAmber : statusGreen };
}

} // namespace kvn
