/*
 * Turns a track's analysis record into a status made of a label, a second phrase, a detail
 * sentence and a colour. trackExplanationText is a chain of early returns in which the first match
 * wins: source trouble and waiting, running pass phases, Mid/Side, a track on its own, a hand-made
 * group, and last the automatic group. The helpers above it each build the text for one of those
 * outcomes and change nothing in the track. Apart from the track itself, the result depends on the
 * interface language and on analysisBusy. The two predicates at the end sort tracks by which
 * object rows they have to show, and they exclude each other.
 */
#include "editor/texts/TrackExplanation.h"

#include "editor/texts/ExplanationPieces.h"
#include "editor/texts/RowNumbers.h"
#include "editor/texts/TrackNames.h"
#include "editor/texts/TrackReadings.h"
#include "shell/Language.h"

#include <algorithm>

namespace kvn
{

// Starts false, so until a refresh sets it, an ungrouped track gets a verdict instead of the "…"
// placeholder in automaticGroupState.
std::atomic<bool> analysisBusy{ false };

namespace
{
RowStatus status (juce::String label, juce::String second, juce::String detail, std::uint32_t colour)
{
    return { std::move (label), std::move (second), std::move (detail), colour };
}

// The label is an untranslated key and is translated here, while the detail must arrive already
// translated. The second text stays empty.
RowStatus grey (const char* label, const juce::String& detail)
{
    return status (translate (label), {}, detail, statusGrey);
}

RowStatus referenceState()
{
    return status (translate ("Опорная дорожка"), {}, translate ("Это опорная дорожка: остальные выравниваются по ней."), statusBlue);
}

// For a group member that is not the reference and has no measured shift. An automatic group sends
// every such member here, a hand-made group only one whose reference pair has verdict 2.
RowStatus unknownShiftState (const TrackState& t)
{
    return status (translate ("сдвиг неизвестен — нажмите «Пересчитать»"), groupPhrase (t),
                   translate ("Сохранённого сдвига нет. Нажмите «Пересчитать», чтобы измерить заново."), statusGrey);
}

// Callers have checked isAligned. The tests run in order of precedence: a track that is both
// within tolerance and linked through a third track reads as already in phase, and a linked one
// never reaches the band text.
RowStatus alignedState (const TrackState& t)
{
    const auto viaName = nameForDisplay (t.linkName);
    if (isWithinTolerance (t))
    {
        // The stereo pair sentence names the link, so it is used only when a link name exists.
        const auto detail = followsStereoPartner (t) && t.linkName.isNotEmpty()
                                ? stereoPairSentence (viaName)
                                : translate ("Измеренный сдвиг в пределах допуска — дорожка уже совпадает по времени, сдвиг не нужен.");
        return status (translate ("уже в фазе"), groupPhrase (t), detail, statusGreen);
    }
    if (alignedVia (t))
    {
        auto detail = weakLinkSentence (t.linkName);
        if (t.confirmedByOthers)
            detail += translate (" Подтверждено другими дорожками.");
        if (followsStereoPartner (t))
            detail += " " + stereoPairSentence (viaName);
        return status (viaTrackPhrase (viaName), translate ("опора: ") + viaName + literal (" · ") + groupPhrase (t), detail, statusGreen);
    }
    // -1 means no band and 0 is a valid value, hence the test for >= 0 rather than for non-zero.
    if (bandMode (t) >= 0)
        return status (translate ("✓ выровнено"), groupPhrase (t),
                       bandExplanationText (bandMode (t), t.bandLowHz, t.bandHighHz, nameForDisplay (t.crossCheckTrack), bandManual (t)),
                       statusGreen);

    // The spread is in samples. Objects at 3.0 and 3.5 differ by 0.5, so the range is written out;
    // at 3.0 and 3.2 the difference of 0.2 counts as one common shift.
    const auto detail = t.maxObjectShift - t.minObjectShift > 0.25
                            ? translate ("объекты сдвинуты по-разному: от ") + formatDecimal (t.minObjectShift, 1) + translate (" до ")
                                  + formatDecimal (t.maxObjectShift, 1) + translate (" сэмпл.")
                            : translate ("Дорожка сдвинута и совпадает с опорной.");
    return status (translate ("✓ выровнено"), groupPhrase (t), detail, statusGreen);
}

RowStatus onItsOwnState (const TrackState& t)
{
    // Why the track stands alone, appended to every detail below. A manual detachment is named
    // first, even when there are no other tracks.
    const auto reason = translate (t.settings.group == -2 ? "Отвязана от группы вручную."
                                   : trackCount (t) <= 1  ? "Других дорожек с korvane нет."
                                                          : "С другими дорожками не совпадает.");
    // A mono track has no L/R pair, so it returns before lrState is looked at.
    if (!isStereoTrack (t))
        return status (translate ("Сама по себе"),
                       translate (trackCount (t) > 1 ? "ни с чем не связана" : "добавьте korvane на другие дорожки"),
                       translate ("Моно-дорожка, ни с чем не связана. ") + reason, statusGrey);

    const auto second = translate ("сама по себе");
    switch (t.lrState)
    {
        case 1:
            return status (translate ("L/R ещё не проверены"), second,
                           translate ("L/R внутри файла ещё не анализировались — нажмите круговую стрелку на дорожке. ") + reason,
                           statusGrey);
        case 2:
            return status (translate ("L/R уже в фазе"), second, translate ("Внутри файла L и R уже совпадают. ") + reason, statusGreen);
        // State 3 covers the correction both switched on and switched off. alignLR picks the label
        // and the colour, while the detail stays the same.
        case 3:
            return status (translate (t.settings.alignLR ? "L/R выровнены" : "L/R выключено") + lrReferenceSuffix (t), second,
                           translate ("Внутри файла L и R выровнены. ") + reason + lrReferenceLine (t),
                           t.settings.alignLR ? statusGreen : statusGrey);
        case 4:
            return status (translate ("L и R не совпадают"), second, translate ("Внутри файла L и R разные — не трогаю. ") + reason,
                           statusGrey);
        default:
            break;
    }
    // Reached for any lrState outside 1 to 4. The note is already translated here because it
    // serves both as the label and inside the detail.
    const auto note = translate (t.stereoPairUntouched ? "стереопара — L/R не трогаю" : "L/R: сдвиг не найден");
    return status (note, second, translate ("Внутри файла: ") + note + ". " + reason, t.stereoPairUntouched ? statusGrey : statusAmber);
}

// One sign is enough: either pair result, the track's hint or any single object. An object's L/R
// result counts only with two or more channels, so a mark on a mono object's lrResult is ignored.
bool looksMidSide (const TrackState& t)
{
    if (foundMidSide (t.refPair) || foundMidSide (t.bestPair) || t.midSideHint)
        return true;
    return std::any_of (t.rows.begin(), t.rows.end(),
                        [] (const ObjectRow& o)
                        { return foundMidSide (o.objectResult) || (o.channels >= 2 && foundMidSide (o.lrResult)); });
}

RowStatus midSideState (const TrackState& t)
{
    const auto partner = nameForDisplay (t.partnerName);
    // The partner is named only for a non-reference track whose partner has a non-empty name other
    // than its own. Otherwise the label would show empty quotes or pair the track with itself.
    const auto label = !isReference (t) && partner.isNotEmpty() && partner != t.name
                           ? translate ("похоже на M/S (с «") + partner + translate ("») — не трогаю")
                           : translate ("похоже на M/S — не трогаю");
    return status (label, translate ("M/S — не трогаю"),
                   translate ("Каналы сами по себе не похожи по форме волны, но их сумма и разность (M+S и M−S = L и R) совпадают при "
                              "нулевом сдвиге. Это запись Mid/Side одним микрофоном: фазы уже совпадают, сдвиг не нужен и не применяется. "
                              "Для стерео используйте M/S-декодер (L = M+S, R = M−S)."),
                   statusGreen);
}

// The order matters: group membership first, then a finished in-file L/R result, then the busy
// placeholder, and only then verdicts drawn from the best pair, from the most specific to the most
// general.
RowStatus automaticGroupState (const TrackState& t)
{
    if (inGroup (t))
        return isReference (t) ? referenceState() : isAligned (t) ? alignedState (t) : unknownShiftState (t);
    // Placed before the busy check so that a stereo track's finished L/R result stays visible
    // while an analysis is under way.
    if (isStereoTrack (t) && (t.lrState == 2 || t.lrState == 3))
        return onItsOwnState (t);
    // Must stay ahead of the verdicts below, which would otherwise be announced while comparisons
    // are still running.
    if (analysisBusy)
        return status (literal ("…"), {}, translate ("Идёт анализ — вывод о связи с группой появится, когда он закончится."), statusGrey);

    const auto& best = t.bestPair;
    // The envelopes agree clearly but the waveform pair lacks verdict 2, so the delay is only
    // reported as approximate. The sign is flipped for display: a lag of 480 at 48000 Hz gives
    // -10.0 ms.
    if (best.envScan.confident && best.envScan.zScore >= 4.5 && best.envScan.share >= 0.5 && best.verdict != 2)
        return status (translate ("Формы волн не совпадают"), translate ("сдвиг не применён"),
                       translate ("Похожа на «") + t.bestMatchName + translate ("» (около ")
                           + withDecimalMark (juce::String (best.envScan.lag * -1000.0 / t.sampleRate, 1))
                           + translate (" мс), но точно не совпадает — не сдвигаю."),
                       statusAmber);

    // Takes that disagree by more than 20 samples have no common shift: takes at -5 and 18 spread
    // over 23 and stop here, while a spread of exactly 20 goes on. This comes before the weak link
    // test, which would also catch many of these tracks and hide the take figures.
    if (t.takeCount >= 2 && best.similarity < 0.6 && t.takeMaxShift - t.takeMinShift > 20.0)
        return status (translate ("Нельзя выровнять"), translate ("сдвиг по дублям не сходится"),
                       translate ("Сходство с «") + t.bestMatchName + literal ("» ") + juce::String (wholePercent (best.similarity))
                           + translate (" %, пик нечёткий (резкость ") + withDecimalMark (juce::String (best.sharpness, 1))
                           + translate ("). По ") + juce::String (t.takeCount) + translate (" дублям сдвиг разный: от ")
                           + formatDecimal (t.takeMinShift, 0) + translate (" до ") + formatDecimal (t.takeMaxShift, 0)
                           + translate (" сэмпл. Не сдвигаю."),
                       statusAmber);

    // Either weakness is enough. Similarity 0.7 with sharpness 4 is caught by the sharpness,
    // similarity 0.3 with sharpness 9 by the similarity. Below 0.15 there is no link to speak of
    // and the track falls to the red state.
    if (best.similarity >= 0.15 && (best.sharpness < 6.0 || best.similarity < 0.5))
        return status (translate ("связь слабая — не сдвигаю"), translate ("оставлен как есть"),
                       translate ("С «") + t.bestMatchName + translate ("» сходство ") + juce::String (wholePercent (best.similarity))
                           + translate (" %, резкость пика ") + withDecimalMark (juce::String (best.sharpness, 1))
                           + translate (" (нужна от 6). Связь слишком слабая — дорожку не сдвигаю, оставляю как есть."),
                       statusGrey);

    return status (translate ("другой источник — не связан с группой"), translate ("другой источник"),
                   translate ("После сравнения со всеми дорожками группы сходства нет — это другой источник, не часть этой группы."),
                   statusRed);
}
} // namespace

juce::String groupPhrase (const TrackState& t)
{
    return translate ("в группе с ") + nameForDisplay (t.partnerName);
}

RowStatus trackExplanationText (const TrackState& t)
{
    if (fileMissing (t))
        return grey ("Файл не найден",
                     translate ("Источник недоступен. Другие дорожки анализируются отдельно. «Пересчитать» — попробовать снова."));
    if (t.waitTimedOut)
        return grey ("Нет данных — нажмите «Пересчитать»", translate ("Анализ не дождался данных. Нажмите «Пересчитать»."));
    // A track without objects waits only until it is analysed; an analysed one with no objects
    // goes on to the states below.
    if (t.waitingForHost || (t.objectCount == 0 && !t.analysed))
        return grey ("ждёт", withHostName (translate ("Дорожка видна, жду данные от Samplitude.")));

    // Phases 1 to 3 replace the verdict even when analysed is already set. Phases 4 and 5 speak
    // only for a track without a result, so an analysed track keeps its verdict during them.
    switch (t.passPhase)
    {
        case 1:
            return grey ("ждёт", withHostName (translate ("Жду данные от Samplitude.")));
        case 2:
            return grey ("читается", translate ("Читаю аудио этой дорожки."));
        case 3:
            return grey ("анализ", translate ("Сравниваю эту дорожку с другими."));
        case 5:
            if (!t.analysed)
                return grey ("уточняется", translate ("Уточняю результат полным устойчивым проходом."));
            break;
        case 4:
            if (!t.analysed && rowProgress (t) >= 0.0)
                return grey ("готово", translate ("Эта дорожка уже прочитана и сравнена."));
            break;
        default:
            break;
    }

    // Every branch below reads analysis results, so this return must stay ahead of them.
    if (!t.analysed)
        return grey ("Анализ...", translate ("Идёт анализ"));
    // Takes precedence over all grouping, so a Mid/Side track reads as such even in a hand-made
    // group or as a reference.
    if (looksMidSide (t))
        return midSideState (t);
    if (t.settings.group == -2 || trackCount (t) < 2)
        return onItsOwnState (t);

    if (t.settings.group >= 0)
    {
        if (!inGroup (t))
            return grey ("Отдельная группа", translate ("Отделена вручную: со своим цветом, ни с чем не выравнивается."));
        if (isReference (t))
            return referenceState();
        if (isAligned (t))
            return alignedState (t);
        // Verdict 2 without a measured shift asks for a new measurement; any other verdict is
        // reported as a mismatch.
        if (t.refPair.verdict == 2)
            return unknownShiftState (t);
        return status (translate ("Не совпадает с ") + nameForDisplay (t.partnerName), groupPhrase (t),
                       translate ("В группе, но звук не совпадает — не сдвигаю."), statusAmber);
    }
    return automaticGroupState (t);
}

bool hasShownObjectRow (const TrackState& t)
{
    if ((inGroup (t) && isReference (t)) || t.settings.hidden)
        return false;
    // These are the stereo tracks whose row speaks of the in-file L/R result, so their main object
    // results do not count as shown.
    if (t.analysed && isStereoTrack (t) && (t.lrState == 2 || t.lrState == 3)
        && (t.settings.group == -2 || trackCount (t) < 2 || !inGroup (t)))
        return false;
    return std::any_of (t.rows.begin(), t.rows.end(), hasMainResult);
}

bool lrRowsOnly (const TrackState& t)
{
    if ((isReference (t) && inGroup (t)) || !isStereoTrack (t) || t.settings.hidden || t.rows.empty())
        return false;
    // Needs exactly two channels, unlike looksMidSide, which accepts two or more.
    if (std::none_of (t.rows.begin(), t.rows.end(), [] (const ObjectRow& o) { return o.channels == 2 && hasLrResult (o); }))
        return false;
    // Asking the other predicate last is what keeps the two from ever being true together.
    return !hasShownObjectRow (t);
}

} // namespace kvn
