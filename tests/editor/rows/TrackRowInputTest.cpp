/*
 * Drives one track row by hand through its handlers, context menu, mouse input, layout and easing
 * timer, then checks what came out of it. Most tests show a track on a RecordingRow and act on it.
 * They then read its vectors and counters, where outgoing settings, menu ids, drag phases and
 * clicks pile up in the order they were sent. Because these records accumulate, a test either
 * clears them between steps or counts on from the earlier total. An edit does not change the track
 * the row shows, so a test that needs the new state calls show again with an altered copy. Timer
 * ticks are called directly, so no test waits for real time.
 */
#include "TrackRowTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
using namespace test;

namespace
{
/** What a walk of a menu finds: one entry per item, submenus flattened. */
struct MenuEntry
{
    int id;
    juce::String text;
    bool enabled, ticked, header, separator;
};

// The iterator is recursive, so it descends into submenus by itself. The item that merely opens a
// submenu is skipped, while the items inside it are kept, which gives one flat list in menu order.
std::vector<MenuEntry> walk (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu == nullptr)
            entries.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSectionHeader, item.isSeparator });
    }
    return entries;
}

// Headers and separators cannot be chosen, so they are left out. The order is kept, and a
// comparison with a literal list therefore checks the order of the menu as well as its content.
std::vector<int> idsOf (const std::vector<MenuEntry>& entries)
{
    std::vector<int> ids;
    for (const auto& e : entries)
        if (!e.header && !e.separator)
            ids.push_back (e.id);
    return ids;
}

// Gives nullptr when no selectable item has the id. The result points into entries, so that vector
// must stay alive and unchanged while the pointer is used; callers keep it in a named variable for
// this reason.
const MenuEntry* find (const std::vector<MenuEntry>& entries, int id)
{
    for (const auto& e : entries)
        if (e.id == id && !e.header && !e.separator)
            return &e;
    return nullptr;
}

// Fills the menu without showing it, so its content can be checked without a popup or a window.
std::vector<MenuEntry> menuOf (TrackRow& row)
{
    juce::PopupMenu menu;
    row.fillRowMenu (menu);
    return walk (menu);
}
} // namespace

TEST (TrackRowHandlers, SettingsEditsOfEachHandler)
{
    RecordingRow row;
    row.show (memberTrack());

    // Polarity: both fields are written together.
    row.menuResult (trackRowMenu::polarityBase + polarityInvert);
    row.menuResult (trackRowMenu::polarityBase + polarityInvertRight);
    ASSERT_EQ (row.settings.size(), 2u);
    // Inverting the whole track sends choice -1 with channel 0, and inverting the right side sends
    // choice 0 with channel 2. Checking the pair guards against an edit that sets one field and
    // leaves a contradicting value in the other.
    EXPECT_EQ (row.settings[0].polarityChoice, -1);
    EXPECT_EQ (row.settings[0].invertChannel, 0);
    EXPECT_EQ (row.settings[1].polarityChoice, 0);
    EXPECT_EQ (row.settings[1].invertChannel, 2);

    // Processing: a visible track flips its bypass, a hidden one comes back on.
    row.settings.clear();
    row.processingToggled();
    auto hidden = memberTrack();
    hidden.settings.hidden = true;
    hidden.settings.bypass = true;
    row.show (hidden);
    // This track is both hidden and bypassed. A plain flip of the bypass would leave it hidden, so
    // the toggle has to clear both flags in one edit.
    row.processingToggled();
    ASSERT_EQ (row.settings.size(), 2u);
    EXPECT_TRUE (row.settings[0].bypass);
    EXPECT_FALSE (row.settings[0].hidden);
    EXPECT_FALSE (row.settings[1].bypass);
    EXPECT_FALSE (row.settings[1].hidden);

    // Hand reference: nothing for an automatic reference, off for a hand one, on for others.
    row.settings.clear();
    row.show (referenceTrack());
    row.handReferenceToggled();
    // The empty check must come before the next two edits, since those are then expected at
    // indices 0 and 1.
    EXPECT_TRUE (row.settings.empty());
    auto byHand = referenceTrack();
    byHand.referenceByHand = true;
    byHand.settings.handReference = true;
    row.show (byHand);
    row.menuResult (trackRowMenu::autoReference);
    row.show (memberTrack());
    row.menuResult (trackRowMenu::makeReference);
    ASSERT_EQ (row.settings.size(), 2u);
    EXPECT_FALSE (row.settings[0].handReference);
    EXPECT_TRUE (row.settings[1].handReference);

    // The spectrum switch without its window callback edits the lamp.
    row.settings.clear();
    row.spectrumSwitchClicked();
    ASSERT_EQ (row.settings.size(), 1u);
    EXPECT_TRUE (row.settings[0].spectrumOff);
}

