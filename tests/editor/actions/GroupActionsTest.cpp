/*
 * Tests hand grouping on two levels. The plain tests pass slot or snapshot vectors to pure
 * functions and compare what comes back; the fixture tests run the window actions on five
 * one-region tracks in a real engine, then read back the track settings, the log and the editor
 * state. On both levels a group setting of 0 or more is a hand group, -1 leaves the track
 * automatic and -2 makes it stand alone. An action is expected to change the settings, write its
 * log line and cause one regroup, so several tests count log lines.
 */
#include "editor/actions/GroupActions.h"
#include "WindowActionsSupport.h"
#include "editor/actions/Colours.h"
#include "editor/actions/WindowCallbacks.h"
#include "engine/regroup/Regroup.h"

#include <gtest/gtest.h>

namespace kvn::test
{
namespace
{
using namespace actions;

// Turns n into an identity that can be compared but must not be dereferenced. The factor 16 keeps
// the address aligned, so key (3) is address 48; n has to be 1 or more, as 0 would give a null
// key.
ara::ARARegionSequence* key (int n)
{
    return reinterpret_cast<ara::ARARegionSequence*> ((std::uintptr_t) n * 16);
}

// The defaults describe a visible track in no shown group, so slot (1) varies the setting alone.
GroupSlot slot (int setting, int shown = -1, bool inGroup = false, bool hidden = false)
{
    return { setting, shown, inGroup, hidden };
}

TEST (GroupAssignment, UnlinkingTheOtherMemberOfATwoTrackHandGroupDissolvesIt)
{
    // Tracks 0 and 1 are the whole of hand group 1. When track 0 is set alone (-2), track 1 would
    // be a group of one, so it falls back to -1.
    const std::vector<GroupSlot> slots{ slot (1), slot (1), slot (-1) };
    EXPECT_EQ (withTrackAlone (slots, 0), (std::vector<std::int32_t>{ -2, -1, -1 }));
    // Unlinking gives the track itself -1 rather than -2, and its former partner goes back to -1
    // as well.
    EXPECT_EQ (withTrackUnlinked (slots, 1), (std::vector<std::int32_t>{ -1, -1, -1 }));
    EXPECT_EQ (withTrackAlone (slots, 7), (std::vector<std::int32_t>{ 1, 1, -1 })) << "an index outside changes nothing";
}

TEST (GroupAssignment, LinkingToAnAutomaticPartnerMakesANewHandGroupWithThePartnersShownGroup)
{
    const std::vector<GroupSlot> slots{
        slot (-1),                // the track
        slot (-1, 2, true),       // the partner, shown in automatic group 2
        slot (-1, 2, true),       // joins
        slot (-1, 2, true, true), // hidden: stays
        slot (-1, 5, true),       // another automatic group: stays
        slot (0),
        slot (0), // hand group 0
    };
    // Hand group 0 is taken, so the new group gets number 1. Slot 2 comes along because it is
    // shown in the partner's automatic group 2; the settings of the partner's group decide nothing
    // here, as they are all -1.
    EXPECT_EQ (withTrackLinked (slots, 0, 1), (std::vector<std::int32_t>{ 1, 1, 1, -1, -1, 0, 0 }));
    EXPECT_EQ (withTrackLinked (slots, 0, 5), (std::vector<std::int32_t>{ 0, -1, -1, -1, -1, 0, 0 }))
        << "the partner's hand group is reused";
    // A track linked to itself leaves every setting as it was, and no new group number is used up.
    EXPECT_EQ (withTrackLinked (slots, 1, 1), (std::vector<std::int32_t>{ -1, -1, -1, -1, -1, 0, 0 }));
}

TEST (GroupAssignment, ADistinctColourKeepsClearOfOneColourPerShownGroup)
{
    // The first track stays outside any group and has no colour of its own; the other two share
    // shown group 0 with different colours.
    Snapshot tracks (3);
    for (int i = 0; i < 3; ++i)
    {
        tracks[(size_t) i].first = key (i + 1);
        auto& t = tracks[(size_t) i].second;
        t.analysed = true;
        t.visibleTracks = 3;
    }
    tracks[1].second.alignment.group = 0;
    tracks[1].second.alignment.inGroup = true;
    tracks[1].second.shownColour = 0xFF768898;
    tracks[2].second.alignment.group = 0;
    tracks[2].second.alignment.inGroup = true;
    tracks[2].second.shownColour = 0xFFB0935E; // second of its group: not counted
    // The expected value is computed with one colour to avoid, the first member's. Counting the
    // second member too would put 0xFFB0935E on that list and could change the pick.
    const auto c = distinctTrackColour (tracks, key (1));
    EXPECT_EQ (c, pickDistinctColour (groupPalette()[0], { 0xFF768898 })) << "no colour of its own: from the first palette colour";
}

// The helpers take an index into tracks, not a host id: 0 Kick, 1 Snare, 2 Hat, 3 Tom 1, 4 Tom 2.
class GroupActions : public WindowActionsTest
{
protected:
    // The order matters: the window needs an existing track to open on, and the engine is held
    // last because the steps before it can leave its thread running.
    void SetUp() override
    {
        for (const auto* name : { "Kick", "Snare", "Hat", "Tom 1", "Tom 2" })
            tracks.push_back (addTrackWithRegion (name, 1, 0.0, 1.0));
        openWindow (tracks[0]);
        runRescan();
        holdEngine();
    }

