/*
 * Tests the colour palette from its plain functions up to a real window. The first tests check
 * placement, starting colour and layout; the PaletteWindow tests open the palette over a track
 * row, send it mouse and key events by hand and read back the row's preview, the stored colours
 * and the log. Time comes from a test clock and step() runs the animation, so a test advances both
 * itself. Closing has two stages: the closing flag is set at once and a posted message deletes the
 * palette later, so tests call settle() before expecting it gone.
 */
#include "WindowActionsSupport.h"

#include "editor/actions/Colours.h"
#include "editor/actions/EditorActions.h"
#include "editor/actions/MenuSlots.h"
#include "editor/rows/TrackRow.h"
#include "editor/shell/BareDisplay.h"
#include "platform/os/Clock.h"

#include <cstdlib>

namespace kvn::test
{
namespace
{
using namespace actions;

// A bare virtual display runs no window manager: the atoms it would make are
// made before JUCE looks them up.
[[maybe_unused]] const bool bareDisplayPrepared = []
{
    prepareBareDisplay();
    return true;
}();

juce::MouseEvent mouseOn (juce::Component& c, int x, int y)
{
    // One position and one time serve for both the event and its mouse-down, with one click, no
    // drag and no button held. Coordinates are relative to c and may lie outside it.
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> p ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p, now, 1,
                             false);
}

TEST (PalettePlacement, BesideTheAnchorBelowOrAboveAndInsideTheWindow)
{
    // Below a row at y 100, the expected 146 is 100 + 42 plus a 4 px gap. With the row at y 400
    // the palette would end at 446 + 176 = 622, past the 600 px window, so it goes above the row,
    // to y 220.
    const juce::Point<int> size (247, 176);
    // Below a row at the window's left.
    EXPECT_EQ (placePalette ({ 0, 100, 1000, 42 }, size, { 1040, 600 }, true), juce::Rectangle<int> (18, 146, 247, 176));
    // From the right end.
    EXPECT_EQ (placePalette ({ 0, 100, 1000, 42 }, size, { 1040, 600 }, false).getX(), 1000 - 247 - 18);
    // Too low for the room below: above the row.
    EXPECT_EQ (placePalette ({ 0, 400, 1000, 42 }, size, { 1040, 600 }, true).getY(), 400 - 4 - 176);
    // A very small window cuts it to the window less 8 px.
    const auto tiny = placePalette ({ 0, 10, 100, 20 }, size, { 120, 90 }, true);
    EXPECT_EQ (tiny, juce::Rectangle<int> (4, 4, 112, 82));
}

TEST (PaletteStart, ColoursBecomeTheFieldsStartingPoint)
{
    const auto none = paletteStart (0);
    const auto blue = colourToHsv (0xff5a6fd0);
    EXPECT_FLOAT_EQ (none.hue, (float) blue.hue) << "no colour opens on the default blue";
    const auto black = paletteStart (0xff000000);
    // Black has no hue or saturation of its own: the hue becomes 0, and saturation and brightness
    // are raised to 0.25.
    EXPECT_FLOAT_EQ (black.hue, 0.0f);
    EXPECT_FLOAT_EQ (black.saturation, 0.25f);
    EXPECT_FLOAT_EQ (black.brightness, 0.25f);
    const auto red = paletteStart (0xffff0000);
    EXPECT_FLOAT_EQ (red.saturation, 1.0f);
    EXPECT_FLOAT_EQ (red.brightness, 1.0f);

    const juce::Rectangle<int> field (12, 42, 223, 92);
    EXPECT_EQ (fieldColourAt (field, { 12, 42 }, 0.0f), hsvColour (0.0, 0.0, 1.0)) << "top left: white";
    // (235, 134) is the field's right and bottom edge, 12 + 223 and 42 + 92. Brightness ends at
    // 0.25 there, not at black.
    EXPECT_EQ (fieldColourAt (field, { 235, 134 }, 0.0f), hsvColour (0.0, 1.0, 0.25)) << "bottom right: dark, full colour";
}

TEST (PaletteLayout, TheFieldFoldsAwayWithTheHeaderClick)
{
    ColourPalette palette (0, false);
    EXPECT_EQ (palette.getHeight(), 176);
    EXPECT_EQ (palette.items.size(), 3u);
    EXPECT_EQ (palette.itemAt ({ 50, 60 }), 1) << "the field";
    EXPECT_EQ (palette.itemAt ({ 50, 145 }), 2) << "the hue bar";
    EXPECT_EQ (palette.itemAt ({ 50, 20 }), 0) << "the header";
    // Setting expansion moves nothing by itself; layoutItems() must follow to apply it. Folded,
    // the header is the single item left and the height falls from 176 to 54.
    palette.expansion = 0.0f;
    palette.layoutItems();
    EXPECT_EQ (palette.getHeight(), 54);
    EXPECT_EQ (palette.items.size(), 1u);
    EXPECT_EQ (palette.separatorY, 42);
}

/** Kick (reference), Snare and Hat shown as one group, Bass alone, in a real
    window on the desktop; a real track row of Snare under the palette. */
class PaletteWindow : public WindowActionsTest
{
protected:
    void SetUp() override
    {
        // A skip ends SetUp() here, but TearDown() still runs, with no window opened yet.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (ctest runs these under xvfb-run)";
        for (const auto* name : { "Kick", "Snare", "Hat", "Bass" })
            ids.push_back (addTrackWithRegion (name, 1, 0.0, 2.0));
        holdEngine();
        group (ids[0], 0, true);
        group (ids[1], 0, false);
        group (ids[2], 0, false);
        {
            const juce::ScopedLock lock (engine().mainLock);
            engine().analysisRequested = false;
            // Bass counts as analysed but is put in no group, so it is the track a group colour
            // must leave alone.
            auto& bass = stateOf (ids[3]);
            bass.analysed = true;
            bass.visibleTracks = 4;
        }
        installEditorActions();
        auto& window = openWindow (ids[0]);
        window.addToDesktop (0);
        window.setVisible (true);
        window.setSize (1040, 600);
        row.trackKey = trackOf (ids[1]);
        {
            const juce::ScopedLock lock (engine().mainLock);
            row.track = stateOf (ids[1]);
        }
        // A known colour for the palette to start from and for the preview to return to.
        row.track.shownColour = 0xff3366cc;
        window.addAndMakeVisible (row);
        // The same rectangle as the anchor in PalettePlacement, so the palette must come to rest
        // at (18, 146).
        row.setBounds (0, 100, 1000, 42);
    }

