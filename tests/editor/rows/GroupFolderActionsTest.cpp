/*
 * Runs the folder row's group actions on a FolderActionWindow whose callbacks only record, so no
 * real window is needed. A test adds member rows, calls an action with a group number and then
 * reads what the callbacks recorded, the rows' own track copies and the shared WindowState. The
 * toggles decide from the row copies and change them at once, which is why a second call in the
 * same test sees the first one's result. The trim and rename tests also fill engine.tracks,
 * because there the engine's values must win over, or be found before, those of the rows.
 */
#include "editor/rows/GroupFolderActions.h"

#include "editor/rows/RowsTestSupport.h"
#include "engine/core/AlignmentEngine.h"
#include "shell/TemporaryAppData.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using Key = EditorServices::Key;

/** A track row that only keeps its copy. */
struct MemberRow : TrackRowView
{
    void showTrack (const TrackState&, bool) override {}
};

/** A folder row that counts what the actions show on it. */
struct CountingFolder : GroupFolderRowView
{
    int changes = 0;
    void folderChanged() override { ++changes; }
};

class GroupFolderActionsTest : public testing::TemporaryAppData
{
protected:
    WindowState state;
    AlignmentEngine engine;
    // Owns the rows, while window.trackRows holds plain pointers to the same objects. The
    // unique_ptr keeps each row at its address when the vector grows, so references returned by
    // addMember stay valid after further calls.
    std::vector<std::unique_ptr<MemberRow>> rows;
    CountingFolder folder;
    FolderActionWindow window;
    /** Every batch handed to the engine, and the undo steps pushed. */
    std::vector<std::vector<std::pair<Key, TrackSettings>>> batches;
    int undoPushes = 0, relayouts = 0;
    // Null means no palette was opened; a test that opens one twice has to clear it in between.
    TrackRowView* paletteFor = nullptr;

    GroupFolderActionsTest()
    {
        folder.groupId = 3;
        window.state = &state;
        window.engine = &engine;
        // Reads folder.groupId at call time, so a test moves the folder to another group just by
        // assigning that field. Every other group number gets null, which stands for a group with
        // no folder row.
        window.folderRow = [this] (int g) { return g == folder.groupId ? &folder : nullptr; };
        window.relayout = [this] { ++relayouts; };
        // Records the edits and writes nothing to the engine. Any change seen on a row's copy
        // after a toggle was therefore made by the action itself.
        window.applySettings = [this] (AlignmentEngine&, const std::vector<std::pair<Key, TrackSettings>>& edits)
        { batches.push_back (edits); };
        window.pushUndo = [this] (AlignmentEngine&) { ++undoPushes; };
        window.openPalette = [this] (TrackRowView& member, juce::Component&) { paletteFor = &member; };
    }

    /** A member row of group g (analysed, in the group). */
    MemberRow& addMember (int g, std::uintptr_t key, const char* name = "Tom")
    {
        auto row = std::make_unique<MemberRow>();
        // Keys have to differ within a test: the collapsed sets, the batches and engine.tracks all
        // tell tracks apart by them.
        row->trackKey = test::fakeKey<ara::ARARegionSequence> (key);
        row->track.name = name;
        row->track.analysed = true;
        row->track.alignment.inGroup = true;
        row->track.alignment.group = g;
        row->track.visibleTracks = 4;
        // The plain pointer is taken before the move on the next line; afterwards row is empty and
        // get() would return null.
        window.trackRows.push_back (row.get());
        rows.push_back (std::move (row));
        return *rows.back();
    }

    /** A stereo member aligned only inside its own file, standing alone. */
    MemberRow& addInFileOnly (int g, std::uintptr_t key)
    {
        auto& row = addMember (g, key, "Overheads");
        // alignment.group keeps the value g from addMember, so the row still belongs to the group.
        // These settings are what make the spectrum switch and the palette pass over it.
        row.track.stereoObjectCount = 2;
        row.track.lrState = 3;
        row.track.settings.group = -2;
        return row;
    }
};
} // namespace

