// What the playback renderer returns beyond the aligned render: the mute of a
// muted track, the output test mode, the meters and play head for the window,
// the channel rules, rate changes, readers whose audio changed, offline
// blocks, and the report lines.

#include "render/RenderTestSupport.h"

#include "render/LevelMeters.h"
#include "render/RenderLog.h"
#include "shell/Language.h"
#include "shell/ScopedInterfaceLanguage.h"

#include <thread>

namespace kvn::test
{
namespace
{
// Adds log helpers to the one-track fixture. The tests share a pattern: build the track, set
// frozen parameters, play, then compare the output sample by sample with the source or with the
// host's own mix.
class RendererOutputTest : public OneTrackRenderTest
{
protected:
    // Some lines hold Russian pieces.
    testing::ScopedInterfaceLanguage russian{ false };

    // Moves on by one character after each hit, so overlapping occurrences count too.
    static int countOf (const std::string& text, const std::string& piece)
    {
        int count = 0;
        for (auto at = text.find (piece); at != std::string::npos; at = text.find (piece, at + 1))
            ++count;
        return count;
    }
    // Drains the renderer of the current instance before searching, so its pending lines are in
    // the log. Lines of another renderer need a drain of their own. The search covers the whole
    // log, so a piece must be specific enough not to match an earlier line.
    void expectLogHas (const std::string& piece)
    {
        rendererOf (instance).drainMessages();
        EXPECT_NE (logText().find (piece), std::string::npos) << piece;
    }
};

constexpr float muteStep = (float) (1.0 / 960.0); // 20 ms at 48 kHz

TEST_F (RendererOutputTest, AMutedTrackRampsTheWholeOutputOver20MsAndBackAndTurnsMidRamp)
{
    buildTrack();
    setParams (region, {});
    // Four blocks of 256 end at sample 1024, where the next playback starts, so the ramp begins
    // from an open, settled output.
    playFrom (instance, 0, 4);
    controller().setMutedTracks ({ host.getPlugInTrack (track) });
    auto out = playFrom (instance, 1024, 8);
    // Sample i has already taken i + 1 steps: the first plays at 959/960 and sample 959 is the
    // first at zero.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (c, i), sourceAt (c, 1024 + i) * std::max (0.0f, 1.0f - (float) (i + 1) * muteStep), 1e-5)
                << c << " " << i;
    // After the ramp the output must be exactly zero, not merely close to it.
    for (int i = 960; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
    EXPECT_EQ (rendererOf (instance).getMuteGain(), 0.0f);

    // Unmuted: back over 20 ms; muted again 256 samples in: down from there.
    controller().setMutedTracks ({});
    out = playFrom (instance, 4096, 1);
    controller().setMutedTracks ({ host.getPlugInTrack (track) });
    const auto down = playFrom (instance, 4096 + block, 2);
    for (int i = 0; i < block; ++i)
        ASSERT_NEAR (out.getSample (0, i), sourceAt (0, 4096 + i) * (float) (i + 1) * muteStep, 1e-5) << i;
    // After one block the gain has climbed to 256/960, about 0.27. Muting again must start from
    // there, so the way down takes 256 samples and the second block is silent. A ramp restarted
    // from full gain would make a jump here.
    const float reached = (float) block * muteStep;
    for (int i = 0; i < 2 * block; ++i)
        ASSERT_NEAR (down.getSample (1, i), sourceAt (1, 4096 + block + i) * std::max (0.0f, reached - (float) (i + 1) * muteStep), 1e-5)
            << i;

    // The mute follows the track of the renderer's first region only.
    const auto otherTrack = host.addTrack ("Bass");
    // Another track is muted, so the controller's flag is on while this renderer's gain must stay
    // at 1.
    controller().setMutedTracks ({ host.getPlugInTrack (otherTrack) });
    EXPECT_TRUE (controller().mutedTracksActive.load());
    playFrom (instance, 8192, 4);
    EXPECT_EQ (rendererOf (instance).getMuteGain(), 1.0f);
    // A destroyed track leaves the set.
    host.removeTrack (otherTrack);
    // The destroyed track was the only one muted, so the flag falls without a call to
    // setMutedTracks.
    EXPECT_FALSE (controller().mutedTracksActive.load());
}

TEST_F (RendererOutputTest, TestModeClearsOneChannelInEveryRendererOfTheDocumentAndSaysWhich)
{
    buildTrack();
    setParams (region, {});
    const auto mod = addSource ("mono", toneBuffer (1, 48000));
    const auto monoTrack = host.addTrack ("Mono");
    const auto monoRegion = host.addPlaybackRegion (mod, monoTrack, { 0.0, 1.0, 0.0 }, "mono");
    const auto monoInstance = addInstance (monoTrack, 1);
    // The mono instance was added after buildTrack had prepared the host, so the host is prepared
    // again with both.
    host.prepare ({ rate, block, false });
    setParams (monoRegion, {});
    ASSERT_EQ (host.getCapturedOutput (monoInstance).getNumChannels(), 1);

    controller().setOutputTestMode (true);
    const auto stereo = playFrom (instance, 2000, 4);
    // playFrom runs the whole host, so the mono instance has been captured over the same blocks.
    // The capture may also hold earlier playbacks, hence the loop counts back from its end.
    const auto& monoAll = host.getCapturedOutput (monoInstance);
    for (int i = 0; i < stereo.getNumSamples(); ++i)
    {
        ASSERT_EQ (stereo.getSample (0, i), sourceAt (0, 2000 + i)) << i;
        ASSERT_EQ (stereo.getSample (1, i), 0.0f) << i;
        ASSERT_EQ (monoAll.getSample (0, monoAll.getNumSamples() - 1 - i), 0.0f) << i;
    }
    // A stereo renderer alone gives 1, as in the test of the excluded track; the mono renderer
    // adds 2.
    EXPECT_EQ (controller().testClearedChannels.load(), 3);
    // 1 stands for the aligned render here; the excluded track below reports 2 for the host's
    // signal.
    EXPECT_EQ (controller().returnedSignal.load(), 1);
    EXPECT_EQ (rendererOf (instance).getClearedChannel(), 1);
    EXPECT_EQ (rendererOf (monoInstance).getClearedChannel(), 0);
    // expectLogHas drains only the stereo instance, so the mono renderer's lines are fetched
    // first.
    rendererOf (monoInstance).drainMessages();
    expectLogHas ("TEST MODE playback renderer sees flag ON — returning the aligned render, mute applied | pre-mute RMS L -");
    expectLogHas (" ch 2 | will clear output channel 1 (right)");
    expectLogHas (" R -inf ch 1 | mono buffer: will clear the only output");

    controller().setOutputTestMode (false);
    const auto back = playFrom (instance, 4000, 2);
    EXPECT_EQ (back.getSample (1, 100), sourceAt (1, 4100));
    EXPECT_EQ (controller().testClearedChannels.load(), 0);
    // -1 means that no channel is cleared. It differs from 0, which names the first channel.
    EXPECT_EQ (rendererOf (instance).getClearedChannel(), -1);
    expectLogHas ("TEST MODE playback renderer sees flag OFF");
}

TEST_F (RendererOutputTest, TestModeAlsoClearsTheHostSignalOfAnExcludedTrack)
{
    buildTrack();
    auto hidden = shifted (0.0);
    hidden.excluded = true;
    setParams (region, hidden);
    {
        // The tracks belong to the engine's shared state, so the setting is changed under its main
        // lock.
        const juce::ScopedLock lock (engine().mainLock);
        if (const auto t = engine().tracks.find (host.getPlugInTrack (track)); t != engine().tracks.end())
            t->second.settings.hidden = true;
    }
    playFrom (instance, 0, 3);
    controller().setOutputTestMode (true);
    const auto out = playFrom (instance, 3 * block, 4);
    const auto hostSignal = host.renderTrackMix (track, 3 * block, 4 * block);
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        // The left channel must equal the host's mix exactly: an excluded track passes through
        // without delay or gain, and the test mode touches the right channel alone.
        ASSERT_EQ (out.getSample (0, i), hostSignal.getSample (0, i)) << i;
        ASSERT_EQ (out.getSample (1, i), 0.0f) << i;
    }
    EXPECT_EQ (controller().returnedSignal.load(), 2);
    EXPECT_EQ (controller().testClearedChannels.load(), 1);
    controller().setOutputTestMode (false);
}

TEST_F (RendererOutputTest, ASwitchBackToTheRenderIsPostponedWhileReadsMiss)
{
    buildTrack();
    // Changes the live track setting and leaves the frozen parameters as they are, so the switch
    // between host signal and render comes from the setting alone. It takes the main lock, and
    // at() throws if the engine does not know the track.
    const auto hide = [this] (bool hidden)
    {
        const juce::ScopedLock lock (engine().mainLock);
        auto& t = engine().tracks.at (host.getPlugInTrack (track));
        t.settings.hidden = hidden;
    };
    setParams (region, {});
    hide (true);
    playFrom (instance, 0, 4); // the hidden track's host signal passes through
    hide (false);

    // The reads fail for exactly the block in which the renderer would switch back. It must stay
    // on the host's signal, since fading to a render without audio would cause a dropout.
    host.faultsOf (lastSource).failReads = true;
    const auto postponed = playFrom (instance, 4 * block, 1);
    host.faultsOf (lastSource).failReads = false;
    const auto hostSignal = host.renderTrackMix (track, 4 * block, block);
    for (int i = 0; i < block; ++i)
        ASSERT_EQ (postponed.getSample (0, i), hostSignal.getSample (0, i)) << i;
    expectLogHas ("renderer: host signal -> aligned postponed (render not ready)");

    // The next clean block switches, crossfading from the host's signal.
    const auto switched = playFrom (instance, 5 * block, 2);
    expectLogHas ("renderer: host signal -> aligned crossfade 5.3 ms");
    // The crossfade of 5.3 ms is 256 samples at 48 kHz, one whole block, so the exact comparison
    // starts with the second block.
    for (int i = block; i < 2 * block; ++i)
        ASSERT_EQ (switched.getSample (1, i), sourceAt (1, 5 * block + i)) << i;
}

TEST_F (RendererOutputTest, LevelMetersClaimOneSlotPerTrackAndKeepThePeakUntilTaken)
{
    LevelMeterBlock meters;
    EXPECT_TRUE (meters.raise (7, 0.5f));
    // A lower value is accepted but does not pull the peak down: take still returns 0.5, and then
    // leaves 0. Key 0 is refused.
    EXPECT_TRUE (meters.raise (7, 0.25f));
    EXPECT_FALSE (meters.raise (0, 1.0f));
    EXPECT_EQ (meters.take (7), 0.5f);
    EXPECT_EQ (meters.take (7), 0.0f);

    // Four audio threads claim slots for 47 tracks each at once: every track gets its own.
    std::vector<std::thread> threads;
    // The key ranges of the threads do not overlap: thread 0 uses 1000 to 1046, thread 3 uses 1141
    // to 1187. The repeated rounds must find the slot already claimed, or the slots would run out.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back (
            [&meters, t]
            {
                for (int round = 0; round < 20; ++round)
                    for (int k = 0; k < 47; ++k)
                        meters.raise (1000 + 47 * t + k, (float) (t + 1));
            });
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t)
        for (int k = 0; k < 47; ++k)
            ASSERT_EQ (meters.take (1000 + 47 * t + k), (float) (t + 1)) << t << " " << k;
    // 189 slots are taken (a slot is never given back): three more tracks fit, the next does not.
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE (meters.raise (5000 + k, 1.0f));
    // 4 * 47 tracks, key 7 and the three above make 192 slots, which fills the block.
    EXPECT_FALSE (meters.raise (99999, 1.0f));