TEST (TrackRowHandlers, SpectrumSwitchWithTheWindowCallbackSendsAValueOnly)
{
    RecordingRow row;
    // Once this callback is set, the switch reports through it and sends no settings edit, so the
    // receiver alone decides what happens to the track.
    row.onSpectrumSlider = [&row] (int value, bool second)
    {
        row.spectrumValues.push_back (value);
        EXPECT_FALSE (second);
    };
    auto t = memberTrack();
    row.show (t);
    row.rainbowButton.onClick();
    t.settings.spectrumOff = true;
    row.show (t);
    row.spectrumSwitchClicked();
    // The value depends on the track shown at the click: -1 while its spectrum is on, 0 once
    // spectrumOff is set. The first comes through the button and the second through the handler,
    // so both entries are covered.
    EXPECT_EQ (row.spectrumValues, (std::vector<int>{ -1, 0 }));
    EXPECT_TRUE (row.settings.empty());
}

TEST (TrackRowHandlers, UnsetCallbacksDoNothing)
{
    // A row the frame has not wired: every handler finds its callback empty,
    // calls nothing (an empty std::function would throw) and leaves the
    // row's copy of its track as it was (the row never edits it itself).
    TrackRow row;
    // The row needs a real size here, because the mouse events below are placed at x 470 and must
    // land inside it.
    row.setSize (700, 42);
    const auto shown = memberTrack();
    updateTrackRow (row, nullptr, shown);
    EXPECT_NO_THROW (row.processingToggled());
    EXPECT_NO_THROW (row.handReferenceToggled());
    EXPECT_NO_THROW (row.spectrumSwitchClicked());
    EXPECT_NO_THROW (row.recalcClicked (true));
    EXPECT_NO_THROW (row.recalcClicked (false));
    EXPECT_NO_THROW (row.menuResult (501));
    EXPECT_NO_THROW (row.menuResult (trackRowMenu::lrChannelBase + 1));
    EXPECT_NO_THROW (row.menuResult (trackRowMenu::polarityBase + polarityInvert));
    EXPECT_NO_THROW (row.soloButton.onClick());
    EXPECT_NO_THROW (row.delayTablo.changeOffset (3.0));
    EXPECT_NO_THROW (row.mouseDown (mouseOn (row, 470, 20, leftButton)));
    EXPECT_NO_THROW (row.mouseUp (mouseOn (row, 470, 20, leftButton)));
    // Comparing the whole settings object catches a handler that writes to the row's own copy,
    // which the no-throw checks alone would miss.
    EXPECT_TRUE (row.track.settings == shown.settings);
    EXPECT_EQ (row.track.alignment.isReference, shown.alignment.isReference);
}

TEST (TrackRowHandlers, RecalcIconSendsTrackOrAllOnARelease)
{
    RecordingRow row;
    row.show (memberTrack());
    auto& icon = row.recalcIcon;
    // The positions below depend on this width: x 10 is inside the icon, while 30 and -1 lie to
    // the right and left of it.
    ASSERT_EQ (icon.getWidth(), 24);
    icon.mouseUp (mouseOn (icon, 10, 10, rightButton));
    icon.mouseUp (mouseOn (icon, 10, 10, leftButton));
    icon.mouseUp (mouseOn (icon, 10, 10, juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier)));
    icon.mouseUp (mouseOn (icon, 30, 10, leftButton));
    icon.mouseUp (mouseOn (icon, -1, 10, leftButton));
    icon.busy = true;
    icon.mouseUp (mouseOn (icon, 10, 10, leftButton));
    // The right release sends 506 for all tracks and the first left release sends 505 for this
    // one. Of the four releases that follow, exactly one adds another 505.
    EXPECT_EQ (row.menuIds, (std::vector<int>{ 506, 505, 505 }));

    row.recalcBusy = true;
    row.recalcTooltip = "busy";
    // The busy flag and tooltip are set on the row first; this call is what carries them over to
    // the icon.
    row.recalcIconChanged();
    EXPECT_TRUE (icon.busy);
    EXPECT_EQ (icon.getTooltip(), "busy");
}

