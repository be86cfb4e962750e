/*
 * Follows a selection from the simulated host through a real plug-in instance and its editor view
 * into the selection records, and checks that closing a document takes its entries out again. The
 * first test converts the selection in a view listener and stores it in local records. The second
 * works on the shared records from hostSelectionRecords and therefore resets them at its end.
 */
#include "EngineActionsFixture.h"

#include "editor/actions/HostSelection.h"
#include "editor/actions/MenuSlots.h"
#include "platform/ara/TestPlugIn.h"

namespace kvn::test
{
namespace
{
using namespace actions;

/** The host's selection reaches the editor view with its empty entries. */
class HostSelectionThroughTheHost : public EngineActionsTest
{
};

TEST_F (HostSelectionThroughTheHost, NullEntriesArePassedOnCountedAndSkipped)
{
    int kickRegion = 0;
    const auto kick = addTrackWithRegion ("Kick", 1, 1.0, 2.0, &kickRegion);
    holdEngine();
    const auto instance = host.addInstance (std::make_unique<ara::test::TestProcessor>(), ara::kARAEditorViewRole, kick);
    ASSERT_GT (instance, 0);
    auto* view = host.getExtension (instance).getEditorView();
    ASSERT_NE (view, nullptr);

    // The conversion happens inside the callback, so the checks below work on a plain input and do
    // not need the view's selection to outlive the call.
    struct Listener : ara::ARAEditorView::Listener
    {
        void onNewSelection (const ara::ARAViewSelection& selection) override { input = selectionInputOf (selection, nullptr); }
        HostSelectionInput input;
    } listener;
    view->addListener (&listener);
    // Id 0 stands for an empty entry: three regions and two tracks are sent, with one real one in
    // each list.
    host.selectInView (instance, { 0, kickRegion, 0 }, { kick, 0 });
    // The listener is a local object, so it is removed before the first ASSERT below that could
    // leave the test early.
    view->removeListener (&listener);

    ASSERT_EQ (listener.input.regions.size(), 3u);
    EXPECT_EQ (listener.input.regions[0].region, nullptr);
    EXPECT_EQ (listener.input.regions[1].region, regionOf (kickRegion));
    EXPECT_EQ (listener.input.regions[1].name, "Kick take");
    EXPECT_DOUBLE_EQ (listener.input.regions[1].startSeconds, 1.0);
    EXPECT_EQ (listener.input.trackCount, 2);

    HostSelectionRecords records;
    EXPECT_TRUE (storeHostSelection (records, listener.input, 1000.0));
    EXPECT_EQ (records.last.regions, (std::vector<RegionKey>{ regionOf (kickRegion) }));
    // The counts 3 and 2 include the empty entries, while the list of names holds the real region
    // alone.
    EXPECT_TRUE (logHas ("host selection: 3 object(s), 2 track(s) 'Kick take' @1.000 s\r\n"));
}

TEST_F (HostSelectionThroughTheHost, AClosingDocumentTakesItsObjectsOutOfTheRecords)
{
    AraHost other (controllerFactory());
    ASSERT_TRUE (other.createDocumentController ("Other"));
    auto* document = other.getSpecialisation<DocumentController>()->getDocument();
    ASSERT_NE (document, nullptr);
    auto& records = hostSelectionRecords();
    // Registering the same document twice must do no harm, so both calls are made before the
    // teardown.
    forgetWhenDocumentCloses (*document);
    forgetWhenDocumentCloses (*document);
    HostSelectionInput in;
    // The addresses here and below are made up and serve as identities; nothing may dereference
    // them.
    in.regions = { { reinterpret_cast<RegionKey> (std::uintptr_t (0x40)), "Take", 1.0 } };
    in.document = document;
    ASSERT_TRUE (storeHostSelection (records, in, 1.0e7));
    const auto track = reinterpret_cast<TrackKey> (std::uintptr_t (0x80));
    records.clicked[track] = { 1.0, in.regions[0].region, 2.0, document };
    // This click names no document, so it does not belong to the closing one and has to survive.
    records.clicked[reinterpret_cast<TrackKey> (std::uintptr_t (0x90))] = { 1.0, nullptr, 2.0, nullptr };

    other.teardown();
    EXPECT_TRUE (records.last.regions.empty());
    EXPECT_EQ (records.clicked.count (track), 0u);
    EXPECT_EQ (records.clicked.size(), 1u) << "the other document's click stays";
    records = HostSelectionRecords{};
}

} // namespace
} // namespace kvn::test
