/*
 * Checks the label, second line, detail and colour that explain a track's state. One table runs
 * the states through trackExplanationText in both languages, each case changing an aligned track
 * in a few fields; since several conditions can hold at once, the table also fixes which one wins.
 * The later tests look at the composed sentences, the reasons for standing alone, the busy flag
 * and the host's name. The last one checks which spectrum view a track shows.
 */
#include "editor/texts/TrackExplanation.h"

#include "TextsTestSupport.h"
#include "editor/texts/ExplanationPieces.h"
#include "editor/texts/RowNumbers.h"
#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <functional>

namespace kvn
{
namespace
{
using test::ScopedLanguage;
using test::str;
using test::tr;

/** A track that reached the automatic-group decisions without joining a group. */
TrackState ungroupedTrack()
{
    auto t = test::alignedMember();
    t.alignment.inGroup = false;
    t.shiftMeasured = false;
    // With these figures the track reads as another source unless a test changes them. refPair
    // keeps the good values of alignedMember, because bestPair is a copy.
    t.bestPair.similarity = 0.05;
    t.bestPair.sharpness = 3.0;
    t.bestPair.verdict = 0;
    return t;
}

ObjectRow rowWithChannels (int channels)
{
    ObjectRow o;
    o.channels = channels;
    // Marks the audio as readable, so a case gets the waiting state only by setting
    // waitingForAudio.
    o.samplesAccessible = true;
    return o;
}

struct StateCase
{
    const char* what;
    // Applied to a fresh aligned track, whose own label would be the green "✓ выровнено"; any
    // other label shows that the change outranks that result.
    std::function<void (TrackState&)> change;
    // Compared as a prefix, so the key may be the fixed start of a label that goes on with a name,
    // as in "Не совпадает с ".
    const char* label; // Russian key of the label
    std::uint32_t colour;
};

TEST (TrackExplanation, EveryStateInBothLanguages)
{
    const StateCase cases[] = {
        { "file missing wins over an analysed result", [] (TrackState& t) { t.audioMissing = true; }, "Файл не найден", statusGrey },
        { "every object waits for audio",
          [] (TrackState& t)
          {
              // Every object has to wait for the track to count as missing; the next case leaves
              // one ready and keeps the result.
              t.rows = { rowWithChannels (1), rowWithChannels (1) };
              t.rows[0].waitingForAudio = t.rows[1].waitingForAudio = true;
          },
          "Файл не найден", statusGrey },
        { "only some objects wait: the result stands",
          [] (TrackState& t)
          {
              t.rows = { rowWithChannels (1), rowWithChannels (1) };
              t.rows[0].waitingForAudio = true;
          },
          "✓ выровнено", statusGreen },
        { "timed out", [] (TrackState& t) { t.waitTimedOut = true; }, "Нет данных — нажмите «Пересчитать»", statusGrey },
        { "host has not delivered", [] (TrackState& t) { t.waitingForHost = true; }, "ждёт", statusGrey },
        { "no objects and no result",
          [] (TrackState& t)
          {
              // A track with nothing on it and no result reads as waiting, not as a missing file
              // or a track on its own.
              t.objectCount = 0;
              t.analysed = false;
          },
          "ждёт", statusGrey },
        { "pass waiting", [] (TrackState& t) { t.passPhase = 1; }, "ждёт", statusGrey },
        { "pass reading", [] (TrackState& t) { t.passPhase = 2; }, "читается", statusGrey },
        { "pass analysing", [] (TrackState& t) { t.passPhase = 3; }, "анализ", statusGrey },
        { "refining before a result",
          [] (TrackState& t)
          {
              // Refining hides the label only while there is no result; the case after this one
              // keeps analysed set and stays green.
              t.passPhase = 5;
              t.analysed = false;
          },
          "уточняется", statusGrey },
        { "refining an analysed track shows the result", [] (TrackState& t) { t.passPhase = 5; }, "✓ выровнено", statusGreen },
        { "done with a bar",
          [] (TrackState& t)
          {
              t.passPhase = 4;
              t.analysed = false;
              // 0.0 already counts as a bar. The next case leaves the progress at its default and
              // gets the analysis label instead.
              t.liveProgress = 0.0;
          },
          "готово", statusGrey },
        { "done without a bar",
          [] (TrackState& t)
          {
              t.passPhase = 4;
              t.analysed = false;
          },
          "Анализ...", statusGrey },
        { "mid/side on an object", [] (TrackState& t) { t.rows = { rowWithChannels (1) }, t.rows[0].objectResult.reason = 7; },
          "похоже на M/S (с «", statusGreen },
        { "mono object's L/R mid/side is ignored",
          [] (TrackState& t)
          {
              t.rows = { rowWithChannels (1) };
              // An L/R finding means nothing on an object with one channel, so the mark must not
              // reach the label.
              t.rows[0].lrResult.midSideMark = 1;
          },
          "✓ выровнено", statusGreen },
        { "partner with the track's own name: short mid/side label",
          [] (TrackState& t)
          {
              t.midSideHint = true;
              // Equal to the track's own name once the spaces are trimmed. A label naming the
              // partner would then seem to name the track itself, so the form without a name is
              // used.
              t.partnerName = " Snare ";
          },
          "похоже на M/S — не трогаю", statusGreen },
        { "alone by setting, mono", [] (TrackState& t) { t.settings.group = -2; }, "Сама по себе", statusGrey },
        { "hand group, separated", [] (TrackState& t) { t.settings.group = 1, t.alignment.inGroup = false; }, "Отдельная группа",
          statusGrey },
        { "hand group reference", [] (TrackState& t) { t.settings.group = 1, t.alignment.isReference = true; }, "Опорная дорожка",
          statusBlue },
        { "hand group, not aligned, good link",
          [] (TrackState& t)
          {
              t.settings.group = 1;
              // The link itself stays good, with refPair.verdict still 2, so the label asks for a
              // new calculation instead of reporting a mismatch.
              t.shiftMeasured = false;
          },
          "сдвиг неизвестен — нажмите «Пересчитать»", statusGrey },
        { "hand group, not aligned, no link",
          [] (TrackState& t)
          {
              t.settings.group = 1;
              t.shiftMeasured = false;
              // Verdict 1 is what turns the unknown shift of the case above into an amber
              // mismatch.
              t.refPair.verdict = 1;
          },
          "Не совпадает с ", statusAmber },
        { "automatic reference", [] (TrackState& t) { t.alignment.isReference = true; }, "Опорная дорожка", statusBlue },
        { "automatic member without a shift", [] (TrackState& t) { t.shiftMeasured = false; }, "сдвиг неизвестен — нажмите «Пересчитать»",
          statusGrey },
        { "within tolerance", [] (TrackState& t) { t.inPhase = true; }, "уже в фазе", statusGreen },
        { "stereo alone, L/R in phase",
          [] (TrackState& t)
          {
              // Replaces the whole track, so nothing of the aligned start remains. The L/R result
              // then outranks the "another source" label that these figures would give.
              t = ungroupedTrack();
              t.stereoObjectCount = 1;
              t.lrState = 2;
          },
          "L/R уже в фазе", statusGreen },
        { "waveforms unlike at the thresholds",
          [] (TrackState& t)
          {
              t = ungroupedTrack();
              t.bestPair.envScan.confident = 1;
              // The score of 4.5 and the share of 0.5 are both inclusive limits.
              t.bestPair.envScan.zScore = 4.5;
              t.bestPair.envScan.share = 0.5;
          },
          "Формы волн не совпадают", statusAmber },
        { "envelope just below the score",
          [] (TrackState& t)
          {
              t = ungroupedTrack();
              t.bestPair.envScan.confident = 1;
              // One hundredth below the limit the envelope finding is dropped, and the weak
              // figures of ungroupedTrack decide.
              t.bestPair.envScan.zScore = 4.49;
              t.bestPair.envScan.share = 0.5;
          },
          "другой источник — не связан с группой", statusRed },
        { "takes disagree",
          [] (TrackState& t)
          {
              t = ungroupedTrack();
              t.takeCount = 2;
              t.takeMinShift = 0.0;
              // The takes must differ by more than 20 samples: 20.5 counts, and the next case with
              // exactly 20 does not.
              t.takeMaxShift = 20.5;
          },
          "Нельзя выровнять", statusAmber },
        { "takes spread of exactly 20 does not count",
          [] (TrackState& t)
          {
              t = ungroupedTrack();
              t.takeCount = 2;
              t.takeMaxShift = 20.0;
          },
          "другой источник — не связан с группой", statusRed },
        { "similarity 0.15 with sharpness 5 is a weak link",
          [] (TrackState& t)
          {
              t = ungroupedTrack();
              // Both values sit on the lower edge at which a link is still called weak.
              t.bestPair.similarity = 0.15;
              t.bestPair.sharpness = 5.0;
          },
          "связь слабая — не сдвигаю", statusGrey },
        { "similarity 0.1499 is another source",
          [] (TrackState& t)
          {
              t = ungroupedTrack();
              // Just under 0.15 the track is no longer called weakly linked but another source.
              t.bestPair.similarity = 0.1499;
          },
          "другой источник — не связан с группой", statusRed },
        { "similarity 0.6 with sharpness 7 is another source",
          [] (TrackState& t)
          {
              t = ungroupedTrack();
              // Figures this high are not worded as a weak link either: with the verdict still 0
              // the track reads as another source.
              t.bestPair.similarity = 0.6;
              t.bestPair.sharpness = 7.0;
          },
          "другой источник — не связан с группой", statusRed },
    };

    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        for (const auto& c : cases)
        {
            // Built anew for each case and language, so no change leaks into the next case.
            auto t = test::alignedMember();
            c.change (t);
            const auto s = trackExplanationText (t);
            EXPECT_TRUE (s.label.startsWith (tr (c.label))) << c.what << " / " << str (s.label) << " english=" << english;
            EXPECT_EQ (s.colour, c.colour) << c.what;
            // Whatever the state, the user must get an explanation beside the label.
            EXPECT_TRUE (s.detail.isNotEmpty()) << c.what;
        }
    }
}

TEST (TrackExplanation, ComposedTextsInBothLanguages)
{
    {
        // Each block holds one language and puts the previous one back at its end. The sentences
        // are written out in full, so word order, separators and the translation table are checked
        // together.
        ScopedLanguage ru (false);
        auto t = ungroupedTrack();
        t.bestPair.similarity = 0.325; // 32.5 % rounds to the even 32
        t.bestPair.sharpness = 4.26;
        const auto s = trackExplanationText (t);
        EXPECT_EQ (str (s.detail), "С «Kick» сходство 32 %, резкость пика 4,3 (нужна от 6). Связь слишком слабая — дорожку не сдвигаю, "
                                   "оставляю как есть.");
        EXPECT_EQ (str (s.second), "оставлен как есть");
    }
    {
        ScopedLanguage en (true);
        auto t = ungroupedTrack();
        t.bestPair.similarity = 0.375; // 37.5 % rounds to the even 38
        t.bestPair.sharpness = 4.0;
        EXPECT_EQ (str (trackExplanationText (t).detail),
                   "With «Kick» similarity 38 %, peak sharpness 4.0 (6 or more needed). Link too weak — track not shifted, left as is.");

        // The track is reused with its sharpness of 4.0. The takes now lie 1247.067 samples apart,
        // well over the limit of 20.
        t.takeCount = 3;
        t.takeMinShift = -12.5;
        t.takeMaxShift = 1234.567;
        // A negative similarity is shown as 0 %. It is also below 0.15, yet the disagreement of
        // the takes is reported before "another source".
        t.bestPair.similarity = -0.2;
        const auto takes = trackExplanationText (t);
        // The take shifts in whole samples (a half away from zero).
        EXPECT_EQ (str (takes.detail), "Similarity with «Kick» 0 %, peak unclear (sharpness 4.0). By 3 takes differ in shift: from -13 "
                                       "to 1235 smp. Not shifted.");
    }
    {
        ScopedLanguage ru (false);
        auto t = ungroupedTrack();
        t.bestPair.envScan.confident = 1;
        t.bestPair.envScan.zScore = 6.0;
        t.bestPair.envScan.share = 0.8;
        // 96 samples at 48000 are 2.0 ms, and the sign is dropped. The similarity is still 0.05,
        // so the envelope finding comes before the "another source" wording here.
        t.bestPair.envScan.lag = -96.0;
        EXPECT_EQ (str (trackExplanationText (t).detail), "Похожа на «Kick» (около 2,0 мс), но точно не совпадает — не сдвигаю.");
    }
}

TEST (TrackExplanation, AlignedDetailsAndGroupPhrase)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto t = test::alignedMember();
        t.minObjectShift = 10.0;
        // Object shifts up to 0.25 samples apart count as one common shift; 10.26 below is just
        // past that and brings the detail with both ends.
        t.maxObjectShift = 10.25;
        auto s = trackExplanationText (t);
        EXPECT_EQ (s.detail, tr ("Дорожка сдвинута и совпадает с опорной."));
        EXPECT_EQ (s.second, tr ("в группе с ") + "Kick");