TEST (TrackRowHandlers, SoloAndDelayOffsetForward)
{
    RecordingRow row;
    row.show (memberTrack());
    row.soloButton.onClick();
    EXPECT_EQ (row.solos, 1);
    row.delayTablo.changeOffset (12.5);
    ASSERT_EQ (row.trims.size(), 1u);
    EXPECT_FLOAT_EQ (row.trims[0], 12.5f);
}

// An edit of another setting must not wipe the hand trim the track has: the
// read-out is zeroed while it is hidden, so its offset is carried only when
// the user changed it on the shown read-out and the track does not show it yet.
TEST (TrackRowHandlers, AnEditKeepsTheStoredTrimUnlessTheUserChangedItOnTheShownReadout)
{
    RecordingRow row;
    auto t = memberTrack();
    t.settings.manualTrim = 12.0f;

    // Hidden read-outs: a live pass, the reference, a track not analysed.
    for (auto change : { +[] (TrackState& s) { s.liveState = 1; }, +[] (TrackState& s) { s.alignment.isReference = true; },
                         +[] (TrackState& s) { s.analysed = false; } })
    {
        // Each case starts from a fresh copy of t, so the three reasons for hiding the read-out
        // are tested one at a time and do not add up.
        auto hiddenReadout = t;
        change (hiddenReadout);
        row.show (hiddenReadout);
        // Without this check the case could pass on a visible read-out and prove nothing about a
        // hidden one.
        ASSERT_FALSE (row.delayTablo.isVisible());
        row.settings.clear();
        row.processingToggled();
        ASSERT_EQ (row.settings.size(), 1u);
        EXPECT_FLOAT_EQ (row.settings[0].manualTrim, 12.0f);
    }

    // The shown read-out, untouched: the stored trim.
    row.show (t);
    row.settings.clear();
    row.processingToggled();
    EXPECT_FLOAT_EQ (row.settings.back().manualTrim, 12.0f);

    // The user trims on the read-out: an edit before the track shows it carries it, clamped.
    row.delayTablo.changeOffset (30.0);
    row.processingToggled();
    EXPECT_FLOAT_EQ (row.settings.back().manualTrim, 30.0f);
    // The offset is written directly, without changeOffset. The mark left by the earlier change to
    // 30 still stands, so the next edit picks up 5000 and limits it to 960.
    row.delayTablo.manualOffset = 5000.0;
    row.processingToggled();
    EXPECT_FLOAT_EQ (row.settings.back().manualTrim, 960.0f);
    row.delayTablo.changeOffset (30.0);

    // With an object selected the stored track trim stays.
    row.selectedObject = &row;
    // Any non-null pointer counts as a selected object here, so the row's own address will do. The
    // read-out still holds 30, yet the edit carries the track's 12. The pointer is cleared again
    // before the next step.
    row.processingToggled();
    EXPECT_FLOAT_EQ (row.settings.back().manualTrim, 12.0f);
    row.selectedObject = nullptr;

    // Once the track shows the trim the mark is gone.
    t.settings.manualTrim = 30.0f;
    row.show (t);
    EXPECT_FALSE (row.trimEditedOnReadout);
    // The value is 30 again, but it now comes from the stored trim of the shown track and not from
    // the read-out.
    row.processingToggled();
    EXPECT_FLOAT_EQ (row.settings.back().manualTrim, 30.0f);
}

TEST (TrackRowMenu, MemberOfAMonoTrack)
{
    RecordingRow row;
    row.onBuildMenu = [] (juce::PopupMenu& m) { m.addItem (501, "window item"); };
    auto t = memberTrack();
    t.settings.polarityChoice = -1;
    row.show (t);
    const auto entries = menuOf (row);
    // Items added by the window's callback come before the row's own, so 501 leads the list. A
    // mono track gets three polarity items, and choice -1 ticks 203.
    EXPECT_EQ (idsOf (entries), (std::vector<int>{ 501, 1, 201, 202, 203 }));
    EXPECT_EQ (find (entries, 1)->text, translate ("Сделать опорной"));
    EXPECT_TRUE (find (entries, 203)->ticked);
    EXPECT_FALSE (find (entries, 201)->ticked);
    EXPECT_EQ (find (entries, 202)->text, translate ("Как есть"));
}

