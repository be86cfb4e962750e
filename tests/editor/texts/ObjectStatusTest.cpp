/*
 * Checks the label, state text, colour and tooltip that objectStatusText makes from a track and
 * one of its objects, in both languages. The tests start from a confidently measured object of an
 * aligned member and change a few fields, so that a single rule decides the result. Most expected
 * texts are put together from the same translation table the interface uses, so they test which
 * pieces are chosen and in what order, not the wording of the translation. The track holds its own
 * copy of the object, so a test that needs both to agree must assign the rows again after a
 * change.
 */
#include "editor/texts/ObjectStatus.h"

#include "TextsTestSupport.h"
#include "editor/texts/ExplanationPieces.h"
#include "editor/texts/RowDisplayHelpers.h"
#include "editor/texts/RowNumbers.h"
#include "editor/texts/TrackNames.h"

#include <gtest/gtest.h>

#include <functional>

namespace kvn
{
namespace
{
using test::ScopedLanguage;
using test::str;
using test::tr;

// Needs fromUTF8 because the middle dot is not ASCII, and the plain juce::String constructor
// expects ASCII.
const juce::String dot = juce::String::fromUTF8 (" · ");

/** A Russian text made of table pieces joined by " · " and ": ", in the current language. */
juce::String composed (const char* russian)
{
    // Each piece must be a key of the translation table. A state text built from a piece not
    // listed here would stay Russian and fail the English pass. If one piece ever contains
    // another, the longer has to come first, or the shorter would break it up.
    static const char* const pieces[] = { "не уверен — оставлен как есть",
                                          " · спектр не трогали: ",
                                          "не звучит вместе с опорной",
                                          "⚠ объект сдвинут относительно пары",
                                          "кусок короткий или тихий",
                                          "сдвиг по времени: нет",
                                          " · фаза до ",
                                          "опорный",
                                          "сдвинут на " };
    // A text the table knows as a whole is translated in one go; only a composed one is taken
    // apart below.
    if (lookupEnglishText (russian) != nullptr)
        return translate (russian);
    auto text = juce::String::fromUTF8 (russian);
    for (const char* piece : pieces)
        text = text.replace (juce::String::fromUTF8 (piece), translate (piece));
    return text;
}

/** A readable object of an aligned member, measured over windows, with its own confident shift. */
ObjectRow measuredObject (const char* name = "Snare 1.wav")
{
    ObjectRow o;
    o.name = name;
    // 65.3 s is 1 minute 5.3 seconds, which the label test expects as 1:05.3.
    o.startSeconds = 65.3;
    o.samplesAccessible = true;
    o.objectResult.windows = 12;
    o.objectResult.verdict = 2;
    o.objectResult.weak = 0;
    // Agrees with the shown shift below; at the 48000 Hz used in the expected texts, 48 samples
    // are one millisecond.
    o.objectResult.lag = 48.0;
    o.ownShift = true;
    o.shownShift = 48.0;
    // Together with the shown curve, the coherence and the 3000 Hz limit, this gives the default
    // ending "phase up to" a frequency. Tests that want a reason for an untouched spectrum set it
    // to 0.
    o.phaseState0 = 1;
    o.curveShown0 = true;
    o.coherence0 = 0.6;
    o.coherentLimitHz0 = 3000.0;
    return o;
}

// The row is a copy, so later changes to the object do not reach the track by themselves.
TrackState trackWith (const ObjectRow& o)
{
    auto t = test::alignedMember();
    t.rows = { o };
    return t;
}

TEST (ObjectStatus, Labels)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        // The decimal mark in the start time follows the language, while the rest of the label is
        // the same in both.
        const juce::String mark = english ? "." : ",";
        auto o = measuredObject();
        auto t = trackWith (o);
        EXPECT_EQ (str (objectStatusText (t, o, 1).label), "1  1:05" + mark + "3   Snare 1");

        // Minutes are not padded but seconds are: 600 s gives 10:00 and 5 s gives 0:05, each
        // followed by one decimal.
        o.startSeconds = 600.0;
        EXPECT_EQ (str (objectStatusText (t, o, 2).label), "2  10:00" + mark + "0   Snare 1");
        o.startSeconds = 5.0;
        o.name = "NoDot";
        EXPECT_EQ (str (objectStatusText (t, o, 3).label), "3  0:05" + mark + "0   NoDot");
        // Cutting the extension leaves nothing, so the label falls back to the word for an object
        // and its number.
        o.name = ".wav";
        EXPECT_EQ (objectStatusText (t, o, 4).label, "4  0:05" + mark + "0   " + tr ("Объект ") + "4");

        // Two objects of one name show no name; a single object shows it.
        t.rows = { o, o };
        EXPECT_EQ (str (objectStatusText (t, o, 1).label), "1  0:05" + mark + "0");
    }
}

