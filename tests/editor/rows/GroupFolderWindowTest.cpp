// The folder rows of this library in the real window: a document built
// through the host simulation, the window's refresh making the rows, and the
// rows' gestures reaching the window's state and the engine.

#include "editor/actions/EngineActionsFixture.h"
#include "editor/rows/GroupFolderRow.h"
#include "editor/rows/InstallRows.h"
#include "editor/rows/ObjectStrip.h"
#include "editor/rows/Overlays.h"
#include "editor/rows/RowsTestSupport.h"
#include "editor/rows/TextLinkButton.h"
#include "editor/shell/KorvaneEditor.h"
#include "editor/shell/ShellTestSupport.h"
#include "shell/KorvaneProcessor.h"

#include <gtest/gtest.h>

namespace kvn::test
{
namespace
{
// Sets up three tracks in a simulated host, of which Kick and Snare form group 0 and Hat stands
// outside it, and opens the real editor on them. Tests change the engine's track states directly,
// call refresh and then look at the rows, or send a gesture to a row and look at the engine.
class GroupFolderWindow : public EngineActionsTest
{
protected:
    void SetUp() override
    {
        // The services are one shared table that the next lines change, so a copy is put aside
        // here for TearDown to restore. Without it the changes would leak into tests that run
        // later in the same process.
        saved = EditorServices::installed();
        installEditorRows();
        // The window's snapshot: the engine's tracks as they stand.
        EditorServices::installed().takeUiSnapshot = [] (AlignmentEngine& e, UiStatus&, Snapshot& out)
        {
            // The lock covers the whole copy, so the snapshot cannot mix states from before and
            // after a change made under the same lock.
            const juce::ScopedLock lock (e.mainLock);
            out.assign (e.tracks.begin(), e.tracks.end());
            return true;
        };
        // Has to come before createEditor below, which gets its KorvaneEditor through this
        // factory.
        KorvaneProcessor::setEditorFactory (&makeKorvaneEditor);

        for (const auto* name : { "Kick", "Snare", "Hat" })
            tracks.push_back (addTrackWithRegion (name, 1, 0.0, 1.0));
        const auto instance = host.addInstance (std::make_unique<KorvaneProcessor>(), ara::kARAEditorViewRole, tracks[0]);
        editor.reset (dynamic_cast<KorvaneEditor*> (host.getInstance (instance).createEditor()));
        runRescan();
        holdEngine();
        group (tracks[0], 0, true);
        group (tracks[1], 0, false);
        {
            const juce::ScopedLock lock (engine().mainLock);
            // Hat is analysed but gets no group, so it serves as the outsider in the rename and
            // solo tests, and the window makes just one folder row.
            stateOf (tracks[0]).groupSize = stateOf (tracks[1]).groupSize = 2;
            stateOf (tracks[2]).analysed = true;
        }
        refresh();
    }

    void TearDown() override
    {
        // The editor goes first, while the services it was built with are still installed. The
        // messages it posted run next, and only then is the old table put back.
        editor.reset();
        dispatchPendingMessages();
        EditorServices::installed() = saved;
    }

    void refresh()
    {
        // The flag asks the tick for a complete synchronisation, so changes made straight in the
        // engine reach the rows in this one call.
        editor->getState().fullRefreshDue = true;
        editor->refreshTick();
    }

    // Looks the row up on every call, so tests keep no pointer to it across a refresh. The result
    // is null if group 0 has no folder row or the row is of another type.
    GroupFolderRow* folder() { return dynamic_cast<GroupFolderRow*> (editor->getFolderRow (0)); }