    // Writes the selection straight into the editor state in the order given, replacing the
    // previous one, so a test can select tracks in another order than that of the document.
    void select (std::initializer_list<int> indices)
    {
        auto& selected = editor->getState().selectedTracks;
        selected.clear();
        for (const auto i : indices)
            selected.push_back (trackOf (tracks[(size_t) i]));
    }

    // Changes the setting alone, with no action and no log line, so the log counts in the tests
    // belong to the action under test.
    void setHandGroup (int index, int group)
    {
        const juce::ScopedLock lock (engine().mainLock);
        stateOf (tracks[(size_t) index]).settings.group = group;
    }

    // Writes the result a regroup would leave and does not touch settings.group, so the track
    // counts as a member of an automatic group. The 5 matches the number of tracks made in SetUp.
    void putInGroup (int index, int group)
    {
        const juce::ScopedLock lock (engine().mainLock);
        auto& t = stateOf (tracks[(size_t) index]);
        t.analysed = true;
        t.visibleTracks = 5;
        t.alignment.group = group;
        t.alignment.inGroup = true;
    }

    std::vector<int> tracks;
};

TEST_F (GroupActions, TwoSelectedTracksGoIntoTheNextFreeHandGroupAndComeBackIntoTheWindow)
{
    // The highest hand group in use is 3, so the selection gets 4. The gap at 1 and 2 is not
    // filled.
    setHandGroup (3, 0);
    setHandGroup (4, 3);
    {
        const juce::ScopedLock lock (engine().mainLock);
        // Snare starts hidden, to show that grouping a selected track also clears its hidden flag.
        stateOf (tracks[1]).settings.hidden = true;
    }
    select ({ 1, 0 });
    groupSelectedTracks (*editor);
    EXPECT_EQ (settingsOfTrack (tracks[0]).group, 4);
    EXPECT_EQ (settingsOfTrack (tracks[1]).group, 4);
    EXPECT_FALSE (settingsOfTrack (tracks[1]).hidden);
    EXPECT_EQ (settingsOfTrack (tracks[3]).group, 0);
    EXPECT_EQ (logCount ("user: grouped 2 track(s) by hand (group 4)"), 1u);
    EXPECT_EQ (logCount ("user: grouping change applied at once"), 1u) << "one regroup for the group";
    EXPECT_TRUE (editor->getState().selectedTracks.empty());
    EXPECT_TRUE (editor->getState().rowSignature.isEmpty());
}

TEST_F (GroupActions, TheUndoButtonTakesTheWholeGroupBackWithOneRegroup)
{
    select ({ 0, 1, 2 });
    groupSelectedTracks (*editor);
    // No hand group existed before, so the first one is number 0.
    ASSERT_EQ (settingsOfTrack (tracks[2]).group, 0);
    // Grouping already left the signature empty. Planting a value here makes the check below prove
    // that the undo clears it by itself.
    editor->getState().rowSignature = "built";
    ASSERT_TRUE (undoRedoFromWindow (*editor, false));
    for (const int i : { 0, 1, 2 })
        EXPECT_EQ (settingsOfTrack (tracks[(size_t) i]).group, -1) << i;
    EXPECT_EQ (logCount ("user: undo (3 track(s) changed back)"), 1u);
    EXPECT_EQ (logCount ("user: grouping change applied at once"), 2u) << "one for the group, one for its undo";
    EXPECT_TRUE (editor->getState().rowSignature.isEmpty());
    EXPECT_TRUE (editor->getState().fit.fitOnce);
    // The last argument picks the direction: false undoes, true redoes. The redo puts group 0
    // back.
    ASSERT_TRUE (undoRedoFromWindow (*editor, true));
    EXPECT_EQ (settingsOfTrack (tracks[1]).group, 0);
}

TEST_F (GroupActions, TheFirstHandGroupAmongTheSelectedTracksIsTheTarget)
{
    // Track 1 brings hand group 2 into the selection, so tracks 0 and 2 join that group instead of
    // getting a new number 3. Track 4 is not selected and simply stays in it.
    setHandGroup (1, 2);
    setHandGroup (4, 2);
    select ({ 2, 1, 0 });
    groupSelectedTracks (*editor);
    for (const int i : { 0, 1, 2, 4 })
        EXPECT_EQ (settingsOfTrack (tracks[(size_t) i]).group, 2) << i;

    select ({ 3 });
    groupSelectedTracks (*editor);
    EXPECT_EQ (settingsOfTrack (tracks[3]).group, -1) << "one track is no group";
    // The count is still 1 from the first grouping, so the single-track attempt wrote no line.
    EXPECT_EQ (logCount ("user: grouped "), 1u);
}

TEST_F (GroupActions, ABrokenClaspLeavesEveryShownMemberAloneWithColoursOfItsOwn)
{
    installRegroup (engine().services);
    for (const int i : { 0, 1, 2 })
        putInGroup (i, 0);
    {
        // Three special cases are set up at once: Hat is a hidden member, Kick holds the hand
        // reference, and Tom 1 is outside the group with a colour that the new colours must avoid.
        const juce::ScopedLock lock (engine().mainLock);
        stateOf (tracks[2]).settings.hidden = true;
        stateOf (tracks[0]).settings.handReference = true;
        stateOf (tracks[3]).settings.colour = 0xFF69C477;
    }
    // The group's shown colour has to be read before the break, because colourTracksByGroup
    // derives it from the grouping that the break removes.
    Snapshot before;
    UiStatus status;
    ASSERT_TRUE (takeUiSnapshot (engine(), status, before));
    colourTracksByGroup (before);
    const auto kickShown = before[0].second.shownColour;

    breakGroupClasp (*editor, 0);
    const auto kick = settingsOfTrack (tracks[0]);
    const auto snare = settingsOfTrack (tracks[1]);
    // Shown members get -2, not -1, which would hand them back to automatic grouping. The hand
    // reference goes too, since it has no group left to refer to.
    EXPECT_EQ (kick.group, -2);
    EXPECT_FALSE (kick.handReference);
    EXPECT_EQ (snare.group, -2);
    EXPECT_EQ (settingsOfTrack (tracks[2]).group, -1) << "a hidden member keeps its settings";
    // Kick takes over the colour the group was shown in as its own. Snare then needs one that is
    // clear of both Kick's and Tom 1's.
    EXPECT_EQ (kick.colour, kickShown);
    EXPECT_NE (snare.colour, 0u);
    EXPECT_FALSE (coloursTooClose (snare.colour, kick.colour));
    EXPECT_FALSE (coloursTooClose (snare.colour, 0xFF69C477));
    EXPECT_EQ (logCount ("user: group clasp broken by hand -> 2 track(s) stand alone, unique colours (none switched off)"), 1u);
}

TEST_F (GroupActions, AGroupChangeWritesOnlyChangedTracksAndIgnoresAStaleAssignment)
{
    Snapshot tracksNow;
    UiStatus status;
    ASSERT_TRUE (takeUiSnapshot (engine(), status, tracksNow));
    // Of the five entries, 0 and 1 change to hand group 0 and the rest keep their settings, which
    // is why the log below speaks of 2 changed tracks.
    auto assignment = withTrackLinked (groupAssignment (tracksNow), 0, 1);
    ASSERT_EQ (assignment[0], 0);

    // Three entries meet five tracks. The sizes must match because the entries are assigned by
    // position.
    applyGroupChange (*editor, std::vector<std::int32_t> (3, -1), nullptr, "all auto");
    EXPECT_EQ (logCount ("user: group change"), 0u) << "another track count: stale";

    {
        const juce::ScopedLock lock (engine().mainLock);
        stateOf (tracks[0]).settings.handReference = true;
    }
    editor->getState().selectedTracks = { trackOf (tracks[2]) };
    applyGroupChange (*editor, assignment, trackOf (tracks[1]), "link");
    EXPECT_EQ (settingsOfTrack (tracks[0]).group, 0);
    EXPECT_EQ (settingsOfTrack (tracks[1]).group, 0);
    EXPECT_TRUE (settingsOfTrack (tracks[0]).handReference) << "the only hand reference of the group keeps it";
    EXPECT_EQ (logCount ("user: group change (link): 2 track(s) changed"), 1u);
    EXPECT_TRUE (editor->getState().selectedTracks.empty());

    // The next assignment has to start from the settings just written, so the snapshot is taken
    // again; it is emptied first within the call. Unlinking one of two members then dissolves the
    // group and both return to -1.
    ASSERT_TRUE (takeUiSnapshot (engine(), status, tracksNow = {}));
    applyGroupChange (*editor, withTrackUnlinked (groupAssignment (tracksNow), 0), nullptr, "unlink");
    EXPECT_EQ (settingsOfTrack (tracks[0]).group, -1);
    EXPECT_EQ (settingsOfTrack (tracks[1]).group, -1);
    EXPECT_FALSE (settingsOfTrack (tracks[0]).handReference) << "an unlink clears the hand reference";
}

TEST_F (GroupActions, AHandAlignmentNamesThePartnersFirstArchivedObject)
{
    // The link is stored as the partner's source id, a string, and not as a track pointer.
    alignTrackToTrack (engine(), trackOf (tracks[0]), trackOf (tracks[1]));
    EXPECT_EQ (settingsOfTrack (tracks[0]).linkPartner, "Snare.wav-id");
    EXPECT_EQ (logCount ("user: align track 'Kick' to 'Snare' (hand link): this pair is measured now if not cached, then applied"), 1u);
    // The action raises a request and leaves the regroup to the engine. As the engine thread is
    // held, the flag is still set here.
    EXPECT_TRUE (engine().settingsRegroupRequested);

    {
        // Every object of Hat loses its source id, so the track has nothing left by which a link
        // could name it.
        const juce::ScopedLock lock (engine().mainLock);
        for (auto& [region, object] : engine().objects)
            if (object.track == trackOf (tracks[2]))
                object.sourceId = {};
    }
    alignTrackToTrack (engine(), trackOf (tracks[0]), trackOf (tracks[2]));
    EXPECT_EQ (settingsOfTrack (tracks[0]).linkPartner, "Snare.wav-id") << "no archive key: nothing changes";
    EXPECT_EQ (logCount ("user: align track"), 1u);

    // Unlike the alignment above, this also enters the pair among those forced to be refined.
    linkPairNow (engine(), trackOf (tracks[3]), trackOf (tracks[1]));
    EXPECT_EQ (logCount ("link: pair measured if not cached, groups re-derived at once"), 1u);
    // The pair is looked up in minmax order, so the order in which the two tracks were passed does
    // not matter. minmax returns references to its temporary arguments, which live until the end
    // of this expression; do not store the pair in a variable of its own.
    EXPECT_EQ (engine().forcedRefinePairs.count (std::minmax (trackOf (tracks[3]), trackOf (tracks[1]))), 1u);
}

} // namespace
} // namespace kvn::test
