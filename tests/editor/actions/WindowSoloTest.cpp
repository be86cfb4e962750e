// What the user set through the window's real rows lasts: a solo lit with a
// visible S lasts through what the analysis and the host do to the list,
// every solo that silences tracks shows where it can be lifted, and a menu
// action changes only what it names, whatever the published copy still holds.

#include "LockHeldElsewhere.h"
#include "WindowActionsSupport.h"

#include "editor/actions/ContextMenu.h"
#include "editor/actions/EditorActions.h"
#include "editor/rows/GroupFolderRow.h"
#include "editor/rows/InstallRows.h"
#include "editor/rows/TrackRow.h"
#include "editor/texts/InstallRowTexts.h"

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>
#include <thread>

namespace kvn::test
{
namespace
{
using Keys = std::set<const ara::ARARegionSequence*>;

/** Kick and Snare in group 0 (Kick its reference), Hat and the stereo
    Piano alone, every track analysed; the window open on Kick. */
class WindowSolo : public WindowActionsTest
{
protected:
    void SetUp() override
    {
        kick = addTrackWithRegion ("Kick", 1, 0.0, 2.0);
        snare = addTrackWithRegion ("Snare", 1, 0.0, 2.0);
        hat = addTrackWithRegion ("Hat", 1, 0.0, 2.0);
        piano = addTrackWithRegion ("Piano", 2, 0.0, 2.0);
        holdEngine();
        readEverything();
        {
            const juce::ScopedLock lock (engine().mainLock);
            engine().analysisRequested = false;
            engine().analysisDone = true;
        }
        analysisGroups ({ { kick, 0, true }, { snare, 0, false } });
        installEditorActions();
        installEditorRows();
        installRowTexts();
        openWindow (kick);
        englishUi = false;
        refresh (32);
    }

    struct Membership
    {
        int track, group;
        bool reference;
    };

    /** What an analysis leaves: the given tracks in their groups, every
        other track analysed and alone. */
    void analysisGroups (const std::vector<Membership>& members)
    {
        {
            const juce::ScopedLock lock (engine().mainLock);
            for (int t : { kick, snare, hat, piano })
            {
                auto& s = stateOf (t);
                s.analysed = true;
                s.alignment.inGroup = false;
                s.alignment.isReference = false;
                s.alignment.group = -1;
                s.groupSize = 1;
                s.visibleTracks = 4;
            }
        }
        for (const auto& m : members)
            group (m.track, m.group, m.reference);
        const juce::ScopedLock lock (engine().mainLock);
        for (const auto& m : members)
            stateOf (m.track).groupSize = (std::int32_t) members.size();
    }

    void refresh (int ticks = 1)
    {
        for (int i = 0; i < ticks; ++i)
        {
            editor->getState().fullRefreshDue = true;
            editor->refreshTick();
        }
    }

    TrackRow* rowOf (int track)
    {
        for (int i = 0; i < editor->getNumRows(); ++i)
            if (auto* row = dynamic_cast<TrackRow*> (editor->getRow (i)); row != nullptr && row->trackKey == trackOf (track))
                return row;
        return nullptr;
    }

    GroupFolderRow* folderOf (int g) { return dynamic_cast<GroupFolderRow*> (editor->getFolderRow (g)); }

    Keys muted() { return editor->getState().document->lastMutedTracks; }

