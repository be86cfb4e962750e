/*
 * Tests the folder row first through free functions that turn plain numbers into gestures, layout
 * and colours, then through a real GroupFolderRow that receives made-up mouse events and paints
 * into images. A left click on the body is not carried out at once: clickDelay holds it, a double
 * click drops it, and the tests call timerCallback by hand instead of waiting. A rename runs from
 * startRename through the editor's callbacks to finishRename, which detaches the editor and leaves
 * its deletion to the message queue. Each test that calls finishRename therefore runs
 * dispatchPending afterwards.
 */
#include "editor/rows/GroupFolderRow.h"

#include "editor/rows/RowsTestSupport.h"
#include "shell/TemporaryAppData.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::mouseOn;

/** Runs the messages the message thread has waiting (posted deletions). */
void dispatchPending()
{
    // The argument true makes the call return false on an empty queue instead of waiting for the
    // next message, so the loop ends.
    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

/** A folder row 600 px wide with counting callbacks. */
struct FolderFixture
{
    GroupFolderRow row;
    int clicks = 0, doubleClicks = 0, stripClicks = 0, stripMenus = 0, renames = 0;
    juce::String renamedTo;

    FolderFixture()
    {
        row.setSize (600, 40);
        row.onRowClick = [this] { ++clicks; };
        row.onDoubleClick = [this] { ++doubleClicks; };
        row.onStripClick = [this] { ++stripClicks; };
        row.onStripRightClick = [this] { ++stripMenus; };
        row.onRenamed = [this] (const juce::String& name)
        {
            ++renames;
            renamedTo = name;
        };
    }

    /** A full double click on the body at x: two presses and releases, then the double click. */
    void doubleClickAt (int x)
    {
        // The order follows JUCE, which delivers the second mouseUp before mouseDoubleClick. The
        // first release starts the held-back click, and the second must not leave another one
        // waiting.
        row.mouseUp (mouseOn (row, (float) x, 20, test::leftButton, 1));
        row.mouseUp (mouseOn (row, (float) x, 20, test::leftButton, 2));
        row.mouseDoubleClick (mouseOn (row, (float) x, 20, test::leftButton, 2));
    }
};
} // namespace

TEST (GroupFolderRowRules, GesturesByWhereTheyLand)
{
    struct Case
    {
        int x;
        bool right, dragged;
        FolderGesture expected;
    };
    // The strip ends at x = 25, and 26 is already the body. The right button has a meaning on the
    // strip only, and a release that ends a drag does nothing in either place.
    const Case releases[] = {
        { 10, false, false, FolderGesture::stripClick },  { 25, true, false, FolderGesture::stripMenu },
        { 26, false, false, FolderGesture::folderClick }, { 300, true, false, FolderGesture::none },
        { 10, false, true, FolderGesture::none },         { 300, false, true, FolderGesture::none },
    };
    for (const auto& c : releases)
        EXPECT_EQ (folderReleaseGesture (c.x, c.right, c.dragged), c.expected) << c.x;

    // The middle argument is the right edge of the name. With 90, the rename zone runs from 42 to
    // 108; with 200 it reaches further, so 210 still renames. On the strip a double click does
    // nothing, because its single clicks have already acted.
    EXPECT_EQ (folderDoubleClickGesture (25, 90, true), FolderGesture::none);
    EXPECT_EQ (folderDoubleClickGesture (41, 90, true), FolderGesture::doubleClick);
    EXPECT_EQ (folderDoubleClickGesture (41, 90, false), FolderGesture::rename) << "no double-click action: rename";
    EXPECT_EQ (folderDoubleClickGesture (42, 90, true), FolderGesture::rename);
    EXPECT_EQ (folderDoubleClickGesture (108, 90, true), FolderGesture::rename) << "a short name still renames up to 108";
    EXPECT_EQ (folderDoubleClickGesture (109, 90, true), FolderGesture::doubleClick);
    EXPECT_EQ (folderDoubleClickGesture (210, 200, true), FolderGesture::rename);
}