TEST (TrackRowMenu, ReferenceGetsNoPolarity)
{
    RecordingRow row;
    row.show (referenceTrack());
    auto entries = menuOf (row);
    // An automatic reference offers nothing to choose, just a header saying how it was picked. A
    // reference set by hand offers the single item 2.
    EXPECT_TRUE (idsOf (entries).empty());
    // Must be an ASSERT, since the next line reads entries[0] and would be undefined on an empty
    // menu.
    ASSERT_FALSE (entries.empty());
    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, translate ("Опорная (выбрана автоматически)"));

    auto byHand = referenceTrack();
    byHand.referenceByHand = true;
    row.show (byHand);
    EXPECT_EQ (idsOf (menuOf (row)), (std::vector<int>{ 2 }));
}

TEST (TrackRowMenu, StereoTrackChannelsAndPolarities)
{
    for (bool english : { false, true })
    {
        // The expected header is also built with translate, so both sides follow the language set
        // here and the check holds in either one.
        ScopedUiLanguage language (english);
        RecordingRow row;
        auto t = memberTrack();
        t.stereoObjectCount = 1;
        t.lrState = 0;
        row.show (t);
        auto entries = menuOf (row);
        // One stereo object is enough to add the channel items 11, 12 and 10 and the two extra
        // polarities 204 and 205. With lrState 0 the channel items stay listed but disabled.
        EXPECT_EQ (idsOf (entries), (std::vector<int>{ 1, 11, 12, 10, 201, 202, 203, 204, 205 }));
        for (int id : { 10, 11, 12 })
            EXPECT_FALSE (find (entries, id)->enabled) << id;
        EXPECT_TRUE (find (entries, 10)->ticked) << "automatic channel";
        bool header = false;
        for (const auto& e : entries)
            header = header || (e.header && e.text == translate ("Опорный канал внутри файла: L и R не совпадают — не сдвигаю"));
        EXPECT_TRUE (header);

        t.lrState = 3;
        t.lrReferenceByHand = true;
        t.lrReferenceChannel = 2;
        row.show (t);
        entries = menuOf (row);
        // With lrState 3 the channels can be chosen. A hand-picked channel 2 ticks item 12 and
        // takes the tick away from the automatic item 10.
        EXPECT_TRUE (find (entries, 12)->enabled);
        EXPECT_TRUE (find (entries, 12)->ticked);
        EXPECT_FALSE (find (entries, 11)->ticked);
        EXPECT_FALSE (find (entries, 10)->ticked);
    }
}

TEST (TrackRowMenu, ResultsAndTheSafePointer)
{
    // Held by a unique_ptr so that the row can be destroyed below while its menu callback is still
    // around.
    auto row = std::make_unique<RecordingRow>();
    row->show (memberTrack());

    row->menuResult (trackRowMenu::lrChannelBase + 1);
    ASSERT_EQ (row->settings.size(), 1u);
    EXPECT_EQ (row->settings[0].lrReferenceChannel, 1);
    // Choosing the reference channel produces two outputs: the settings edit and then menu id 505.
    EXPECT_EQ (row->menuIds, (std::vector<int>{ 505 })) << "then the track is recalculated";

    row->menuResult (0);
    row->menuResult (7);
    row->menuResult (512);
    // Ids 0 and 7 are dropped without a trace, whereas 512 is passed on unchanged through menuIds.
    // None of the three edits the settings.
    EXPECT_EQ (row->menuIds, (std::vector<int>{ 505, 512 }));
    EXPECT_EQ (row->settings.size(), 1u);

    // A menu can be answered after its row has been deleted, so the callback must notice that the
    // row is gone and do nothing. The first call proves that it works while the row lives.
    auto callback = TrackRow::menuCallbackFor (*row);
    callback (trackRowMenu::polarityBase + polarityAsIs);
    ASSERT_EQ (row->settings.size(), 2u);
    EXPECT_EQ (row->settings[1].polarityChoice, 1);

    row.reset();
    callback (trackRowMenu::polarityBase + polarityInvert); // the row is gone: nothing happens
    SUCCEED();
}

