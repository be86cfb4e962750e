/*
 * Checks the arithmetic behind the row list: column widths and positions, the wanted window size
 * and the height of all rows. The tests pass display tracks and window settings to
 * measureRowColumns and build the expected widths by measuring the same labels with the same
 * measurer. Labels differ by language, so the width tests run under ScopedLanguage for both.
 * Heights are written as sums of row heights, so each term stands for one visible piece of the
 * list. The rule for whether a track belongs in a group is checked separately.
 */
#include "editor/texts/RowColumns.h"

#include "TextsTestSupport.h"
#include "editor/texts/TrackNames.h"
#include "editor/texts/TrackStatus.h"
#include "engine/core/RecordTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::ScopedLanguage;
using test::tr;

// Built on first use and shared by the tests, so expected and actual widths come from the same
// fonts.
const RowTextMeasurer& measurer()
{
    static const RowTextMeasurer fonts;
    return fonts;
}

TEST (RowColumns, MeasuresWithInter)
{
    const auto& fonts = measurer();
    // A substitute font would still give plausible widths, so the typeface name is checked before
    // the ranges.
    EXPECT_TRUE (fonts.plainTypefaceName().containsIgnoreCase ("Inter")) << fonts.plainTypefaceName();
    const int plain = fonts.width ("Reference track", 16.0f, false);
    const int bold = fonts.width ("Reference track", 16.0f, true);
    EXPECT_GT (plain, 60);
    EXPECT_LT (plain, 200);
    EXPECT_GT (bold, plain);
    EXPECT_LT (fonts.width ("Reference track", 14.0f, false), plain);
    EXPECT_EQ (fonts.width ({}, 16.0f, true), 0);
    // fromUTF8 is needed because a plain char literal with Cyrillic letters is not valid input for
    // the juce::String constructor. The width shows that these letters are measured too.
    EXPECT_GT (fonts.width (juce::String::fromUTF8 ("Опорная дорожка"), 16.0f, true), 60);
}

TEST (RowColumns, EmptyListFromTheConstructor)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        const auto layout = measureRowColumns ({}, {}, measurer());
        // With no tracks the name column still holds the "(вручную)" label plus 22, which is its
        // smallest width.
        const int name = measurer().width (tr ("(вручную)"), 16.0f, true) + 22;
        EXPECT_EQ (layout.columnWidth[0], 8);
        EXPECT_EQ (layout.columnWidth[1], name);
        EXPECT_EQ (layout.columnWidth[2], 0);
        EXPECT_EQ (layout.columnX[0], 14);
        EXPECT_EQ (layout.columnX[1], 22);
        EXPECT_EQ (layout.columnX[2], 22 + name + 12);
        EXPECT_EQ (layout.columnX[3], layout.columnX[2]) << "no gap after an empty status column";
        // Columns 3 to 13 take no room here, and column 14 takes 256 up to the start of column 15.
        EXPECT_EQ (layout.columnX[14], layout.columnX[3]);
        EXPECT_EQ (layout.columnX[15], layout.columnX[3] + 256);
        // The width has a floor of 574. The sum here is 22 + name + 12 + 256 + 12, so the texts
        // decide only when the name column is wider than 272.
        EXPECT_EQ (layout.wantedWidth, std::max (layout.columnX[15] + 12, 574));
        // 414 is 372 + 42 and the full height 168 is 126 + 42: an empty list is as tall as a list
        // with one plain row.
        EXPECT_EQ (layout.wantedHeight, 414);
        EXPECT_EQ (layout.allRowsHeight, 168);
        EXPECT_EQ (layout.headerBounds (2), juce::Rectangle<int> (layout.columnX[2], 96, 0, 30));
        // A header reaches 8 past its column, but the empty status column above gets a header of
        // width 0.
        EXPECT_EQ (layout.headerBounds (1), juce::Rectangle<int> (22, 96, name + 8, 30));

        RowColumnInputs saved;
        saved.savedHeight = 700;
        EXPECT_EQ (measureRowColumns ({}, saved, measurer()).wantedHeight, 700);
    }
}

TEST (RowColumns, WidthsFollowTheTextsAndAreCapped)
{
    for (bool english : test::bothLanguages)
    {
        ScopedLanguage language (english);
        auto t = test::alignedMember();
        auto layout = measureRowColumns ({ { test::fakeTrack (0), t } }, {}, measurer());
        const int label = measurer().width (trackStatusText (t).label, 16.0f, true);
        // The status column never gets narrower than the "Идёт анализ…" text plus 6, however short
        // the track's own label is.
        EXPECT_EQ (layout.columnWidth[2], std::max (label + 114, measurer().width (tr ("Идёт анализ…"), 16.0f, true) + 6));
        EXPECT_EQ (layout.columnWidth[1],
                   std::max (measurer().width (tr ("(вручную)"), 16.0f, true) + 22, measurer().width ("Snare", 16.0f, true) + 6 + 34));
        EXPECT_EQ (layout.columnX[3], layout.columnX[2] + layout.columnWidth[2] + 12);

        // 360 characters, far beyond both caps: 325 for the name column and 400 for the status
        // column.
        t.name = juce::String::repeatedString ("Overhead ", 40);
        t.partnerName = t.name;
        t.settings.group = 1; // a hand-group member that does not match: its label names the partner
        t.shiftMeasured = false;
        t.refPair.verdict = 1;
        layout = measureRowColumns ({ { test::fakeTrack (0), t } }, {}, measurer());
        EXPECT_EQ (layout.columnWidth[1], 325);
        EXPECT_EQ (layout.columnWidth[2], 400) << "the label names the long partner";
        // The sum is 1039, above the floor of 574, so the columns decide the width.
        EXPECT_EQ (layout.wantedWidth, 22 + 325 + 12 + 400 + 12 + 256 + 12);

        // A group reference adds its tag; the live tag widens the name.
        auto reference = test::alignedMember();
        reference.alignment.isReference = true;
        const int plainName = measureRowColumns ({ { test::fakeTrack (0), test::alignedMember() } }, {}, measurer()).columnWidth[1];
        EXPECT_GT (measureRowColumns ({ { test::fakeTrack (0), reference } }, {}, measurer()).columnWidth[1], plainName);
    }
}

