/*
 * Covers the track menu, the default group names and the dragging of tracks in the list, all on
 * hand-made data. The menu tests fill a snapshot, let build() construct a popup menu and walk it
 * as a tree of ids, texts, ticks and enabled flags. The drag tests call dragTrackInList() once per
 * mouse event; the TrackDrag and the order passed in carry the state from a move to the release.
 * Keys are invented addresses that serve to tell tracks apart.
 */
#include "MenuTree.h"

#include "editor/actions/ContextMenu.h"
#include "editor/actions/MenuSlots.h"
#include "editor/rows/GroupFolderRow.h"
#include "editor/shell/ShellTestSupport.h"
#include "shell/Language.h"

#include <gtest/gtest.h>

namespace kvn::test
{
namespace
{
using namespace actions;

ara::ARARegionSequence* key (int i)
{
    // Adding 1 keeps key (0) from being null: it is 0x1000, and key (1) is 0x2000.
    return reinterpret_cast<ara::ARARegionSequence*> (std::uintptr_t (0x1000 * (i + 1)));
}

/** A track of a snapshot: analysed among `shown` tracks, in group g (-1 none). */
SnapshotTrack track (int i, const char* name, int g, int shown, int order)
{
    TrackState t;
    t.name = name;
    t.analysed = true;
    t.visibleTracks = shown;
    t.orderIndex = order;
    t.alignment.group = g;
    t.alignment.inGroup = g >= 0;
    return { key (i), t };
}

struct Language
{
    explicit Language (bool english)
        : before (englishUi.load())
    {
        englishUi = english;
    }
    ~Language() { englishUi = before; }
    bool before;
};

class TrackMenu : public ::testing::Test
{
protected:
    std::vector<MenuEntry> build (TrackKey clicked)
    {
        juce::PopupMenu menu;
        // Set again on each call, so a test may replace tracks between builds but cannot pass a
        // null snapshot this way.
        inputs.tracks = &tracks;
        inputs.clicked = clicked;
        buildTrackMenu (inputs, keys, menu);
        return walkMenu (menu);
    }