    buildTrack();
    setParams (region, {});
    const auto key = levelMeterKey (host.getPlugInTrack (track));
    // This meter block is not local to the test, so a peak left under the key is taken away before
    // the playback being measured.
    levelMeterBlock().take (key);
    const auto out = playFrom (instance, 3000, 6);
    EXPECT_EQ (levelMeterBlock().take (key),
               std::max (out.getMagnitude (0, 0, out.getNumSamples()), out.getMagnitude (1, 0, out.getNumSamples())));
    EXPECT_EQ (levelMeterBlock().take (key), 0.0f);
}

TEST_F (RendererOutputTest, ThePlayHeadFollowsTheHostAlsoWhileStopped)
{
    buildTrack();
    host.seekToSample (72000);
    host.runBlocks (1);
    // One block without play: 72000 / 48000 is 1.5 s.
    EXPECT_EQ (engine().playHeadSeconds.load(), 1.5);
    playFrom (instance, 48000, 2);
    // The play head shows the start of the last block, not its end: after two blocks from 48000
    // that is 48000 + 256.
    EXPECT_EQ (engine().playHeadSeconds.load(), (48000.0 + block) / rate);
}

// A file of more than two channels has one filter, measured on all its
// channels (a second filter of its own is only a two-channel file's
// left/right correction): every channel plays through it.
TEST_F (RendererOutputTest, ChannelsFromTheThirdOnTakeChannel0sParametersAndEveryChannelTheFilesFilter)
{
    buildTrack (false, 3, 0.0, 4);
    auto p = shifted (0.0);
    // The filter delays by 3 more samples, so channel 0 comes out 5 + 3 = 8 late and inverted, and
    // channel 1, which has no filter of its own here, 2 + 3 = 5 late. Channel 2 must match channel
    // 0's figures, and output 4 has no source channel.
    p.delay0 = 5.0;
    p.polarity0 = -1;
    p.fir0 = delayFilter (3);
    p.delay1 = 2.0;
    setParams (region, p);
    playFrom (instance, 0, 8);
    const auto out = playFrom (instance, 12000, 6);
    ASSERT_EQ (out.getNumChannels(), 4);
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const auto t = 12000 + i;
        ASSERT_NEAR (out.getSample (0, i), -sourceAt (0, t - 8), 1e-6) << i;
        ASSERT_NEAR (out.getSample (1, i), sourceAt (1, t - 5), 1e-6) << i;
        ASSERT_NEAR (out.getSample (2, i), -sourceAt (2, t - 8), 1e-6) << i;
        ASSERT_EQ (out.getSample (3, i), 0.0f) << i;
    }
    expectLogHas ("renderer channel map: region @0.000 s source 3ch -> output 4ch: out1=src1 out2=src2 out3=src3 out4=silent");
}