TEST (RowColumns, HeightsCountFolderRows)
{
    ScopedLanguage language (true);
    auto member = test::alignedMember();
    auto withObjects = member;
    ObjectRow main;
    main.phaseState0 = 1;
    ObjectRow lr;
    lr.channels = 2;
    lr.phaseState1 = 2;
    withObjects.rows = { main };

    RowColumnInputs window;
    // A size of 3 gives group 0 its folder row; the default inputs further down have none.
    window.groupSizes[0] = 3;
    const std::vector<DisplayTrack> tracks = { { test::fakeTrack (0), member },
                                               { test::fakeTrack (1), member },
                                               { test::fakeTrack (2), withObjects } };

    // Compact: one folder row for the group; the third member adds nothing unless it is this instance's track.
    EXPECT_EQ (measureRowColumns (tracks, window, measurer()).wantedHeight, 42 + 372);
    // Folder row 42, then the host track's own row 42, its strip 42 and its spectrum 162, on top
    // of the fixed 372: 660 in all.
    window.hostTrack = test::fakeTrack (2);
    EXPECT_EQ (measureRowColumns (tracks, window, measurer()).wantedHeight, 42 + 42 + 42 + 162 + 372);

    // Full: folder row, then every open row with its strip and spectrum rows.
    EXPECT_EQ (measureRowColumns (tracks, window, measurer()).allRowsHeight, 42 + 42 + 42 + (42 + 42 + 162) + 126);
    // A folded group keeps its folder row and hides all three members, so 168 remains.
    window.foldedGroups.insert (0);
    EXPECT_EQ (measureRowColumns (tracks, window, measurer()).allRowsHeight, 42 + 126);
    window.foldedGroups.clear();
    // Collapsing removes the strip and the spectrum but keeps the track's row: a folder and three
    // rows.
    window.collapsedTracks.insert (test::fakeTrack (2));
    EXPECT_EQ (measureRowColumns (tracks, window, measurer()).allRowsHeight, 42 * 4 + 126);
    window.collapsedTracks.clear();
    // Here the strip stays and the 162 spectrum goes: a folder, three rows and one strip make five
    // times 42.
    window.stripOnlyTracks.insert (test::fakeTrack (2));
    EXPECT_EQ (measureRowColumns (tracks, window, measurer()).allRowsHeight, 42 * 5 + 126);

    // Without a folder row (a group of one) the tracks count as plain rows.
    RowColumnInputs noFolder;
    EXPECT_EQ (measureRowColumns (tracks, noFolder, measurer()).wantedHeight, 42 * 3 + 372);
    // A group listed here gets a folder row whatever its size, and the compact height counts that
    // row in place of the three tracks.
    noFolder.extraFolderGroups.insert (0);
    EXPECT_EQ (measureRowColumns (tracks, noFolder, measurer()).wantedHeight, 42 + 372);

    // A stereo track with both spectrum views open adds both (here: main and L/R rows on a track outside a group).
    auto stereo = test::alignedMember();
    stereo.stereoObjectCount = 1;
    stereo.rows = { main, lr };
    stereo.alignment.inGroup = false;
    // State 3 outside a group leaves the L/R view alone on show, so 162 is counted once although
    // both objects have results: 42 + 42 + 162 + 126 = 372.
    stereo.lrState = 3;
    EXPECT_EQ (measureRowColumns ({ { test::fakeTrack (3), stereo } }, {}, measurer()).allRowsHeight, 42 + 42 + 162 + 126)
        << "an L/R-only track shows one spectrum row";
}

TEST (RowColumns, ShowsInGroupRule)
{
    auto t = test::alignedMember();
    EXPECT_TRUE (showsInGroup (t));
    // With no other track visible there is no group to show, even though inGroup is still set.
    t.visibleTracks = 1;
    EXPECT_FALSE (showsInGroup (t));
    t = test::alignedMember();
    t.alignment.inGroup = false;
    EXPECT_FALSE (showsInGroup (t));
    // A positive group number, set by hand, is enough without inGroup.
    t.settings.group = 2;
    EXPECT_TRUE (showsInGroup (t));
    // The changes add up from here on: group 2 is still set, and the match inside the file
    // outranks it until inGroup is true.
    t.stereoObjectCount = 1;
    t.lrState = 2;
    EXPECT_FALSE (showsInGroup (t)) << "a stereo file aligned inside itself, outside a group";
    t.alignment.inGroup = true;
    EXPECT_TRUE (showsInGroup (t));
    // -2 keeps the track on its own and outranks inGroup.
    t.settings.group = -2;
    EXPECT_FALSE (showsInGroup (t));
}

} // namespace
} // namespace kvn
