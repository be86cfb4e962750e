/*
 * Pins down the editor's geometry with plain numbers, without creating any component. The
 * functions take sizes, text widths or row descriptions and return rectangles, offsets or
 * fractions, so each expectation can be worked out by hand. Row stacking and side bars also read
 * track facts through pointers into a local Snapshot, which therefore must outlive the rows and
 * keep its size. The open fraction of a spectrum row is covered from both ends: how it moves with
 * time, and what height and opacity it yields.
 */
#include "editor/shell/Layout.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::grouped;
using test::snapshotTrack;

TEST (FrameLayout, HeaderFooterAndListBounds)
{
    FrameTextWidths widths;
    widths.bypassOff = 60;
    widths.bypassOn = 90;
    widths.recalculate = 100;
    widths.headerWidest = 40;
    const auto f = layoutFrame (1200, 640, widths, true, true, false);
    // The tab is centred on the window: 600 - 78 = 522. The recalculate button starts at 522 - 146
    // = 376 and ends at 514, 8 px before the tab.
    EXPECT_EQ (f.bypassTab, juce::Rectangle<int> (1200 / 2 - (104 + 52) / 2, 24, 156, 40));
    EXPECT_EQ (f.recalcButton, juce::Rectangle<int> (f.bypassTab.getX() - 100 - 46, 24, 138, 40));
    EXPECT_TRUE (f.recalcVisible);
    EXPECT_EQ (f.languageButton, juce::Rectangle<int> (1200 - 8 - 66, 8, 66, 21));
    EXPECT_EQ (f.themeButtons[2].getRight() + 4, f.languageButton.getX());
    EXPECT_EQ (f.themeButtons[0].getRight() + 4, f.themeButtons[1].getX());
    EXPECT_EQ (f.shorterButton, juce::Rectangle<int> (8, 612, 26, 22));
    EXPECT_EQ (f.tallerButton, juce::Rectangle<int> (1166, 612, 26, 22));
    EXPECT_EQ (f.viewport, juce::Rectangle<int> (0, 92, 1200, 640 - 92 - 32));
    // Keeps 16 px at the sides, starts 8 px below the top of the viewport and ends at 632, 8 px
    // above the window's bottom.
    EXPECT_EQ (f.waitLabel, juce::Rectangle<int> (16, 100, 1168, 532));

    // Once tracks exist the button has no width; a small window keeps its minimums.
    const auto tracksShown = layoutFrame (1200, 640, widths, false, true, false);
    EXPECT_EQ (tracksShown.recalcButton.getWidth(), 0);
    EXPECT_FALSE (tracksShown.waitLabelVisible);
    // Centring alone would put the tab at 150 - 78 = 72, but it stops at 220, and the recalculate
    // button follows at 220 - 146 = 74. The viewport would be 100 - 92 - 32 = -24 high and is held
    // at 0.
    const auto narrow = layoutFrame (300, 100, widths, true, true, false);
    EXPECT_EQ (narrow.bypassTab.getX(), 220);
    EXPECT_EQ (narrow.recalcButton.getX(), 74);
    EXPECT_EQ (narrow.viewport.getHeight(), 0);
    EXPECT_EQ (narrow.waitLabel.getHeight(), 24);
    // A window without a size gives empty bounds; the minimums for small windows do not apply to
    // it.
    const auto empty = layoutFrame (0, 0, widths, true, true, false);
    EXPECT_TRUE (empty.recalcButton.isEmpty());
    EXPECT_TRUE (empty.waitLabel.isEmpty());
    // Without a document the wait label has no bounds.
    EXPECT_TRUE (layoutFrame (1200, 640, widths, true, false, false).waitLabel.isEmpty());
}

TEST (FrameLayout, SpectrumRowsEaseOpen)
{
    const struct
    {
        float fraction;
        int slot;
        // At 0.05 a proportional slot would be about 8 px, yet height and alpha are both 0, so a
        // barely open row takes no space. A fraction above 1 gives the same result as 1.
        float alpha;
    } cases[] = { { 0.0f, 0, 0.0f }, { 0.05f, 0, 0.0f }, { 0.5f, 81, 0.525f }, { 1.0f, 162, 1.0f }, { 2.0f, 162, 1.0f } };
    for (const auto& c : cases)
    {
        const auto slot = spectrumRowSlot (c.fraction);
        EXPECT_EQ (slot.slotHeight, c.slot) << c.fraction;
        EXPECT_NEAR (slot.alpha, c.alpha, 1e-6) << c.fraction;
    }
}