// The direction comes from the visible members alone, while the edit goes to all members. Here a
// and b are bypassed, so the group counts as off and is switched on, although the hidden row is
// already processed. The same edit also brings the hidden row back into view.
TEST_F (GroupFolderActionsTest, ProcessingSwitchesTheWholeGroupInOneAction)
{
    auto& a = addMember (3, 1);
    auto& b = addMember (3, 2);
    auto& hidden = addMember (3, 3);
    addMember (5, 4); // another group
    a.track.settings.bypass = b.track.settings.bypass = true;
    hidden.track.settings.hidden = true;

    // Every visible member bypassed, the hidden one processed: the group comes on.
    toggleGroupProcessing (window, 3);
    ASSERT_EQ (batches.size(), 1u) << "one action, so one undo step and one regroup";
    // The three entries are a, b and the hidden row; the row of group 5 would make it four.
    ASSERT_EQ (batches[0].size(), 3u);
    for (const auto& [key, s] : batches[0])
    {
        EXPECT_FALSE (s.bypass);
        EXPECT_FALSE (s.hidden);
    }
    EXPECT_FALSE (hidden.track.settings.hidden) << "the rows show the edit at once";
    EXPECT_TRUE (state.fullRefreshDue);

    // Now a visible member is processed: the group goes off.
    toggleGroupProcessing (window, 3);
    // The recorder wrote nothing back, so this second decision rests on the row copies the first
    // call changed: bypass is now false on all three, and the group goes off.
    ASSERT_EQ (batches.size(), 2u);
    for (const auto& [key, s] : batches[1])
        EXPECT_TRUE (s.bypass);

    window.engine = nullptr;
    toggleGroupProcessing (window, 3);
    toggleGroupSpectrum (window, 3);
    EXPECT_EQ (batches.size(), 2u) << "without a document nothing is written";
}

// One filter has to serve three steps: reading the switch, choosing the tracks to edit and showing
// the new position on the folder row. If the steps disagreed, the switch could show a state that
// no click is able to change.
TEST_F (GroupFolderActionsTest, SpectrumSwitchDecidesChangesAndShowsOverTheSameMembers)
{
    auto& reference = addMember (3, 1, "Kick");
    reference.track.alignment.isReference = true;
    auto& member = addMember (3, 2);
    auto& inFile = addInFileOnly (3, 3);
    member.track.settings.spectrumOff = true;
    // Only the reference and the in-file stereo track have correction on:
    // neither stands for the switch, so the switch reads off and turns on.
    reference.track.settings.spectrumOff = false;
    // If this track or the reference counted, the switch would read on, and the click would send
    // spectrumOff = true instead of the false expected below.
    inFile.track.settings.spectrumOff = false;

    toggleGroupSpectrum (window, 3);
    ASSERT_EQ (batches.size(), 1u);
    ASSERT_EQ (batches[0].size(), 1u) << "the reference and the in-file stereo track keep their setting";
    EXPECT_EQ (batches[0][0].first, member.trackKey);
    EXPECT_FALSE (batches[0][0].second.spectrumOff);
    EXPECT_TRUE (folder.spectrumSwitchOn);
    // One toggle tells the folder row once, however many members the group has.
    EXPECT_EQ (folder.changes, 1);
    EXPECT_FALSE (inFile.track.settings.spectrumOff);

    toggleGroupSpectrum (window, 3);
    ASSERT_EQ (batches.size(), 2u);
    EXPECT_TRUE (batches[1][0].second.spectrumOff);
    EXPECT_FALSE (folder.spectrumSwitchOn);

    // A group without rows: nothing is changed and the switch shows on.
    toggleGroupSpectrum (window, 7);
    // Group 7 has neither members nor a folder row. An empty edit list must not reach
    // applySettings, or it would be recorded here as a third batch.
    EXPECT_EQ (batches.size(), 2u);
}

