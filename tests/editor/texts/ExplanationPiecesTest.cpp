/*
 * Compares the short sentences and words that longer explanations are made of with exact expected
 * strings, mostly in Russian and in English, and checks the conversion between spectral limit
 * codes and hertz. The language is a shared setting that the builders read when called, so each
 * ScopedLanguage must be alive while both the text and any translated expectation are built. The
 * host-name tests also replace the identity of the running process for a while and check that it
 * comes back.
 */
#include "editor/texts/ExplanationPieces.h"

#include "TextsTestSupport.h"
#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvn
{
namespace
{
using test::ScopedLanguage;
using test::str;
using test::tr;

TEST (ExplanationPieces, SimilarityWarnings)
{
    struct Case
    {
        double similarity, sharpness;
        bool shiftTaken;
        const char* russian;
        const char* english;
    };
    // The numbers also pin the rounding. 0.125 is 12.5 % and shows as 13, while a sharpness of
    // 5.25 shows as 5.2, so the two do not share a rounding rule. A similarity of -0.2 shows as 0
    // %.
    const Case cases[] = {
        { 0.3, 5.25, true, "Сходство с опорной только 30 %, пик слабый (острота 5,2) — сдвиг взят с дорожки, проверьте на слух",
          "Similarity with the reference only 30 %, weak peak (sharpness 5.2) — shift taken from the track, check by ear" },
        { 0.3, 5.0, false, "Сходство с опорной только 30 % — результат не подтверждён, проверьте на слух",
          "Similarity with the reference only 30 % — result not confirmed, check by ear" },
        { -0.2, 9.0, false, "Сходство с опорной только 0 % — результат не подтверждён, проверьте на слух",
          "Similarity with the reference only 0 % — result not confirmed, check by ear" },
        { 0.5, 7.9, true, "Пик слабый (острота 7,9) — сдвиг не подтверждён, проверьте на слух",
          "Weak peak (sharpness 7.9) — shift not confirmed, check by ear" },
        { 0.5, 8.0, true, "Сдвиг не подтверждён — проверьте на слух", "Shift not confirmed — check by ear" },
        { 1.7, 0.0, true, "Сдвиг не подтверждён — проверьте на слух", "Shift not confirmed — check by ear" },
        { 0.125, 0.0, true, "Сходство с опорной только 13 % — результат не подтверждён, проверьте на слух",
          "Similarity with the reference only 13 % — result not confirmed, check by ear" }, // halves away from zero here
    };
    for (const auto& c : cases)
    {
        {
            // The inner block ends this scope before the English one starts, so the two settings
            // never overlap.
            ScopedLanguage ru (false);
            EXPECT_EQ (str (similarityText (c.similarity, c.sharpness, c.shiftTaken)), c.russian);
        }
        ScopedLanguage en (true);
        EXPECT_EQ (str (similarityText (c.similarity, c.sharpness, c.shiftTaken)), c.english);
    }
}

// Codes 1 to 100 span 200 to 20000 Hz, and 1000 to 10999 span the same range in finer steps. Codes
// past the end of either range, such as 500 and 20000, give the top frequency.
TEST (ExplanationPieces, SpectralLimitCodes)
{
    EXPECT_NEAR (spectralLimitToHz (1, 0.0), 200.0, 1e-9);
    EXPECT_NEAR (spectralLimitToHz (100, 0.0), 20000.0, 1e-6);
    EXPECT_NEAR (spectralLimitToHz (500, 0.0), 20000.0, 1e-6);
    EXPECT_NEAR (spectralLimitToHz (1000, 0.0), 200.0, 1e-9);
    EXPECT_NEAR (spectralLimitToHz (10999, 0.0), 20000.0, 1e-6);
    EXPECT_NEAR (spectralLimitToHz (20000, 0.0), 20000.0, 1e-6);
    // Code 101 takes the frequency from the second argument and holds it between 1500 and 20000
    // Hz: 900 becomes 1500 and 30000 becomes 20000. NaN must end at the lower bound and not leak
    // into the result.
    EXPECT_EQ (spectralLimitToHz (101, 900.0), 1500.0);
    EXPECT_EQ (spectralLimitToHz (101, 30000.0), 20000.0);
    EXPECT_EQ (spectralLimitToHz (101, std::nan ("")), 1500.0);
    EXPECT_EQ (spectralLimitToHz (-5, 0.0), 0.0);

    // The way back gives codes of the fine range, and frequencies outside 200 to 20000 Hz land on
    // its ends.
    EXPECT_EQ (hzToSpectralLimit (150.0), 1000);
    EXPECT_EQ (hzToSpectralLimit (25000.0), 10999);
    EXPECT_EQ (hzToSpectralLimit (0.0), 1000);
    // All 10000 fine codes must survive the trip to hertz and back exactly, or a stored limit
    // would drift when converted. ASSERT ends the loop at the first mismatch, which keeps the log
    // short.
    for (int code = 1000; code <= 10999; ++code)
        ASSERT_EQ (hzToSpectralLimit (spectralLimitToHz (code, 0.0)), code);
}

TEST (ExplanationPieces, SignedNumbersAndFileShift)
{
    // The sign is the typographic minus, not a hyphen. It follows the value before rounding, so
    // -0.01 shows a minus in front of 0,0, but negative zero is not below zero and shows none. The
    // exact half 3.25 goes down to 3,2.
    EXPECT_EQ (str (signedDecimalText (-12.34)), "−12,3");
    EXPECT_EQ (str (signedDecimalText (-0.01)), "−0,0");
    EXPECT_EQ (str (signedDecimalText (-0.0)), "0,0");
    EXPECT_EQ (str (signedDecimalText (3.25)), "3,2");
    {
        ScopedLanguage ru (false);
        EXPECT_EQ (str (fileShiftText (-12.34)), "общий сдвиг по файлу −12,3 сэмпла");
    }
    ScopedLanguage en (true);
    EXPECT_EQ (str (fileShiftText (-12.34)), "one shift for the whole file −12.3 samples");
}

// A smaller number means a stronger link, and each boundary belongs to the weaker word: 74.9 is
// strong, 75.0 medium, 92.0 weak. NaN must fall through to the weakest word, so an unusable
// measurement never reads as a good link.
TEST (ExplanationPieces, LinkStrengthWords)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        EXPECT_EQ (linkStrengthWord (74.9), tr ("сильное"));
        EXPECT_EQ (linkStrengthWord (75.0), tr ("среднее"));
        EXPECT_EQ (linkStrengthWord (91.9), tr ("среднее"));
        EXPECT_EQ (linkStrengthWord (92.0), tr ("слабое"));
        EXPECT_EQ (linkStrengthWord (std::nan ("")), tr ("слабое"));
    }
}