TEST (GroupFolderRowRules, LayoutMarginsEditorWidthAndTabLook)
{
    // From 17 up, the values fit half of what exceeds 220, rounded down and kept between 8 and 18:
    // 255 gives 35 / 2 = 17, and 256 gives 18. A width of 16 is an exception and gets the full 18.
    EXPECT_EQ (folderRowMargin (16), 18);
    EXPECT_EQ (folderRowMargin (17), 8);
    EXPECT_EQ (folderRowMargin (237), 8);
    EXPECT_EQ (folderRowMargin (238), 9);
    EXPECT_EQ (folderRowMargin (255), 17);
    EXPECT_EQ (folderRowMargin (256), 18);

    const auto wide = layoutFolderRow (800, 300, true);
    // c = 480, m = 18, rw = min(max(240, 220), 444) = 240.
    EXPECT_EQ (wide.rainbow, juce::Rectangle<int> (800 - 8 - 18 - 240, 0, 240, 40));
    // The rainbow starts at 534, so the solo button starts at 498: its width of 26 plus a gap of
    // 10.
    EXPECT_EQ (wide.solo, juce::Rectangle<int> (wide.rainbow.getX() - 36, 9, 26, 22));
    EXPECT_EQ (layoutFolderRow (800, 300, false).solo.getX(), 800 - 8 - 36) << "without the switch the solo button moves right";

    // The width stays between 80 and 260, so a narrow row still gets a usable editor and a wide
    // one no longer field than at 428.
    EXPECT_EQ (renameEditorBounds (200).getWidth(), 80);
    EXPECT_EQ (renameEditorBounds (428).getWidth(), 260);
    EXPECT_EQ (renameEditorBounds (900).getWidth(), 260);

    // The glow is the level raised to 0.55, so 0.5 gives about 0.683. The tab is then about 20.4
    // wide and its glow about 26.8.
    const auto lit = folderTabLook (juce::Colour (0xff5070c0u), 0.5f, false, 0.0f);
    EXPECT_NEAR (lit.glow, std::pow (0.5, 0.55), 1e-6);
    EXPECT_NEAR (lit.tabWidth, 17.0 + 5.0 * std::pow (0.5, 0.55), 1e-4);
    EXPECT_NEAR (lit.glowWidth, 20.0 + 10.0 * std::pow (0.5, 0.55), 1e-4);
    // With the third argument true the level of 0.9 counts for nothing, and only hovering brings a
    // glow back.
    const auto dim = folderTabLook (juce::Colour (0xff5070c0u), 0.9f, true, 0.0f);
    EXPECT_EQ (dim.glow, 0.0f);
    EXPECT_FALSE (dim.glowShown);
    const auto dimHover = folderTabLook (juce::Colour (0xff5070c0u), 0.9f, true, 1.0f);
    EXPECT_TRUE (dimHover.glowShown);
    EXPECT_FLOAT_EQ (dimHover.glowAlpha, 0.38f);

    EXPECT_EQ (cleanGroupName ("  Drums  "), "Drums");
    EXPECT_EQ (cleanGroupName (juce::String::repeatedString ("x", 50)).length(), 40);
}

TEST (GroupFolderRow, ADoubleClickDoesNotRunTheFoldCycle)
{
    FolderFixture f;
    f.doubleClickAt (300);
    EXPECT_EQ (f.doubleClicks, 1);
    EXPECT_FALSE (f.row.clickDelay.isTimerRunning());
    EXPECT_EQ (f.clicks, 0) << "the held-back click is dropped by the double click";

    // A single click runs the fold cycle once its double-click time is over.
    f.row.mouseUp (mouseOn (f.row, 300, 20, test::leftButton, 1));
    EXPECT_EQ (f.clicks, 0);
    EXPECT_TRUE (f.row.clickDelay.isTimerRunning());
    // Stands in for the end of the double-click time. The callback also has to stop the timer
    // itself, because the later check that it is not running depends on that.
    f.row.clickDelay.timerCallback();
    EXPECT_EQ (f.clicks, 1);

    // The strip acts at once; its right button opens the palette; the body's right button nothing.
    f.row.mouseUp (mouseOn (f.row, 10, 20, test::leftButton, 1));
    f.row.mouseUp (mouseOn (f.row, 10, 20, test::rightButton, 1));
    f.row.mouseUp (mouseOn (f.row, 300, 20, test::rightButton, 1));
    EXPECT_EQ (f.stripClicks, 1);
    EXPECT_EQ (f.stripMenus, 1);
    EXPECT_FALSE (f.row.clickDelay.isTimerRunning());

    // A double click on the name opens the rename and runs no other action.
    f.doubleClickAt (60);
    // x = 60 lies between 42 and 108, where even a short name takes the rename. The click held
    // back by the first release is dropped here too, so clicks stays at 1.
    EXPECT_TRUE (f.row.isRenaming());
    EXPECT_EQ (f.doubleClicks, 1);
    EXPECT_EQ (f.clicks, 1);
    f.row.finishRename (false);
    dispatchPending();
}

