/*
 * Checks how trackStatusText builds the label, second line, detail and colour of a track's status.
 * Outside an aligned member the status must equal trackExplanationText; for an aligned one it adds
 * the group, similarity, shift and spectral parts. Most cases start from test::alignedMember and
 * change a few fields, often keeping earlier changes, so the order of the steps matters. Many
 * expected strings are built with the same formatting helpers, so these tests pin which parts
 * appear and in what order more than how each number is formatted.
 */
#include "editor/texts/TrackStatus.h"

#include "TextsTestSupport.h"
#include "editor/texts/ExplanationPieces.h"
#include "editor/texts/RowDisplayHelpers.h"
#include "editor/texts/RowNumbers.h"
#include "editor/texts/TrackExplanation.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvn
{
namespace
{
using test::ScopedLanguage;
using test::str;
using test::tr;

// Holds no words to translate, so it can be built once, outside the language scopes.
const juce::String dot = juce::String::fromUTF8 (" · ");

TEST (TrackStatus, ExplanationStaysOutsideAnAlignedMember)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        // Any one of these changes is enough to hand the whole status over to the explanation, so
        // each is applied to a fresh member. A liveProgress of 0.0 already counts as running. The
        // unary plus turns the lambdas into plain function pointers, which gives the list a single
        // element type.
        for (auto change : { +[] (TrackState& t) { t.liveState = 1; }, +[] (TrackState& t) { t.liveProgress = 0.0; },
                             +[] (TrackState& t) { t.compareRunning = true; }, +[] (TrackState& t) { t.alignment.isReference = true; },
                             +[] (TrackState& t) { t.alignment.inGroup = false; }, +[] (TrackState& t) { t.visibleTracks = 1; } })
        {
            auto t = test::alignedMember();
            change (t);
            const auto e = trackExplanationText (t);
            const auto s = trackStatusText (t);
            EXPECT_EQ (s.label, e.label);
            EXPECT_EQ (s.second, e.second);
            EXPECT_EQ (s.detail, e.detail);
            EXPECT_EQ (s.colour, e.colour);
        }
    }
}

TEST (TrackStatus, LampOffOrHiddenMarksTheExplanation)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        for (bool hidden : { false, true })
        {
            // The conditional yields a reference to one of the two flags, so only that one is set.
            // Either flag only puts words in front of the second line and the detail; label and
            // colour must stay those of the explanation.
            auto t = test::alignedMember();
            (hidden ? t.settings.hidden : t.settings.bypass) = true;
            const auto e = trackExplanationText (t);
            const auto s = trackStatusText (t);
            EXPECT_EQ (s.label, e.label);
            EXPECT_EQ (s.colour, e.colour);
            EXPECT_EQ (s.second, tr ("без обработки · ") + e.second);
            EXPECT_EQ (s.detail,
                       tr ("Обработка этой дорожки выключена (лампа). Группа, опора и сдвиги остальных дорожек не меняются.\n") + e.detail);
        }
        // Here the second line must be the bare words, without the separator that joins them to a
        // following text.
        TrackState waiting;
        waiting.waitingForHost = true;
        waiting.settings.bypass = true;
        EXPECT_EQ (trackStatusText (waiting).second, tr ("без обработки"));
    }
}