    void TearDown() override
    {
        // The row is a member of the fixture and not owned by the window, so it is taken out of
        // the window here.
        if (editor != nullptr)
            editor->removeChildComponent (&row);
    }

    ColourPalette* palette() { return menuDataOf (*editor).palette.get(); }

    /** Lets the animations run out on the test clock. */
    void settle()
    {
        // At most 20 steps of 20 ms, 400 ms in all. palette() is asked again in each round,
        // because dispatching messages may delete the palette.
        for (int i = 0; i < 20 && palette() != nullptr; ++i)
        {
            clock.advanceMs (20);
            palette()->step();
            dispatchPendingMessages();
        }
    }

    os::TestClock clock{ 20000 };
    std::vector<int> ids;
    TrackRow row;
};

TEST_F (PaletteWindow, PreviewRestoreAndACommitThatColoursTheWholeGroup)
{
    openPalette (*editor, row, true, nullptr);
    auto* p = palette();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getParentComponent(), editor.get());
    EXPECT_EQ (p->getBounds(), juce::Rectangle<int> (12, 146, 247, 176)) << "slid 6 px left at the start of its fade";
    EXPECT_EQ (p->restingX, 18);
    EXPECT_TRUE (p->groupMember);
    EXPECT_EQ (p->colour, 0xff3366ccu);
    EXPECT_TRUE (p->backdrop.isValid()) << "a blurred copy of the window behind";
    EXPECT_EQ (menuDataOf (*editor).clickCatcher.getParentComponent(), editor.get());

    clock.advanceMs (200);
    p->step();
    EXPECT_EQ (p->getX(), 18) << "in place once faded in";
    EXPECT_FLOAT_EQ (p->getAlpha(), 1.0f);

    p->mouseMove (mouseOn (*p, 60, 60));
    const auto previewed = fieldColourAt ({ 12, 42, 223, 92 }, { 60, 60 }, p->hue);
    EXPECT_EQ (row.track.shownColour, previewed) << "the row previews the colour";
    p->mouseExit (mouseOn (*p, 400, 400));
    EXPECT_EQ (row.track.shownColour, 0xff3366ccu) << "leaving restores it";

    // Dragging on the hue bar previews without committing.
    p->mouseDown (mouseOn (*p, 100, 146));
    p->mouseDrag (mouseOn (*p, 150, 146));
    EXPECT_EQ (settingsOfTrack (ids[1]).colour, 0u);

