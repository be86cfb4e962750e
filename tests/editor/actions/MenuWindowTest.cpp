// The track menu's confirmation box and a drag in the list, through the real
// window on the desktop (under xvfb-run; without a display they skip).

#include "WindowActionsSupport.h"

#include "editor/actions/EditorActions.h"
#include "editor/actions/MenuActions.h"
#include "editor/rows/InstallRows.h"
#include "editor/shell/BareDisplay.h"
#include "editor/texts/InstallRowTexts.h"

#include <cstdlib>

namespace kvn::test
{
namespace
{
using namespace actions;

// Initialised as the program starts, so the display is prepared before a test opens a window.
// Nothing reads the flag; it exists for the call.
[[maybe_unused]] const bool bareDisplayPrepared = []
{
    prepareBareDisplay();
    return true;
}();

// A fixture with the real editor window, not the MenuWindow record that the executor takes. Kick
// and Snare form group 0 and Bass stands alone.
class MenuWindow : public WindowActionsTest
{
protected:
    void SetUp() override
    {
        // The skip returns from SetUp at once, so no window is opened and the test body does not
        // run.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (ctest runs these under xvfb-run)";
        for (const auto* name : { "Kick", "Snare", "Bass" })
            ids.push_back (addTrackWithRegion (name, 1, 0.0, 2.0));
        holdEngine();
        readEverything();
        group (ids[0], 0, true);
        group (ids[1], 0, false);
        {
            const juce::ScopedLock lock (engine().mainLock);
            engine().analysisRequested = false;
            stateOf (ids[2]).analysed = true;
            stateOf (ids[2]).visibleTracks = 3;
            // A hand setting for the start-from-scratch test to watch: it must survive a cancel
            // and be 0 after the confirmation.
            stateOf (ids[1]).settings.colour = 0xff224466;
        }
        // The installers come before openWindow(), so that the window is made with the real rows
        // and texts, and the tests can call the installed services.
        installEditorActions();
        installEditorRows();
        installRowTexts();
        auto& window = openWindow (ids[0]);
        englishUi = false; // the window chose the process's language; the texts here are Russian
        window.addToDesktop (0);
        window.setVisible (true);
        // The ticks are called directly instead of waiting for a timer, so the rows are in place
        // when the test body starts.
        for (int i = 0; i < 32; ++i)
            window.refreshTick();
    }

    // Takes an engine track id, as stored in ids, not an index into ids. The cast passes over rows
    // of other kinds; null means that the track has no row of its own, so callers check the
    // result.
    TrackRowView* rowOf (int track)
    {
        for (int i = 0; i < editor->getNumRows(); ++i)
            if (auto* row = dynamic_cast<TrackRowView*> (editor->getRow (i)); row != nullptr && row->trackKey == trackOf (track))
                return row;
        return nullptr;
    }

    // A left-button drag event with x and y relative to c. The mouse-down position equals the
    // current one, so the event carries no distance from the start of the drag, though it is
    // flagged as dragged.
    static juce::MouseEvent mouseOn (juce::Component& c, int x, int y)
    {
        const auto now = juce::Time::getCurrentTime();
        const juce::Point<float> p ((float) x, (float) y);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, p,
                                 now, 1, true);
    }

    std::vector<int> ids;
};

TEST_F (MenuWindow, StartFromScratchAsksFirstAndCancelChangesNothing)
{
    const auto& services = EditorServices::installed();
    ASSERT_TRUE (services.pickTrackMenuItem);
    EXPECT_TRUE (services.pickTrackMenuItem (*editor, trackOf (ids[1]), menuId::startFromScratch));
    // The pick returns while the box is still open, so the box is found as the current modal
    // component.
    auto* box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr) << "an asynchronous OK/cancel box";
    EXPECT_EQ (box->getName(), juce::String::fromUTF8 ("Начать с нуля?"));
    EXPECT_EQ (box->getNumButtons(), 2);
    juce::StringArray buttons;
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            buttons.add (button->getButtonText());
    EXPECT_EQ (buttons, juce::StringArray (juce::String::fromUTF8 ("Начать с нуля"), juce::String::fromUTF8 ("Отмена")));
    // Closing with 0 is a cancel. The box's result arrives through the message queue, so the
    // messages must be dispatched before the checks mean anything.
    box->exitModalState (0);
    dispatchPendingMessages();
    EXPECT_EQ (settingsOfTrack (ids[1]).colour, 0xff224466u) << "cancelled";
    EXPECT_EQ (logCount ("all hand settings cleared"), 0u);

    services.pickTrackMenuItem (*editor, trackOf (ids[1]), menuId::startFromScratch);
    // The first box has been closed, so the pointer is fetched anew. This time the box is closed
    // with 1, the confirmation.
    box = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (box, nullptr);
    box->exitModalState (1);
    dispatchPendingMessages();
    EXPECT_EQ (settingsOfTrack (ids[1]).colour, 0u) << "confirmed: every hand setting goes";
    // The count covers the whole test: one line for two boxes, so the cancelled one wrote none.
    EXPECT_EQ (logCount ("all hand settings cleared"), 1u);
    EXPECT_EQ (editor->getState().operationTitle, juce::String::fromUTF8 ("Анализ"));
    // The confirmed restart sets an analysis going, so the engine is held again before the fixture
    // is taken down.
    holdEngine();
}