        t.maxObjectShift = 10.26;
        EXPECT_EQ (trackExplanationText (t).detail, tr ("объекты сдвинуты по-разному: от ") + formatDecimal (10.0, 1) + tr (" до ")
                                                        + formatDecimal (10.26, 1) + tr (" сэмпл."));

        // The objects still differ by 0.26 samples, but a link made by hand takes over the detail,
        // so the sentence about different shifts no longer appears.
        t.handLinked = true;
        t.linkName = "Room";
        t.confirmedByOthers = true;
        t.stereoPairFallback = true;
        s = trackExplanationText (t);
        EXPECT_EQ (s.label, viaTrackPhrase ("Room"));
        // The linked track comes first and the group partner after it, joined by a dot.
        EXPECT_EQ (s.second, tr ("опора: ") + "Room" + juce::String::fromUTF8 (" · ") + tr ("в группе с ") + "Kick");
        EXPECT_EQ (s.detail, weakLinkSentence ("Room") + tr (" Подтверждено другими дорожками.") + " " + stereoPairSentence ("Room"));

        // Without the hand link the band text stands alone, although the link name, the
        // confirmation and the stereo pair flag are still set.
        t.handLinked = false;
        t.bandInUse = 3;
        t.bandLowHz = 400.0;
        t.bandHighHz = 16000.0;
        EXPECT_EQ (trackExplanationText (t).detail, bandExplanationText (3, 400.0, 16000.0, {}, false));
        t.bandInUse = 0;
        // With no band in use, the name of a cross-check track is enough to bring the band text.
        // The spaces and the colon are gone in the expected "T4".
        t.crossCheckTrack = " T: 4 ";
        EXPECT_EQ (trackExplanationText (t).detail, bandExplanationText (0, 400.0, 16000.0, "T4", false))
            << "the display name of the third track";
        t.bandInUse = 2;
        // The setting turns on the wording for a choice by hand, while the band named is still the
        // one in use: 2, not 1.
        t.settings.alignmentBand = 1;
        EXPECT_EQ (trackExplanationText (t).detail, bandExplanationText (2, 400.0, 16000.0, "T4", true)) << "a band chosen by hand";
    }
}

