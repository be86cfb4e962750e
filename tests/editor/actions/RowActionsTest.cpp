/*
 * Checks what clicks, wheel turns and switches in a track row do to the engine, the window state
 * and the log. The selection test works on bare pointers, while the fixture opens a window on
 * three tracks, rescans and then holds the engine thread, so that changes seen afterwards come
 * from the action called. Some actions also get the row and update its own copy of the settings at
 * once. If mainLock is busy, a wheel trim waits in queuedTrackTrims until applyQueuedTrims moves
 * it into the settings.
 */
#include "editor/actions/RowActions.h"
#include "LockHeldElsewhere.h"
#include "WindowActionsSupport.h"
#include "editor/actions/MenuSlots.h"
#include "editor/actions/WindowCallbacks.h"
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

namespace kvn::test
{
namespace
{
using namespace actions;

// Makes distinct addresses for comparing, not for reading: key (1) is 16, key (2) is 32. Start at
// 1, since 0 gives a null pointer, which means no anchor.
const ara::ARARegionSequence* key (int n)
{
    return reinterpret_cast<const ara::ARARegionSequence*> ((std::uintptr_t) n * 16);
}

TEST (RowSelection, ClicksWithAndWithoutModifiers)
{
    const std::vector<const ara::ARARegionSequence*> list{ key (1), key (2), key (3), key (4), key (5), key (6) };
    std::vector<const ara::ARARegionSequence*> selected;
    const ara::ARARegionSequence* anchor = nullptr;
    const juce::ModifierKeys shift (juce::ModifierKeys::shiftModifier), ctrl (juce::ModifierKeys::ctrlModifier), none;

    updateSelection (selected, anchor, list, key (3), shift);
    EXPECT_EQ (selected, (std::vector<const ara::ARARegionSequence*>{ key (3) })) << "no anchor yet: the track alone";
    EXPECT_EQ (anchor, key (3));

    updateSelection (selected, anchor, list, key (6), none);
    // The anchor is track 6 and the click is on 3, so the range runs upwards, yet the result is
    // listed from 3 to 6.
    updateSelection (selected, anchor, list, key (3), shift);
    EXPECT_EQ (selected, (std::vector<const ara::ARARegionSequence*>{ key (3), key (4), key (5), key (6) })) << "list order";
    EXPECT_EQ (anchor, key (6)) << "a Shift click keeps the anchor";

    // Ctrl on a selected track takes it out but still makes it the anchor: 3, 4, 5, 6 becomes 3,
    // 5, 6 with the anchor on 4.
    updateSelection (selected, anchor, list, key (4), ctrl);
    EXPECT_EQ (selected, (std::vector<const ara::ARARegionSequence*>{ key (3), key (5), key (6) }));
    EXPECT_EQ (anchor, key (4));
    // Ctrl on an unselected track appends it, so from here on the selection no longer follows the
    // list order.
    updateSelection (selected, anchor, list, key (1), ctrl);
    EXPECT_EQ (selected.back(), key (1));
}

class RowActions : public WindowActionsTest
{
protected:
    // The tracks are added before the rescan that reads them, and the engine is held last, once
    // its records exist.
    void SetUp() override
    {
        kick = addTrackWithRegion ("Kick", 1, 0.0, 1.0, &kickRegion);
        snare = addTrackWithRegion ("Snare", 1, 1.0, 1.0);
        hat = addTrackWithRegion ("Hat", 1, 2.0, 1.0);
        openWindow (kick);
        runRescan();
        holdEngine();
        row.trackKey = trackOf (kick);
    }