// A batch entry carries a complete TrackSettings, not just the switched field. Sending the row's
// copy as it stands would put its trim of 0 over the engine's 10, so the action has to take the
// trim from the engine first.
TEST_F (GroupFolderActionsTest, GroupSwitchesKeepAHandTrimTheRowsCopyDoesNotShowYet)
{
    // The rows show the older published copy (no trim); the engine already
    // holds a 10-sample trim on Snare, or has one still queued.
    struct Case
    {
        const char* what;
        bool queued;
        void (*action) (FolderActionWindow&, int);
    };
    const Case cases[] = { { "processing, trim stored", false, toggleGroupProcessing },
                           { "processing, trim queued", true, toggleGroupProcessing },
                           { "spectrum, trim stored", false, toggleGroupSpectrum },
                           { "spectrum, trim queued", true, toggleGroupSpectrum } };
    auto& kick = addMember (3, 1, "Kick");
    auto& snare = addMember (3, 2, "Snare");
    // The rows hold const keys while the engine's maps are keyed by non-const pointers, hence the
    // cast.
    auto* snareKey = const_cast<ara::ARARegionSequence*> (snare.trackKey);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        batches.clear();
        // The previous case left 10 in the row's copy, as its last check demands. Without this
        // reset the later cases would pass without the action ever looking at the engine.
        snare.track.settings.manualTrim = 0.0f;
        engine.tracks.clear();
        engine.queuedTrackTrims.clear();
        engine.tracks[const_cast<ara::ARARegionSequence*> (kick.trackKey)].settings = kick.track.settings;
        auto& stored = engine.tracks[snareKey].settings;
        stored = snare.track.settings;
        // In the queued case the stored trim stays 0 and only the queue holds 10, so a value still
        // waiting must win over the stored one.
        if (c.queued)
            engine.queuedTrackTrims[snareKey] = 10.0f;
        else
            stored.manualTrim = 10.0f;

        c.action (window, 3);
        ASSERT_EQ (batches.size(), 1u);
        bool sawSnare = false;
        for (const auto& [key, settings] : batches[0])
            if (key == snare.trackKey)
            {
                sawSnare = true;
                EXPECT_FLOAT_EQ (settings.manualTrim, 10.0f);
            }
        // Without this check a batch that lacks Snare would pass, since the loop above would then
        // compare nothing.
        EXPECT_TRUE (sawSnare);
        EXPECT_FLOAT_EQ (snare.track.settings.manualTrim, 10.0f) << "the row shows what was sent";
    }
}

// Three clicks walk through the cycle, each starting from the state the previous one left, so
// their order matters. Members of other groups keep their state.
TEST_F (GroupFolderActionsTest, FoldCycleClosesFoldsUnfoldsAndOpensStrips)
{
    auto& a = addMember (3, 1);
    auto& b = addMember (3, 2);
    auto& other = addMember (5, 3);

    // All full: every member closes and the group folds.
    cycleGroupFolder (window, 3);
    EXPECT_EQ (state.collapsedTracks.count (a.trackKey) + state.collapsedTracks.count (b.trackKey), 2u);
    EXPECT_EQ (state.collapsedTracks.count (other.trackKey), 0u);
    EXPECT_EQ (state.fold.foldedGroups.count (3), 1u);
    EXPECT_EQ (relayouts, 1);

    // Folded: it opens, the members stay closed.
    cycleGroupFolder (window, 3);
    EXPECT_EQ (state.fold.foldedGroups.count (3), 0u);
    // The members staying closed is what tells the third click from the first: the group is
    // unfolded both times, but now it has something to open.
    EXPECT_EQ (state.collapsedTracks.count (a.trackKey), 1u);

    // Open with closed members: they open to their object strips, the fold stays.
    cycleGroupFolder (window, 3);
    EXPECT_EQ (state.collapsedTracks.count (a.trackKey), 0u);
    EXPECT_EQ (state.spectraClosedTracks.count (a.trackKey), 1u);
    EXPECT_EQ (state.spectraClosedTracks.count (b.trackKey), 1u);
    EXPECT_EQ (state.fold.foldedGroups.count (3), 0u);
    EXPECT_TRUE (state.focusScrollBlocked);
    EXPECT_NE (logText().find ("user: click on group 3 -> object thumbnails open"), std::string::npos);

    // A double click opens everything.
    state.fold.foldedGroups.insert (3);
    // The double click starts from a mix: the group folded, b collapsed, and both a and b still in
    // spectraClosedTracks from the third click. All three sets have to end up without them.
    state.collapsedTracks.insert (b.trackKey);
    openGroupSpectra (window, 3);
    EXPECT_EQ (state.fold.foldedGroups.count (3), 0u);
    EXPECT_EQ (state.collapsedTracks.size(), 0u);
    EXPECT_EQ (state.spectraClosedTracks.size(), 0u);
    EXPECT_TRUE (state.rowAnimating);
    EXPECT_TRUE (state.fit.fitPending);
    EXPECT_NE (logText().find ("user: double click on group 3 -> all spectra open"), std::string::npos);
}

TEST_F (GroupFolderActionsTest, GroupSoloTogglesAndCountsTheSoloedGroups)
{
    // The folder row now stands for group 5 only, so the solo of group 3 has to work without a
    // folder row.
    folder.groupId = 5;
    toggleGroupSolo (window, 3);
    toggleGroupSolo (window, 5);
    toggleGroupSolo (window, 5);
    EXPECT_EQ (state.document->soloGroups, std::set<int>{ 3 });
    const auto log = logText();
    // The number in the log is taken after the change: 3 and 5 give 2, and removing 5 leaves 1.
    EXPECT_NE (log.find ("user: solo ON for group 5 (2 soloed)"), std::string::npos);
    EXPECT_NE (log.find ("user: solo OFF for group 5 (1 soloed)"), std::string::npos);
    EXPECT_TRUE (state.rowSignature.isEmpty());
}

