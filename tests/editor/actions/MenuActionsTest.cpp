/*
 * Puts menu item ids through groupMenuPick against a real engine, then checks the tracks'
 * settings, the window state and the user log. pick() hands the executor a window record bound to
 * the fixture's state and menu, with callbacks that count or note their calls. menuOf() takes a
 * snapshot and builds the popup, which also fills menu.menuKeys. Group and link ids are offsets
 * into those keys, so a test builds the menu before it picks such an item. Tests change engine
 * state directly under the main lock, while the engine is held.
 */
#include "EngineActionsFixture.h"
#include "MenuTree.h"

#include "editor/actions/Colours.h"
#include "editor/actions/MenuActions.h"
#include "editor/actions/UiSnapshot.h"
#include "editor/shell/WindowState.h"

namespace kvn::test
{
namespace
{
using namespace actions;

/** Kick (reference) and Snare in group 0, Tom and Hat in group 1, Bass alone;
    the executor runs against the real engine with a window of its own. */
class MenuActions : public EngineActionsTest
{
protected:
    // Bass is in no group, so the group() calls do not cover it and its analysis fields are filled
    // by hand. analysisRequested has to end up false: a queued request counts as busy, and the
    // first stop in StopEndsAListeningTrackUnlessAnAnalysisIsBusy would then raise stopFlag.
    MenuActions()
    {
        for (const auto* name : { "Kick", "Snare", "Tom", "Hat", "Bass" })
            ids.push_back (addTrackWithRegion (name, 1, 0.0, 4.0));
        holdEngine();
        readEverything();
        group (ids[0], 0, true);
        group (ids[1], 0, false);
        group (ids[2], 1, true);
        group (ids[3], 1, false);
        const juce::ScopedLock lock (engine().mainLock);
        auto& bass = stateOf (ids[4]);
        bass.analysed = true;
        bass.visibleTracks = 5;
        engine().analysisRequested = false; // the walks' request, which no pass takes here
    }

    // Tests name tracks by their place in ids: 0 Kick, 1 Snare, 2 Tom, 3 Hat, 4 Bass.
    TrackKey key (int i) { return trackOf (ids[(size_t) i]); }
    // The reference leads into the engine's own state, so a write through it is made under
    // mainLock. In settings.group a number from 0 up is a hand group, -1 leaves the track to the
    // automatic grouping and -2 keeps it out of the groups.
    TrackSettings& settingsOf (int i) { return stateOf (ids[(size_t) i]).settings; }

    // A new record for each pick, but over the same state and menu, so the effects of one pick are
    // there for the checks and for the next pick. The callbacks only record: a link pick is noted
    // as its two snapshot indices, and a return to automatic as the same index twice, so { 1, 1 }
    // in links means that Snare went to automatic.
    MenuWindow window()
    {
        MenuWindow w{ &engine(), &controller(), state, menu };
        w.confirmStartFromScratch = [this] { ++confirmations; };
        w.groupSelectedTracks = [this] { ++groupings; };
        w.groups.link = [this] (const Snapshot&, std::size_t a, std::size_t b) { links.emplace_back (a, b); };
        w.groups.toAuto = [this] (const Snapshot&, std::size_t a) { links.emplace_back (a, a); };
        return w;
    }

    // The result says whether the executor took the id, not whether anything changed: 503 gives
    // true and does nothing.
    bool pick (int track, int id)
    {
        auto w = window();
        const auto handled = groupMenuPick (w, key (track), id);
        holdEngine(); // a rescan starts the engine thread again
        return handled;
    }

    /** Builds the track's menu as the window would. */
    std::vector<MenuEntry> menuOf (int track, std::vector<FolderRowInfo> folders = {})
    {
        UiStatus status;
        Snapshot tracks;
        // EXPECT rather than ASSERT, because a fatal GoogleTest assertion can only stand in a
        // function that returns void.
        EXPECT_TRUE (takeUiSnapshot (engine(), status, tracks));
        TrackMenuInputs in{
            true, &tracks, key (track), state.selectedTracks, std::move (folders), (int) removedTracksOf (controller()).size()
        };
        juce::PopupMenu popup;
        // Besides filling the popup this writes menu.menuKeys, which later picks are resolved
        // against. Some tests call menuOf() for that alone and drop the returned entries.
        buildTrackMenu (in, menu.menuKeys, popup);
        return walkMenu (popup);
    }