// One row of the table below: how to change the default track and object, and what the resulting
// texts must begin with.
struct ObjectCase
{
    const char* what;
    // Gets both the track and the object, since the state depends on the two together.
    std::function<void (TrackState&, ObjectRow&)> change;
    const char* second; // Russian key the shown state text starts with
    std::uint32_t colour;
    const char* detailKey; // Russian key the explanation line (tooltip's second line) starts with; null: none
};

TEST (ObjectStatus, StatesInBothLanguages)
{
    const ObjectCase cases[] = {
        { "reference object", [] (TrackState& t, ObjectRow&) { t.alignment.isReference = true; }, "опорный", statusGrey, nullptr },
        { "no link measured",
          [] (TrackState& t, ObjectRow&)
          {
              // With the track outside the group, the verdict on the reference link picks the
              // text: 0 means unknown, and the next case, with 1, means no reliable link.
              t.alignment.inGroup = false;
              t.refPair.verdict = 0;
          },
          "сдвиг неизвестен — нажмите «Пересчитать»", statusGrey, nullptr },
        { "a weak link to the reference",
          [] (TrackState& t, ObjectRow&)
          {
              t.alignment.inGroup = false;
              t.refPair.verdict = 1;
          },
          "нет надёжной связи с опорой", statusGrey, nullptr },
        { "silent with the reference on a not aligned track",
          [] (TrackState& t, ObjectRow& o)
          {
              // No windows makes the object silent together with the reference, and that reason
              // shows twice: in the spectrum part of the state text and in the tooltip.
              t.shiftMeasured = false;
              o.objectResult.windows = 0;
              o.phaseState0 = 0;
          },
          "не уверен — оставлен как есть · спектр не трогали: не звучит вместе с опорной", statusGreen,
          "Сдвиг дорожки: объект не звучит вместе с опорной." },
        { "moved in editing",
          [] (TrackState&, ObjectRow& o)
          {
              // The object still has measured windows, so the spectrum reason is "short or quiet"
              // and not "silent with the reference".
              o.movedInEditing = true;
              o.ownShift = false;
              o.objectResult.verdict = 1;
              o.phaseState0 = 0;
          },
          "⚠ объект сдвинут относительно пары · спектр не трогали: кусок короткий или тихий", statusAmber,
          "Кусок сдвинут при монтаже — не трогаю." },
        { "drifting",
          [] (TrackState&, ObjectRow& o)
          {
              o.hasDelayCurve = true;
              o.delayCurveMin = 1.0;
              o.delayCurveMax = 3.5;
              o.delayCurveKnots = 9;
          },
          "сдвинут на ", statusGreen, "Плавающий сдвиг: от " },
        { "own shift in phase",
          [] (TrackState&, ObjectRow& o)
          {
              // The time part says there is no shift, yet the phase part stays: the two are
              // decided separately.
              o.objectInPhase = true;
              o.shownShift = 0.0;
          },
          "сдвиг по времени: нет · фаза до ", statusGreen, nullptr },
        { "track value drifting inside the object",
          [] (TrackState&, ObjectRow& o)
          {
              // Without an own shift the spread is reported under the track's value. The later
              // case with a spread of 1.5 keeps its own shift and gets the other wording.
              o.ownShift = false;
              o.objectResult.lagSpread = 2.5;
          },
          "сдвинут на ", statusGreen, "Сдвиг дорожки: внутри объекта плавает на " },
        { "own shift against the common one", [] (TrackState&, ObjectRow& o) { o.ownMismatch = true; }, "сдвинут на ", statusGreen,
          "Сдвиг дорожки: свой (" },
        { "bypassed member", [] (TrackState& t, ObjectRow&) { t.settings.bypass = true; }, "байпас — без изменений", statusGrey, nullptr },
        { "bypassed member whose spectrum matches: the verdicts still apply",
          [] (TrackState& t, ObjectRow& o)
          {
              // Bypass alone gives grey and the bypass text. A spectrum that already matches is a
              // finding about the audio itself, so it outranks bypass and turns the row green.
              t.settings.bypass = true;
              o.phaseState0 = 2;
          },
          "Уже в фазе — спектр", statusGreen, nullptr },
        { "reference object with nothing measured gets the reason",
          [] (TrackState& t, ObjectRow& o)
          {
              // The plain reference case is grey; adding a reason for the untouched spectrum makes
              // it green.
              t.alignment.isReference = true;
              o.phaseState0 = 0;
          },
          "опорный · спектр не трогали: кусок короткий или тихий", statusGreen, nullptr },
        { "within tolerance, nothing measured in the spectrum",
          [] (TrackState& t, ObjectRow& o)
          {
              // The object still carries its own shift of 48 samples, but a track within tolerance
              // wins, so the text says there is no time shift.
              t.inPhase = true;
              o.phaseState0 = 0;
          },
          "сдвиг по времени: нет · спектр не трогали: кусок короткий или тихий", statusGrey, nullptr },
        { "own shift drifting inside", [] (TrackState&, ObjectRow& o) { o.objectResult.lagSpread = 1.5; }, "сдвинут на ", statusGreen,
          "Свой сдвиг, внутри плавает на " },
        { "quiet object on the track value", [] (TrackState&, ObjectRow& o) { o.ownShift = false; }, "сдвинут на ", statusGreen,
          "Сдвиг дорожки: объект тихий." },
    };

    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        for (const auto& c : cases)
        {
            // Built anew for each case, so no change carries over into the next one.
            auto o = measuredObject();
            auto t = trackWith (o);
            c.change (t, o);
            // The track was made before the change and still holds the old object, so its row is
            // replaced to match the one passed below.
            t.rows = { o };
            const auto s = objectStatusText (t, o, 1);
            // Only the beginning is compared, since many states go on with measured values such as
            // the delay or a frequency.
            EXPECT_TRUE (s.second.startsWith (composed (c.second))) << c.what << ": " << str (s.second);
            EXPECT_EQ (s.colour, c.colour) << c.what << ": " << str (s.second);
            // The first tooltip line holds the name and the second the explanation; a case without
            // a key must produce no second line at all.
            const auto lines = juce::StringArray::fromLines (s.detail);
            EXPECT_TRUE (lines[0].startsWith ("Snare 1")) << c.what;
            if (c.detailKey != nullptr)
                EXPECT_TRUE (lines[1].startsWith (tr (c.detailKey))) << c.what << ": " << str (s.detail);
            else
                EXPECT_EQ (lines.size(), 1) << c.what << ": " << str (s.detail);
        }
    }
}