TEST (TrackStatus, AlignedMemberTexts)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto t = test::alignedMember();
        auto s = trackStatusText (t);
        EXPECT_EQ (s.label, juce::String::fromUTF8 ("✓ ") + tr ("выровнено"));
        EXPECT_EQ (s.second, tr ("в группе с ") + "Kick" + tr (" · сходство ") + "90 %") << "no readable object: no spectral words";
        EXPECT_EQ (s.colour, statusGreen);
        EXPECT_TRUE (s.detail.startsWith (tr ("Сдвиг до ") + formatDelay (48.0, 48000.0) + " (" + formatDecimal (48.0, 0)
                                          + tr (" сэмпл.), сходство ") + "90 %"));
        EXPECT_TRUE (s.detail.endsWith ("\n" + tr ("сравнивается с: ") + "Kick"));

        // Figures in the detail head: one decimal below 10 samples, short form above.
        for (auto [shift, shown] : { std::pair{ 9.99, english ? "10.0" : "10,0" }, { 12.345, "12" }, { 10.0, "10" } })
        {
            // The number of decimals is chosen before rounding: 9.99 is below 10, keeps one
            // decimal and reads 10.0, while 10.0 itself reads 10. The three fields move together
            // so that the member keeps one uniform shift.
            t.minObjectShift = t.maxObjectShift = t.shift = shift;
            const auto detail = trackStatusText (t).detail;
            EXPECT_TRUE (detail.contains (juce::String (" (") + shown + tr (" сэмпл.), сходство "))) << shift << ": " << str (detail);
        }

        // Similarity as whole per cent.
        for (auto [similarity, percent] : { std::pair{ 1.3, "100" }, { 0.875, "88" } })
        {
            // The value is held between 0 and 1 before it is rounded: 1.3 reads 100, 0.875 is 87.5
            // and reads 88, and the -0.1 below reads 0.
            t.refPair.similarity = similarity;
            EXPECT_TRUE (trackStatusText (t).second.contains (tr (" · сходство ") + percent + " %")) << similarity;
        }
        t.refPair.similarity = -0.1;
        t.confirmedByOthers = true;
        EXPECT_TRUE (trackStatusText (t).second.contains (tr (" · сходство ") + "0 %"));
    }
}

TEST (TrackStatus, InPhaseUniformAndSpread)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto t = test::alignedMember();
        // A shift of 0.2 samples still counts as in phase. The second line then drops the
        // similarity, and the detail is the explanation's own plus the comparison line.
        t.minObjectShift = t.maxObjectShift = t.shift = 0.2;
        t.settings.spectralLimit = 101;
        auto s = trackStatusText (t);
        EXPECT_EQ (s.label, tr ("✓ Полностью в фазе"));
        EXPECT_EQ (s.second, tr ("в группе с ") + "Kick");
        EXPECT_EQ (s.detail, trackExplanationText (t).detail + "\n" + tr ("сравнивается с: ") + "Kick");

        t.settings.spectrumOff = true;
        s = trackStatusText (t);
        EXPECT_EQ (s.label, juce::String::fromUTF8 ("✓ ") + tr ("уже в фазе"));
        EXPECT_TRUE (s.second.endsWith (tr (" · спектр выкл.")));

        // Uniform at the limits: no "objects shifted differently".
        t.settings.spectrumOff = false;
        // A spread of 1 sample still passes as one shift, and 1.5 brings in the from-to words.
        // objectShiftSpread is a field of its own, so it has to be changed along with the two
        // ends.
        t.minObjectShift = 10.0;
        t.maxObjectShift = 11.0;
        t.objectShiftSpread = 1.0;
        EXPECT_FALSE (trackStatusText (t).second.contains (tr (" · объекты сдвинуты по-разному: от ")));
        t.maxObjectShift = 11.5;
        t.objectShiftSpread = 1.5;
        EXPECT_TRUE (trackStatusText (t).second.contains (tr (" · объекты сдвинуты по-разному: от ") + formatDecimal (10.0, 1) + tr (" до ")
                                                          + formatDecimal (11.5, 1) + tr (" сэмпл.")));

        // One shift for the whole file.
        t.maxObjectShift = 10.0;
        t.objectShiftSpread = 0.0;
        t.fileValueUsed = true;
        t.shift = 10.0;
        s = trackStatusText (t);
        EXPECT_EQ (s.label, juce::String::fromUTF8 ("✓ ") + tr ("выровнено"));
        EXPECT_TRUE (s.detail.startsWith (fileShiftText (10.0) + ". "
                                          + tr ("У отдельных кусков пики размытые, но по целому файлу сдвиг совпадает.")));

        // shift still holds 10 here, yet NaN at both ends is enough for the unknown text: a finite
        // shift alone does not make the member aligned.
        t.minObjectShift = std::nan ("");
        t.maxObjectShift = std::nan ("");
        t.fileValueUsed = false;
        EXPECT_EQ (trackStatusText (t).label, tr ("сдвиг неизвестен — нажмите «Пересчитать»"));
    }
}