TEST (GroupFolderRow, TheChevronShowsWhetherTheGroupIsOpenOrFolded)
{
    // Open: the chevron points down, so its upper left corner is lit;
    // folded: it points right, so its lower left part is lit instead.
    FolderFixture f;
    f.row.colour = 0xff4878d0;
    const auto lit = [&f] (bool expanded, int x, int y)
    {
        f.row.expanded = expanded;
        // The image starts out transparent, so the alpha test in the return line tells painted
        // pixels from untouched ones.
        juce::Image image (juce::Image::ARGB, 600, 40, true);
        juce::Graphics g (image);
        f.row.paint (g);
        const auto c = image.getPixelAt (x, y);
        return c.getAlpha() > 100 && c.getBrightness() > 0.7f;
    };
    // Both points are checked in both states, so a chevron that ignores expanded fails whichever
    // way it points.
    EXPECT_TRUE (lit (true, 33, 18));
    EXPECT_FALSE (lit (true, 34, 22));
    EXPECT_TRUE (lit (false, 34, 22));
    EXPECT_FALSE (lit (false, 33, 18));
}

TEST (GroupFolderRow, HoverOnlyOverTheStrip)
{
    FolderFixture f;
    f.row.mouseMove (mouseOn (f.row, 25, 20));
    EXPECT_EQ (f.row.hover, 1.0f);
    f.row.mouseMove (mouseOn (f.row, 26, 20));
    EXPECT_EQ (f.row.hover, 0.0f);
    f.row.mouseMove (mouseOn (f.row, 3, 20));
    // The exit carries a position inside the strip, yet it clears the hover: leaving counts, not
    // where the event says the mouse was.
    f.row.mouseExit (mouseOn (f.row, 3, 20));
    EXPECT_EQ (f.row.hover, 0.0f);
}

class GroupFolderRename : public testing::TemporaryAppData
{
};