TEST (ObjectStatus, ShiftTextsAndTooltip)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto o = measuredObject();
        o.phaseState0 = 1;
        o.curveShown0 = true;
        o.coherence0 = 0.6;
        o.coherentLimitHz0 = 3000.0;
        auto t = trackWith (o);
        auto s = objectStatusText (t, o, 1);
        // The polarity belongs to the state text only; the tooltip's first line stops after the
        // delay.
        const auto shift = tr ("сдвинут на ") + formatDelay (48.0, 48000.0) + tr (", полярность совпадает");
        // The frequency is turned into a limit code before it is printed, so the expected text has
        // to take the same route to get the same rounding.
        EXPECT_EQ (s.second, shift + tr (" · фаза до ") + fineLimitText (hzToSpectralLimit (3000.0)));
        EXPECT_EQ (s.detail, "Snare 1" + dot + tr ("сдвинут на ") + formatDelay (48.0, 48000.0) + "\r\n" + tr ("Свой сдвиг объекта."));

        // Polarity -1 below 0.25 samples: no "shifted by"; a track value is marked.
        o.shownShift = 0.1;
        o.shownPolarity = -1;
        // Without an own shift, and with no value from the file, the state text must say that the
        // track's value was taken.
        o.ownShift = false;
        o.valueFromFile = false;
        t.rows = { o };
        s = objectStatusText (t, o, 1);
        EXPECT_TRUE (s.second.startsWith (tr ("полярность перевёрнута") + tr (" — взято значение дорожки")));
        EXPECT_TRUE (s.detail.startsWith ("Snare 1" + dot + tr ("полярность перевёрнута") + "\r\n")) << "the track-value note is left out";
    }
}

TEST (ObjectStatus, UnreadableMemberObjectNamesTheHost)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto o = measuredObject();
        o.samplesAccessible = false;
        // With no spectral result and no curve, the text needs a reason for the untouched
        // spectrum. It is again the missing access to the audio, so the same words appear twice in
        // the state text.
        o.phaseState0 = 0;
        o.curveShown0 = false;
        o.ownShift = false;
        o.objectResult.verdict = 1;
        auto t = trackWith (o);
        const auto s = objectStatusText (t, o, 1);
        EXPECT_EQ (s.second, tr ("нет доступа к аудио") + tr (" · спектр не трогали: ") + tr ("нет доступа к аудио"));
        EXPECT_EQ (s.colour, statusAmber);
        // The sentence is translated first and the host name filled in afterwards; in this
        // executable the generic word takes its place.
        EXPECT_EQ (juce::StringArray::fromLines (s.detail)[1], withHostName (tr ("Samplitude не дал прочитать аудио.")));

        // Only the colour is expected to turn: confirmation by other tracks makes an unreadable
        // object green.
        t.confirmedByOthers = true;
        EXPECT_EQ (objectStatusText (t, o, 1).colour, statusGreen) << "the link holds";
    }
}

