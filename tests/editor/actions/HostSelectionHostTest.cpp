#include "EngineActionsFixture.h"

#include "editor/actions/HostSelection.h"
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

    struct Listener : ara::ARAEditorView::Listener
    {
        void onNewSelection (const ara::ARAViewSelection& selection) override { input = selectionInputOf (selection, nullptr); }
        HostSelectionInput input;
    } listener;
    view->addListener (&listener);
    host.selectInView (instance, { 0, kickRegion, 0 }, { kick, 0 });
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
    EXPECT_TRUE (logHas ("host selection: 3 object(s), 2 track(s) 'Kick take' @1.000 s\r\n"));
}

} // namespace
} // namespace kvn::test