TEST_F (RendererOutputTest, SampleRateChangesLeaveASourceAtAnotherRateToTheHostAndPlayItAgainAfter)
{
    buildTrack();
    setParams (region, shifted (3.0));
    playFrom (instance, 0, 8);
    // The source stays at 48 kHz while the host now runs at 96 kHz, so the output must be the
    // host's mix, without the delay of 3.
    host.prepare ({ 96000.0, block, false });
    auto out = playFrom (instance, 5000, 4);
    const auto hostSignal = host.renderTrackMix (track, 5000, 4 * block);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), hostSignal.getSample (0, i)) << i;
    host.prepare ({ rate, block, false });
    playFrom (instance, 0, 8);
    out = playFrom (instance, 5000, 4);
    // A delay of whole samples without a filter copies the source, so the values can be compared
    // exactly.
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), sourceAt (0, 5000 + i - 3)) << i;
}

TEST_F (RendererOutputTest, AParameterCrossfadeAt1000HzLasts64Samples)
{
    source = toneBuffer (2, 4000);
    const auto mod = addSource ("slow", source, 1000.0);
    track = host.addTrack ("Slow");
    region = host.addPlaybackRegion (mod, track, { 0.0, 4.0, 0.0 }, "slow");
    instance = addInstance (track);
    // Blocks of 16, so the 4 blocks played first end at sample 64, where the second playback takes
    // over.
    host.prepare ({ 1000.0, 16, false });
    setParams (region, {});
    playFrom (instance, 0, 4);
    setParams (region, shifted (0.0, -1));
    const auto out = playFrom (instance, 64, 6);
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        // Fading from polarity 1 to -1 gives a gain of 1 - 2w: it passes zero at sample 31 and
        // reaches -1 at sample 63. The crossfade thus spans four blocks.
        const float w = std::min (1.0f, (float) (i + 1) / 64.0f);
        ASSERT_NEAR (out.getSample (0, i), sourceAt (0, 64 + i) * (1.0f - 2.0f * w), 1e-6) << i;
    }
}