    int kick = 0, snare = 0, hat = 0, piano = 0;
};

TEST_F (WindowSolo, AGroupSoloLastsThroughAPassThatAHostEditQueues)
{
    ASSERT_NE (folderOf (0), nullptr);
    folderOf (0)->soloButton.onClick();
    refresh();
    ASSERT_TRUE (folderOf (0)->soloButton.lit);
    const Keys outside{ trackOf (hat), trackOf (piano) };
    ASSERT_EQ (muted(), outside);

    // The host adds a track: a pass is queued and its view hides every group.
    const auto tom = addTrackWithRegion ("Tom", 1, 0.0, 2.0);
    runRescan();
    holdEngine();
    {
        const juce::ScopedLock lock (engine().mainLock);
        ASSERT_TRUE (engine().analysisRequested);
    }
    refresh (3);
    EXPECT_EQ (editor->getNumFolderRows(), 0) << "the busy view shows no folder rows";
    EXPECT_EQ (editor->getState().document->soloGroups, std::set<int>{ 0 });
    EXPECT_EQ (engine().savedSoloGroups, std::set<std::int32_t>{ 0 }) << "the saved copy keeps the solo";
    EXPECT_EQ (muted(), (Keys{ trackOf (hat), trackOf (piano), trackOf (tom) })) << "the group still plays alone";

    // The pass ends with the group as it was: its S is still lit.
    {
        const juce::ScopedLock lock (engine().mainLock);
        engine().analysisRequested = false;
        engine().analysisDone = true;
        stateOf (tom).analysed = true;
    }
    analysisGroups ({ { kick, 0, true }, { snare, 0, false } });
    refresh (3);
    ASSERT_NE (folderOf (0), nullptr);
    EXPECT_TRUE (folderOf (0)->soloButton.lit);
    EXPECT_EQ (muted(), (Keys{ trackOf (hat), trackOf (piano), trackOf (tom) }));

    // A group the next analysis no longer makes takes its solo with it.
    analysisGroups ({});
    refresh (3);
    EXPECT_EQ (editor->getNumFolderRows(), 0);
    EXPECT_TRUE (editor->getState().document->soloGroups.empty());
    EXPECT_TRUE (muted().empty());
}

TEST_F (WindowSolo, ASoloedStereoTrackThatJoinsAGroupKeepsAnSToLiftItsSolo)
{
    auto* pianoRow = rowOf (piano);
    ASSERT_NE (pianoRow, nullptr);
    ASSERT_TRUE (pianoRow->soloButton.isVisible()) << "a stereo track alone shows its S";
    ASSERT_FALSE (rowOf (hat)->soloButton.isVisible());
    pianoRow->soloButton.onClick();
    refresh();
    ASSERT_TRUE (rowOf (piano)->soloButton.lit);
    ASSERT_EQ (muted(), (Keys{ trackOf (kick), trackOf (snare), trackOf (hat) }));

    // The next analysis puts Piano into a group with Hat: its lit S stays
    // on its row, and lifting it ends the mute.
    analysisGroups ({ { kick, 0, true }, { snare, 0, false }, { hat, 1, true }, { piano, 1, false } });
    {
        const juce::ScopedLock lock (engine().mainLock);
        stateOf (kick).groupSize = stateOf (snare).groupSize = stateOf (hat).groupSize = stateOf (piano).groupSize = 2;
    }
    refresh (3);
    ASSERT_NE (folderOf (1), nullptr);
    pianoRow = rowOf (piano);
    ASSERT_NE (pianoRow, nullptr);
    EXPECT_TRUE (pianoRow->soloButton.isVisible()) << "the solo that silences the others shows";
    EXPECT_TRUE (pianoRow->soloButton.lit);
    EXPECT_EQ (muted(), (Keys{ trackOf (kick), trackOf (snare), trackOf (hat) }));
    if (pianoRow->soloButton.isVisible())
        pianoRow->soloButton.onClick();
    refresh();
    EXPECT_TRUE (muted().empty());
    EXPECT_FALSE (rowOf (piano)->soloButton.isVisible()) << "with its solo lifted, the group's S stands for it";
}

/** Holds a lock on another thread, as the engine thread holds the main lock
    through an analysis step, and lets it go after a while by itself: an
    action that waits for the lock then goes on. */
class LockBusyForAWhile
{
public:
    explicit LockBusyForAWhile (juce::CriticalSection& lock)
    {
        std::promise<void> taken;
        auto held = taken.get_future();
        holder = std::thread (
            [&lock, taken = std::move (taken)]() mutable
            {
                const juce::ScopedLock busy (lock);
                taken.set_value();
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
            });
        held.wait();
    }
    ~LockBusyForAWhile() { holder.join(); }

private:
    std::thread holder;
};

TEST_F (WindowSolo, MenuActionsChangeOnlyWhatTheyNameAndKeepAFreshHandTrim)
{
    using namespace actions;
    struct Case
    {
        const char* action;
        int menuItem;
        std::function<bool (const TrackSettings&)> applied;
    };
    const Case cases[] = {
        { "band", menuId::bandLow, [] (const TrackSettings& s) { return s.alignmentBand == 1; } },
        { "ungroup all", menuId::ungroupAll, [] (const TrackSettings& s) { return s.group == -2; } },
        { "new group", menuId::newGroup, [] (const TrackSettings& s) { return s.group >= 0; } },
        { "remove from window", menuId::removeTrack, [] (const TrackSettings& s) { return s.hidden && s.bypass; } },
        { "hand group of the selection", 0, [] (const TrackSettings& s) { return s.group >= 0; } },
    };
    float trim = 0.0f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.action);
        refresh (3);
        auto* row = rowOf (snare);
        ASSERT_NE (row, nullptr);
        ASSERT_TRUE (row->onTrimChange);
        // The user turns Snare's read-out while the engine is busy: the trim
        // is queued, and the engine thread sets it at its next turn, after
        // the window last published its copy.
        trim += 10.0f;
        {
            const LockHeldElsewhere busy (engine().mainLock);
            row->onTrimChange (trim);
        }
        engine().applyQueuedTrims();
        ASSERT_FLOAT_EQ (settingsOfTrack (snare).manualTrim, trim);

