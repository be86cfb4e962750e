/*
 * Turns the results for one object on a track into the row's label, status text, colour and
 * tooltip. objectStatusText runs the steps in a fixed order: provisionalState picks a state, a
 * detail sentence and a first colour, the switch words the state, spectralAddition appends the
 * phase part, applyVerdicts may replace text and colour, and tooltip condenses the result. Later
 * steps search for the " · " separator and for phrases written by earlier ones, so wording and
 * order have to be changed together.
 */
#include "editor/texts/ObjectStatus.h"

#include "editor/texts/ExplanationPieces.h"
#include "editor/texts/RowDisplayHelpers.h"
#include "editor/texts/RowNumbers.h"
#include "editor/texts/TrackNames.h"
#include "editor/texts/TrackReadings.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
/** The provisional state of an object, before it is turned into the shown text. */
enum class Provisional
{
    noAudio,
    notMember,
    // Also returned when the track itself is not aligned; objectStatusText then shows the "not
    // sure" text instead of a shift.
    aligned,
    alreadyInPhase,
    movedInEditing,
    notShifted,
};

struct Pass2
{
    // The detail goes into the tooltip only, and the colour is a starting value that later steps
    // may override.
    Provisional state = Provisional::aligned;
    juce::String detail;
    std::uint32_t colour = statusGrey;
};

/** Figures written with the framework's fixed decimals and the interface's decimal mark. */
juce::String fixed (double value, int decimals)
{
    return withDecimalMark (juce::String (value, decimals));
}

juce::String displayName (const juce::String& name, int number)
{
    // Cuts at the last dot, so "take.1.wav" becomes "take.1". If nothing is left, as with ".wav",
    // the object is called by its number.
    const auto shortName = name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
    return shortName.isEmpty() ? translate ("Объект ") + juce::String (number) : shortName;
}

juce::String labelText (const TrackState& t, const ObjectRow& o, int number)
{
    // The name is dropped only when two or more objects all share it and it would tell nothing
    // apart; a single object keeps its name.
    const bool sameNames =
        t.rows.size() >= 2 && std::all_of (t.rows.begin(), t.rows.end(), [&o] (const ObjectRow& other) { return other.name == o.name; });
    auto label = juce::String (number) + "  " + minutesSecondsText (o.startSeconds);
    if (!sameNames)
        label += "   " + displayName (o.name, number);
    return label;
}

// The first matching test wins, so the order is a ranking: unreadable audio and missing membership
// are settled before any measurement is read.
Pass2 provisionalState (const TrackState& t, const ObjectRow& o, bool member)
{
    const auto& r = o.objectResult;
    const bool bypass = t.settings.bypass;
    const bool tolerance = isWithinTolerance (t);
    const bool aligned = isAligned (t);
    const auto smp = translate (" сэмпл.");

    if (!isReadable (o))
        return { Provisional::noAudio, withHostName (translate ("Samplitude не дал прочитать аудио.")), statusGrey };
    if (!member)
        return { Provisional::notMember, {}, statusGrey };
    if (r.windows == 0)
    {
        if (!aligned)
            return { Provisional::aligned, translate ("Сдвиг дорожки: объект не звучит вместе с опорной."), statusGreen };
        juce::String detail;
        // A link through another track takes precedence over the plain figure. In the plain case
        // the track's shift stands in when the object's shownShift is practically zero.
        if (alignedVia (t))
            detail = weakLinkSentence (nameForDisplay (t.linkName)) + translate (" Сдвиг дорожки: ") + fixed (t.shift, 2) + smp;
        else if (!tolerance)
            detail = translate ("Сдвиг дорожки: ") + fixed (std::abs (o.shownShift) > 1.0e-9 ? o.shownShift : t.shift, 2) + smp;
        else
            detail = translate ("Измеренный сдвиг в пределах допуска — дорожка уже совпадает по времени, сдвиг не нужен.");
        return { Provisional::aligned, detail, statusGreen };
    }
    if (o.movedInEditing)
        return { Provisional::movedInEditing, translate ("Кусок сдвинут при монтаже — не трогаю."), statusAmber };
    if (o.hasDelayCurve && aligned && !bypass)
        return { Provisional::aligned,
                 translate ("Плавающий сдвиг: от ") + fixed (o.delayCurveMin, 2) + translate (" до ") + fixed (o.delayCurveMax, 2)
                     + translate (" сэмпл. (") + juce::String (o.delayCurveKnots) + translate (" точек)."),
                 statusGreen };
    if (o.ownShift && o.objectInPhase)
        return { Provisional::alreadyInPhase, {}, statusGreen };

    // Together with the membership test above, these are the conditions of sure in
    // objectStatusText. An aligned result returned after the !shifted check below therefore gets
    // its shift named there.
    const bool shifted = aligned && !tolerance && !bypass;
    // The spread has two limits: above 2 samples here for an object without its own shift, above 1
    // further down for one with its own. A spread of 1.6 is mentioned only in the second case.
    if (!o.ownShift && r.verdict == 2 && r.lagSpread > 2.0 && shifted)
        return { Provisional::aligned, translate ("Сдвиг дорожки: внутри объекта плавает на ") + fixed (r.lagSpread, 1) + smp,
                 statusGreen };
    if (o.ownMismatch && shifted)
        return { Provisional::aligned,
                 translate ("Сдвиг дорожки: свой (") + fixed (r.lag, 2) + translate (" сэмпл.) не совпал с общим (")
                     + juce::String ((long long) roundHalfEven (t.commonShift)) + translate (" сэмпл.)."),
                 statusGreen };
    if (o.ownDisagrees && shifted)
        return { Provisional::aligned,
                 translate ("Сдвиг дорожки: свой (") + fixed (r.lag, 2) + translate (" сэмпл.) расходится с остальными."), statusGreen };
    if (!shifted)
        return { Provisional::notShifted, {}, statusGrey };
    if (o.ownShift)
        return { Provisional::aligned,
                 r.lagSpread > 1.0 ? translate ("Свой сдвиг, внутри плавает на ") + fixed (r.lagSpread, 1) + smp
                 : o.valueFromFile ? translate ("Сдвиг общий для файла.")
                                   : translate ("Свой сдвиг объекта."),
                 statusGreen };
    return { Provisional::aligned, translate (o.valueFromFile ? "Сдвиг общий для файла." : "Сдвиг дорожки: объект тихий."), statusGreen };
}

