/*
 * Checks the short texts for a track's name, group, role, delay, left/right state and frequency
 * limit, in Russian and in English. Each test sets the language through a scoped object and
 * compares the returned text with a literal or with tr() of the Russian key. The role, delay and
 * left/right tests change one TrackState step by step, so a later expectation also rests on fields
 * left over from earlier steps.
 */
#include "editor/texts/TrackNames.h"

#include "TextsTestSupport.h"
#include "editor/texts/RowNumbers.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::ScopedLanguage;
using test::str;
using test::tr;

TEST (TrackNames, DisplayNamesAreNormalisedAndLookedUpWhole)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        EXPECT_EQ (str (trackDisplayName ("   ")), str (tr ("Дорожка")));
        EXPECT_EQ (str (trackDisplayName (" T: 12 ")), "T12");
        // The short form needs the capital T, the colon and only a number after it, with spaces
        // ignored; a trailing letter, a missing number or a small t leaves the name as stored.
        for (const char* kept : { "T:12a", "T:", "t:12" })
            EXPECT_EQ (str (trackDisplayName (kept)), kept);
        // A stored name that is an interface text shows in the interface language.
        EXPECT_EQ (str (nameForDisplay (juce::String::fromUTF8 ("Опорная"))), english ? "Reference" : "Опорная");
    }
}

TEST (TrackNames, GroupItems)
{
    struct Case
    {
        int item;
        const char* russian;
        const char* english;
    };
    // Letters count from item 3, so item 10 is 3 + 7, the eighth letter: H, or З with Ё left out.
    // Item 11 stays at that last letter and item 0 falls back to the first.
    const Case cases[] = {
        { 1, "По анализу", "By analysis" }, { 2, "Внутри", "Within" },     { 3, "Группа А", "Group A" }, { 5, "Группа В", "Group C" },
        { 10, "Группа З", "Group H" },      { 11, "Группа З", "Group H" }, { 0, "Группа А", "Group A" },
    };
    for (const auto& c : cases)
    {
        {
            ScopedLanguage ru (false);
            EXPECT_EQ (str (groupColumnText (c.item)), c.russian) << c.item;
        }
        ScopedLanguage en (true);
        EXPECT_EQ (str (groupColumnText (c.item)), c.english) << c.item;
    }
    // Setting 4 lands on item 7, an offset of 3 that leaves items 1 and 2 to the negative
    // settings; an unlisted negative such as -7 is taken as -1.
    EXPECT_EQ (groupItemForSetting (-2), 2);
    EXPECT_EQ (groupItemForSetting (-1), 1);
    EXPECT_EQ (groupItemForSetting (-7), 1);
    EXPECT_EQ (groupItemForSetting (4), 7);
}

TEST (TrackNames, RoleTexts)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto t = test::alignedMember();
        const auto automatic = [] (const char* role) { return tr (role) + tr (" · авто"); };
        EXPECT_EQ (groupRoleText (t, 1), automatic ("По опорной"));
        t.alignment.isReference = true;
        EXPECT_EQ (groupRoleText (t, 1), automatic ("Опорная"));
        // Once the group setting is no longer automatic, item 1 loses both the role and the
        // suffix, although isReference is still true.
        t.settings.group = -2;
        EXPECT_EQ (groupRoleText (t, 1), tr ("По анализу"));
        t.settings.group = 3;
        EXPECT_EQ (groupRoleText (t, 1), tr ("По анализу"));
        EXPECT_EQ (groupRoleText (t, 6), groupColumnText (6));
        EXPECT_EQ (groupRoleText (t, 2), tr ("Внутри трека"));

        TrackState fresh;
        EXPECT_EQ (groupRoleText (fresh, 1), automatic ("По анализу…"));
        fresh.analysed = true;
        EXPECT_EQ (groupRoleText (fresh, 1), automatic ("Отдельно"));
        fresh.stereoObjectCount = 2;
        EXPECT_EQ (groupRoleText (fresh, 1), automatic ("L/R в файле"));
        EXPECT_EQ (groupRoleText (fresh, 2), tr ("L/R в файле"));
    }
}

TEST (TrackNames, DelayColumn)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto t = test::alignedMember();
        EXPECT_EQ (delayColumnText (t), formatDelay (48.0, 48000.0));
        // The ends now disagree with shift (24 against 48), which shows where the figure comes
        // from: up to a spread of 0.25 it is shift, above that the two ends, 24 / 48 = 0.50 ms and
        // 24.26 / 48 = 0.51 ms.
        t.minObjectShift = 24.0;
        t.maxObjectShift = 24.25;
        EXPECT_EQ (delayColumnText (t), formatDelay (48.0, 48000.0)) << "a spread of exactly 0.25 is one value";
        t.maxObjectShift = 24.26;
        EXPECT_EQ (str (delayColumnText (t)), english ? "0.50…0.51 ms" : "0,50…0,51 мс");
        // The range shows magnitudes, smaller first: -6 samples is 6 / 48 = 0.125 ms, shown as
        // 0.13 without its sign.
        t.minObjectShift = -6.0;
        t.maxObjectShift = 24.0;
        t.inPhase = true;
        EXPECT_EQ (str (delayColumnText (t)), english ? "0.13…0.50 ms (not shifted)" : "0,13…0,50 мс (не сдвигаю)");

        for (auto change : { +[] (TrackState& s) { s.alignment.isReference = true; }, +[] (TrackState& s) { s.shiftMeasured = false; },
                             +[] (TrackState& s) { s.visibleTracks = 1; }, +[] (TrackState& s) { s.alignment.inGroup = false; } })
        {
            auto other = test::alignedMember();
            change (other);
            EXPECT_EQ (str (delayColumnText (other)), "-");
        }
    }
}