TEST (ExplanationPieces, LeftRightReferenceTexts)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        TrackState t;
        t.stereoObjectCount = 1;
        t.lrState = 3;
        // The suffix appears only for a channel chosen by hand, whereas the full line names the
        // channel in both cases.
        EXPECT_EQ (lrReferenceSuffix (t), juce::String()) << "automatic reference channel";
        EXPECT_EQ (lrReferenceLine (t), tr ("\nОпорный канал внутри файла: ") + "L" + tr (" (авто), ") + tr ("R сдвигается к L."));
        t.lrReferenceByHand = true;
        t.lrReferenceChannel = 2;
        EXPECT_EQ (lrReferenceSuffix (t), tr (" · опора R"));
        EXPECT_EQ (lrReferenceLine (t),
                   tr ("\nОпорный канал внутри файла: ") + "R" + tr (" (выбран вручную), ") + tr ("L сдвигается к R."));
        t.lrState = 2;
        EXPECT_EQ (lrReferenceLine (t), juce::String()) << "before the L/R alignment is done";
        t.stereoObjectCount = 0;
        // Back to the state that gave a line above, so that only the missing stereo objects can
        // explain the empty text.
        t.lrState = 3;
        EXPECT_EQ (lrReferenceLine (t), juce::String()) << "mono";
    }

    // One field changes per step, so each expectation rests on a single rule. Being in a group
    // ends the "alone" state, a group setting of -2 brings it back although inGroup is still true,
    // and state 4 ends it again.
    TrackState alone;
    alone.analysed = true;
    alone.stereoObjectCount = 1;
    alone.lrState = 2;
    alone.visibleTracks = 3;
    EXPECT_TRUE (lrAlignedAlone (alone));
    alone.alignment.inGroup = true;
    EXPECT_FALSE (lrAlignedAlone (alone));
    alone.settings.group = -2;
    EXPECT_TRUE (lrAlignedAlone (alone));
    alone.lrState = 4;
    EXPECT_FALSE (lrAlignedAlone (alone));
}