TEST_F (RendererOutputTest, AReaderWhoseAudioChangedPlaysTheHostSignalAndAsksForAPrepare)
{
    buildTrack();
    setParams (region, shifted (3.0));
    playFrom (instance, 0, 4);
    EXPECT_FALSE (rendererOf (instance).isPrepareRequested());
    auto changed = toneBuffer (2, 96000);
    // Inverted and halved audio cannot be mistaken for the old samples, so output from a stale
    // reader would be noticed.
    changed.applyGain (-0.5f);
    host.replaceAudioSourceSamples (lastSource, changed);
    rendererOf (instance).drainMessages();
    // The renderer only asks for a prepare; the request stays set until the host prepares again
    // further down.
    EXPECT_TRUE (rendererOf (instance).isPrepareRequested());
    expectLogHas ("renderer: audio of 'tone' changed or went away -> prepare requested");

    // Not silence meanwhile: the host's own signal of the new audio.
    auto out = playFrom (instance, 6000, 4);
    const auto hostSignal = host.renderTrackMix (track, 6000, 4 * block);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), hostSignal.getSample (0, i)) << i;
    // Rules out that the comparison above passed because both signals were silent.
    ASSERT_NE (hostSignal.getMagnitude (0, 0, 4 * block), 0.0f);

    host.prepare ({ rate, block, false });
    EXPECT_FALSE (rendererOf (instance).isPrepareRequested());
    playFrom (instance, 0, 8);
    out = playFrom (instance, 2048, 4);
    EXPECT_EQ (rendererOf (instance).getCounters().readMisses, 0);
    // After the prepare the new samples play with the delay of 3 set at the start, so the
    // parameters have outlived the change of audio.
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), changed.getSample (0, 2048 + i - 3)) << i;
}