TEST (FrameLayout, RowsStackWithFoldersAndFoldedMembers)
{
    Snapshot tracks{ snapshotTrack (1, "A"), snapshotTrack (2, "B"), snapshotTrack (3, "C") };
    grouped (tracks[0], 0, 2, true);
    grouped (tracks[1], 0, 2);
    using K = LayoutRow::Kind;
    // The last value is the open fraction, which matters for the spectrum rows: 1 is fully open, 0
    // closed.
    std::vector<LayoutRow> rows{
        { K::track, &tracks[0].second, true, 0.0f }, { K::spectrum, nullptr, true, 1.0f }, { K::spectrum, nullptr, true, 0.0f },
        { K::track, &tracks[1].second, true, 0.0f }, { K::other, nullptr, true, 0.0f },    { K::track, &tracks[2].second, true, 0.0f },
    };
    FoldState fold;
    fold.groupTrackCounts = { { 0, 2 } };

    // The folder line takes the first 42 px, 40 plus a gap of 2. Row A then fills 42 to 82, its
    // spectrum 84 to 244, B starts at 246, the other row at 288 and C at 330, for a total of 330 +
    // 42 = 372.
    auto open = stackRows (rows, fold, 900);
    ASSERT_EQ (open.folders.size(), 1u);
    EXPECT_EQ (open.folders[0], std::make_pair (0, 0));
    EXPECT_EQ (open.bounds[0], juce::Rectangle<int> (0, 42, 900, 40));
    EXPECT_EQ (open.bounds[1], juce::Rectangle<int> (0, 84, 900, 160));
    EXPECT_FALSE (open.shown[2]); // a closed spectrum row takes no space
    EXPECT_EQ (open.bounds[3].getY(), 246);
    EXPECT_EQ (open.bounds[5].getY(), 330);
    EXPECT_EQ (open.height, 372);

    // Folding hides every row up to the next track outside the group, including the spectrum and
    // other rows that carry no track pointer. Only the folder and C remain: 42 + 42 = 84.
    fold.foldedGroups = { 0 };
    auto folded = stackRows (rows, fold, 900);
    for (int i : { 0, 1, 2, 3, 4 })
    {
        EXPECT_FALSE (folded.shown[(size_t) i]) << i;
        EXPECT_EQ (folded.bounds[(size_t) i].getHeight(), 0) << i;
    }
    EXPECT_EQ (folded.bounds[5].getY(), 42);
    EXPECT_EQ (folded.height, 84);

    // Content that fits the view keeps its height. Content that overflows gets extra space whose
    // size depends on the view's height.
    EXPECT_EQ (rowContentHeight (300, 400), 300);
    EXPECT_EQ (rowContentHeight (900, 400), 900 + 246);
    EXPECT_EQ (rowContentHeight (900, 600), 900 + 300);
}

TEST (FrameLayout, TheAnchorKeepsARowInPlace)
{
    // The row at 500 was 100 px below the top of the view, so the view starts at 400. In the next
    // case 50 - 100 would be negative and is held at 0.
    EXPECT_EQ (anchoredViewTop (500, 542, 100, 400, 2000), 400);
    EXPECT_EQ (anchoredViewTop (50, 92, 100, 400, 2000), 0);
    // A block taller than the view starts 8 px above its row.
    EXPECT_EQ (anchoredViewTop (500, 1200, 100, 400, 2000), 492);
    // 4 - 8 is negative, so the top is held at 0 here as well.
    EXPECT_EQ (anchoredViewTop (4, 1200, 100, 400, 2000), 0);
    // Never past the end of the content.
    EXPECT_EQ (anchoredViewTop (1900, 1942, 0, 400, 2000), 1600);
}

} // namespace
} // namespace kvn