TEST (TrackExplanation, OnItsOwnReasonsAndLeftRightStates)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto t = test::alignedMember();
        // inGroup is still true from the aligned start, but with no other track visible it does
        // not count.
        t.visibleTracks = 1;
        auto s = trackExplanationText (t);
        EXPECT_EQ (s.label, tr ("Сама по себе"));
        EXPECT_EQ (s.second, tr ("добавьте korvane на другие дорожки"));
        EXPECT_EQ (s.detail, tr ("Моно-дорожка, ни с чем не связана. ") + tr ("Других дорожек с korvane нет."));

        t.visibleTracks = 3;
        // Now other tracks are there, so the second line no longer suggests adding any, and the
        // detail gives the setting as the reason.
        t.settings.group = -2;
        EXPECT_EQ (trackExplanationText (t).second, tr ("ни с чем не связана"));
        EXPECT_TRUE (trackExplanationText (t).detail.endsWith (tr ("Отвязана от группы вручную.")));

        // The track stays untied by -2 and now has an L/R result, which takes over the label while
        // the untied reason stays in the detail.
        t.stereoObjectCount = 1;
        t.lrState = 3;
        t.lrReferenceByHand = true;
        t.lrReferenceChannel = 2;
        s = trackExplanationText (t);
        EXPECT_EQ (s.label, tr ("L/R выровнены") + tr (" · опора R"));
        EXPECT_FALSE (s.label.containsChar (',')) << "the label stands alone in the row, with no comma to lead on";
        EXPECT_EQ (s.detail, tr ("Внутри файла L и R выровнены. ") + tr ("Отвязана от группы вручную.") + lrReferenceLine (t));
        EXPECT_EQ (s.colour, statusGreen);
        // Switching off the alignment greys the row, but the reference chosen by hand is still
        // named in the label.
        t.settings.alignLR = false;
        EXPECT_EQ (trackExplanationText (t).label, tr ("L/R выключено") + tr (" · опора R"));
        EXPECT_EQ (trackExplanationText (t).colour, statusGrey);

        // A shift that was not found outranks the switched-off alignment, which is still set, and
        // the label drops the reference although it is still chosen by hand.
        t.lrState = 0;
        EXPECT_EQ (trackExplanationText (t).label, tr ("L/R: сдвиг не найден"));
        EXPECT_EQ (trackExplanationText (t).colour, statusAmber);
        // An untouched stereo pair outranks the missing shift in turn, so the amber warning
        // becomes plain grey.
        t.stereoPairUntouched = true;
        s = trackExplanationText (t);
        EXPECT_EQ (s.detail, tr ("Внутри файла: ") + tr ("стереопара — L/R не трогаю") + ". " + tr ("Отвязана от группы вручную."));
        EXPECT_EQ (s.colour, statusGrey);
    }
}

