/*
 * Checks undoRedo, where false undoes and true redoes, on steps recorded by
 * applyTrackSettingsChange and setTrackColour. The fixture's clock moves only when a test advances
 * it, and the time between changes decides whether they share a step, so changes made without
 * advancing it fall into one. An undone step goes over to the redo stack. A restore logs its own
 * field lines, then one line with the number of tracks changed back.
 */
#include "editor/actions/UndoRedo.h"
#include "ActionsTestSupport.h"
#include "editor/actions/Colours.h"
#include "editor/actions/SettingsChange.h"

#include <gtest/gtest.h>

namespace kvn::test
{
namespace
{
using actions::applyTrackSettingsChange;
using actions::undoRedo;

class UndoRedo : public ActionsTest
{
protected:
    UndoRedo()
    {
        engine.services.regroup = [this] (AlignmentEngine&) { ++regroups; };
        addTrack (1, "Kick");
        addTrack (2, "Snare");
        addTrack (3, "Hat");
    }

    // Uses the real change operation, so each call records undo history, logs and regroups as a
    // user's change would.
    void setGroup (int index, int group)
    {
        auto s = settingsOf (index);
        s.group = group;
        applyTrackSettingsChange (engine, fakeTrack (index), s);
    }

    int regroups = 0;
};

TEST_F (UndoRedo, NothingToUndoChangesNothing)
{
    // An empty redo step, there only to show that an undo with nothing to undo leaves the other
    // stack alone.
    engine.redoStack.push_back ({});
    EXPECT_FALSE (undoRedo (engine, false));
    EXPECT_EQ (engine.redoStack.size(), 1u);
    EXPECT_EQ (logText().find ("user: undo"), std::string::npos);
}

TEST_F (UndoRedo, ChangesCloserThan400MsFormOneStep)
{
    setGroup (1, 0);
    clock.advanceMs (100);
    setGroup (1, 1);
    clock.advanceMs (100);
    setGroup (1, 2);
    // The gap is measured from the last change, not from the first: 100 + 100 + 399 ms is well
    // over 400 in total and still one step. A gap of exactly 400 starts a new one, so the first
    // undo gives 3 and the second goes straight back to -1.
    clock.advanceMs (399);
    setGroup (1, 3);
    EXPECT_EQ (engine.undoStack.size(), 1u) << "each change extends the run";
    clock.advanceMs (400);
    setGroup (1, 4);
    EXPECT_EQ (engine.undoStack.size(), 2u);

    ASSERT_TRUE (undoRedo (engine, false));
    EXPECT_EQ (settingsOf (1).group, 3);
    ASSERT_TRUE (undoRedo (engine, false));
    EXPECT_EQ (settingsOf (1).group, -1);
    EXPECT_NE (logText().find ("user: undo (1 track(s) changed back)"), std::string::npos);
    ASSERT_TRUE (undoRedo (engine, true));
    EXPECT_EQ (settingsOf (1).group, 3);
    EXPECT_NE (logText().find ("user: redo (1 track(s) changed back)"), std::string::npos);
}

TEST_F (UndoRedo, SixtyStepsAreKeptAndANewChangeClearsTheRedoSteps)
{
    for (int i = 0; i < 70; ++i)
    {
        // The steps lie 500 ms apart, so each is its own. Of 70, those for the groups 10 to 69
        // remain, and undoing the one for 10 brings back 9.
        setGroup (1, i);
        clock.advanceMs (500);
    }
    EXPECT_EQ (engine.undoStack.size(), 60u);
    int undone = 0;
    while (undoRedo (engine, false))
        ++undone;
    EXPECT_EQ (undone, 60);
    EXPECT_EQ (settingsOf (1).group, 9) << "the ten oldest steps are gone";
    EXPECT_EQ (engine.redoStack.size(), 60u);

    clock.advanceMs (500);
    // The redo steps all belong to track 1, yet a change on track 2 clears them.
    setGroup (2, 5);
    EXPECT_TRUE (engine.redoStack.empty());
}

TEST_F (UndoRedo, AGroupStepOfThreeTracksRegroupsOnceAfterItsThreeLines)
{
    setGroup (1, 0);
    setGroup (2, 0);
    setGroup (3, 0);
    // The three changes above have regrouped too; the count starts again so that it covers the
    // undo alone.
    regroups = 0;
    const auto before = logText().size();
    ASSERT_TRUE (undoRedo (engine, false));
    EXPECT_EQ (regroups, 1);
    const auto log = logText().substr (before);
    EXPECT_EQ (logCount ("user: group setting 0 -> -1"), 3u);
    const auto undoLine = log.find ("user: undo (3 track(s) changed back)");
    ASSERT_NE (undoLine, std::string::npos);
    // Finds the last of the three group lines; if even that one stands before the undo line, all
    // do.
    EXPECT_LT (log.rfind ("user: group setting 0 -> -1"), undoLine);
    EXPECT_EQ (engine.undoStack.size(), 0u) << "the restore itself takes no step";
}

TEST_F (UndoRedo, ARestoreKeepsThePresentTrimAndShownResult)
{
    setGroup (1, 2);
    {
        const juce::ScopedLock lock (engine.mainLock);
        // Set directly, after the step was recorded, so the step still holds the older values. The
        // undo must take the group from it and leave these three alone.
        auto& s = engine.tracks[fakeTrack (1)].settings;
        s.manualTrim = 4.5f;
        s.resultSlot = 1;
        s.altResultShown = true;
    }
    ASSERT_TRUE (undoRedo (engine, false));
    const auto s = settingsOf (1);
    EXPECT_EQ (s.group, -1);
    EXPECT_FLOAT_EQ (s.manualTrim, 4.5f);
    EXPECT_EQ (s.resultSlot, 1);
    EXPECT_TRUE (s.altResultShown);
}

TEST_F (UndoRedo, ColoursAndGroupNamesComeBackAndCountWhileLimitsDoNot)
{
    actions::setTrackColour (engine, fakeTrack (2), 0xFF336699);
    EXPECT_NE (logText().find ("user: track colour ff336699 for 'Snare'"), std::string::npos);
    const auto steps = engine.undoStack.size();
    actions::setTrackColour (engine, fakeTrack (2), 0xFF336699);
    EXPECT_EQ (engine.undoStack.size(), steps) << "the same colour takes no step";
    ASSERT_TRUE (undoRedo (engine, false));
    EXPECT_EQ (settingsOf (2).colour, 0u);
    EXPECT_NE (logText().find ("user: undo (1 track(s) changed back)"), std::string::npos);

    clock.advanceMs (1000);
    auto s = settingsOf (3);
    // The undo brings the limit back to 101 and logs its line, but a limit does not count as a
    // track changed back, hence 0 in the message.
    s.spectralLimit = 40;
    applyTrackSettingsChange (engine, fakeTrack (3), s);
    ASSERT_TRUE (undoRedo (engine, false));
    EXPECT_EQ (settingsOf (3).spectralLimit, 101);
    EXPECT_NE (logText().find ("user: undo (0 track(s) changed back)"), std::string::npos);
    EXPECT_NE (logText().find ("user: spectral phase limit 20000 Hz (value 101) for 'Hat'"), std::string::npos);
}

TEST_F (UndoRedo, ATrackRemovedSinceIsSkipped)
{
    setGroup (1, 1);
    setGroup (2, 1);
    {
        const juce::ScopedLock lock (engine.mainLock);
        // The step still holds a record for this track. The undo must pass over it and must not
        // create the track again.
        engine.tracks.erase (fakeTrack (2));
    }
    ASSERT_TRUE (undoRedo (engine, false));
    EXPECT_EQ (settingsOf (1).group, -1);
    EXPECT_NE (logText().find ("user: undo (1 track(s) changed back)"), std::string::npos);
    const juce::ScopedLock lock (engine.mainLock);
    EXPECT_EQ (engine.tracks.count (fakeTrack (2)), 0u);
}

} // namespace
} // namespace kvn::test