TEST_F (GroupFolderActionsTest, PaletteGoesToTheFirstEligibleMember)
{
    // Added first on purpose: choosing simply the first member of the group would pick this row.
    addInFileOnly (3, 1);
    auto& second = addMember (3, 2);
    openGroupPalette (window, 3);
    EXPECT_EQ (paletteFor, &second) << "a stereo track aligned only inside its file is never the palette's track";

    paletteFor = nullptr;
    folder.groupId = 9;
    openGroupPalette (window, 3);
    EXPECT_EQ (paletteFor, nullptr) << "no folder row, no palette";
}

TEST_F (GroupFolderActionsTest, RenameIsOneEngineCallWithOneUndoStep)
{
    auto& a = addMember (3, 1, "Kick");
    auto& b = addMember (3, 2, "Snare");
    for (auto* row : { &a, &b })
    {
        auto& t = engine.tracks[const_cast<ara::ARARegionSequence*> (row->trackKey)];
        // Copies the whole track, so the engine's entry is analysed and in group 3 as well. That
        // lets the engine's own rename find both tracks, which the log reports as 2.
        t = row->track;
    }
    engine.tracks[test::fakeKey<ara::ARARegionSequence> (9)].alignment.group = 4;

    renameGroup (window, 3, "Drums");
    EXPECT_EQ (undoPushes, 1);
    EXPECT_EQ (engine.tracks.at (const_cast<ara::ARARegionSequence*> (a.trackKey)).settings.groupName, "Drums");
    EXPECT_EQ (engine.tracks.at (test::fakeKey<ara::ARARegionSequence> (9)).settings.groupName, "");
    // The row's copy takes the name at once, without waiting for the refresh that fullRefreshDue
    // asks for.
    EXPECT_EQ (b.track.settings.groupName, "Drums");
    EXPECT_NE (logText().find ("user: group 3 renamed 'Drums' (2 track(s))"), std::string::npos);
    EXPECT_TRUE (state.fullRefreshDue);

    // An empty name is stored too (the row then shows the default name).
    renameGroup (window, 3, "");
    EXPECT_EQ (engine.tracks.at (const_cast<ara::ARARegionSequence*> (b.trackKey)).settings.groupName, "");
    EXPECT_NE (logText().find ("user: group 3 renamed '' (2 track(s))"), std::string::npos);
}

TEST_F (GroupFolderActionsTest, RenameFallsBackOnTheRowsWhenTheEngineHasNoAnalysedTrackOfTheGroup)
{
    auto& a = addMember (3, 1, "Kick");
    auto& b = addMember (3, 2, "Snare");
    for (auto* row : { &a, &b })
    {
        auto& t = engine.tracks[const_cast<ara::ARARegionSequence*> (row->trackKey)];
        t.name = row->track.name;
        t.alignment.group = 3; // not analysed in the engine yet
    }
    // Snare already has the new name in the engine, though not in its row's copy. The fallback has
    // to compare with the engine's value to leave it out.
    engine.tracks.at (const_cast<ara::ARARegionSequence*> (b.trackKey)).settings.groupName = "Toms";

    renameGroup (window, 3, "Toms");
    EXPECT_EQ (undoPushes, 1) << "the rows' tracks change inside the rename's one undo step";
    EXPECT_EQ (engine.tracks.at (const_cast<ara::ARARegionSequence*> (a.trackKey)).settings.groupName, "Toms");
    const auto log = logText();
    // The count covers only what the engine's group rename found. Kick is renamed afterwards
    // through its row and gets its own log line.
    EXPECT_NE (log.find ("user: group 3 renamed 'Toms' (0 track(s))"), std::string::npos);
    EXPECT_NE (log.find ("user: group name 'Toms' for 'Kick'"), std::string::npos);
    EXPECT_EQ (log.find ("for 'Snare'"), std::string::npos) << "a track that has the name already is left alone";

    window.engine = nullptr;
    renameGroup (window, 3, "Other");
    EXPECT_EQ (a.track.settings.groupName, "Toms") << "without a document nothing changes";
}

} // namespace kvn