    std::vector<int> ids;
    WindowState state;
    MenuState menu;
    int confirmations = 0, groupings = 0;
    // Pairs of snapshot indices in call order, written by the callbacks of window().
    std::vector<std::pair<std::size_t, std::size_t>> links;
};

TEST_F (MenuActions, IdsTheExecutorDoesNotHandle)
{
    for (const int id : { 400, 500, 508, 509, 510, 543, 599 })
        EXPECT_FALSE (pick (1, id)) << id;
    // The mark limits logSinceMark() to what the next pick writes, so the empty string proves that
    // 503 logs nothing.
    markLog();
    EXPECT_TRUE (pick (1, 503)) << "handled, and does nothing";
    EXPECT_EQ (logSinceMark(), "");
}

// The record is built here instead of through pick(), which would pass the fixture's engine and
// controller. The track key is still a real one, so the last check can show that the handled ids
// left Snare's settings alone.
TEST_F (MenuActions, WithoutADocumentOnlyTheMovesAndTwoResetsAreHandled)
{
    MenuWindow w{ nullptr, nullptr, state, menu };
    EXPECT_TRUE (groupMenuPick (w, key (1), menuId::ungroupAll));
    EXPECT_TRUE (groupMenuPick (w, key (1), menuId::resetTrack));
    EXPECT_TRUE (groupMenuPick (w, key (1), menuId::newGroup)) << "a move needs the controller, and does nothing";
    EXPECT_FALSE (groupMenuPick (w, key (1), menuId::resetAll));
    EXPECT_FALSE (groupMenuPick (w, key (1), menuId::recalcTrack));
    EXPECT_EQ (settingsOf (1).group, -1);
}

TEST_F (MenuActions, ANewGroupTakesTheSelectionOrTheClickedTrack)
{
    // The clicked Snare is in the selection, so all three selected tracks move together.
    state.selectedTracks = { key (0), key (1), key (4) };
    // Filled beforehand, so that an empty signature afterwards shows that the move cleared it.
    state.rowSignature = "rows";
    EXPECT_TRUE (pick (1, menuId::newGroup));
    for (const int i : { 0, 1, 4 })
        EXPECT_EQ (settingsOf (i).group, 0) << i;
    // Tom sits in automatic group 1, yet its hand number stays -1: the two numberings are
    // separate.
    EXPECT_EQ (settingsOf (2).group, -1);
    EXPECT_EQ (state.pendingHandGroup, 0);
    EXPECT_EQ (state.pendingHandGroupId, -1000);
    EXPECT_TRUE (state.selectedTracks.empty());
    EXPECT_TRUE (state.rowSignature.isEmpty());
    EXPECT_TRUE (logHas ("user: moved 3 track(s) to group 0 (known pairs only, no analysis)"));

    // A track that is not part of the selection goes alone.
    state.selectedTracks = { key (0), key (1) };
    EXPECT_TRUE (pick (2, menuId::newGroup));
    // Hand group 0 is taken by the first move, so this one gets 1. Hat stays at -1 although it
    // shares Tom's automatic group, since a new group takes only the moved track.
    EXPECT_EQ (settingsOf (2).group, 1);
    EXPECT_EQ (settingsOf (3).group, -1);
    // The selection is emptied even though the moved track was not part of it.
    EXPECT_EQ (state.selectedTracks.size(), 0u);
}

TEST_F (MenuActions, MovingIntoAShownGroupMakesItOneHandGroup)
{
    menuOf (4, { { 0, 0, {}, 0, true, {} }, { 1, 1, {}, 0, true, {} } });
    ASSERT_EQ (menu.menuKeys.groupIds, (std::vector<int>{ 0, 1 }));

    // Offset 1 finds automatic group 1, that of Tom and Hat. No hand group exists yet, so the
    // group gets hand number 0: a group's automatic id and its hand number can differ.
    EXPECT_TRUE (pick (4, menuId::firstGroup + 1));
    EXPECT_EQ (settingsOf (2).group, 0) << "the automatic group's members become hand group 0";
    EXPECT_EQ (settingsOf (3).group, 0);
    EXPECT_EQ (settingsOf (4).group, 0);
    EXPECT_EQ (settingsOf (0).group, -1);

    // A group that already has a hand number keeps it.
    {
        const juce::ScopedLock lock (engine().mainLock);
        // Only Kick gets the hand number. Snare, shown in the same group, has none and must take
        // over 4 rather than the group receiving a new number.
        settingsOf (0).group = 4;
    }
    EXPECT_TRUE (pick (1, menuId::firstGroup + 0));
    EXPECT_EQ (settingsOf (1).group, 4);
    EXPECT_TRUE (logHas ("user: moved 1 track(s) to group 4"));
}

TEST_F (MenuActions, AChosenGroupIdKeepsTheGroupItWasBuiltWith)
{
    menuOf (4, { { 0, 0, {}, 0, true, {} }, { 1, 1, {}, 0, true, {} } });
    // The grouping changes between the build and the pick: group 0 is gone.
    {
        // With group 0 gone, a list made at the time of the pick would hold group 1 at offset 0.
        // Offset 1 works only because it is looked up in the stored { 0, 1 }.
        const juce::ScopedLock lock (engine().mainLock);
        for (const int i : { 0, 1 })
            stateOf (ids[(size_t) i]).alignment.inGroup = false;
    }
    EXPECT_TRUE (pick (4, menuId::firstGroup + 1));
    EXPECT_EQ (settingsOf (4).group, settingsOf (2).group) << "the item still means group 1";
    // Without this the comparison above would also pass if both tracks had stayed at -1.
    EXPECT_NE (settingsOf (4).group, -1);
    // The build stored two groups, so offset 2 has no entry and the id is refused. A link offset
    // past the end is handled as a no-op instead.
    EXPECT_FALSE (pick (4, menuId::firstGroup + 2)) << "an item the build did not make";
}

TEST_F (MenuActions, NoGroupKeepsTheHiddenFlagAndRemovedTracksStayPut)
{
    {
        // Both tracks start hidden, so that leaving the groups, which keeps the flag, can be
        // compared with joining one, which clears it.
        const juce::ScopedLock lock (engine().mainLock);
        settingsOf (1).hidden = true;
        settingsOf (2).hidden = true;
    }
    EXPECT_TRUE (pick (1, menuId::noGroup));
    EXPECT_EQ (settingsOf (1).group, -2);
    EXPECT_TRUE (settingsOf (1).hidden);
    EXPECT_TRUE (logHas ("user: moved 1 track(s) out of the groups"));

    EXPECT_TRUE (pick (2, menuId::newGroup));
    EXPECT_FALSE (settingsOf (2).hidden) << "a move into a group brings the track back";

    // An entry in this map marks Hat as removed. The pick still counts as handled, but the move
    // skips the track and logs a count of 0.
    removedTracksOf (controller())[trackOf (ids[3])] = settingsOf (3);
    EXPECT_TRUE (pick (3, menuId::newGroup));
    EXPECT_EQ (settingsOf (3).group, -1);
    EXPECT_TRUE (logHas ("user: moved 0 track(s)"));
}

TEST_F (MenuActions, ARemovedTrackComesBackAsItWas)
{
    {
        const juce::ScopedLock lock (engine().mainLock);
        // Values other than the defaults, so that the later checks tell a true restore from a
        // plain reset. Removal overwrites the group with -2, so the 3 has to come back from the
        // settings kept for removed tracks.
        settingsOf (1).group = 3;
        settingsOf (1).polarityChoice = -1;
    }
    EXPECT_TRUE (pick (1, menuId::removeTrack));
    EXPECT_TRUE (settingsOf (1).hidden);
    EXPECT_TRUE (settingsOf (1).bypass);
    EXPECT_EQ (settingsOf (1).group, -2);
    EXPECT_TRUE (logHas ("' - out of the window and the groups, plays dry"));
    EXPECT_EQ (findId (menuOf (0), menuId::bringBack)->text, juce::String::fromUTF8 ("Вернуть убранные дорожки (1)"));

    // Picked on Kick, yet Snare comes back: the item works on the removed tracks, not on the
    // clicked one. The map must be empty afterwards.
    EXPECT_TRUE (pick (0, menuId::bringBack));
    EXPECT_FALSE (settingsOf (1).hidden);
    EXPECT_FALSE (settingsOf (1).bypass);
    EXPECT_EQ (settingsOf (1).group, 3);
    EXPECT_EQ (settingsOf (1).polarityChoice, -1);
    EXPECT_TRUE (removedTracksOf (controller()).empty());
    EXPECT_TRUE (logHas (" (1)\r\n"));
}

TEST_F (MenuActions, ResetAllClearsHandColoursAndResetTrackKeepsThem)
{
    {
        // Snare and Tom get the same hand settings. The single reset is then checked on Snare with
        // Tom as the control, and the full reset on Tom.
        const juce::ScopedLock lock (engine().mainLock);
        for (const int i : { 1, 2 })
        {
            settingsOf (i).colour = 0xff336699;
            settingsOf (i).group = 5;
            settingsOf (i).manualTrim = 3.0f;
            // A regroup has already asked for the track's own pairs.
            engine().recalcQueued.insert (trackOf (ids[(size_t) i]));
        }
        engine().objects.begin()->second.ownTrim = true;
    }
    EXPECT_TRUE (pick (1, menuId::resetTrack));
    EXPECT_EQ (engine().recalcQueued, (std::set<ara::ARARegionSequence*>{ trackOf (ids[2]) }))
        << "the reset track's band is automatic again: a later regroup may ask anew";
    EXPECT_EQ (settingsOf (1).colour, 0xff336699u);
    EXPECT_EQ (settingsOf (1).group, -1);
    EXPECT_EQ (settingsOf (1).manualTrim, 0.0f);
    EXPECT_EQ (settingsOf (2).group, 5) << "only the clicked track";
    // The pair of equal indices was noted by the toAuto callback for Snare.
    EXPECT_EQ (links, (std::vector<std::pair<std::size_t, std::size_t>>{ { 1, 1 } })) << "the group change goes to automatic first";
    EXPECT_TRUE (logHas ("user: reset 1 track(s) to the automatic result (hand group, link, band, polarity, trims cleared)"));

    // Unlike the single reset, this one also clears the colour, and ownTrim on the engine's
    // objects.
    EXPECT_TRUE (pick (1, menuId::resetAll));
    EXPECT_EQ (settingsOf (2).colour, 0u);
    EXPECT_EQ (settingsOf (2).group, -1);
    EXPECT_FALSE (engine().objects.begin()->second.ownTrim);
    EXPECT_NE (engine().regroupDeadlineMs, 0u) << "a deferred regroup follows";
    EXPECT_TRUE (logHas ("user: reset 5 track(s)"));
}

TEST_F (MenuActions, TheBandGoesToTheClickedTrackOnly)
{
    // Hat is selected along with the clicked Snare and must keep band 0. The band ignores the
    // selection, whereas a new group takes it.
    state.selectedTracks = { key (1), key (3) };
    EXPECT_TRUE (pick (1, menuId::bandLow));
    EXPECT_EQ (settingsOf (1).alignmentBand, 1);
    EXPECT_EQ (settingsOf (3).alignmentBand, 0);
    EXPECT_TRUE (pick (1, menuId::bandMidHigh));
    EXPECT_EQ (settingsOf (1).alignmentBand, 2);
}

TEST_F (MenuActions, UngroupAllSetsEveryShownTrackAloneInItsOwnColour)
{
    {
        const juce::ScopedLock lock (engine().mainLock);
        // Hidden Hat is passed over, which is why the log counts 4 tracks of 5.
        settingsOf (3).hidden = true;
    }
    EXPECT_TRUE (pick (0, menuId::ungroupAll));
    // Grows as the loop runs, so each colour is compared with those of the tracks before it and,
    // by the end, every pair has been checked.
    std::vector<std::uint32_t> colours;
    for (const int i : { 0, 1, 2, 4 })
    {
        EXPECT_EQ (settingsOf (i).group, -2) << i;
        EXPECT_NE (settingsOf (i).colour, 0u) << i;
        EXPECT_TRUE (colourClearOf (settingsOf (i).colour, colours)) << i;
        colours.push_back (settingsOf (i).colour);
    }
    EXPECT_EQ (settingsOf (3).group, -1) << "a hidden track is left alone";
    EXPECT_TRUE (logHas ("user: ungroup all -> 4 track(s) stand alone, unique colours"));
}

TEST_F (MenuActions, LinkingNamesBothTracksAndShowsThePartner)
{
    // Stores the track keys that the link offsets refer to. In this order offset 4 is Bass.
    menuOf (1);
    EXPECT_TRUE (pick (1, menuId::firstLinkTrack + 4));
    EXPECT_EQ (links, (std::vector<std::pair<std::size_t, std::size_t>>{ { 1, 4 } }));
    EXPECT_TRUE (logHas ("user: link track 'Snare' with 'Bass' (group menu)"));
    EXPECT_EQ (state.operationTitle, juce::String::fromUTF8 ("Связь с «Bass»"));
    EXPECT_TRUE (state.operationWatched);

    // Five tracks take offsets 0 to 4, so 5 names no track. The id is still reported as handled,
    // but the link callback is not called.
    EXPECT_TRUE (pick (1, menuId::firstLinkTrack + 5)) << "beyond the snapshot: handled, nothing done";
    EXPECT_EQ (links.size(), 1u);
}

TEST_F (MenuActions, ALinkItemKeepsThePartnerItWasBuiltFor)
{
    menuOf (1);
    // The snapshot changes before the pick: the host moves Bass to the top
    // and renames it; the item still means Bass.
    {
        const juce::ScopedLock lock (engine().mainLock);
        // Sorts Bass ahead of the other tracks. The pick goes from offset 4 to the stored key of
        // Bass and then to its present index, 0; using 4 directly would link another track.
        stateOf (ids[4]).orderIndex = -1;
        stateOf (ids[4]).name = "A bass";
    }
    EXPECT_TRUE (pick (1, menuId::firstLinkTrack + 4));
    ASSERT_EQ (links.size(), 1u);
    UiStatus status;
    Snapshot now;
    ASSERT_TRUE (takeUiSnapshot (engine(), status, now));
    EXPECT_EQ (links[0].second, 0u) << "Bass is first in the new snapshot";
    EXPECT_EQ (now[links[0].second].first, key (4));
    EXPECT_TRUE (logHas ("user: link track 'Snare' with 'A bass' (group menu)"));

    // A track that left the document since the build links nothing.
    menuOf (1);
    // A key that matches no track in the document, standing for a partner that has left. The pick
    // is handled and links keeps its single entry.
    menu.menuKeys.trackKeys[4] = reinterpret_cast<TrackKey> (std::uintptr_t (0x10));
    EXPECT_TRUE (pick (1, menuId::firstLinkTrack + 4));
    EXPECT_EQ (links.size(), 1u);
}

TEST_F (MenuActions, StopEndsAListeningTrackUnlessAnAnalysisIsBusy)
{
    ASSERT_TRUE (pick (1, menuId::liveAgain));
    EXPECT_NE (controller().livePump, nullptr) << "the live pump starts with the session";
    EXPECT_EQ (engine().liveSessions.size(), 1u);
    EXPECT_TRUE (pick (1, menuId::stop));
    EXPECT_TRUE (engine().liveSessions.empty());
    // Nothing was queued, so ending the live session is enough and the engine gets no stop
    // request.
    EXPECT_FALSE (engine().stopFlag.load());

    ASSERT_TRUE (pick (1, menuId::liveAgain));
    {
        const juce::ScopedLock lock (engine().mainLock);
        // Set by hand; with the engine held no pass takes the request, so it is still queued when
        // stop is picked.
        engine().analysisRequested = true;
    }
    EXPECT_TRUE (pick (1, menuId::stop));
    EXPECT_TRUE (engine().stopFlag.load()) << "a queued analysis makes the window busy: the analysis stops";
    EXPECT_TRUE (engine().liveSessions.empty());
    EXPECT_TRUE (logHas ("user: stop analysis (track menu)"));
}

TEST_F (MenuActions, RecalculationsNameWhatTheyDo)
{
    EXPECT_TRUE (pick (1, menuId::recalcTrack));
    EXPECT_EQ (state.operationTitle, juce::String::fromUTF8 ("Пересчёт дорожки «Snare»"));
    EXPECT_TRUE (logHas ("user: recalculate TRACK 'Snare'"));
    EXPECT_TRUE (pick (1, menuId::recalcAra));
    EXPECT_EQ (state.operationTitle, juce::String::fromUTF8 ("Пересчёт ARA «Snare»"));
    EXPECT_TRUE (pick (1, menuId::recalcFull));
    EXPECT_EQ (state.operationTitle, juce::String::fromUTF8 ("Пересчёт всего"));
    // The line break in the expected text pins the end of the line: nothing may follow the
    // bracket.
    EXPECT_TRUE (logHas ("user: FULL recalculate (status menu)\r\n"));
    EXPECT_TRUE (logHas ("user: recalculate FULL (menu): cache dropped, 5 object(s) re-read"));
    EXPECT_TRUE (pick (1, menuId::recalcAll));
    EXPECT_TRUE (logHas ("user: recalculate ALL (track icon right click / status menu)"));
    EXPECT_TRUE (pick (1, menuId::startFromScratch));
    // The callback of window() just counts, so the settings are not cleared here. The real box is
    // tested in MenuWindowTest.cpp.
    EXPECT_EQ (confirmations, 1) << "only the confirmation opens";
}

TEST_F (MenuActions, EveryIdOfTheMenuIsCarriedOut)
{
    {
        const juce::ScopedLock lock (engine().mainLock);
        // The menu is built from the selection, the folder rows and the number of removed tracks,
        // among other things, so these are set up before the ids are collected.
        settingsOf (1).resultSlot = 1;
    }
    removedTracksOf (controller())[trackOf (ids[3])] = settingsOf (3);
    state.selectedTracks = { key (1), key (2) };
    std::vector<int> menuIds;
    collectIds (menuOf (1, { { 0, 0, {}, 0, true, {} }, { 1, 1, {}, 0, true, {} } }), menuIds);
    // The executor's own ids that the menu does not offer.
    for (const int id : { 504, 506, 521, 522, 523, 524, 525, 526, 527 })
        menuIds.push_back (id);
    // Guards the loop below, which would pass without checking anything if the walk returned no
    // ids.
    ASSERT_GE (menuIds.size(), 30u);
    // The picks run one after another on the same tracks, each on what the earlier ones left, with
    // the keys of the one build.
    for (const int id : menuIds)
    {
        markLog();
        EXPECT_TRUE (pick (1, id)) << id;
        // Three ids are exempt from the log check: startFromScratch only asks for confirmation,
        // groupSelected is passed to a callback, and bandAuto need not write a line. They must
        // still be handled.
        if (id != menuId::startFromScratch && id != menuId::groupSelected && id != menuId::bandAuto)
        {
            EXPECT_NE (logSinceMark().find ("user: "), std::string::npos) << id << " writes its user line";
        }
    }
    EXPECT_EQ (groupings, 1);
}

} // namespace
} // namespace kvn::test