TEST (TrackExplanation, BusyAnalysisAndHostWord)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        // While the analysis runs, a track without a group gets a neutral label instead of
        // "another source", which would be premature. The flag is global, so it is cleared right
        // after the check.
        analysisBusy = true;
        EXPECT_EQ (str (trackExplanationText (ungroupedTrack()).label), "…");
        analysisBusy = false;

        // The test executable is no host the interface names: the generic
        // word of the interface language stands in for the host's name.
        TrackState waiting;
        waiting.waitingForHost = true;
        EXPECT_EQ (str (trackExplanationText (waiting).detail),
                   english ? "Track visible, waiting for data from the host." : "Дорожка видна, жду данные от программы.");
        // Replaces the host identity until the end of the loop body. The second language then
        // starts with the generic word again, which also shows that the identity is put back.
        const os::ScopedHostIdentity reaper ("/opt/reaper/reaper");
        EXPECT_EQ (str (trackExplanationText (waiting).detail),
                   english ? "Track visible, waiting for data from Reaper." : "Дорожка видна, жду данные от Reaper.");
    }
}

TEST (TrackExplanation, ShownViewsAreNeverBoth)
{
    // One object with a main result and one with an L/R result, so that each view can be asked for
    // alone and then both at once.
    ObjectRow main = rowWithChannels (2);
    main.phaseState0 = 1;
    ObjectRow lrOnly = rowWithChannels (2);
    lrOnly.phaseState1 = 2;

    auto t = test::alignedMember();
    t.stereoObjectCount = 1;
    t.rows = { main };
    EXPECT_TRUE (hasShownObjectRow (t));
    EXPECT_FALSE (lrRowsOnly (t));

    t.rows = { lrOnly };
    // Being in a group does not bring up the main view by itself: an object needs a main result
    // for it.
    EXPECT_FALSE (hasShownObjectRow (t));
    EXPECT_TRUE (lrRowsOnly (t));

    // A stereo track aligned only inside its file shows no main view.
    t.rows = { main, lrOnly };
    // main still has its result here, but outside a group state 3 gives the row to the L/R view.
    t.alignment.inGroup = false;
    t.lrState = 3;
    EXPECT_FALSE (hasShownObjectRow (t));
    EXPECT_TRUE (lrRowsOnly (t));

    // Hiding the track switches off both views, whatever its objects hold.
    t.settings.hidden = true;
    EXPECT_FALSE (hasShownObjectRow (t));
    EXPECT_FALSE (lrRowsOnly (t));

    // A track without objects shows neither view.
    TrackState empty;
    EXPECT_FALSE (hasShownObjectRow (empty));
    EXPECT_FALSE (lrRowsOnly (empty));
}

} // namespace
} // namespace kvn