TEST (TrackNames, LeftRightColumnAndChannelLines)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        TrackState t;
        EXPECT_EQ (lrColumnText (t, -1), tr ("моно"));
        t.stereoObjectCount = 1;
        const std::pair<int, const char*> states[] = {
            { 0, "не опр." }, { 1, "анализ" }, { 2, "в фазе" }, { 4, "разные" }, { 7, "не опр." }
        };
        for (const auto& [state, key] : states)
        {
            t.lrState = state;
            EXPECT_EQ (lrColumnText (t, -1), tr (key)) << state;
        }

        t.lrState = 3;
        t.lrShift = 4.8;
        EXPECT_EQ (lrColumnText (t, -1), juce::String::fromUTF8 ("L·R ✓ ") + formatDelay (4.8, 48000.0));
        t.settings.alignLR = false;
        EXPECT_EQ (lrColumnText (t, -1), tr ("выкл."));
        // The spread decides here: 0.12 + 2.88 = 3 keeps the off text, while 10.08 + 2.88 = 12.96
        // shows the range even with alignLR off, as 2.88 / 48 = 0.06 and 10.08 / 48 = 0.21 ms.
        t.lrRangeKnown = true;
        t.lrRangeLow = -2.88;
        t.lrRangeHigh = 0.12;
        EXPECT_EQ (lrColumnText (t, -1), tr ("выкл.")) << "a spread of exactly 3 samples is not a range";
        t.lrRangeHigh = 10.08;
        EXPECT_EQ (str (lrColumnText (t, 0)), english ? "L·R drifting 0.06–0.21 ms" : "L·R плавает 0,06–0,21 мс");
        EXPECT_EQ (str (lrColumnText (t, 1)), english ? "L·R ✓ 0.06–0.21 ms" : "L·R ✓ 0,06–0,21 мс");
        // With -1 the column follows the track's own dynamicShift; 0 and 1 pick the drifting or
        // the ticked wording directly.
        t.settings.dynamicShift = true;
        EXPECT_EQ (lrColumnText (t, -1), lrColumnText (t, 1));

        // Channel lines.
        t.settings.alignLR = true;
        t.lrReferenceChannel = 1;
        EXPECT_EQ (lrChannelLine (t, 1), "L" + tr (" — опорный канал"));
        EXPECT_EQ (str (lrChannelLine (t, 2)), english ? "R → L 0.10 ms" : "R → L 0,10 мс");
        t.settings.alignLR = false;
        EXPECT_EQ (lrChannelLine (t, 2), "R" + tr (" — стереопара, не сдвигаю"));
        // Zero already counts as a running analysis, a negative value as none. Below, states 4 and
        // 0 win over the "not shifting" text, since alignLR is still off.
        t.lrLiveProgress = 0.0;
        EXPECT_EQ (lrChannelLine (t, 1), "L" + tr (" — анализ…")) << "the reference channel also shows the running analysis";
        EXPECT_EQ (lrChannelLine (t, 2), "R" + tr (" — анализ…"));
        t.lrLiveProgress = -1.0;
        t.lrState = 4;
        EXPECT_EQ (lrChannelLine (t, 2), "R" + tr (" — другой источник"));
        t.lrState = 0;
        EXPECT_EQ (lrChannelLine (t, 2), "R" + tr (" — сдвиг не найден"));
    }
}

TEST (TrackNames, FineLimitTexts)
{
    struct Case
    {
        int code;
        const char* russian;
        const char* english;
    };
    // The scale runs by ratio, not by hertz: 6000, about halfway between 1000 and 10999, gives 2
    // kHz, the geometric middle of 200 Hz and 20 kHz. A code below 1000, here 500, reads as the
    // top limit and not as 200 Hz.
    const Case cases[] = {
        { 1000, "200 Гц", "200 Hz" },   { 10999, "20 кГц", "20 kHz" },  { 10998, "20 кГц", "20 kHz" },
        { 500, "20 кГц", "20 kHz" },    { 3000, "500 Гц", "500 Hz" },   { 6000, "2,0 кГц", "2.0 kHz" },
        { 6484, "2,5 кГц", "2.5 kHz" }, { 8500, "6,3 кГц", "6.3 kHz" }, { 9890, "12 кГц", "12 kHz" },
    };
    for (const auto& c : cases)
    {
        {
            ScopedLanguage ru (false);
            EXPECT_EQ (str (fineLimitText (c.code)), c.russian) << c.code;
        }
        ScopedLanguage en (true);
        EXPECT_EQ (str (fineLimitText (c.code)), c.english) << c.code;
    }
}

} // namespace
} // namespace kvn