TEST_F (RendererOutputTest, OfflineBlocksWaitForASlowHostSoABounceHoldsNoFadedOrHostChunks)
{
    // Prepared for real time (the region read through the head cache and
    // the read-ahead ring), then a bounce: the host prepares again offline
    // without releasing, so the renderer keeps its real-time readers and its
    // offline blocks must wait for the ring, however slow the host.
    // Past the region's cached head: every block comes from the ring.
    const std::int64_t from = 60000;
    // A host that takes its time over the first reads that reach the bounce.
    // Installed before the read-ahead thread starts, so no read of that part
    // can come before it, however the threads are scheduled; held by the
    // hook, so a late read of the ring never outlives the counter.
    const auto slowReads = std::make_shared<std::atomic<int>> (0);
    source = toneBuffer (2, 96000);
    const auto mod = addSource ("tone", source);
    host.faultsOf (lastSource).onRead = [slowReads, from] (std::int64_t position, std::int64_t length)
    {
        // The counter moves only for reads that reach past sample 60000, and the first four of
        // them sleep for 10 ms. Reads of the region's start cost nothing.
        if (position + length > from && slowReads->fetch_add (1) < 4)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    };
    track = host.addTrack ("Drums");
    region = host.addPlaybackRegion (mod, track, { 0.0, 2.0, 0.0 }, "tone");
    instance = addInstance (track);
    host.prepare ({ rate, block, true });
    setParams (region, shifted (7.0, -1));
    host.prepareWithoutRelease ({ rate, block, false });
    // 120 blocks are 30720 samples and end at 90720, inside the source of 96000, so none of the
    // expected samples is mere padding.
    const auto out = playFrom (instance, from, 120);
    EXPECT_GE (slowReads->load(), 1);
    // The head cache belongs to the real-time setup; finding it proves that the offline prepare
    // kept those readers.
    ASSERT_NE (rendererOf (instance).getHeadCache (host.getPlugInSource (lastSource)), nullptr);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (1, i), -sourceAt (1, from + i - 7)) << i;
    const auto& c = rendererOf (instance).getCounters();
    EXPECT_EQ (c.readMisses, 0);
    EXPECT_EQ (c.readMissFadeBlocks, 0);
    EXPECT_EQ (c.hostSignalBlocks, 0);
    // Waited for, not read again from the host by the direct reader.
    EXPECT_EQ (c.directReads, 0);
}