TEST (TrackStatus, DoubtfulMembers)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto t = test::alignedMember();
        // These weak figures stay in place to the end of the test, so the green colours further
        // down come from the link and from the band, not from a better pair.
        t.refPair.verdict = 1;
        t.refPair.weak = 1;
        t.refPair.similarity = 0.3;
        t.refPair.sharpness = 5.0;
        auto s = trackStatusText (t);
        EXPECT_EQ (s.label, tr ("выровнено")) << "no tick";
        EXPECT_EQ (s.colour, statusAmber);
        EXPECT_TRUE (s.second.contains (dot + similarityText (0.3, 5.0, true)));

        t.stereoObjectCount = 1;
        t.lrState = 4;
        EXPECT_TRUE (trackStatusText (t).second.startsWith (tr ("L и R не совпадают · ")));
        // lrState stays at 4; with no stereo objects the left/right warning goes away, which the
        // startsWith check on the link phrase below relies on.
        t.stereoObjectCount = 0;

        t.handLinked = true;
        t.linkName = "Room";
        s = trackStatusText (t);
        EXPECT_EQ (s.colour, statusGreen) << "aligned via a third track is never doubtful";
        EXPECT_EQ (s.label, juce::String::fromUTF8 ("✓ ") + viaTrackPhrase ("Room"));
        EXPECT_TRUE (s.second.startsWith (viaTrackPhrase ("Room") + dot + tr ("в группе с ")));
        EXPECT_TRUE (s.detail.contains (", " + viaTrackPhrase ("Room")));

        t.handLinked = false;
        t.bandInUse = 2;
        EXPECT_EQ (trackStatusText (t).colour, statusGreen) << "a band result is strong";
    }
}

TEST (TrackStatus, SpectralPartAndPhaseLine)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto t = test::alignedMember();
        // The row must have accessible samples to supply spectral words; without such a row the
        // second line ends after the similarity, as AlignedMemberTexts checks.
        ObjectRow o;
        o.samplesAccessible = true;
        o.phaseState0 = 2;
        o.coherence0 = 0.4;
        t.rows = { o };
        EXPECT_TRUE (trackStatusText (t).second.endsWith (dot + translate (spectralCorrectionStatusText (2, 0.4, false).toRawUTF8())));

        // rows holds a copy of o, so the changed row has to be assigned again before the text is
        // read.
        o.phaseState0 = 1;
        o.curveShown0 = true;
        o.coherentLimitHz0 = 900.0;
        // A phase of 90 reads as 50 % and zero as 100 %. The zero in the first band does not lift
        // the first figure: counted equally, it would give (1 + 5 × 0.5) / 6, about 58 %.
        o.bandPhaseBefore0 = { 0, 90, 90, 90, 90, 90 };
        o.bandPhaseAfter0 = { 0, 0, 0, 0, 0, 0 };
        o.bandCoherence0 = { 1, 1, 1, 1, 1, 1 };
        o.amount0 = 1.0;
        t.rows = { o };
        const auto s = trackStatusText (t);
        // Automatic limit with a measured 900 Hz rises to 1500 Hz.
        EXPECT_TRUE (s.second.endsWith (tr (" · спектр до ") + (english ? "1.5 kHz" : juce::String::fromUTF8 ("1,5 кГц"))));
        EXPECT_TRUE (
            s.detail.contains (tr ("\nФаза: было ") + linkStrengthWord (50.0) + dot + "50" + juce::String::fromUTF8 (" % → ") + "100 %."));
        EXPECT_EQ (s.colour, statusGreen);
    }
}

} // namespace
} // namespace kvn