namespace kvn
{
namespace
{

TEST (FrameLayout, SideBarsJoinAGroupAndStandAloneStereoFiles)
{
    Snapshot tracks{ test::snapshotTrack (1, "A"), test::snapshotTrack (2, "B"), test::snapshotTrack (3, "Stereo"),
                     test::snapshotTrack (4, "Plain") };
    test::grouped (tracks[0], 0, 2, true);
    test::grouped (tracks[1], 0, 2);
    // Size 1 means that no other track shares its group, so its bar can come only from the stereo
    // facts set here.
    auto& stereo = tracks[2].second;
    stereo.analysed = true;
    stereo.stereoObjectCount = 1;
    stereo.lrState = 3;
    stereo.groupSize = 1;

    const std::uint32_t groupColour = 0xff3366cc, stereoColour = 0xffcc6633;
    // The group's rows carry a last colour too, but their bar takes the group colour. The stereo
    // file has no group colour and uses its last one, while the plain track gets no bar although
    // it has such a colour.
    const std::vector<SideBarRow> rows{
        { 0, 40, true, &tracks[0].second, groupColour, 0xff111111 },
        { 42, 160, true, nullptr, 0, 0 }, // a spectrum row extends the group's bar
        { 204, 40, true, &tracks[1].second, groupColour, 0xff222222 },
        { 246, 40, true, &tracks[2].second, 0, stereoColour },
        { 288, 0, true, nullptr, 0, 0 }, // closed rows take no part
        { 288, 40, true, &tracks[3].second, 0, 0xff444444 },
        { 330, 40, true, nullptr, 0, 0 }, // after a track without a bar, nothing to extend
    };
    const auto bars = buildSideBars (rows);
    ASSERT_EQ (bars.size(), 2u);
    // One bar spans both members and the spectrum row between them, from 0 to 204 + 40 = 244.
    EXPECT_EQ (bars[0], (SideBar{ 0, 244, groupColour, true, {} }));
    EXPECT_EQ (bars[1], (SideBar{ 246, 286, stereoColour, false, {} }));
}

} // namespace
} // namespace kvn

namespace kvn
{
namespace
{

TEST (FrameLayout, SpectrumRowsOpenIn200ms)
{
    const struct
    {
        float start, target;
        double elapsed;
        float fraction;
        bool animating;
    } cases[] = {
        { 0.0f, 1.0f, 0.0, 0.0f, true },   { 0.0f, 1.0f, 0.1, 0.5f, true },  { 0.0f, 1.0f, 0.2, 1.0f, false },
        { 1.0f, 0.0f, 0.05, 0.75f, true }, { 1.0f, 0.0f, 5.0, 0.0f, false }, { 0.3f, 0.3f, 0.0, 0.3f, false },
    };
    for (const auto& c : cases)
    {
        // Time counts from the start at 10.0. In doubles 10.2 - 10.0 comes out slightly under 0.2,
        // and the row must still count as finished.
        const auto step = advanceOpenFraction (c.start, c.target, 10.0, 10.0 + c.elapsed);
        EXPECT_NEAR (step.fraction, c.fraction, 1e-6) << c.start << " -> " << c.target << " after " << c.elapsed;
        EXPECT_EQ (step.animating, c.animating) << c.start << " -> " << c.target << " after " << c.elapsed;
    }
}

TEST (FrameLayout, StripAndProgressAreas)
{
    // 640 px of strip centred 40 px right of the middle, 24 px more on the left, 56 px less on the right.
    EXPECT_EQ (passStripArea (1200, 640), juce::Rectangle<int> (296, 0, 608, 640));
    // A narrow window falls back to 16 px margins on both sides: 300 - 32 = 268.
    EXPECT_EQ (passStripArea (300, 400), juce::Rectangle<int> (16, 0, 268, 400));
    EXPECT_TRUE (passStripArea (1200, 0).isEmpty());

    // The area begins 16 px after the given x of 700. The links are placed from the right: 1200 -
    // 8 - 84 = 1108, then 1108 - 8 - 92 = 1008.
    const auto wide = stripBounds (1200, 640, 700);
    EXPECT_EQ (wide.area, juce::Rectangle<int> (716, 26, 1200 - 716, 70));
    EXPECT_EQ (wide.cancelLink, juce::Rectangle<int> (1108, 64, 84, 22));
    EXPECT_EQ (wide.applyLink, juce::Rectangle<int> (1008, 64, 92, 22));
    // A narrow window keeps a 200 px strip; a window lower than 26 px has no area.
    const auto narrow = stripBounds (500, 640, 300);
    EXPECT_EQ (narrow.cancelLink.getX(), 300 + 200 - 60);
    EXPECT_TRUE (stripBounds (1200, 20, 700).area.isEmpty());
}

} // namespace
} // namespace kvn