juce::String shiftText (const TrackState& t, const ObjectRow& o)
{
    juce::String text;
    // Shifts below 0.25 samples are not named. Matching polarity is mentioned only after a named
    // shift, flipped polarity also on its own: a shift of 0.1 gives the "no shift" text with
    // normal polarity and just the polarity text with flipped.
    if (std::abs (o.shownShift) >= 0.25)
        text = translate ("сдвинут на ") + formatDelay (std::abs (o.shownShift), t.sampleRate);
    if (o.shownPolarity < 0)
        text = text.isEmpty() ? translate ("полярность перевёрнута") : text + translate (", полярность перевёрнута");
    else if (text.isNotEmpty())
        text += translate (", полярность совпадает");
    if (text.isEmpty())
        text = translate ("сдвиг по времени: нет");
    if (!o.ownShift && !o.valueFromFile && !o.hasDelayCurve)
        text += translate (" — взято значение дорожки");
    return text;
}

juce::String limitText (int code, double autoHz)
{
    // The detour through Hz brings coarse codes and the automatic code 101 onto the fine scale:
    // code 100 becomes 20000 Hz and then 10999. Callers exclude limit 0 first, since it would come
    // out as 1000, the code for 200 Hz.
    return fineLimitText (hzToSpectralLimit (spectralLimitToHz (code, autoHz)));
}

bool mainCorrectionOn (const TrackState& t, const ObjectRow& o)
{
    return o.phaseState0 == 1 && o.curveShown0 && t.settings.spectralLimit != 0 && !t.settings.spectrumOff;
}

juce::String spectralAddition (const TrackState& t, const ObjectRow& o)
{
    // An active correction is reported before a mere match, and within each kind the main phase
    // before L/R. The leading separator lets applyVerdicts and tooltip cut this part off again.
    if (mainCorrectionOn (t, o))
        return translate (" · фаза до ") + limitText (t.settings.spectralLimit, o.coherentLimitHz0);
    if (o.phaseState1 == 1 && o.curveShown1 && t.settings.lrSpectralLimit != 0 && !t.settings.spectrumOff)
        return translate (" · фаза L/R до ") + limitText (t.settings.lrSpectralLimit, o.coherentLimitHz1);
    if (o.phaseState0 == 2 && o.coherence0 >= 0.3)
        return translate (" · спектр совпадает");
    if (o.phaseState1 == 2 && o.coherence1 >= 0.3)
        return translate (" · спектр L/R совпадает");
    const bool main = o.phaseState0 != 0;
    return literal (" · ")
           + translate (
               spectralCorrectionStatusText (main ? o.phaseState0 : o.phaseState1, main ? o.coherence0 : o.coherence1, isReference (t))
                   .toRawUTF8());
}