TEST (ExplanationPieces, BandExplanations)
{
    {
        ScopedLanguage en (true);
        EXPECT_EQ (
            str (bandExplanationText (3, 400.0, 16000.0, {}, false)),
            "Aligned by mids and highs, 400–16000 Hz · cut the lows below 400 Hz. The direct match is weak, no third track to check — "
            "aligned by one confident band");
        // The manual flag drops the sentence about the check even though a track name is passed.
        // 180.5 Hz is shown as 181 in both places.
        EXPECT_EQ (str (bandExplanationText (2, 0.0, 180.5, "Kick", true)),
                   "Aligned by the bass, up to 181 Hz, manual · cut everything above 181 Hz");
        EXPECT_EQ (str (bandExplanationText (2, 0.0, 180.0, "Kick", false)),
                   "Aligned by the bass, up to 180 Hz · cut everything above 180 Hz. Delay cross-checked via track Kick");
        // Band numbers 0 and 7 have no band sentence, so just the cross-check is left. An empty
        // name gives the general wording, and here the manual flag does not suppress the sentence.
        EXPECT_EQ (str (bandExplanationText (0, 0.0, 0.0, {}, false)), "Delay cross-checked via a third track");
        EXPECT_EQ (str (bandExplanationText (7, 0.0, 0.0, "Room", true)), "Delay cross-checked via track Room");
    }
    ScopedLanguage ru (false);
    EXPECT_EQ (str (bandExplanationText (3, 400.0, 16000.0, "Room", false)),
               "Выровнено по средним и верхам, 400–16000 Гц · срежьте низы ниже 400 Гц. Задержка сверена через дорожку Room");
    EXPECT_EQ (str (bandExplanationText (0, 0.0, 0.0, {}, false)), "Задержка сверена через третью дорожку");
}

TEST (ExplanationPieces, NameSentences)
{
    {
        // The expected sentences are written out in full, so they check the table entry as well as
        // the place where the name is put in.
        ScopedLanguage en (true);
        EXPECT_EQ (str (weakLinkSentence ("Room")), "The direct link to the reference is weak — the track is aligned via Room.");
        EXPECT_EQ (str (viaTrackPhrase ("Room")), "aligned via Room");
        EXPECT_EQ (str (stereoPairSentence ("OH L")),
                   "No reliable chain to the reference, but this track is a stereo pair with OH L. Same shift as it has.");
    }
    ScopedLanguage ru (false);
    EXPECT_EQ (str (weakLinkSentence ("Room")), "Прямая связь с опорой слабая — дорожка выровнена через Room.");
    EXPECT_EQ (str (viaTrackPhrase ("Room")), "выровнено через Room");
    EXPECT_EQ (str (stereoPairSentence ("OH L")),
               "Надёжной цепочки до опоры нет, но эта дорожка — стерео-пара с OH L. Сдвиг такой же, как у неё.");
}

// Going back to the first language at the end catches a generic word that was kept from an earlier
// language and not looked up again.
TEST (ExplanationPieces, TheGenericHostWordFollowsTheLanguage)
{
    // The test executable is no host the interface names.
    for (const bool english : { false, true, false })
    {
        ScopedLanguage language (english);
        const juce::String word = english ? juce::String ("the host") : juce::String::fromUTF8 ("программы");
        EXPECT_EQ (cachedHostName(), word) << english;
        EXPECT_EQ (withHostName ("from Samplitude."), "from " + word + ".") << english;
    }
}

TEST (ExplanationPieces, HostNameFollowsTheHostThePlugInSees)
{
    // Read before any replacement, so the last check can prove that the real identity is back once
    // the scoped ones are gone.
    const auto own = cachedHostName();
    struct Case
    {
        const char* executable;
        const char* shown;
    };
    // The host is found from the executable's file name, with version words and extension ignored.
    // The shown name can differ from the file's own, as in the third case, and a null stands for
    // an executable the interface does not name.
    const Case cases[] = {
        { "/opt/MAGIX/Samplitude Pro X8.exe", "Samplitude" },
        { "/opt/reaper/reaper", "Reaper" },
        { "/opt/Steinberg/Nuendo 13.exe", "Cubase" },
        { "/opt/MAGIX/Sequoia 17.exe", nullptr },
    };
    for (const auto& c : cases)
    {
        // Lasts for one pass of the loop; the checks after the language change still need it.
        const os::ScopedHostIdentity host (c.executable);
        const juce::String shown = c.shown != nullptr ? juce::String (c.shown) : translate ("программы");
        EXPECT_EQ (cachedHostName(), shown) << c.executable;
        EXPECT_EQ (withHostName ("Waiting for data from Samplitude."), "Waiting for data from " + shown + ".") << c.executable;
        // Kept for that host; only the generic word follows a language change.
        ScopedLanguage flipped (!englishUi);
        // Worked out again because the generic word depends on the language just switched, while a
        // recognised name must stay the same.
        const juce::String shownNow = c.shown != nullptr ? juce::String (c.shown) : translate ("программы");
        EXPECT_EQ (cachedHostName(), shownNow) << c.executable;
    }
    EXPECT_EQ (cachedHostName(), own);
}

} // namespace
} // namespace kvn