    p->mouseUp (mouseOn (*p, 200, 100));
    // The press was on the hue bar, but the release inside the field commits. The hue is read
    // after the release, so a hue changed by the drag is included.
    const auto committed = fieldColourAt ({ 12, 42, 223, 92 }, { 200, 100 }, p->hue);
    for (const int i : { 0, 1, 2 })
        EXPECT_EQ (settingsOfTrack (ids[(size_t) i]).colour, committed) << i;
    EXPECT_EQ (settingsOfTrack (ids[3]).colour, 0u);
    EXPECT_EQ (logCount ("user: colour " + juce::String::toHexString ((juce::int64) committed).toStdString()
                         + " for 'Snare' and its group (3 tracks)"),
               1u);
    EXPECT_TRUE (p->closing);
    EXPECT_EQ (menuDataOf (*editor).clickCatcher.getParentComponent(), nullptr) << "the window is usable again";
    // From here p may point to a deleted palette, so the test asks palette() instead.
    settle();
    EXPECT_EQ (palette(), nullptr) << "deleted by the posted message once closed";
}

TEST_F (PaletteWindow, EscapeAndAClickOutsideCloseIt)
{
    openPalette (*editor, row, true, nullptr);
    EXPECT_TRUE (palette()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (palette()->closing);
    settle();
    EXPECT_EQ (palette(), nullptr);

    openPalette (*editor, row, true, nullptr);
    menuDataOf (*editor).clickCatcher.mouseDown (mouseOn (menuDataOf (*editor).clickCatcher, 900, 500));
    EXPECT_TRUE (palette()->closing);
    EXPECT_FALSE (palette()->keyPressed (juce::KeyPress ('a'))) << "other keys are not the palette's";

    // Opened again while the old one still closes: the old one goes at once.
    auto* closingOne = palette();
    openPalette (*editor, row, true, nullptr);
    EXPECT_NE (palette(), closingOne);
    EXPECT_FALSE (palette()->closing);
    // The new palette stays, so this runs all 20 rounds and delivers a message left over from the
    // old one.
    settle();
    EXPECT_NE (palette(), nullptr) << "the old one's posted deletion leaves the new one alone";
    EXPECT_EQ (settingsOfTrack (ids[1]).colour, 0u);
}

TEST_F (PaletteWindow, TheWindowsEscapeClosesAnOpenPaletteFirstAndKeepsTheSelection)
{
    editor->getState().selectedTracks = { trackOf (ids[0]), trackOf (ids[1]) };
    openPalette (*editor, row, true, nullptr);
    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    EXPECT_TRUE (editor->keyPressed (escape));
    ASSERT_NE (palette(), nullptr);
    EXPECT_TRUE (palette()->closing);
    EXPECT_EQ (menuDataOf (*editor).clickCatcher.getParentComponent(), nullptr) << "the catcher goes at once";
    EXPECT_EQ (editor->getState().selectedTracks.size(), 2u);
    EXPECT_TRUE (editor->keyPressed (escape)) << "still closing: the palette keeps the key";
    EXPECT_EQ (editor->getState().selectedTracks.size(), 2u);
    settle();
    ASSERT_EQ (palette(), nullptr);
    EXPECT_TRUE (editor->keyPressed (escape));
    EXPECT_TRUE (editor->getState().selectedTracks.empty()) << "no palette: Escape clears the selection";
    // The fourth Escape finds neither a palette nor a selection, so the window leaves the key
    // unhandled.
    EXPECT_FALSE (editor->keyPressed (escape));
}

TEST_F (PaletteWindow, ATrackAloneIsColouredAloneAndAGoneTrackNotAtAll)
{
    // Only the key changes; row.track still holds Snare's state. That groupMember comes out false
    // shows that membership is looked up by the key.
    row.trackKey = trackOf (ids[3]);
    openPalette (*editor, row, false, nullptr);
    EXPECT_FALSE (palette()->groupMember);
    palette()->mouseUp (mouseOn (*palette(), 200, 100));
    EXPECT_NE (settingsOfTrack (ids[3]).colour, 0u);
    EXPECT_EQ (settingsOfTrack (ids[0]).colour, 0u);
    EXPECT_EQ (logCount ("and its group"), 0u);
    settle();

    row.trackKey = reinterpret_cast<TrackKey> (std::uintptr_t (0x10));
    openPalette (*editor, row, false, nullptr);
    palette()->mouseUp (mouseOn (*palette(), 200, 100));
    EXPECT_TRUE (palette()->closing) << "no track to colour: it closes all the same";
    // The one line is from Bass above; the missing track adds none.
    EXPECT_EQ (logCount ("user: colour"), 1u);
}

} // namespace
} // namespace kvn::test
