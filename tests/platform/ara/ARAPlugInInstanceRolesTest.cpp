/*
 * Drives bound plug-in instances through AraHost and checks what their playback renderer and
 * editor view get to see. The fixture builds one document graph and one bound instance per test;
 * the host then prepares, plays, seeks or edits, while the recording renderer keeps a list of
 * calls and a list of blocks. Tests compare these lists with exact expectations, so the order of
 * host operations is part of what they check. The transport position carries over from one
 * runBlocks call to the next, which makes the block times predictable.
 */
#include "TestPlugIn.h"
#include "platform/ara/ARAAudioSourceReader.h"
#include "platform/ara/host/AraHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kvn::ara
{
namespace
{
using host::AraHost;
using test::RecordingPlaybackRenderer;
using ::testing::ElementsAre;

/** A track of two regions played by one bound instance. */
struct RendererFixture : ::testing::Test
{
    // The ASSERT macros matter here: a fatal failure in SetUp makes googletest skip the test body,
    // so no test goes on with a null renderer. The order follows the document graph, since the add
    // calls take numbers returned by earlier ones.
    void SetUp() override
    {
        ASSERT_TRUE (host.createDocumentController());
        track = host.addTrack ("Snare");
        other = host.addTrack ("Tom");
        // One second of stereo at 48 kHz, so a region that starts 0.5 s into the source, at sample
        // 24000, still has 24000 samples to draw on.
        source = host.addAudioSource ("snare.wav", test::makeSignal (2, 48000, 7.0f), 48000.0);
        const auto mod = host.addAudioModification (source);
        first = host.addPlaybackRegion (mod, track, { 0.0, 0.25, 0.0 }, "Snare 1");
        second = host.addPlaybackRegion (mod, track, { 0.5, 0.25, 0.5 }, "Snare 2");
        // Shares the modification with the snare regions but sits on a track the instance does not
        // play, so tests can show what the renderer leaves out.
        tom = host.addPlaybackRegion (mod, other, { 0.0, 0.25, 0.0 }, "Tom 1");

        instance = host.addInstance (std::make_unique<test::TestProcessor>(), kARAPlaybackRendererRole | kARAEditorViewRole, track);
        ASSERT_GT (instance, 0);
        // The log expected later has each region added once, although the track is named both here
        // and in addInstance.
        host.assignTrackToInstance (instance, track);
        // The fixture only borrows this pointer; it must not be used once the instance is removed.
        renderer = host.getExtension (instance).getPlaybackRenderer<RecordingPlaybackRenderer>();
        ASSERT_NE (renderer, nullptr);
    }

    // Reduces the recorded blocks to their start samples in processing order, so one ElementsAre
    // line can state a whole transport run. A block whose play head gave no time shows up as -1.
    std::vector<std::int64_t> blockPositions() const
    {
        std::vector<std::int64_t> positions;
        for (const auto& b : renderer->blocks)
            positions.push_back (b.timeInSamples);
        return positions;
    }

    AraHost host{ test::testFactory() };
    int track = 0, other = 0, source = 0, first = 0, second = 0, tom = 0, instance = 0;
    RecordingPlaybackRenderer* renderer = nullptr;
};

TEST_F (RendererFixture, BindingGivesTheAssignedRolesAndRegions)
{
    auto& extension = host.getExtension (instance);
    EXPECT_TRUE (extension.isBoundToARA());
    EXPECT_TRUE (extension.isPlaybackRenderer());
    EXPECT_FALSE (extension.isEditorRenderer());
    EXPECT_TRUE (extension.isEditorView());
    EXPECT_EQ (extension.getDocumentController(), host.getPlugInController());
    // An exact match: two additions in the order the regions were made, and no line for Tom 1.
    EXPECT_THAT (renderer->calls, ElementsAre ("didAddPlaybackRegion Snare 1", "didAddPlaybackRegion Snare 2"));
    ASSERT_EQ (renderer->getPlaybackRegions().size(), 2u);
    EXPECT_EQ (renderer->getPlaybackRegions()[1], host.getPlugInRegion (second));
    EXPECT_EQ (host.getPlugInController()->getPlaybackRenderers().size(), 1u);

    // An instance bound without roles is bound, has none, and processes nothing.
    const auto bare = host.addInstance (std::make_unique<test::TestProcessor>(), 0);
    EXPECT_TRUE (host.getExtension (bare).isBoundToARA());
    EXPECT_FALSE (host.getExtension (bare).isPlaybackRenderer());
    // Binding with an empty role set already counts as bound, so this second bind yields null even
    // though it asks for roles.
    EXPECT_EQ (host.getExtension (bare).bindToDocumentControllerWithRoles (host.getDocumentController(), 7, 7), nullptr)
        << "an instance is bound once";

    // Removing the instance must also take its renderer off the controller's list. The fixture's
    // renderer pointer is not touched after this.
    host.removeInstance (instance);
    EXPECT_TRUE (host.getPlugInController()->getPlaybackRenderers().empty());
}

TEST_F (RendererFixture, PlayHeadPositionsDuringPlaySeekAndLoop)
{
    host.prepare ({ 48000.0, 256, true });
    // The trailing 2 is the channel count of the processor's stereo main output.
    EXPECT_EQ (renderer->calls.back(), "prepareToPlay 48000 256 2");

    host.play();
    host.runBlocks (3);
    host.seekToSample (10000);
    host.runBlocks (2);
    // The loop is 600 samples long, not a multiple of 256, so the run must contain one shortened
    // block.
    host.setLoop (1000, 1600);
    host.seekToSample (1000);
    host.runBlocks (4);
    host.stop();
    host.runBlocks (2);

    // Three blocks run from 0 and two from 10000. The loop then gives 1000, 1256 and 1512, where
    // only 88 samples are left before 1600, and wraps to 1000. That block moves the position to
    // 1256, and both blocks after stop stay there: a stopped transport still processes but does
    // not advance.
    EXPECT_THAT (blockPositions(), ElementsAre (0, 256, 512, 10000, 10256, 1000, 1256, 1512, 1000, 1256, 1256));
    const auto& blocks = renderer->blocks;
    EXPECT_EQ (blocks[7].numSamples, 88) << "the block ends at the loop end";
    EXPECT_EQ (blocks[8].numSamples, 256);
    // Block 4 ran before setLoop; block 5 is the first one after it.
    EXPECT_FALSE (blocks[4].isLooping);
    EXPECT_TRUE (blocks[5].isLooping);
    EXPECT_TRUE (blocks[8].isPlaying);
    EXPECT_FALSE (blocks[9].isPlaying);
    EXPECT_TRUE (blocks[0].realtime);
    EXPECT_EQ (host.getPositionSamples(), 1256);

    // The host's block log agrees with what the renderer saw.
    ASSERT_EQ (host.getBlockLog().size(), 11u);
    EXPECT_EQ (host.getBlockLog()[7].numSamples, 88);
}

TEST_F (RendererFixture, OfflineRenderingAtAnotherRate)
{
    // The final false asks for offline processing, which must reach the renderer as a block that
    // is not realtime.
    host.prepare ({ 44100.0, 100, false });
    host.play();
    host.runBlocks (2);
    ASSERT_EQ (renderer->blocks.size(), 2u);
    EXPECT_FALSE (renderer->blocks[0].realtime);
    EXPECT_EQ (renderer->blocks[1].timeInSamples, 100);
    // Still the last entry after two blocks, because processBlock writes to blocks and not to
    // calls.
    EXPECT_EQ (renderer->calls.back(), "prepareToPlay 44100 100 2");
}

TEST_F (RendererFixture, TheHostSignalIsTheTracksPlainMix)
{
    // A gain other than 1 makes the plug-in's output differ from the host's signal, so the checks
    // can tell the two apart.
    renderer->gain = 0.5f;
    host.setCaptureOutput (true);
    host.prepare ({ 48000.0, 512, true });
    // Starts 200 samples before Snare 2, so silence and signal both fall into the first block.
    host.seekToSample (23800);
    host.play();
    host.runBlocks (2);

    // Snare 2 starts at 0.5 s (sample 24000) and plays its source from 0.5 s.
    const auto mix = host.renderTrackMix (track, 23800, 1024);
    const auto& samples = host.getSourceSamples (source);
    // Index 199 is timeline sample 23999, the last one before the region; index 200 is 24000 and
    // index 1023 is 23800 + 1023 = 24823. Timeline and source positions agree because Snare 2
    // starts at 0.5 s in both.
    EXPECT_EQ (mix.getSample (0, 199), 0.0f);
    EXPECT_EQ (mix.getSample (1, 200), samples.getSample (1, 24000));
    EXPECT_EQ (mix.getSample (0, 1023), samples.getSample (0, 24823));

    const auto& out = host.getCapturedOutput (instance);
    ASSERT_EQ (out.getNumSamples(), 1024);
    for (int i = 0; i < 1024; i += 37)
        ASSERT_FLOAT_EQ (out.getSample (1, i), 0.5f * mix.getSample (1, i)) << i;
    // The renderer notes this sample before it applies its gain, so it equals the mix itself and
    // not half of it.
    EXPECT_EQ (renderer->blocks[1].firstHostSample, mix.getSample (0, 512));
}

TEST_F (RendererFixture, RegionsChangeOnlyWhileNotPrepared)
{
    host.prepare ({ 48000.0, 256, true });
    // Drops the lines from binding and preparing, so the empty() check below sees only what the
    // direct calls cause.
    renderer->calls.clear();

    // Straight to the renderer while prepared: refused, as ARA hosts guarantee.
    auto* ref = reinterpret_cast<ARAPlaybackRegionRef> (host.getPlugInRegion (tom));
    renderer->addPlaybackRegion (ref);
    renderer->removePlaybackRegion (reinterpret_cast<ARAPlaybackRegionRef> (host.getPlugInRegion (first)));
    // One accepted call would make this 3 or 1. Two accepted calls would still give 2, which is
    // why the log is checked as well.
    EXPECT_EQ (renderer->getPlaybackRegions().size(), 2u);
    EXPECT_TRUE (renderer->calls.empty());

    // The host's way: release, change, prepare again.
    host.play();
    host.runBlocks (1);
    host.removePlaybackRegion (first);
    EXPECT_THAT (renderer->calls, ElementsAre ("releaseResources", "willRemovePlaybackRegion Snare 1", "prepareToPlay 48000 256 2"));
    host.runBlocks (1);
    // The first block covered samples 0 to 255; the position survives the release and prepare in
    // between.
    EXPECT_EQ (renderer->blocks.back().timeInSamples, 256);
    EXPECT_EQ (renderer->getPlaybackRegions().size(), 1u);
}

TEST_F (RendererFixture, TailLengthComesFromTheRenderersRegions)
{
    EXPECT_EQ (host.getInstance (instance).getTailLengthSeconds(), 0.0);
    host.getPlugInRegion (second)->setHeadAndTailTime (0.0, 0.3);
    // Longer than the tail of Snare 2 but on the other track: a result of 2.0 would mean the
    // renderer looked beyond its own regions.
    host.getPlugInRegion (tom)->setHeadAndTailTime (0.0, 2.0);
    EXPECT_DOUBLE_EQ (host.getInstance (instance).getTailLengthSeconds(), 0.3);
}

// Keeps counts instead of model pointers, so nothing here can dangle after the callback. Each
// selection overwrites the counts, while selections adds up.
struct SelectionListener : ARAEditorView::Listener
{
    void onNewSelection (const ARAViewSelection& selection) override
    {
        ++selections;
        regions = selection.getPlaybackRegions().size();
        tracks = selection.getRegionSequences().size();
        // A selection can come without a time range; start then keeps its earlier value, which is
        // -1.0 at first.
        if (auto* range = selection.getTimeRange())
            start = range->start;
    }
    void onHideRegionSequences (const std::vector<ARARegionSequence*>& hidden) override { hiddenCount = hidden.size(); }

    int selections = 0;
    size_t regions = 0, tracks = 0, hiddenCount = 0;
    double start = -1.0;
};

TEST_F (RendererFixture, TheEditorViewHearsTheHostsSelection)
{
    auto* view = host.getExtension (instance).getEditorView();
    ASSERT_NE (view, nullptr);
    SelectionListener listener;
    // The listener is a local that dies before the fixture's host, so the removeListener at the
    // end of the test is required.
    view->addListener (&listener);

    host.selectInView (instance, { first, second }, { track }, ARAContentTimeRange{ 0.25, 1.0 });
    EXPECT_EQ (listener.selections, 1);
    EXPECT_EQ (listener.regions, 2u);
    EXPECT_EQ (listener.tracks, 1u);
    EXPECT_DOUBLE_EQ (listener.start, 0.25);

    // The call takes a count and an array of refs; the address of a single ref serves as an array
    // of one.
    auto* trackRef = reinterpret_cast<ARARegionSequenceRef> (host.getPlugInTrack (other));
    view->notifyHideRegionSequences (1, &trackRef);
    EXPECT_EQ (listener.hiddenCount, 1u);

    // Destroyed objects leave the stored selection and the hidden list.
    host.removePlaybackRegion (first);
    host.removeTrack (other);
    EXPECT_EQ (view->getViewSelection().getPlaybackRegions().size(), 1u);
    EXPECT_TRUE (view->getHiddenRegionSequences().empty());
    view->removeListener (&listener);
}

TEST_F (RendererFixture, ASourceDestroyedWhilePlaying)
{
    // Made while the source exists, so the test can watch the reader turn invalid when the source
    // goes.
    ARAAudioSourceReader reader (host.getPlugInSource (source));
    host.prepare ({ 48000.0, 256, true });
    host.play();
    host.runBlocks (2);
    renderer->calls.clear();

    // The host takes the regions out of the renderer around an unprepared
    // moment, then destroys the graph below the source.
    host.removeAudioSource (source);
    // Each region gets its own cycle of release, removal and prepare. Tom 1 uses the same source
    // but was not in this renderer, so it leaves no line.
    EXPECT_THAT (renderer->calls, ElementsAre ("releaseResources", "willRemovePlaybackRegion Snare 1", "prepareToPlay 48000 256 2",
                                               "releaseResources", "willRemovePlaybackRegion Snare 2", "prepareToPlay 48000 256 2"));
    EXPECT_TRUE (renderer->getPlaybackRegions().empty());
    EXPECT_FALSE (reader.isValid());
    EXPECT_EQ (reader.getAudioSource(), nullptr);

    // The transport still runs: two blocks of 256 put the next one at 512, despite the two cycles.
    host.runBlocks (1);
    EXPECT_EQ (renderer->blocks.back().timeInSamples, 512);
    EXPECT_EQ (renderer->blocks.back().firstHostSample, 0.0f) << "the track has nothing left to play";
}

TEST_F (RendererFixture, ThePlugInMovesTheHostsPlayHead)
{
    host.prepare ({ 48000.0, 256, true });
    auto* playback = host.getPlugInController()->getHostPlaybackController();
    ASSERT_NE (playback, nullptr);
    // The request is in seconds: 0.5 s at 48000 Hz is sample 24000.
    playback->requestSetPlaybackPosition (0.5);
    playback->requestStartPlayback();
    host.runBlocks (1);
    EXPECT_EQ (host.getPlaybackPositionRequests(), std::vector<double>{ 0.5 });
    EXPECT_EQ (renderer->blocks.back().timeInSamples, 24000);
    EXPECT_TRUE (renderer->blocks.back().isPlaying);

    AraHost::Options without;
    without.playbackController = false;
    // Hides the fixture's track number of the same name. Without the option the plug-in gets a
    // null playback controller, so plug-in code has to check the pointer.
    AraHost other (test::testFactory(), without);
    ASSERT_TRUE (other.createDocumentController());
    EXPECT_EQ (other.getPlugInController()->getHostPlaybackController(), nullptr);
}

TEST_F (RendererFixture, AnAsyncRunLetsTheTestEditWhilePlaying)
{
    host.prepare ({ 48000.0, 128, true });
    host.play();
    host.runBlocksAsync (8);
    // The wait has to come before the test reads or edits anything: the renderer's blocks are a
    // plain vector that the run appends to.
    host.waitForBlocks();
    host.replaceAudioSourceSamples (source, test::makeSignal (2, 48000, 9.0f));
    host.runBlocks (1);
    EXPECT_EQ (renderer->blocks.size(), 9u);
    // Eight blocks of 128 end at 1024, so the block after the edit starts there.
    EXPECT_EQ (renderer->blocks.back().timeInSamples, 8 * 128);
}

} // namespace
} // namespace kvn::ara