/** Delay verdict: 0 no delay needed, 1 delay applied, 2 not determined. */
int delayVerdict (const ObjectRow& o)
{
    const auto& r = o.objectResult;
    if (r.windows > 0)
    {
        // Up to 0.5 samples counts as no delay, while shiftText names shifts from 0.25 on. A
        // shownShift of 0.4 thus has a shift in its text but verdict 0.
        if (isReadable (o) && !o.movedInEditing && (o.valueFromFile || o.ownShift || (r.verdict == 2 && r.weak == 0)))
            return std::abs (o.shownShift) <= 0.5 ? 0 : 1;
        return 2;
    }
    // Without windows against the reference, a two-channel object is judged by the lag between its
    // own channels.
    if (o.channels == 2)
    {
        if (isReadable (o) && o.lrResult.weak == 0 && o.lrResult.verdict == 2)
            return std::abs (o.lrResult.lag) <= 0.5 ? 0 : 1;
        return 2;
    }
    return 2;
}

/** Phase verdict: 0 already in phase, 1 corrected, 2 not determined. */
int phaseVerdict (const ObjectRow& o)
{
    // A correction on either side wins, then any nonzero main state, then the L/R state.
    const int combined = o.phaseState0 == 1 || o.phaseState1 == 1 ? 1 : o.phaseState0 != 0 ? o.phaseState0 : o.phaseState1;
    // Picks the coherence that goes with the chosen state. With main 2 and L/R 1, combined is 1
    // and coherence1 is tested; with 1 and 1 it is coherence0; with 2 and 2 it is coherence1.
    // Below 0.3 the verdict is 2 whatever the state.
    const double match = combined == o.phaseState1 && o.phaseState1 != 0 && o.phaseState0 != 1 ? o.coherence1 : o.coherence0;
    if ((o.objectResult.windows > 0 || o.channels == 2) && isReadable (o) && match >= 0.3)
        return combined == 2 ? 0 : combined == 1 ? 1 : 2;
    return 2;
}

void applyVerdicts (const TrackState& t, const ObjectRow& o, RowStatus& s)
{
    const int d = delayVerdict (o);
    const int p = phaseVerdict (o);
    const auto& r = o.objectResult;

    // With a dynamic shift only the delay verdict counts. An applied delay keeps the text;
    // otherwise the whole text is replaced, spectral part included, so the phase limit has to be
    // appended anew.
    if (t.settings.dynamicShift)
    {
        if (d == 1)
            return;
        s.second = translate (d == 0 ? "Задержка не требуется" : "Не удалось надёжно определить");
        if (mainCorrectionOn (t, o))
            s.second += translate (" · фаза до ") + limitText (t.settings.spectralLimit, o.coherentLimitHz0);
        s.colour = d == 2 ? statusAmber : statusGreen;
        return;
    }

    if (p == 1)
        return;
    // Replaces the whole text. The unqualified wording requires that no delay was needed either;
    // otherwise only the spectrum is said to match.
    if (p == 0)
    {
        s.second = translate (d == 0 ? "Уже в фазе" : "Уже в фазе — спектр");
        s.colour = statusGreen;
        return;
    }
    if (s.second.isEmpty())
    {
        s.second = translate ("Не удалось надёжно определить");
        s.colour = d != 2 && (o.valueFromFile || o.ownShift) ? statusGreen : statusAmber;
        return;
    }

    const bool measured = r.windows > 0;
    const double m = measured ? o.coherence0 : o.coherence1;
    const int st = measured ? o.phaseState0 : o.phaseState1;
    // The exact opposite of mainCorrectionOn, so the two must be changed together. An L/R
    // correction does not count here.
    const bool correctionOff = !(o.curveShown0 && o.phaseState0 == 1 && t.settings.spectralLimit != 0) || t.settings.spectrumOff;
    // Any single piece of evidence is enough for green.
    const bool linkHolds = o.valueFromFile || d != 2 || o.ownShift || t.confirmedByOthers || t.handLinked || t.fileValueUsed
                           || (r.verdict == 2 && r.weak == 0);
    if (correctionOff)
    {
        // Swaps the last part of the text for the reason why the spectrum was left alone. For a
        // readable object with 6 windows and both phase states 0, the status from spectralAddition
        // gives way to "short or quiet".
        const auto separator = literal (" · ");
        if (s.second.contains (separator))
            s.second = s.second.upToLastOccurrenceOf (separator, false, false);
        juce::String reason;
        if (!isReadable (o))
            reason = translate ("нет доступа к аудио");
        else if (measured || o.channels == 2)
            reason = st == 0   ? translate ("кусок короткий или тихий")
                     : st == 3 ? translate ("поправлять нечего (ровная линия)")
                               : translate ("мало похож на опорную (связь ") + formatDecimal (m, 2) + ")";
        else
            reason = translate ("не звучит вместе с опорной");
        s.second += translate (" · спектр не трогали: ") + reason;
    }
    else
        s.second += translate (" (связь слабая: ") + formatDecimal (m, 2) + ")";

    s.colour = linkHolds ? statusGreen : statusAmber;
    // With neither a shift nor a main correction the row ends up grey, whatever the link says.
    // This relies on the text still starting with the phrase from shiftText or objectStatusText.
    if (correctionOff && s.second.startsWith (translate ("сдвиг по времени: нет")))
        s.colour = statusGrey;
}