        // A moment later, the engine busy again, the user picks the action.
        {
            const LockBusyForAWhile busy (engine().mainLock);
            if (c.menuItem != 0)
                TrackRow::menuCallbackFor (*row) (c.menuItem);
            else
            {
                editor->getState().selectedTracks = { trackOf (snare), trackOf (hat) };
                EditorServices::installed().groupSelectedTracks (*editor);
            }
        }
        const auto s = settingsOfTrack (snare);
        EXPECT_TRUE (c.applied (s));
        EXPECT_FLOAT_EQ (s.manualTrim, trim) << "the hand trim set a moment before stays";
        if (s.hidden)
            EditorServices::installed().pickTrackMenuItem (*editor, trackOf (kick), menuId::bringBack);
    }
}

TEST_F (WindowSolo, AFaultInARowsActionStaysInTheWindow)
{
    // A large project's snapshot copy runs out of memory inside an action.
    auto& services = EditorServices::installed();
    services.pickTrackMenuItem = [] (KorvaneEditor&, EditorServices::Key, int) -> bool { throw std::bad_alloc(); };
    services.updateSelectionFromClick = [] (KorvaneEditor&, EditorServices::Key, const juce::ModifierKeys&) { throw std::bad_alloc(); };
    services.applyRowSettings = [] (KorvaneEditor&, EditorServices::Key, const TrackSettings&) { throw std::runtime_error ("no room"); };
    refresh (2);
    auto* row = rowOf (hat);
    ASSERT_NE (row, nullptr);

    // A pick from the row's menu, a click on the row and an edit from its own menu.
    EXPECT_NO_THROW (TrackRow::menuCallbackFor (*row) (actions::menuId::ungroupAll));
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> at (300.0f, 10.0f);
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), at,
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier), 1.0f, 0.0f,
                                  0.0f, 0.0f, 0.0f, row, row, now, at, now, 1, false);
    EXPECT_NO_THROW (row->mouseDown (press));
    EXPECT_NO_THROW (TrackRow::menuCallbackFor (*row) (trackRowMenu::lrChannelBase + 1));
    EXPECT_TRUE (logHas ("EXCEPTION in KorvaneEditor track row onMenuItem: std::bad_alloc (caught, host kept alive)")) << logText();
    EXPECT_TRUE (logHas ("EXCEPTION in KorvaneEditor track row onSelectClick: std::bad_alloc (caught, host kept alive)"));
    EXPECT_TRUE (logHas ("EXCEPTION in KorvaneEditor track row onSettingsChange: no room (caught, host kept alive)"));

    // The window goes on as before.
    refresh (2);
    EXPECT_NE (rowOf (hat), nullptr);
}

} // namespace
} // namespace kvn::test