    EditorServices saved;
    std::vector<int> tracks;
    std::unique_ptr<KorvaneEditor> editor;
};
} // namespace

TEST_F (GroupFolderWindow, TheListScrollsThroughTheEasedViewport)
{
    ASSERT_GT (editor->getNumRows(), 0);
    // Asks a row for its ancestors, which proves that the list really sits inside the viewport and
    // not merely that one exists.
    EXPECT_NE (editor->getRow (0)->findParentComponentOfClass<SmoothViewport>(), nullptr);
}

TEST_F (GroupFolderWindow, TheWindowMakesTheFolderRowAndItsRenameReachesTheEngine)
{
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (folder(), nullptr) << "the group of two gets its folder row";
    EXPECT_EQ (folder()->groupId, 0);
    EXPECT_EQ (editor->getNumFolderRows(), 1);

    folder()->startRename();
    ASSERT_TRUE (folder()->isRenaming());
    folder()->renameEditor->setText ("  Drums ");
    // Starts the whole chain: the row trims the text and closes its editor, onRenamed passes the
    // name to the window, and the window's rename writes it to both group members in the engine.
    folder()->renameEditor->onReturnKey();
    EXPECT_FALSE (folder()->isRenaming());
    {
        const juce::ScopedLock lock (engine().mainLock);
        EXPECT_EQ (stateOf (tracks[0]).settings.groupName, "Drums");
        EXPECT_EQ (stateOf (tracks[1]).settings.groupName, "Drums");
        // Hat is the control: a rename that ignored the group would show up here.
        EXPECT_EQ (stateOf (tracks[2]).settings.groupName, "");
    }
    EXPECT_TRUE (logHas ("user: group 0 renamed 'Drums' (2 track(s))"));
    // Runs the posted deletion of the closed editor before the window is refreshed.
    dispatchPendingMessages();
    refresh();
    EXPECT_EQ (folder()->groupName, "Drums") << "the next synchronisation shows the stored name";
}

TEST_F (GroupFolderWindow, FolderGesturesChangeTheWindowsViewAndSolo)
{
    ASSERT_NE (folder(), nullptr);
    auto& state = editor->getState();

    // A double click on the body opens every member fully and runs no fold cycle.
    state.collapsedTracks.insert (trackOf (tracks[1]));
    // The first release starts the held-back click. Were it not dropped by the double click, the
    // group could fold right after opening, which the timer check and the foldedGroups check rule
    // out.
    folder()->mouseUp (mouseOn (*folder(), 300, 20, leftButton, 1));
    folder()->mouseUp (mouseOn (*folder(), 300, 20, leftButton, 2));
    folder()->mouseDoubleClick (mouseOn (*folder(), 300, 20, leftButton, 2));
    EXPECT_FALSE (folder()->clickDelay.isTimerRunning());
    EXPECT_EQ (state.collapsedTracks.count (trackOf (tracks[1])), 0u);
    EXPECT_EQ (state.fold.foldedGroups.count (0), 0u);
    EXPECT_TRUE (logHas ("user: double click on group 0 -> all spectra open"));

    // A single click folds the group once its double-click time is over.
    folder()->mouseUp (mouseOn (*folder(), 300, 20, leftButton, 1));
    // Ends the waiting time by hand. The double click has left every member fully open, so this
    // click is the step of the cycle that closes them and folds the group.
    folder()->clickDelay.timerCallback();
    EXPECT_EQ (state.fold.foldedGroups.count (0), 1u);

    // The group's solo silences the track outside it.
    folder()->soloButton.onClick();
    EXPECT_EQ (state.document->soloGroups, std::set<int>{ 0 });
    // The click changes only the set of soloed groups. The button's light and the list of muted
    // tracks are checked after this refresh, which brings them into line with it.
    refresh();
    EXPECT_TRUE (folder()->soloButton.lit);
    EXPECT_EQ (state.document->lastMutedTracks.count (trackOf (tracks[2])), 1u);
    EXPECT_EQ (state.document->lastMutedTracks.count (trackOf (tracks[0])), 0u);
}

TEST_F (GroupFolderWindow, TheLiveStripSaysWhenTheResultSettledAndItsLinksExplainThemselves)
{
    // The links are found by caption and compared by tooltip, both of which depend on the
    // interface language, so English is fixed for the whole test.
    const test::ScopedUiLanguage english (true);
    // Searches the editor's direct children only and skips hidden links, so a link that exists but
    // is not shown gives null.
    const auto findLink = [this] (const juce::String& caption) -> TextLinkButton*
    {
        for (auto* child : editor->getChildren())
            if (auto* link = dynamic_cast<TextLinkButton*> (child);
                link != nullptr && link->isVisible() && link->getButtonText() == caption)
                return link;
        return nullptr;
    };

    // Listening on Snare, one window measured, the result still changing.
    {
        const juce::ScopedLock lock (engine().mainLock);
        auto& snare = stateOf (tracks[1]);
        snare.liveState = 1;
        snare.liveHeardWindows = 1;
        // Only this value differs between the two halves of the test: with 1 the strip is not
        // settled, with 2 it is.
        snare.liveValueC = 1;
    }
    refresh();
    auto* apply = findLink ("Apply");
    auto* cancel = findLink ("Cancel");
    ASSERT_NE (apply, nullptr) << "the strip's links are the text links";
    ASSERT_NE (cancel, nullptr);
    EXPECT_TRUE (apply->isVisible());
    EXPECT_EQ (apply->getTooltip(), "Compute the same way as ARA over everything heard and switch it on.");
    EXPECT_EQ (cancel->getTooltip(), "Discard what was heard: what played before the analysis stays.");
    EXPECT_FALSE (editor->getState().stripLiveSettled);
    EXPECT_EQ (editor->getState().stripLiveGlow, 0.0f);

    // The result settles: the strip says so and its glow rises.
    {
        const juce::ScopedLock lock (engine().mainLock);
        stateOf (tracks[1]).liveValueC = 2;
    }
    refresh();
    EXPECT_TRUE (editor->getState().stripLiveSettled);
    // Each refresh covers 8 % of the distance left to 1: from 0 to 0.08, then 0.08 + 0.92 * 0.08 =
    // 0.1536.
    EXPECT_NEAR (editor->getState().stripLiveGlow, 0.08f, 1e-6f);
    refresh();
    EXPECT_NEAR (editor->getState().stripLiveGlow, 0.08f + 0.92f * 0.08f, 1e-6f);

    // An analysis in place of the listening: the links' other pair of tooltips.
    {
        const juce::ScopedLock lock (engine().mainLock);
        stateOf (tracks[1]).liveState = 0;
        engine().busy = true;
    }
    refresh();
    EXPECT_FALSE (editor->getState().stripLiveSettled);
    // apply and cancel are still the pointers found at the start, so the window has to change the
    // tooltips on the existing links instead of making new ones.
    EXPECT_EQ (apply->getTooltip(), "The result switches on by itself as soon as it is ready.");
    EXPECT_EQ (cancel->getTooltip(), "Stop: exactly what played before the analysis comes back.");
    // Cleared before TearDown, so that the editor is not taken down in the middle of a pretended
    // analysis.
    engine().busy = false;
}

TEST_F (GroupFolderWindow, TheRefreshThatShowsAPassHoldsTheGraphsAtOnce)
{
    // The graphs must not draw the old curves beside the rows' "0 %" for a
    // tick: the refresh that starts showing the pass holds them.
    engine().busy = true;
    // Only one refresh runs between setting busy and the check, so a hold that came a tick later
    // would fail.
    refresh();
    int spectra = 0;
    for (int i = 0; i < editor->getNumRows(); ++i)
        if (auto* spec = dynamic_cast<SpecRowView*> (editor->getRow (i)))
        {
            ++spectra;
            EXPECT_TRUE (spec->analysisHold) << i;
        }
    // Without a spectrum row the loop would check nothing and still pass.
    EXPECT_GT (spectra, 0);
    engine().busy = false;
}

TEST_F (GroupFolderWindow, ATrackWithObjectsGetsItsStripFedByTheRefresh)
{
    {
        const juce::ScopedLock lock (engine().mainLock);
        auto& kick = stateOf (tracks[0]);
        kick.rows = { objectRow (0.0, 1.0, "kick.wav", 1), objectRow (2.0, 1.0, "kick 2.wav", 2) };
    }
    refresh();
    ObjectStrip* strip = nullptr;
    for (int i = 0; i < editor->getNumRows(); ++i)
        if (auto* s = dynamic_cast<ObjectStrip*> (editor->getRow (i)))
            strip = s;
    ASSERT_NE (strip, nullptr) << "the rows' factory makes the strip";
    EXPECT_EQ (strip->trackKey, trackOf (tracks[0]));
    EXPECT_EQ (strip->track.rows.size(), 2u);
    // The factory only makes the strip; these four callbacks are its way back to the window and
    // must be set by the time the refresh ends.
    EXPECT_TRUE ((bool) strip->onViewRange && (bool) strip->onObjectClick && (bool) strip->onSeek && (bool) strip->onApplyToTrack);

    // A zoom reported by the strip comes back to it from the window on the next refresh.
    strip->setSize (430, 42);
    strip->zoomAt (100.0f, 0.5);
    // The huge time step brings the zoom quickly to its end, where animationStep returns false.
    // The limit of 200 keeps the test from hanging should that never happen.
    for (int i = 0; i < 200 && strip->animationStep (1.0e9); ++i)
    {
    }
    const double start = strip->viewStart, end = strip->viewEnd;
    // The zoom must have left a real range, because the next lines replace it with one whose end
    // lies before its start.
    ASSERT_LT (start, end);
    // Wipes the strip's own values, so the range seen after the refresh can only have come from
    // the window, which learned it through onViewRange.
    strip->viewStart = 0.0;
    strip->viewEnd = -1.0;
    refresh();
    EXPECT_DOUBLE_EQ (strip->viewStart, start);
    EXPECT_DOUBLE_EQ (strip->viewEnd, end);
}

} // namespace kvn::test