TEST_F (MenuWindow, ADragOntoAGroupsFolderRowMovesTheTrackIntoTheGroup)
{
    auto* bass = rowOf (ids[2]);
    auto* folder = editor->getFolderRow (0);
    ASSERT_NE (bass, nullptr) << "the window's real track rows";
    ASSERT_NE (folder, nullptr) << "Kick and Snare are folded into their group's folder row";
    ASSERT_TRUE (folder->isShowing());
    const auto& services = EditorServices::installed();
    ASSERT_TRUE (services.dragTrackInList);

    // The drag starts on Bass and moves over the folder row.
    const auto overFolder = editor->getLocalArea (folder->getParentComponent(), folder->getBounds()).getCentre()
                            - editor->getLocalArea (bass->getParentComponent(), bass->getBounds()).getPosition();
    // The last argument is the stage of the drag: 1 while the mouse moves, 2 for the release. This
    // first call, at a point near Bass's own corner, makes Bass the dragged row.
    services.dragTrackInList (*editor, trackOf (ids[2]), *bass, mouseOn (*bass, 20, 10), 1);
    EXPECT_EQ (editor->getState().draggedRow, trackOf (ids[2]));
    // The event belongs to Bass, so the target is given relative to Bass's top left corner. With
    // the folder's centre at (200, 50) and Bass at (0, 80) in the editor, it would be (200, -30).
    services.dragTrackInList (*editor, trackOf (ids[2]), *bass, mouseOn (*bass, overFolder.x, overFolder.y), 1);
    EXPECT_EQ (editor->getState().dropTargetGroup, 0) << "the folder row's group";
    EXPECT_EQ (editor->getState().dropTargetBounds, editor->getLocalArea (folder->getParentComponent(), folder->getBounds()))
        << "the marker outlines the folder row";
    // The release carries out the move to the group found by the call before, and clears the
    // dragged row and the marker.
    services.dragTrackInList (*editor, trackOf (ids[2]), *bass, mouseOn (*bass, overFolder.x, overFolder.y), 2);

    EXPECT_EQ (editor->getState().draggedRow, nullptr);
    EXPECT_EQ (editor->getState().dropTargetGroup, -1000);
    EXPECT_TRUE (editor->getState().dropTargetBounds.isEmpty());
    EXPECT_EQ (logCount ("user: dragged a track to a new place in the list"), 1u);
    EXPECT_EQ (settingsOfTrack (ids[2]).group, 0) << "Bass joins the group, which becomes hand group 0";
    // Kick and Snare were grouped only automatically. The drop gives them the hand number too, so
    // that Bass does not end up in a hand group by itself.
    EXPECT_EQ (settingsOfTrack (ids[0]).group, 0);
    EXPECT_EQ (settingsOfTrack (ids[1]).group, 0);
    EXPECT_EQ (logCount ("user: moved 1 track(s) to group 0"), 1u);
}

TEST_F (MenuWindow, AnObjectPickedOnAMonoTrackIsDescribedByItsMainGraph)
{
    // Every track has its main spectrum row and, after it, the in-file L/R
    // row, which for a mono track stays hidden and describes nothing: the
    // selection line names what the main graph shows.
    std::vector<ObjectRow> shown (1);
    // Invented values that can be recognised in the log line: the shift 12.345 must appear there
    // rounded to 12.35.
    shown[0].name = "Bass take";
    shown[0].lengthSeconds = 2.0;
    shown[0].phaseState0 = 1;
    shown[0].shownShift = 12.345;
    shown[0].maxPhaseDeg0 = 37.5;
    shown[0].coherentLimitHz0 = 4000.0;
    // The address serves as the object's identity: it has to equal the one passed to
    // selectObjectForGraph below.
    shown[0].region = reinterpret_cast<ara::ARAPlaybackRegion*> (std::uintptr_t (0x80));
    int specRows = 0;
    for (int i = 0; i < editor->getNumRows(); ++i)
        if (auto* spec = dynamic_cast<SpecRowView*> (editor->getRow (i)); spec != nullptr && spec->trackKey == trackOf (ids[2]))
        {
            // Both spectrum rows of Bass get the same object, so the hidden L/R row could answer
            // the selection as well. The final check on "graph shows none" proves that it does
            // not.
            spec->track.rows = shown;
            ++specRows;
        }
    ASSERT_EQ (specRows, 2) << "the main and the L/R spectrum rows of Bass";
    const auto& services = EditorServices::installed();
    ASSERT_TRUE (services.selectObjectForGraph);
    services.selectObjectForGraph (*editor, trackOf (ids[2]), shown[0].region, 0.5);
    EXPECT_TRUE (logHas ("ui: object selected on a track -> graph shows Bass take delay 12.35 smp, cross max 37.5 deg, limit 4000 Hz"));
    EXPECT_EQ (logCount ("graph shows none"), 0u);
}

} // namespace
} // namespace kvn::test