TEST (ObjectStatus, WindowlessAlignedObjectTakesTheTrackShift)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto o = measuredObject();
        // Nothing was measured on the object itself, so the tooltip explains the shift as the
        // track's. A shown shift other than zero is printed first, here 12.00.
        o.objectResult.windows = 0;
        o.shownShift = 12.0;
        auto t = trackWith (o);
        EXPECT_EQ (juce::StringArray::fromLines (objectStatusText (t, o, 1).detail)[1],
                   tr ("Сдвиг дорожки: ") + (english ? "12.00" : "12,00") + tr (" сэмпл."));
        // Zero makes the text fall back to the track's own shift, 7.50. The row inside the track
        // still says 12.0, which shows that the object passed in is the one that counts.
        o.shownShift = 0.0;
        t.shift = 7.5;
        EXPECT_EQ (juce::StringArray::fromLines (objectStatusText (t, o, 1).detail)[1],
                   tr ("Сдвиг дорожки: ") + (english ? "7.50" : "7,50") + tr (" сэмпл."));
        // A track linked by hand puts the sentence about the weak direct link in front, and the
        // shift follows on the same line.
        t.handLinked = true;
        t.linkName = "Room";
        EXPECT_EQ (juce::StringArray::fromLines (objectStatusText (t, o, 1).detail)[1],
                   weakLinkSentence ("Room") + tr (" Сдвиг дорожки: ") + (english ? "7.50" : "7,50") + tr (" сэмпл."));
    }
}

TEST (ObjectStatus, DynamicShiftVerdicts)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto o = measuredObject();
        auto t = trackWith (o);
        // The dynamic verdicts replace the time part only when no real delay is applied: 48
        // samples keep the usual text, while 0.4 gives "no delay needed".
        t.settings.dynamicShift = true;
        auto s = objectStatusText (t, o, 1);
        EXPECT_TRUE (s.second.startsWith (tr ("сдвинут на "))) << "a delay that is applied keeps its text";

        o.shownShift = 0.4;
        s = objectStatusText (t, o, 1);
        EXPECT_EQ (s.second, tr ("Задержка не требуется") + tr (" · фаза до ") + fineLimitText (hzToSpectralLimit (3000.0)));
        EXPECT_EQ (s.colour, statusGreen);

        // The shift is still 0.4, but an object with neither its own shift nor a sure verdict
        // cannot claim that no delay is needed. The row turns amber and the phase part remains.
        o.ownShift = false;
        o.objectResult.verdict = 1;
        s = objectStatusText (t, o, 1);
        EXPECT_TRUE (s.second.startsWith (tr ("Не удалось надёжно определить") + tr (" · фаза до ")));
        EXPECT_EQ (s.colour, statusAmber);
    }
}

TEST (ObjectStatus, ReasonStepForAWeakLink)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto o = measuredObject();
        o.ownShift = false;
        o.objectResult.verdict = 1;
        // This state would normally add a note about the spectrum. The coherence of 0.2 with no
        // curve shown must replace that note by the reason, not stand beside it.
        o.phaseState0 = 2;
        o.curveShown0 = false;
        o.coherence0 = 0.2;
        auto t = trackWith (o);
        t.refPair.verdict = 1;
        const auto s = objectStatusText (t, o, 1);
        // The spectral addition is cut again before the reason.
        EXPECT_TRUE (
            s.second.endsWith (tr (" · спектр не трогали: ") + tr ("мало похож на опорную (связь ") + formatDecimal (0.2, 2) + ")"));
        // The note is built and looked up exactly as the interface would do it, so its absence is
        // tested in both languages.
        EXPECT_FALSE (s.second.contains (translate (spectralCorrectionStatusText (2, 0.2, false).toRawUTF8())));
        EXPECT_EQ (s.colour, statusAmber);
    }
}

TEST (ObjectStatus, MixedTracksMarkTheMinority)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto mono = measuredObject ("Mono.wav");
        auto stereo = measuredObject ("Stereo.wav");
        stereo.channels = 2;
        auto t = test::alignedMember();
        // Two mono objects against one stereo: only the stereo one is marked, since a mark on the
        // majority would say nothing.
        t.rows = { mono, mono, stereo };
        EXPECT_TRUE (
            juce::StringArray::fromLines (objectStatusText (t, stereo, 3).detail)[0].endsWith (dot + tr ("стерео, остальные моно")));
        EXPECT_FALSE (objectStatusText (t, mono, 1).detail.contains (tr ("моно, остальные стерео")));
        // With one of each there is no minority, so a fixed choice has to keep both from being
        // marked.
        t.rows = { mono, stereo };
        EXPECT_TRUE (juce::StringArray::fromLines (objectStatusText (t, mono, 1).detail)[0].endsWith (dot + tr ("моно, остальные стерео")))
            << "a tie marks the mono objects";
    }
}

} // namespace
} // namespace kvn