TEST_F (RendererOutputTest, InRealTimeTheAudioThreadNeverReadsFromTheHostItself)
{
    buildTrack();
    setParams (region, {});
    // Watched from before the read-ahead thread starts, for as long as it reads.
    const auto audioThread = std::this_thread::get_id(); // runBlocks calls the instances here
    const auto hostReadsOnAudioThread = std::make_shared<std::atomic<int>> (0);
    // The hook holds its counter through a shared pointer, as a read on another thread may still
    // use it when the test body ends. It counts only reads made on the thread that runs the
    // blocks.
    host.faultsOf (lastSource).onRead = [audioThread, hostReadsOnAudioThread] (std::int64_t, std::int64_t)
    {
        if (std::this_thread::get_id() == audioThread)
            ++*hostReadsOnAudioThread;
    };
    host.prepare ({ rate, block, true });
    // Reads on this thread during prepare are allowed, so the count is taken after it and must not
    // grow while playing.
    const auto atPrepare = hostReadsOnAudioThread->load();
    // Far from the cached region start: the buffering reader is not ready
    // for the first blocks, which miss and fade instead of waiting.
    playFrom (instance, 70000, 24);
    EXPECT_EQ (hostReadsOnAudioThread->load(), atPrepare);
    EXPECT_EQ (rendererOf (instance).getCounters().directReads, 0);
}