TEST (TrackRowInput, EdgeZones)
{
    // Both zones are 16 px wide. In a row of 700 px, x 15 is the last pixel of the left zone and
    // 684 (700 - 16) the first of the right one. Positions outside the row, -1 and 700, belong to
    // neither.
    EXPECT_TRUE (inEdgeZone (15, 700));
    EXPECT_TRUE (inEdgeZone (684, 700));
    EXPECT_FALSE (inEdgeZone (16, 700));
    EXPECT_FALSE (inEdgeZone (683, 700));
    EXPECT_FALSE (inEdgeZone (700, 700));
    EXPECT_FALSE (inEdgeZone (-1, 700));
    EXPECT_EQ (edgeZoneOf (3, 700), 0);
    EXPECT_EQ (edgeZoneOf (690, 700), 1);
}

// A stray press in an edge zone must not switch a track off: the processing
// toggle waits for the release in the same zone.
TEST (TrackRowInput, EdgeZoneTogglesOnReleaseAndRightPressOpensThePalette)
{
    RecordingRow row;
    row.show (memberTrack());
    row.mouseDown (mouseOn (row, 5, 20, leftButton));
    EXPECT_TRUE (row.settings.empty()) << "nothing at the press";
    row.mouseUp (mouseOn (row, 6, 20, leftButton, false, 5, 20));
    ASSERT_EQ (row.settings.size(), 1u);
    EXPECT_TRUE (row.settings[0].bypass);

    // Pressed in the zone, released outside it or after a drag: nothing.
    row.mouseDown (mouseOn (row, 5, 20, leftButton));
    // Three gestures that must not toggle: a release in the body, a press in the right zone
    // released in the left one, and a drag of 20 px that comes back to within 1 px of the press.
    // The last shows that returning does not undo a drag.
    row.mouseUp (mouseOn (row, 300, 20, leftButton, true, 5, 20));
    row.mouseDown (mouseOn (row, 695, 20, leftButton));
    row.mouseUp (mouseOn (row, 5, 20, leftButton, false, 695, 20));
    row.mouseDown (mouseOn (row, 695, 20, leftButton));
    row.mouseDrag (mouseOn (row, 695, 40, leftButton, true, 695, 20));
    row.mouseUp (mouseOn (row, 695, 21, leftButton, true, 695, 20));
    EXPECT_EQ (row.settings.size(), 1u);
    // Counts phase 1 instead of expecting an empty list, because a release may record phase 2 even
    // when no drag began.
    EXPECT_EQ (std::count (row.dragPhases.begin(), row.dragPhases.end(), 1), 0) << "no drag from an edge zone";

    row.mouseDown (mouseOn (row, 690, 20, rightButton));
    row.mouseUp (mouseOn (row, 690, 20, rightButton));
    EXPECT_EQ (row.palettes, 1);
    EXPECT_EQ (row.settings.size(), 1u);
    // The right press belongs to the palette alone: it neither selects the row nor opens its menu.
    EXPECT_TRUE (row.selectClicks.empty());
    EXPECT_EQ (row.menusOpened, 0);
    EXPECT_EQ (row.flashes, 0);
}

TEST (TrackRowInput, SelectionOnPressOrRelease)
{
    RecordingRow row;
    row.show (memberTrack());
    // Not highlighted: selects at once, then the release opens the objects.
    row.mouseDown (mouseOn (row, 430, 20, leftButton));
    EXPECT_EQ (row.selectClicks.size(), 1u);
    row.mouseUp (mouseOn (row, 430, 20, leftButton));
    EXPECT_EQ (row.selectClicks.size(), 1u);
    EXPECT_EQ (row.flashes, 1);
    EXPECT_EQ (row.focuses, 1);

    // Highlighted: selects on the release, not after a drag.
    row.selectedTarget = 1.0f;
    row.highlightShown = 1.0f;
    row.mouseDown (mouseOn (row, 430, 20, leftButton));
    EXPECT_EQ (row.selectClicks.size(), 1u);
    row.mouseUp (mouseOn (row, 430, 20, leftButton));
    EXPECT_EQ (row.selectClicks.size(), 2u);
    row.mouseDown (mouseOn (row, 430, 20, leftButton));
    row.mouseDrag (mouseOn (row, 430, 25, leftButton, true, 430, 20));
    row.mouseDrag (mouseOn (row, 430, 29, leftButton, true, 430, 20));
    row.mouseUp (mouseOn (row, 430, 29, leftButton, true, 430, 20));
    EXPECT_EQ (row.selectClicks.size(), 2u);
    // The first two clicks send 2 at their releases. The move from y 20 to 25 is 5 px and sends
    // nothing, the move to 29 is 9 px and sends 1, and the last release sends 2.
    EXPECT_EQ (row.dragPhases, (std::vector<int>{ 2, 2, 1, 2 })) << "a drag under 8 px sends no phase 1";
    EXPECT_EQ (row.flashes, 2) << "no objects click after a drag";

    // A right click on a highlighted row keeps the selection and opens the menu.
    row.mouseDown (mouseOn (row, 430, 20, rightButton));
    EXPECT_EQ (row.selectClicks.size(), 2u);
    EXPECT_EQ (row.menusOpened, 1);
    // Not highlighted: it selects first.
    row.selectedTarget = row.highlightShown = 0.0f;
    row.mouseDown (mouseOn (row, 430, 20, rightButton));
    EXPECT_EQ (row.selectClicks.size(), 3u);
    EXPECT_EQ (row.menusOpened, 2);
}