juce::String tooltip (const TrackState& t, const ObjectRow& o, int number, const juce::String& second, const juce::String& explanation)
{
    const auto glued = translate (" · склеено");
    const auto unglued = o.name.contains (glued) ? o.name.upToFirstOccurrenceOf (glued, false, false) : o.name;
    const auto name = displayName (unglued, number);

    const auto separator = literal (" · ");
    // Keeps the part before the first separator and strips the remarks on matching polarity and on
    // the track's value, which leaves the bare shift.
    auto summary = second.upToFirstOccurrenceOf (separator, false, false)
                       .replace (translate (", полярность совпадает"), {})
                       .replace (translate (" — взято значение дорожки"), {});
    // If no other shift is reported, the one between the channels is shown instead. With R as the
    // reference L moves, hence "L → R".
    if (o.channels == 2 && o.lrState == 3 && o.lrResult.lag != 0.0 && (summary.isEmpty() || summary == translate ("сдвиг по времени: нет")))
        summary = literal (t.lrReferenceChannel == 2 ? "L → R " : "R → L ") + formatDelay (std::abs (o.lrResult.lag), t.sampleRate);

    const auto stereo = std::count_if (t.rows.begin(), t.rows.end(), [] (const ObjectRow& r) { return r.channels >= 2; });
    const auto mono = (std::ptrdiff_t) t.rows.size() - stereo;
    const bool isStereo = o.channels >= 2;
    // Marks only the minority: one stereo object among five mono ones gets the note. With equal
    // numbers the mono objects get it.
    if (stereo > 0 && mono > 0 && (isStereo ? stereo < mono : stereo >= mono))
    {
        const auto note = translate (stereo < mono ? "стерео, остальные моно" : "моно, остальные стерео");
        summary = summary.isEmpty() ? note : summary + separator + note;
    }

    auto text = name;
    if (summary.isNotEmpty())
        text += separator + summary;
    if (explanation.isNotEmpty())
        text += "\r\n" + explanation.trim();
    return text;
}
} // namespace

RowStatus objectStatusText (const TrackState& t, const ObjectRow& o, int number)
{
    // The reference does not count as a member, so it falls into notMember and is worded there.
    const bool member = trackCount (t) >= 2 && inGroup (t) && !isReference (t);
    const auto provisional = provisionalState (t, o, member);

    RowStatus s;
    s.label = labelText (t, o, number);
    s.colour = provisional.colour;

    const bool sure = member && isAligned (t) && !t.settings.bypass && !isWithinTolerance (t);
    switch (provisional.state)
    {
        case Provisional::aligned:
            if (sure)
                s.second = shiftText (t, o);
            else
            {
                s.second = translate ("не уверен — оставлен как есть");
                s.colour = statusGrey;
            }
            break;
        case Provisional::alreadyInPhase:
            s.second = translate ("сдвиг по времени: нет");
            break;
        case Provisional::notShifted:
            s.second = translate (t.settings.bypass ? "байпас — без изменений" : "сдвиг по времени: нет");
            s.colour = statusGrey;
            break;
        case Provisional::notMember:
            // Windows or a verdict of 1 or 2 show that the pair was measured without a usable
            // link; otherwise nothing is known yet and the text asks for a recalculation.
            if (isReference (t))
                s.second = translate ("опорный");
            else if (t.refPair.windows > 0 || t.refPair.verdict == 1 || t.refPair.verdict == 2)
                s.second = translate ("нет надёжной связи с опорой");
            else
                s.second = translate ("сдвиг неизвестен — нажмите «Пересчитать»");
            break;
        case Provisional::noAudio:
            s.second = translate ("нет доступа к аудио");
            break;
        case Provisional::movedInEditing:
            s.second = translate ("⚠ объект сдвинут относительно пары");
            break;
    }

    if (member && isReadable (o) && !t.settings.bypass)
    {
        if (s.second.isEmpty())
            s.second = translate ("сдвиг по времени: нет");
        s.second += spectralAddition (t, o);
    }
    applyVerdicts (t, o, s);
    // Has to follow applyVerdicts, as the tooltip is condensed from the final text.
    s.detail = tooltip (t, o, number, s.second, provisional.detail);
    return s;
}

} // namespace kvn