TEST_F (RendererOutputTest, ObjectStartsSeeksAndPlaybacksReportHowTheyJoinAndSounded)
{
    source = toneBuffer (2, 120000);
    const auto mod = addSource ("tone", source);
    track = host.addTrack ("Drums");
    // Start and duration in seconds. The first part ends at 0.5, which leaves a hole of 10 ms
    // before 0.51; the second ends at 0.51 + 0.39 = 0.9, exactly where the third begins.
    const std::pair<double, double> placements[] = { { 0.0, 0.5 }, { 0.51, 0.39 }, { 0.9, 0.4 }, { 1.3, 0.9 }, { 1.4, 0.6 } };
    std::vector<int> regions;
    for (const auto& [start, duration] : placements)
        regions.push_back (host.addPlaybackRegion (mod, track, { start, duration, start }, "part"));
    instance = addInstance (track);
    host.prepare ({ rate, block, false });
    for (auto r : regions)
        setParams (r, {});
    // 420 blocks are 107520 samples or 2.24 s, past the end of the last region at 2.2 s, so each
    // start gets its full 300 ms.
    playFrom (instance, 0, 420);
    expectLogHas ("wet/dry 300 ms after object start @0.000 s (first object): wet -");
    expectLogHas ("wet/dry 300 ms after object start @0.510 s (HOLE 10.0 ms before it: silence there): wet -");
    expectLogHas ("wet/dry 300 ms after object start @0.900 s (butt join, no hole): wet -");
    // The region at 1.4 s starts inside the one from 1.3 s: a butt join, not a hole.
    expectLogHas ("wet/dry 300 ms after object start @1.400 s (butt join, no hole): wet -");
    expectLogHas (" dBFS, wet-dry 0.00 dB (50 ms windows 0.00..0.00 dB), raw host blocks 0, read misses 0 (direct reads 0, failed 0)");
    expectLogHas ("object start @0.510 s, first 300 ms: blocks ");
    expectLogHas (" -> aligned from the first sample");
    expectLogHas (" | sync verified corr 1.000 k 0 | PROCESSED output vs host input: IDENTICAL (-inf dB) | TEST off returned-mute blocks 0 "
                  "ch 2 mute-ch -1 (aligned render returned) | block proofs ");

    // A jump while playing, then a playback from a stop over a silent host.
    host.play();
    host.runBlocks (20);
    // 81600 samples are 1.7 s, inside the regions that start at 1.3 and 1.4 s. The 64 blocks that
    // follow last about 341 ms, enough to complete the window of 300 ms.
    host.seekToSample (81600);
    host.runBlocks (64);
    host.stop();
    expectLogHas ("wet/dry 300 ms after seek / jump to 1.700 s: wet -");
    host.setHostSignalShape (instance, { 0, 0.0f, false, -1, false });
    host.runBlocks (1); // a stopped block: the next one starts a playback
    playFrom (instance, 84000, 64);
    rendererOf (instance).drainMessages();
    const auto log = logText();
    // The log may hold reports of earlier playbacks, so the last one is taken. If there is none,
    // substr throws and the test fails.
    const auto line = log.substr (log.rfind ("wet/dry 300 ms after playback start: "));
    EXPECT_NE (line.find ("dry -inf dBFS, raw host blocks"), std::string::npos) << line;
}

TEST_F (RendererOutputTest, EachPlaybackOfThreeSecondsReportsItsFirstSecondsUpToEightTimes)
{
    buildTrack();
    setParams (region, {});
    // With blocks of 4096, the 36 blocks of a playback last 147456 samples or 3.07 s, just over
    // the 3 s that a report covers.
    host.prepare ({ rate, 4096, false });
    for (int playback = 0; playback < 9; ++playback)
    {
        playFrom (instance, 0, 36);
        host.runBlocks (1); // the host goes on calling while stopped
    }
    rendererOf (instance).drainMessages();
    const auto log = logText();
    // Nine playbacks but eight reports: the ninth must add none.
    EXPECT_EQ (countOf (log, "render RMS first 3 s (dBFS): host input L "), 8);
    EXPECT_NE (log.find (" | regions 1 [ВКЛ] | read misses 0 | engine busy (old params reused) "), std::string::npos);
}

TEST_F (RendererOutputTest, TheControllerCountsTheRenderersThatHoldARegion)
{
    buildTrack();
    const auto second = addInstance (track);
    auto* plugInRegion = host.getPlugInRegion (region);
    // Both instances sit on the same track and so hold the same region, which is counted once for
    // each renderer.
    EXPECT_EQ (controller().renderedRegions.at (plugInRegion), 2);
    expectLogHas ("ARA: renderer got object 'tone' (renderers now 2)");
    host.removeInstance (second);
    EXPECT_EQ (controller().renderedRegions.at (plugInRegion), 1);
    expectLogHas ("ARA: renderer lost object 'tone' (renderers now 1)");
    host.assignRegionsToInstance (instance, {});
    // When the last renderer lets go, the entry is gone from the map instead of staying at zero.
    EXPECT_EQ (controller().renderedRegions.count (plugInRegion), 0u);
}