TEST (TrackRowInput, MenuOnlyForAnalysedVisibleTracks)
{
    RecordingRow row;
    auto t = memberTrack();
    t.analysed = false;
    row.show (t);
    row.mouseDown (mouseOn (row, 430, 20, rightButton));
    EXPECT_EQ (row.menusOpened, 0);
    // The press still asks for focus although the track has no menu to open.
    EXPECT_EQ (row.focuses, 1);

    // The role cell opens the menu with a plain click; the read-out on it does not count.
    row.show (memberTrack());
    const auto readout = row.delayTablo.getBounds();
    // An empty read-out would make its centre meaningless and the role cell check below could pass
    // for the wrong reason.
    ASSERT_FALSE (readout.isEmpty());
    EXPECT_TRUE (row.isOverRoleCell ({ 200, 20 }));
    EXPECT_FALSE (row.isOverRoleCell (readout.getCentre()));
    EXPECT_FALSE (row.isOverRoleCell ({ 200, 37 }));
    row.mouseDown (mouseOn (row, 200, 20, leftButton));
    EXPECT_EQ (row.menusOpened, 1);
    row.mouseUp (mouseOn (row, 200, 20, leftButton));
    EXPECT_EQ (row.flashes, 0) << "a click on the role cell opens no objects";

    // A group reference: the name cell is its role cell, a body click asks for no focus.
    row.show (referenceTrack());
    EXPECT_TRUE (row.isOverRoleCell ({ 30, 20 }));
    // Earlier presses in this test have already raised the counter, so it is compared with its
    // value just before this one.
    const int focuses = row.focuses;
    row.mouseDown (mouseOn (row, 430, 20, leftButton));
    EXPECT_EQ (row.focuses, focuses);
}

TEST (TrackRowLayout, ChildrenAndTipFreeArea)
{
    struct Case
    {
        int free, gap, rw;
    };
    const RowColumns columns{ 22, 160, 196, 200 };
    for (const auto& c : { Case{ 580, 18, 290 }, Case{ 200, 8, 184 }, Case{ 0, 18, 0 } })
    {
        // The fixed columns take 196 + 200 = 396 px and another 20 are reserved, so w is chosen to
        // leave exactly c.free. For 580 the width is 996, the rainbow button starts at 996 - 18 -
        // 290 - 8 = 680 and the solo button at 644. With nothing free the rainbow button has zero
        // width.
        const int w = c.free + 396 + 20;
        const auto layout = layoutTrackRow (w, 42, columns);
        EXPECT_EQ (layout.rainbowButton, juce::Rectangle<int> (w - c.gap - c.rw - 8, 0, c.rw, 42)) << c.free;
        EXPECT_EQ (layout.soloButton, juce::Rectangle<int> (w - c.gap - c.rw - 44, 9, 26, 22)) << c.free;
    }
    const auto layout = layoutTrackRow (900, 42, columns);
    EXPECT_EQ (layout.recalcIcon, juce::Rectangle<int> (160, 8, 24, 24));
    EXPECT_EQ (layout.delayTablo, juce::Rectangle<int> (299, 4, 100, 32));

    // With both positions at 0 the area starts 16 px after the columns, at 396 + 16 = 412.
    EXPECT_EQ (trackRowTipFreeArea (900, 42, 0, 0, columns, 0), juce::Rectangle<int> (412, 2, 900 - 396 - 30, 38));
    // Here 700 lies beyond both the columns and 399, so the area starts at 716. The final 50 comes
    // off its width, leaving 120.
    EXPECT_EQ (trackRowTipFreeArea (900, 42, 700, 399, columns, 50), juce::Rectangle<int> (716, 2, 900 - 700 - 50 - 30, 38));

    RecordingRow row;
    row.soloShown = true;
    row.soloButtonChanged();
    EXPECT_TRUE (row.soloButton.isVisible());
    row.soloShown = false;
    row.soloButtonChanged();
    EXPECT_FALSE (row.soloButton.isVisible());
}