TEST_F (GroupFolderRename, ReturnKeepsTheTrimmedNameEscapeDropsIt)
{
    FolderFixture f;
    f.row.groupName = "Drums";
    f.row.startRename();
    ASSERT_TRUE (f.row.isRenaming());
    EXPECT_EQ (f.row.renameEditor->getText(), "Drums");
    EXPECT_EQ (f.row.renameEditor->getBounds(), juce::Rectangle<int> (44, 4, 260, 30));
    f.row.startRename();
    // The count includes the open editor, so a second one would make it four.
    EXPECT_EQ (f.row.getNumChildComponents(), 3) << "a second start opens no second editor";

    f.row.renameEditor->setText ("  Kit " + juce::String::repeatedString ("y", 60) + "  ");
    // Kept because the row gives up its own pointer on Return. The object lives until
    // dispatchPending runs its posted deletion, so the checks on it have to come before that call.
    auto* editor = f.row.renameEditor.get();
    // The row closes the editor from inside the editor's own callback. Deleting it right there
    // would destroy the object whose function is still running, hence the posted deletion.
    editor->onReturnKey();
    EXPECT_FALSE (f.row.isRenaming());
    EXPECT_EQ (f.renames, 1);
    // The typed text is trimmed first and cut afterwards: "Kit " and 36 of the 60 letters make 40.
    EXPECT_EQ (f.renamedTo.length(), 40);
    EXPECT_TRUE (f.renamedTo.startsWith ("Kit "));
    EXPECT_EQ (f.row.groupName, f.renamedTo);
    // The editor left the row at once, without its callbacks; a focus loss now does nothing.
    EXPECT_EQ (editor->getParentComponent(), nullptr);
    EXPECT_FALSE ((bool) editor->onFocusLost);
    EXPECT_FALSE ((bool) editor->onReturnKey);
    f.row.finishRename (true);
    EXPECT_EQ (f.renames, 1) << "Return then focus loss closes once";
    dispatchPending();

    // Escape, or the same text again, calls nothing.
    f.row.startRename();
    f.row.renameEditor->setText ("Other");
    f.row.renameEditor->onEscapeKey();
    f.row.startRename();
    f.row.finishRename (true);
    EXPECT_EQ (f.renames, 1);
    EXPECT_EQ (f.row.groupName, f.renamedTo);
    dispatchPending();

    // An empty name is accepted: the default name shows again.
    f.row.startRename();
    f.row.renameEditor->setText ("   ");
    // The blanks are trimmed to an empty text, which differs from the stored name and is therefore
    // reported, unlike the unchanged text above.
    f.row.finishRename (true);
    EXPECT_EQ (f.renames, 2);
    EXPECT_TRUE (f.renamedTo.isEmpty());
    EXPECT_TRUE (f.row.shownName().isNotEmpty());
    dispatchPending();
}

TEST_F (GroupFolderRename, EditorCallbacksReachTheRowOnlyWhileItLives)
{
    int renames = 0;
    std::function<void()> returnKey;
    {
        GroupFolderRow row;
        row.setSize (300, 40);
        row.onRenamed = [&renames] (const juce::String&) { ++renames; };
        row.startRename();
        // A copy of the callback outlives both the row and the editor, as a key message already
        // under way could.
        returnKey = row.renameEditor->onReturnKey;
        // The row goes with its open editor.
    }
    // The callback has to find out for itself that its row is gone; a plain pointer to the row
    // would be used here after its destruction.
    returnKey();
    EXPECT_EQ (renames, 0) << "a key message arriving after the row is gone finds no row";

    GroupFolderRow row;
    row.startRename();
    EXPECT_FALSE (row.isRenaming()) << "without onRenamed the editor never opens";
}

TEST_F (GroupFolderRename, TheNameIsNotDrawnWhileTheEditorIsOpen)
{
    FolderFixture f;
    f.row.colour = 0xff4878d0;
    f.row.groupName = "Drums";
    const auto render = [&f]
    {
        juce::Image image (juce::Image::ARGB, 600, 40, true);
        juce::Graphics g (image);
        f.row.paint (g);
        return image;
    };
    const auto textPixels = [] (const juce::Image& image) {
        return test::countPixels (image, { 48, 4, 120, 32 },
                                  [] (juce::Colour c) { return c.getAlpha() > 200 && c.getBrightness() > 0.85f; });
    };
    const auto shown = render();
    EXPECT_GT (textPixels (shown), 30);
    EXPECT_GT (f.row.nameRight, 54);
    // The lit tab on the left in the group's blue.
    EXPECT_GT (
        test::countPixels (shown, { 0, 2, 16, 36 }, [] (juce::Colour c) { return c.getBlue() > c.getRed() + 40 && c.getAlpha() > 150; }),
        200);

    const int right = f.row.nameRight;
    f.row.startRename();
    const auto renaming = render();
    // paint draws only the row itself and not its child components, so the editor's own text
    // cannot add to this count.
    EXPECT_EQ (textPixels (renaming), 0);
    // The edge is measured while painting and also bounds the rename zone for double clicks. It
    // has to be kept up even while the name itself is not drawn.
    EXPECT_EQ (f.row.nameRight, right) << "the name's edge still follows the stored name";
    f.row.finishRename (false);
    dispatchPending();
}

} // namespace kvn