TEST_F (RendererOutputTest, ChannelLinesSayHowSourceChannelsReachTheOutputs)
{
    struct Case
    {
        int sourceChannels, outputs;
        const char* map;
    };
    const Case cases[] = {
        { 1, 2, "source 1ch -> output 2ch: out1=src1 out2=src1 (dual mono, unity; host pan applies after)" },
        { 4, 2, "source 4ch -> output 2ch: out1=src1 out2=src2 (extra source channels not played, raw - no M/S decode)" },
        { 2, 4, "source 2ch -> output 4ch: out1=src1 out2=src2 out3=silent out4=silent" },
    };
    for (const auto& k : cases)
    {
        const auto mod = addSource ("s" + juce::String (k.sourceChannels), toneBuffer (k.sourceChannels, 4800));
        const auto t = host.addTrack ("T");
        host.addPlaybackRegion (mod, t, { 0.25, 0.1, 0.0 }, "r");
        // Each case replaces instance, so expectLogHas drains the renderer just built. The log
        // keeps growing, but every map names its own channel counts, so an earlier case cannot
        // satisfy a later one.
        instance = addInstance (t, k.outputs);
        host.prepare ({ rate, block, false });
        expectLogHas (std::string ("renderer channel map: region @0.250 s ") + k.map);
        expectLogHas ("region channels: @0.250 s seq 'T' source ch " + std::to_string (k.sourceChannels) + " arrangement type ");
        expectLogHas ("), renderer/track output ch " + std::to_string (k.outputs)
                      + ", object volume/pan: not exposed by ARA (compare host input vs output RMS below)");
    }
}

TEST_F (RendererOutputTest, TheParameterReportAndItsOutputLineAreEachTimeStamped)
{
    buildTrack();
    setParams (region, shifted (3.0));
    playFrom (instance, 0, 2);
    rendererOf (instance).drainMessages();
    // Reads the file itself, since the check is about the stamp and the line break in front of the
    // text.
    const auto raw = readFile (logFile());
    for (const std::string lead : { "render: region @0.000 s", "OUTPUT APPLY @0.000 s" })
    {
        const auto at = raw.find (lead);
        ASSERT_NE (at, std::string::npos) << lead;
        const auto lineStart = raw.rfind ("\r\n", at);
        ASSERT_NE (lineStart, std::string::npos);
        // Cuts out what stands between the line break and the text: 10 characters of date, a
        // space, 8 of time and a space make 20. A second stamp, or none, would change the length.
        const auto line = raw.substr (lineStart + 2, at - lineStart - 2);
        // "YYYY-MM-DD HH:MM:SS " and nothing else before the text.
        ASSERT_EQ (line.size(), 20u) << lead << ": '" << line << "'";
        EXPECT_TRUE (line[4] == '-' && line[7] == '-' && line[10] == ' ' && line[13] == ':' && line[16] == ':') << line;
    }
}

TEST_F (RendererOutputTest, DecibelRatiosOfEnergies)
{
    // The sum is divided by the count before the logarithm: 1 / 1000000 gives -60 dB, and 2 / 1
    // gives 3.01, shown with one decimal. A sum of zero becomes text instead of a logarithm of
    // zero.
    EXPECT_EQ (formatDbRatio (1.0, 1000000), "-60.0");
    EXPECT_EQ (formatDbRatio (0.0, 10), "-inf");
    EXPECT_EQ (formatDbRatio (2.0, 1), "3.0");
    EXPECT_EQ (formatJoinText (JoinKind::hole, 10.04), " (HOLE 10.0 ms before it: silence there)");
}

TEST_F (RendererOutputTest, RussianPiecesOfTheLinesFollowTheInterfaceLanguage)
{
    RenderLogRecord r;
    r.kind = RenderLogKind::decision;
    r.i[1] = 1;
    // The language flag is shared with other code, so its value is kept and put back. The checks
    // are EXPECT and not ASSERT, which would return before the last line.
    const auto before = englishUi.load();
    englishUi = false;
    EXPECT_TRUE (formatRenderLogLine (r).endsWith (juce::String::fromUTF8 (" [ВЫКЛ]")));
    englishUi = true;
    EXPECT_TRUE (formatRenderLogLine (r).endsWith (" [OFF]"));
    englishUi = before;
}

} // namespace
} // namespace kvn::test