TEST (TrackRowInput, BandGlyphTooltipAndTimer)
{
    RecordingRow row;
    row.show (memberTrack());
    row.tipText = "band";
    row.tipArea = {};
    // The qualified call bypasses the row's override. With an empty tip area the band text must
    // not appear, so both calls have to agree.
    EXPECT_EQ (row.getTooltip(), row.juce::SettableTooltipClient::getTooltip());

    // The highlight eases by 22 % a tick and snaps within 0.04; the timer then stops.
    row.selectedTarget = 1.0f;
    row.selectionTargetChanged();
    EXPECT_TRUE (row.isTimerRunning());
    row.timerCallback();
    EXPECT_FLOAT_EQ (row.highlightShown, 0.22f);
    // The remaining gap shrinks by a factor of 0.78 per tick and falls below 0.04 after 13 ticks.
    // The limit of 40 just keeps the loop from running forever if the timer fails to stop.
    for (int i = 0; i < 40 && row.isTimerRunning(); ++i)
        row.timerCallback();
    // The exact comparison relies on the final snap; easing alone would approach 1 without a
    // guarantee of reaching it.
    EXPECT_EQ (row.highlightShown, 1.0f);
    EXPECT_FALSE (row.isTimerRunning());
}

} // namespace kvn

namespace kvn
{
using namespace test;

TEST (TrackRowInput, HoverAndEdgeEasing)
{
    RecordingRow row;
    row.show (memberTrack());
    row.mouseMove (mouseOn (row, 430, 20));
    EXPECT_EQ (row.pointerInside, 1.0f);
    EXPECT_EQ (row.edgeHoverTarget, 0.0f);
    // Moving over the body changes no eased value, so the timer must stay off. The move to x 8,
    // inside the 16 px edge zone, starts it.
    EXPECT_FALSE (row.isTimerRunning());

    row.mouseMove (mouseOn (row, 8, 20));
    EXPECT_EQ (row.edgeHoverTarget, 1.0f);
    EXPECT_TRUE (row.isTimerRunning());
    row.timerCallback();
    EXPECT_FLOAT_EQ (row.edgeHoverShown, 0.22f);

    row.mouseExit (mouseOn (row, -5, 20));
    EXPECT_EQ (row.pointerInside, 0.0f);
    EXPECT_EQ (row.edgeHoverTarget, 0.0f);
    // The exit happens at 0.22, before the glow is complete, so the easing has to turn round from
    // a partial value and settle at exactly 0.
    for (int i = 0; i < 40 && row.isTimerRunning(); ++i)
        row.timerCallback();
    EXPECT_EQ (row.edgeHoverShown, 0.0f);
    EXPECT_FALSE (row.isTimerRunning());
}

TEST (TrackRowInput, NoDragFromTheRoleCellOrWithModifiers)
{
    RecordingRow row;
    row.show (memberTrack());
    row.mouseDown (mouseOn (row, 200, 20, leftButton));
    row.mouseDrag (mouseOn (row, 200, 60, leftButton, true, 200, 20));
    const juce::ModifierKeys shiftLeft (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    row.mouseDown (mouseOn (row, 430, 20, shiftLeft));
    row.mouseDrag (mouseOn (row, 430, 60, shiftLeft, true, 430, 20));
    row.mouseDown (mouseOn (row, 430, 20, rightButton));
    row.mouseDrag (mouseOn (row, 430, 60, rightButton, true, 430, 20));
    // All three drags cover 40 px, far beyond the 8 px threshold, so it is the press on the role
    // cell, the shift key or the right button that holds them back.
    EXPECT_TRUE (row.dragPhases.empty());
    row.mouseUp (mouseOn (row, 430, 60, shiftLeft, true, 430, 20));
    // The release sends phase 2 though no phase 1 came before it, so a receiver must accept an end
    // without a start.
    EXPECT_EQ (row.dragPhases, (std::vector<int>{ 2 }));
    EXPECT_EQ (row.flashes, 0) << "no objects click with a modifier";
}

} // namespace kvn