    ScopedUiLanguage russian{ false };
    Snapshot tracks;
    TrackMenuInputs inputs{ true, nullptr, nullptr, {}, {}, 0 };
    // The stale 77 lets a test see that a build drops the ids left by the menu before it.
    MenuKeys keys{ { 77 }, {} };
    std::vector<int>& groupIds = keys.groupIds;
};

TEST_F (TrackMenu, ASingleTrackHasNoGroupsAndNobodyToLinkTo)
{
    tracks = { track (0, "Kick", -1, 1, 0) };
    const auto menu = build (key (0));
    EXPECT_TRUE (groupIds.empty()) << "refilled on every build";
    const auto* move = findSubmenu (menu, juce::String::fromUTF8 ("Переместить в группу"));
    ASSERT_NE (move, nullptr);
    ASSERT_EQ (move->sub.size(), 1u) << "no group item and no separator";
    EXPECT_EQ (move->sub[0].id, menuId::noGroup);
    EXPECT_FALSE (move->sub[0].enabled) << "the track does not show in a group";
    const auto* none = findId (menu, menuId::noOtherTracks);
    ASSERT_NE (none, nullptr);
    EXPECT_FALSE (none->enabled);
    EXPECT_EQ (findSubmenu (menu, juce::String::fromUTF8 ("Связать с дорожкой")), nullptr);
    EXPECT_EQ (findId (menu, menuId::groupSelected), nullptr);
    EXPECT_EQ (findId (menu, menuId::bringBack), nullptr);
    EXPECT_EQ (findId (menu, menuId::normalResult), nullptr);
}

TEST_F (TrackMenu, TheOrderOfTheTopLevel)
{
    tracks = { track (0, "Kick", 0, 2, 0), track (1, "Snare", 0, 2, 1) };
    tracks[0].second.settings.resultSlot = 1;
    // A count of 2 brings in an item that the single track's menu lacks, and the number shows in
    // its text.
    inputs.removedTrackCount = 2;
    std::vector<int> top;
    juce::StringArray texts;
    for (const auto& e : build (key (0)))
    {
        // Reduces an entry to one number: -1 for a separator, 0 for a submenu, otherwise the
        // item's id. The indices into texts below are places in this same list, separators
        // included.
        top.push_back (e.separator ? -1 : e.sub.empty() ? e.id : 0);
        texts.add (e.text);
    }
    EXPECT_EQ (top, (std::vector<int>{ 0, 550, 0, 502, 528, 529, 530, 533, 531, 532, 0, -1, 505, 507, -1, 520, -1 }));
    EXPECT_EQ (texts[9], juce::String::fromUTF8 ("Вернуть убранные дорожки (2)"));
    EXPECT_EQ (texts[10], juce::String::fromUTF8 ("Полоса выравнивания"));
}

TEST_F (TrackMenu, ASelectionOfThreeMovesAsOne)
{
    tracks = { track (0, "Kick", 0, 4, 0), track (1, "Snare", 0, 4, 1), track (2, "Tom", 2, 4, 2), track (3, "Bass", 2, 4, 3) };
    // The three tracks come from groups 0 and 2, so there is no single current group: none is
    // ticked, and even group 0 of the clicked track can be chosen.
    inputs.selectedTracks = { key (0), key (1), key (2) };
    inputs.folders = { { 0, 0, {}, 0, true, {} }, { 2, 1, {}, 0, true, {} } };
    const auto menu = build (key (0));
    const auto* group = findId (menu, menuId::groupSelected);
    ASSERT_NE (group, nullptr);
    EXPECT_EQ (group->text, juce::String::fromUTF8 ("Сгруппировать выбранные (3)"));
    const auto* move = findSubmenu (menu, juce::String::fromUTF8 ("Переместить в группу (3)"));
    ASSERT_NE (move, nullptr);
    for (const auto& e : move->sub)
        if (!e.separator)
        {
            EXPECT_TRUE (e.enabled) << e.text;
            EXPECT_FALSE (e.ticked) << e.text;
        }
    EXPECT_EQ (findId (menu, menuId::newGroup)->text, juce::String::fromUTF8 ("Создать новую группу (3)"));

    // A selected track clicked while it is the only one selected: no selection items.
    inputs.selectedTracks = { key (0) };
    const auto single = build (key (0));
    EXPECT_EQ (findId (single, menuId::groupSelected), nullptr);
    EXPECT_EQ (findId (single, menuId::newGroup)->text, juce::String::fromUTF8 ("Создать новую группу"));
}

TEST_F (TrackMenu, GroupItemsKeepTheGroupTheyWereBuiltWith)
{
    tracks = { track (0, "Kick", 0, 5, 0), track (1, "Snare", 2, 5, 1), track (2, "Tom", 5, 5, 2), track (3, "Hat", 2, 5, 3),
               track (4, "Bass", 7, 5, 4) };
    // Group 7 has no folder row and group 9's folder row has no track showing in it.
    inputs.folders = { { 0, 0, {}, 0, true, {} }, { 2, 1, "Drums", 0, true, {} }, { 5, 2, {}, 0, true, {} }, { 9, 3, {}, 0, true, {} } };
    const auto menu = build (key (1));
    // An item's id is 560 plus its place in this list, not its group number: 561 stands for
    // groupIds[1], which is group 2. Groups 7 and 9 are left out because a group needs both a
    // folder row and a track showing in it.
    EXPECT_EQ (groupIds, (std::vector<int>{ 0, 2, 5 }));
    const auto* move = findSubmenu (menu, juce::String::fromUTF8 ("Переместить в группу"));
    ASSERT_NE (move, nullptr);
    ASSERT_EQ (move->sub.size(), 5u);
    EXPECT_EQ (move->sub[0].id, 560);
    // An unnamed group is called after its folder's ordinal, 0 here and 2 for group 5 below, while
    // a named one shows its own name.
    EXPECT_EQ (move->sub[0].text, juce::String::fromUTF8 ("Группа А"));
    EXPECT_EQ (move->sub[1].id, 561);
    EXPECT_EQ (move->sub[1].text, "Drums");
    EXPECT_TRUE (move->sub[1].ticked);
    EXPECT_FALSE (move->sub[1].enabled) << "a single track's own group cannot be chosen";
    EXPECT_EQ (move->sub[2].id, 562);
    EXPECT_EQ (move->sub[2].text, juce::String::fromUTF8 ("Группа В"));
    EXPECT_TRUE (move->sub[3].separator);
    EXPECT_EQ (move->sub[4].id, menuId::noGroup);
    EXPECT_TRUE (move->sub[4].enabled);
}

TEST_F (TrackMenu, TheLinkSubmenuListsByOrderWithSnapshotIds)
{
    tracks = { track (0, "Kick", 0, 4, 3), track (1, "Snare", 0, 4, 1), track (2, "Tom", 1, 4, 0), track (3, "Hat", 0, 4, 2) };
    tracks[3].second.settings.hidden = true;
    const auto menu = build (key (0));
    const auto* link = findSubmenu (menu, juce::String::fromUTF8 ("Связать с дорожкой"));
    ASSERT_NE (link, nullptr);
    ASSERT_EQ (link->sub.size(), 2u) << "the clicked and the hidden track are left out";
    // 602 is 600 plus Tom's index 2 in the snapshot, although Tom comes first by order, 0 before
    // Snare's 1. The id identifies the track, and the order sets the place in the menu.
    EXPECT_EQ (link->sub[0].id, 602);
    EXPECT_EQ (link->sub[0].text, "Tom");
    EXPECT_FALSE (link->sub[0].ticked);
    EXPECT_EQ (link->sub[1].id, 601);
    EXPECT_TRUE (link->sub[1].ticked) << "shown in the same group";
}

TEST_F (TrackMenu, TheBandSubmenuFollowsTheSettingAndIsOffForAReference)
{
    tracks = { track (0, "Kick", 0, 2, 0), track (1, "Snare", 0, 2, 1) };
    tracks[0].second.alignment.isReference = true;
    tracks[1].second.settings.alignmentBand = 2;
    auto menu = build (key (0));
    const juce::String title = juce::String::fromUTF8 ("Полоса выравнивания");
    EXPECT_FALSE (findSubmenu (menu, title)->enabled);
    // A reference's submenu is disabled as a whole but still built, so the tick inside it can be
    // checked.
    EXPECT_TRUE (findId (menu, menuId::bandAuto)->ticked);
    menu = build (key (1));
    EXPECT_TRUE (findSubmenu (menu, title)->enabled);
    EXPECT_FALSE (findId (menu, menuId::bandAuto)->ticked);
    EXPECT_TRUE (findId (menu, menuId::bandMidHigh)->ticked);
    EXPECT_TRUE (findId (menu, menuId::unlink)->enabled);
}

TEST_F (TrackMenu, NothingWithoutAControllerASnapshotOrTheTrack)
{
    tracks = { track (0, "Kick", -1, 1, 0) };
    EXPECT_TRUE (build (key (5)).empty());
    inputs.hasController = false;
    EXPECT_TRUE (build (key (0)).empty());
    juce::PopupMenu menu;
    inputs.hasController = true;
    // build() would set the pointer again, so the null snapshot goes to buildTrackMenu() directly.
    inputs.tracks = nullptr;
    buildTrackMenu (inputs, keys, menu);
    EXPECT_EQ (menu.getNumItems(), 0);
}

TEST (DefaultGroupName, LettersThenNumbers)
{
    {
        // The inner block ends the English setting before the Russian one begins. After the last
        // letter the number is the ordinal plus one, so 26 gives 27.
        const ScopedUiLanguage english (true);
        EXPECT_EQ (defaultGroupName (0), "Group A");
        EXPECT_EQ (defaultGroupName (25), "Group Z");
        EXPECT_EQ (defaultGroupName (26), "Group 27");
    }
    const ScopedUiLanguage russian (false);
    EXPECT_EQ (defaultGroupName (0), juce::String::fromUTF8 ("Группа А"));
    // Eleven letters come before К in the alphabet but only nine here, so two are skipped. With Я
    // at 26, there are 27 letters in use.
    EXPECT_EQ (defaultGroupName (9), juce::String::fromUTF8 ("Группа К")) << "no Й";
    EXPECT_EQ (defaultGroupName (26), juce::String::fromUTF8 ("Группа Я"));
    EXPECT_EQ (defaultGroupName (27), juce::String::fromUTF8 ("Группа 28"));
}

TEST (DefaultGroupName, TheFolderRowsShowTheMenusName)
{
    // The folder row and the track menu must call an unnamed group alike.
    const auto saved = EditorServices::installed();
    installMenuAndSelectionSlots (EditorServices::installed());
    GroupFolderRow row;
    row.ordinal = 2;
    {
        const ScopedUiLanguage english (true);
        EXPECT_EQ (row.shownName(), "Group C");
    }
    const ScopedUiLanguage russian (false);
    EXPECT_EQ (row.shownName(), juce::String::fromUTF8 ("Группа В"));
    // Puts the shared services back for the tests that follow. The checks above are EXPECTs, which
    // do not return early on a failure, so this line is still reached.
    EditorServices::installed() = saved;
}

/** Three rows of 40 px from y 100 and a folder row of group 4 below them. */
class TrackDragTest : public ::testing::Test
{
protected:
    // The first two rows are in group 3 and the third is in none. Each has its own colour, so a
    // drop colour tells which row it came from.
    std::vector<ListRowInfo> rows{ { key (0), { 0, 100, 500, 40 }, true, 3, 0xff0000ffu },
                                   { key (1), { 0, 140, 500, 40 }, true, 3, 0xff00ff00u },
                                   { key (2), { 0, 180, 500, 40 }, false, -1, 0xffff0000u } };
    std::vector<FolderRowInfo> folders{ { 4, 0, {}, 0xff123456u, true, { 0, 220, 500, 40 } } };
    TrackDrag drag;
    std::vector<TrackKey> order;
};

TEST_F (TrackDragTest, TheLineAndTheTargetFollowTheMouse)
{
    // Phase 1 is a move. y 110 is above the first row's middle at 120, so the line goes to that
    // row's top edge, 100.
    auto step = dragTrackInList (drag, order, {}, key (2), { 10, 110 }, 1, rows, folders);
    EXPECT_EQ (drag.dragged, key (2));
    EXPECT_EQ (step.cursor, 1);
    EXPECT_EQ (order, (std::vector<TrackKey>{ key (0), key (1), key (2) })) << "the list order is taken at the first move";
    EXPECT_EQ (drag.dropLineY, 100);
    EXPECT_EQ (drag.dropGroup, 3) << "over a row of group 3";
    EXPECT_EQ (drag.dropRect, juce::Rectangle<int> (0, 100, 500, 40));
    EXPECT_EQ (drag.dropColour, 0xff0000ffu);
    EXPECT_TRUE (step.repaint);

    step = dragTrackInList (drag, order, {}, key (2), { 10, 111 }, 1, rows, folders);
    EXPECT_FALSE (step.repaint) << "nothing changed";

    // Over its own row: no target; a track alone over another alone has none either.
    dragTrackInList (drag, order, {}, key (2), { 10, 200 }, 1, rows, folders);
    // -1000 stands for no target, distinct from the -1 that marks a track without a group.
    EXPECT_EQ (drag.dropGroup, -1000);
    EXPECT_EQ (drag.dropLineY, 220);

    dragTrackInList (drag, order, {}, key (2), { 10, 230 }, 1, rows, folders);
    EXPECT_EQ (drag.dropGroup, 4) << "the folder row of another group";
    EXPECT_EQ (drag.dropColour, 0xff123456u);
}

TEST_F (TrackDragTest, ADropTakesItsPlaceAndMovesIntoTheGroup)
{
    dragTrackInList (drag, order, {}, key (2), { 10, 110 }, 1, rows, folders);
    // Phase 2 is the release: it uses the line left by the move, puts key (2) before key (0),
    // reports group 3 as the target in the returned step and clears the drag.
    const auto step = dragTrackInList (drag, order, {}, key (2), { 10, 110 }, 2, rows, folders);
    EXPECT_EQ (order, (std::vector<TrackKey>{ key (2), key (0), key (1) }));
    EXPECT_TRUE (step.orderChanged);
    EXPECT_EQ (step.moveTracks, (std::vector<TrackKey>{ key (2) }));
    EXPECT_EQ (step.moveTarget, 3);
    EXPECT_EQ (step.cursor, 2);
    EXPECT_EQ (drag.dragged, nullptr);
    EXPECT_EQ (drag.dropGroup, -1000);
}

TEST_F (TrackDragTest, ASelectedTrackTakesItsSelectionAlong)
{
    order = { key (0), key (1), key (2) };
    const std::vector<TrackKey> selection{ key (2), key (0) };
    dragTrackInList (drag, order, selection, key (2), { 10, 230 }, 1, rows, folders);
    const auto step = dragTrackInList (drag, order, selection, key (2), { 10, 230 }, 2, rows, folders);
    // Taken out of 0, 1, 2, the selection leaves 1 and goes in after it in its own order, 2 then
    // 0, not in list order.
    EXPECT_EQ (order, (std::vector<TrackKey>{ key (1), key (2), key (0) }));
    EXPECT_EQ (step.moveTracks, selection);
    EXPECT_EQ (step.moveTarget, 4);
}

TEST_F (TrackDragTest, AReleaseWithoutALineOnlyEndsTheDrag)
{
    // No move came before, so there is no line to drop at and the order stays as empty as it was.
    const auto step = dragTrackInList (drag, order, {}, key (2), { 10, 110 }, 2, rows, folders);
    EXPECT_FALSE (step.orderChanged);
    EXPECT_TRUE (step.moveTracks.empty());
    EXPECT_EQ (step.cursor, 2);
    EXPECT_TRUE (order.empty());
    // False, because no drag was under way to end.
    EXPECT_FALSE (endTrackDrag (drag));
    EXPECT_FALSE (dragTrackInList (drag, order, {}, key (2), { 10, 110 }, 3, rows, folders).repaint) << "other phases do nothing";
}

} // namespace
} // namespace kvn::test