    int kick = 0, snare = 0, hat = 0, kickRegion = 0;
    // Time moves just when a test advances it, so the pauses between wheel turns are exact.
    os::TestClock clock{ 5000 };
    PlainTrackRow row;
};

TEST_F (RowActions, ARunOfWheelTrimsLogsItsTargetOnceAndSetsTheTrimAtOnce)
{
    applyWheelTrim (*editor, trackOf (kick), row, 1.5f);
    clock.advanceMs (300);
    applyWheelTrim (*editor, trackOf (kick), row, 2.0f);
    EXPECT_EQ (logCount ("wheel: source none, cursor 0.000 s -> whole track (no object chosen)"), 1u) << logText();
    // The trim passed in is the new value, not a step: 1.5 followed by 2.0 gives 2.0, not 3.5.
    EXPECT_FLOAT_EQ (settingsOfTrack (kick).manualTrim, 2.0f);
    EXPECT_EQ (editor->getState().pendingWheelTrim.track, trackOf (kick));
    EXPECT_DOUBLE_EQ (editor->getState().pendingWheelTrim.trimSamples, 2.0);

    clock.advanceMs (800);
    // A held target sends the next turn to one object instead of the whole track; its kind, number
    // and label reappear in the log line.
    auto& target = menuDataOf (*editor).wheel[trackOf (kick)];
    target.wheelTarget = regionOf (kickRegion);
    target.heldKind = WheelTargetKind::stripClick;
    target.heldNumber = 1;
    target.heldLabel = "Kick take";
    applyWheelTrim (*editor, trackOf (kick), row, -1.0f);
    EXPECT_EQ (logCount ("wheel: source strip click, cursor 0.000 s -> object 1 'Kick take'"), 1u) << logText();
    const juce::ScopedLock lock (engine().mainLock);
    EXPECT_TRUE (objectOf (kickRegion).ownTrim);
    EXPECT_FLOAT_EQ (objectOf (kickRegion).trim, -1.0f);
    EXPECT_TRUE (engine().undoStack.empty()) << "hand trims take no undo step";
}

TEST_F (RowActions, AWheelTrimWhileTheEngineIsBusyIsQueuedAndTheLatestWins)
{
    {
        // The lock has to be held by another thread: a juce::CriticalSection can be entered again
        // by its owner, so holding it here would not make the engine look busy.
        const LockHeldElsewhere busy (engine().mainLock);
        applyWheelTrim (*editor, trackOf (kick), row, 3.0f);
        applyWheelTrim (*editor, trackOf (kick), row, 4.0f);
        // The queue has a lock of its own, which is why it can be filled and read while mainLock
        // is taken.
        const juce::ScopedLock trimLock (engine().trimQueueLock);
        // The queue holds one value per track, so 4.0 replaces 3.0 instead of lining up behind it.
        ASSERT_EQ (engine().queuedTrackTrims.size(), 1u);
        EXPECT_FLOAT_EQ (engine().queuedTrackTrims.at (trackOf (kick)), 4.0f);
    }
    Snapshot tracks;
    UiStatus status;
    // Taken before the queue is applied, so the 4.0 seen in it comes from the waiting trim and not
    // from the settings.
    ASSERT_TRUE (takeUiSnapshot (engine(), status, tracks));
    EXPECT_FLOAT_EQ (tracks.front().second.settings.manualTrim, 4.0f) << "the window shows the queued trim";
    engine().applyQueuedTrims();
    EXPECT_FLOAT_EQ (settingsOfTrack (kick).manualTrim, 4.0f);

    // A settings edit from the row while that trim is on its way keeps it.
    auto stale = tracks.front().second.settings;
    // The edit carries an outdated trim of 0 along with the real change; the switch must be taken
    // over and the trim of 4.0 kept.
    stale.manualTrim = 0.0f;
    stale.spectrumOff = true;
    applyRowSettings (*editor, trackOf (kick), stale);
    EXPECT_FLOAT_EQ (settingsOfTrack (kick).manualTrim, 4.0f);
    EXPECT_TRUE (settingsOfTrack (kick).spectrumOff);
}

TEST_F (RowActions, TheLampSwitchesItsWholeGroupWithoutUndoOrRegroup)
{
    group (kick, 3, true);
    group (snare, 3, false);
    int regroups = 0;
    // Counts the calls instead of regrouping, so the test can show that the lamp causes none.
    engine().services.regroup = [&regroups] (AlignmentEngine&) { ++regroups; };
    // Called on Snare, which is not the reference, to show that any member switches the whole
    // group.
    setGroupBypassFromRow (engine(), trackOf (snare), true);
    EXPECT_TRUE (settingsOfTrack (kick).bypass);
    EXPECT_TRUE (settingsOfTrack (snare).bypass);
    EXPECT_FALSE (settingsOfTrack (hat).bypass);
    EXPECT_EQ (logCount ("user: group bypass on ('Snare' group 3, grouping unchanged)"), 1u);
    // Hat is in no group, which the log shows as -1; its own bypass is switched all the same.
    setGroupBypassFromRow (engine(), trackOf (hat), true);
    EXPECT_TRUE (settingsOfTrack (hat).bypass);
    EXPECT_EQ (logCount ("user: group bypass on ('Hat' group -1, grouping unchanged)"), 1u);
    EXPECT_EQ (regroups, 0);
    EXPECT_TRUE (engine().undoStack.empty());
}

TEST_F (RowActions, TheChevronClosesAnOpenRowAndOpensItFully)
{
    auto& state = editor->getState();
    const auto* k = trackOf (kick);
    toggleTrackObjects (*editor, k, row);
    // The set lists the closed rows, so a track that is absent from it is open.
    EXPECT_EQ (state.collapsedTracks.count (k), 1u);
    EXPECT_EQ (state.anchorTrack, k);
    EXPECT_GT (state.anchorDeadline, 0.0);
    toggleTrackObjects (*editor, k, row);
    EXPECT_EQ (state.collapsedTracks.count (k), 0u);
    // A third state between open and closed: the next click has to open the spectra rather than
    // close the row.
    state.spectraClosedTracks.insert (k);
    toggleTrackObjects (*editor, k, row);
    EXPECT_EQ (state.spectraClosedTracks.count (k), 0u) << "a strip-only row opens its spectra";
    EXPECT_EQ (state.collapsedTracks.count (k), 0u);
}

TEST_F (RowActions, TheRainbowSwitchTurnsTheCorrectionOffAndTellsTheRowAtOnce)
{
    applySpectrumSlider (*editor, trackOf (kick), row, -1);
    EXPECT_TRUE (settingsOfTrack (kick).spectrumOff);
    EXPECT_FALSE (settingsOfTrack (kick).dynamicShift);
    // The row's copy changes within the same call, so the row need not wait for the next snapshot
    // to show the switch.
    EXPECT_TRUE (row.track.settings.spectrumOff);
    EXPECT_EQ (row.spectrumSwitchValue, -1);
    EXPECT_EQ (editor->getState().spectrumSliderValues[trackOf (kick)], -1);
    EXPECT_EQ (logCount ("user: Spectrum lamp OFF (spectral correction bypassed) for 'Kick'"), 1u);
}

TEST_F (RowActions, TheBypassTabSwitchesTheWholeDocumentAndLogsEachWay)
{
    toggleGlobalBypass (engine());
    EXPECT_TRUE (engine().globalBypass.load());
    EXPECT_EQ (logCount ("user: global apply OFF (exact dry copy: no shift, no L/R, no polarity, no crossfade; latency 0 = same as ON)"),
               1u);
    toggleGlobalBypass (engine());
    EXPECT_FALSE (engine().globalBypass.load());
    EXPECT_EQ (logCount ("user: global apply ON (latency 0)"), 1u);

    // The second argument chooses redo; with an empty history the call reports false.
    EXPECT_FALSE (undoRedoFromWindow (*editor, true)) << "nothing to redo";
    EXPECT_DOUBLE_EQ (liveBandUpperHz (150), 20000.0);
    EXPECT_DOUBLE_EQ (liveBandUpperHz (101), 0.0);
    // Compared with a tolerance, as the result may carry a rounding error.
    EXPECT_NEAR (liveBandUpperHz (1000), 200.0, 1e-9);
}

} // namespace
} // namespace kvn::test
