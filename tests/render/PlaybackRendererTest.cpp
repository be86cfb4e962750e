#include "render/RenderTestSupport.h"

#include "render/LevelMeters.h"

namespace kvn::test
{
namespace
{
class PlaybackRendererTest : public OneTrackRenderTest
{
protected:
    void buildStereo (bool realtime = false, int sourceChannels = 2, double regionStart = 0.0)
    {
        buildTrack (realtime, sourceChannels, regionStart);
    }
};

TEST_F (PlaybackRendererTest, NeutralParametersPlayTheSourceBitExactAndOfflineIsPrepared)
{
    buildStereo();
    setParams (region, {});
    EXPECT_FALSE (rendererOf (instance).isRealtime());
    const auto out = playFrom (instance, 1000, 40);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_EQ (out.getSample (c, i), sourceAt (c, 1000 + i)) << "channel " << c << " sample " << i;
    EXPECT_TRUE (rendererOf (instance).getHostCompare().verified);
    EXPECT_EQ (rendererOf (instance).getCounters().readMisses, 0);
}

TEST_F (PlaybackRendererTest, IntegerDelaysAndPolaritiesAreSampleExact)
{
    struct Case
    {
        double delay0, delay1;
        int polarity0, polarity1;
    };
    const Case cases[] = { { 37.0, 37.0, 1, 1 }, { 181.0, -20.0, -1, 1 }, { -960.0, 0.0, 1, -1 } };
    buildStereo();
    for (const auto& k : cases)
    {
        RegionRenderParams p;
        p.delay0 = k.delay0;
        p.delay1 = k.delay1;
        p.polarity0 = k.polarity0;
        p.polarity1 = k.polarity1;
        setParams (region, p);
        playFrom (instance, 0, 10); // the parameter crossfade of a change runs out here
        const auto out = playFrom (instance, 20000, 20);
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            ASSERT_EQ (out.getSample (0, i), (float) k.polarity0 * sourceAt (0, 20000 + i - (std::int64_t) k.delay0))
                << k.delay0 << " " << i;
            ASSERT_EQ (out.getSample (1, i), (float) k.polarity1 * sourceAt (1, 20000 + i - (std::int64_t) k.delay1))
                << k.delay1 << " " << i;
        }
    }
}

TEST_F (PlaybackRendererTest, FractionalDelaysFollowTheBandLimitedSignal)
{
    buildStereo();
    for (const double delay : { 12.5, -20.25, 0.3 })
    {
        setParams (region, shifted (delay));
        playFrom (instance, 0, 8);
        const auto out = playFrom (instance, 30000, 10);
        double worst = 0.0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                worst = std::max (worst, std::abs ((double) out.getSample (c, i) - toneSample (c, 30000.0 + i - delay)));
        // The 64-tap Kaiser-windowed sinc is accurate to about -80 dB for these low tones.
        EXPECT_LT (worst, 2e-4) << "delay " << delay;
    }
}

TEST_F (PlaybackRendererTest, PhaseFiltersFilterTheDelayedSignalAcrossBlocksAndJumps)
{
    buildStereo();
    auto p = shifted (10.0, -1);
    p.fir0 = delayFilter (5);
    p.fir1 = delayFilter (-7, 0.5f);
    setParams (region, p);
    for (const std::int64_t from : { 5000, 5000 + 64 * block, 70000, 3 })
    {
        const auto out = playFrom (instance, from, 12);
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            ASSERT_NEAR (out.getSample (0, i), -sourceAt (0, from + i - 15), 1e-6) << from << " " << i;
            ASSERT_NEAR (out.getSample (1, i), -0.5f * sourceAt (1, from + i - 3), 1e-6) << from << " " << i;
        }
    }
    EXPECT_GT (rendererOf (instance).getCounters().firBlocks, 0);
    EXPECT_EQ (rendererOf (instance).getCounters().firSkipped, 0);
}

TEST_F (PlaybackRendererTest, TheApplySwitchFlippedOverAndOverAlwaysPlaysThePresentFilter)
{
    // The global apply switch replaces the parameters at once (no crossfade,
    // the filter streams stay). Each flip frees the filter that played and
    // makes a new one, which the allocator likes to put where the freed one
    // was: the output must follow the new filter all the same.
    buildStereo();
    const auto& lastBlock = processorOf (instance).lastOutput;
    host.seekToSample (3000);
    host.play();
    for (int flip = 0; flip < 1000; ++flip)
    {
        engine().globalBypass = true;
        host.runBlocks (2);
        setParams (region, shifted (0.0));
        rendererOf (instance).drainMessages(); // frees the filter let go of

        const int extra = flip % 2 == 0 ? 5 : -7;
        auto p = shifted (0.0);
        p.fir0 = p.fir1 = delayFilter (extra);
        setParams (region, p);
        engine().globalBypass = false;
        host.runBlocks (3);
        const auto last = host.getPositionSamples() - block;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                ASSERT_NEAR (lastBlock.getSample (c, i), sourceAt (c, last + i - extra), 1e-5)
                    << "flip " << flip << " channel " << c << " sample " << i;
        if (host.getPositionSamples() > 80000)
            host.seekToSample (3000);
    }
    host.stop();
}

TEST_F (PlaybackRendererTest, TheSpectralDelayPlaysOnlyWithTheCrossFilterItWasFoundFor)
{
    // A grouped stereo object aligned by its own delay of 10 samples, with a
    // spectral delay of 4 more found for its cross filter: the engine's own
    // parameters, played by the renderer, delay it by 14 while the cross
    // filter is in use and by 10 once the cross filter is dropped, even
    // though the left/right filter stays.
    struct Case
    {
        const char* what;
        bool crossFilter, lrFilter;
        double correctionAmount0;
        int expectedDelay;
    };
    const Case cases[] = { { "cross and L/R filters", true, true, 1.0, 14 },
                           { "cross filter dropped, L/R kept", false, true, 0.0, 10 },
                           { "no filter", false, false, 0.0, 10 } };
    buildStereo();
    auto* plugInRegion = host.getPlugInRegion (region);
    auto* plugInTrack = host.getPlugInTrack (track);
    for (const auto& k : cases)
    {
        {
            const juce::ScopedLock lock (engine().mainLock);
            engine().renderFrozen = false;
            auto& t = engine().tracks[plugInTrack];
            t.alignment.inGroup = true;
            t.alignment.isReference = false;
            t.shiftMeasured = true;
            t.objectsWithoutOwnShift = false;
            t.settings.bypass = false;
            t.settings.spectrumOff = false;
            t.settings.hidden = false;
            t.settings.alignLR = true;
            auto& o = engine().objects[plugInRegion];
            o.track = plugInTrack;
            o.region = plugInRegion;
            o.channels = 2;
            o.lrState = 3;
            o.hasObjectDelay = true;
            o.objectDelay = -10.0;
            o.objectPolarity = 1;
            o.spectralDelayAdd = -4.0;
            o.useSpectralDelay = false;
            o.correctionAmount0 = k.correctionAmount0;
            // Identity filters: only the delays show in the output.
            o.fir0 = k.crossFilter ? delayFilter (0) : nullptr;
            o.fir1 = k.lrFilter ? delayFilter (0) : nullptr;
        }
        playFrom (instance, 0, 12); // the change and its crossfade
        const auto out = playFrom (instance, 30000, 8);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_NEAR (out.getSample (c, i), sourceAt (c, 30000 + i - k.expectedDelay), 1e-5)
                    << k.what << " channel " << c << " sample " << i;
    }
}

TEST_F (PlaybackRendererTest, AParameterChangeCrossfadesOver40Milliseconds)
{
    buildStereo();
    setParams (region, {});
    playFrom (instance, 10000, 4);
    setParams (region, shifted (0.0, -1));
    const auto out = playFrom (instance, 10000 + 4 * block, 12);
    const int fade = 1920;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        const auto x = sourceAt (0, 10000 + 4 * block + i);
        const float w = std::min (1.0f, (float) (i + 1) / (float) fade);
        ASSERT_NEAR (out.getSample (0, i), -x * w + x * (1.0f - w), 1e-6) << i;
    }
}

TEST_F (PlaybackRendererTest, OnlyTheLastOfSeveralChangesDuringACrossfadeIsApplied)
{
    buildStereo();
    setParams (region, {});
    playFrom (instance, 0, 2);
    setParams (region, shifted (3.0));
    playFrom (instance, 2 * block, 1);
    setParams (region, shifted (5.0));
    playFrom (instance, 3 * block, 1);
    setParams (region, shifted (7.0, -1));
    playFrom (instance, 4 * block, 20); // the first crossfade ends, the parked set starts its own
    const auto out = playFrom (instance, 20000, 4);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), -sourceAt (0, 20000 + i - 7)) << i;
}

TEST_F (PlaybackRendererTest, AReadMissFadesOutIn5MsAndBackIn10Ms)
{
    buildStereo();
    setParams (region, {});
    playFrom (instance, 0, 4);
    host.faultsOf (lastSource).failReads = true;
    const auto missed = playFrom (instance, 4 * block, 1);
    host.faultsOf (lastSource).failReads = false;
    const auto back = playFrom (instance, 5 * block, 4);
    for (int i = 240; i < block; ++i)
        ASSERT_EQ (missed.getSample (0, i), 0.0f) << i;
    EXPECT_EQ (rendererOf (instance).getCounters().readMissFadeBlocks, 1);
    for (int i = 0; i < 4 * block; ++i)
    {
        const float t = std::min (1.0f, (float) (i + 1) / 480.0f);
        ASSERT_NEAR (back.getSample (0, i), t * sourceAt (0, 5 * block + i), 1e-5) << i;
    }
}

TEST_F (PlaybackRendererTest, HostVerificationFindsTheHostsReadOffsetLevelSwapAndMute)
{
    struct Case
    {
        ara::host::HostSignalShape shape;
        std::int64_t offset;
        bool swapped;
        float gain0, gain1;
    };
    const Case cases[] = {
        { { 40, 1.0f, false, -1, false }, 40, false, 1.0f, 1.0f },
        { { 0, 0.5f, false, -1, false }, 0, false, 0.5f, 0.5f },
        { { 0, 1.0f, true, -1, false }, 0, true, 1.0f, 1.0f },
        { { 0, 1.0f, false, 1, false }, 0, false, 1.0f, 0.0f },
    };
    buildStereo();
    setParams (region, {});
    for (const auto& k : cases)
    {
        host.prepare ({ rate, block, false }); // a new comparison
        host.setHostSignalShape (instance, k.shape);
        playFrom (instance, 2000, 100);
        const auto& r = rendererOf (instance);
        EXPECT_EQ (r.getHostCompare().readOffset, k.offset);
        EXPECT_EQ (r.getHostCompare().swapped, k.swapped);
        EXPECT_TRUE (r.getHostCompare().verified);
        EXPECT_NEAR (r.getFollowGain (0), k.gain0, 1e-3);
        EXPECT_NEAR (r.getFollowGain (1), k.gain1, 1e-3);
    }
    rendererOf (instance).drainMessages();
    EXPECT_NE (logText().find ("host level follow: output ch 1 gain -6.0 dB"), std::string::npos);
    EXPECT_NE (logText().find ("read offset k 40 smp"), std::string::npos);
}

TEST_F (PlaybackRendererTest, MaterialThatNeverMatchesHandsTheOutputToTheHostAfterHalfASecond)
{
    buildStereo();
    setParams (region, {});
    host.setHostSignalShape (instance, { 0, 1.0f, false, -1, true });
    const auto out = playFrom (instance, 0, 150);
    host.setCaptureOutput (false);
    const int proven = 24000;
    // Before the proof the render plays; from the proof on the mix moves to the host's signal within 15 ms.
    for (int i = 0; i < proven - block; ++i)
        ASSERT_EQ (out.getSample (0, i), sourceAt (0, i)) << i;
    EXPECT_GT (rendererOf (instance).getCounters().hostSignalBlocks, 0);
    const auto tail = out.getNumSamples() - block;
    EXPECT_NE (out.getSample (0, tail), sourceAt (0, tail));
    rendererOf (instance).drainMessages();
    EXPECT_NE (logText().find ("render PROVEN different from the host audio for 0.5 s"), std::string::npos);
}

TEST_F (PlaybackRendererTest, TheRenderPathAllocatesNothing)
{
    // Offline and then in real time (through the head cache and the ring),
    // nothing is allocated or freed on the audio thread.
    buildStereo();
    for (const bool realtime : { false, true })
    {
        if (realtime)
        {
            host.release();
            host.prepare ({ rate, block, true });
            for (int i = 0; i < 10000 && rendererOf (instance).getHeadSpansAdded() == 0; ++i)
                host.runMessageLoop (1, false);
            ASSERT_TRUE (rendererOf (instance).isRealtime());
        }
        auto p = shifted (12.5, -1);
        p.fir0 = delayFilter (3);
        p.fir1 = delayFilter (-3);
        setParams (region, p);
        playFrom (instance, 0, 4);
        resetCountedAllocations();
        // Steady play, a parameter change with its crossfade, a jump, a read miss.
        playFrom (instance, 4 * block, 20);
        auto q = p;
        q.delay0 = 30.25;
        q.fir0 = delayFilter (9);
        setParams (region, q);
        playFrom (instance, 24 * block, 20);
        playFrom (instance, 60000, 10);
        host.faultsOf (lastSource).failReads = true;
        playFrom (instance, 62560, 2);
        host.faultsOf (lastSource).failReads = false;
        playFrom (instance, 63072, 4);
        // A stop and a new playback (wet/dry and object-start reports), the
        // output test mode, a muted track's ramp and the meters.
        host.runBlocks (1);
        controller().setOutputTestMode (true);
        controller().setMutedTracks ({ host.getPlugInTrack (track) });
        playFrom (instance, 0, 140);
        controller().setMutedTracks ({});
        controller().setOutputTestMode (false);
        playFrom (instance, 140 * block, 8);

        // The message thread stalls: new filters arrive with every block
        // and nothing frees the ones let go of, far more than the retire
        // queue holds. The renderer keeps what it plays until there is room.
        host.seekToSample (0);
        host.play();
        std::shared_ptr<const PhaseFir> lastFilter;
        for (int i = 0; i < 700; ++i)
        {
            auto r = p;
            r.fir0 = lastFilter = delayFilter (i % 7);
            r.fir1 = delayFilter (-(i % 5));
            setParams (region, r);
            host.runBlocks (1);
            if (host.getPositionSamples() > 80000)
                host.seekToSample (0);
        }
        host.stop();
        EXPECT_EQ (countedAllocations(), 0) << (realtime ? "real time" : "offline");

        // Once the message thread frees them, the latest filter plays.
        rendererOf (instance).drainMessages();
        playFrom (instance, 0, 12);
        EXPECT_EQ (rendererOf (instance).findRegionState (host.getPlugInRegion (region))->current.fir0, lastFilter);
    }
}

TEST_F (PlaybackRendererTest, AMonoSourceFeedsBothOutputs)
{
    buildStereo (false, 1);
    setParams (region, shifted (4.0));
    playFrom (instance, 0, 8);
    const auto out = playFrom (instance, 9000, 4);
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        ASSERT_EQ (out.getSample (0, i), sourceAt (0, 9000 + i - 4));
        ASSERT_EQ (out.getSample (1, i), sourceAt (0, 9000 + i - 4));
    }
}

TEST_F (PlaybackRendererTest, LoopsAndSeeksPlayTheRightPlaces)
{
    buildStereo();
    setParams (region, shifted (2.0));
    host.setCaptureOutput (true);
    host.setLoop (10000, 10000 + 3 * block + 100);
    host.seekToSample (10000);
    host.play();
    host.runBlocks (10);
    host.stop();
    host.clearLoop();
    const auto& out = host.getCapturedOutput (instance);
    int written = 0, loopStarts = 0;
    for (const auto& b : host.getBlockLog())
    {
        if (b.instance != instance || !b.isPlaying)
            continue;
        for (int i = 0; i < b.numSamples; ++i)
            ASSERT_NEAR (out.getSample (0, written + i), sourceAt (0, b.timeInSamples + i - 2), 1e-6) << b.timeInSamples << " " << i;
        written += b.numSamples;
        loopStarts += b.timeInSamples == 10000 ? 1 : 0;
    }
    EXPECT_EQ (loopStarts, 3);
}

TEST_F (PlaybackRendererTest, ARegionMovedWhilePlayingIsPlayedWhereItIsNow)
{
    buildStereo();
    setParams (region, {});
    playFrom (instance, 0, 4);
    host.updatePlaybackRegion (region, { 0.5, 1.0, 0.0 });
    const auto out = playFrom (instance, 23000, 16);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), 23000 + i < 24000 ? 0.0f : sourceAt (0, 23000 + i - 24000)) << i;
}

TEST_F (PlaybackRendererTest, ARegionRemovedWhilePlayingStopsPlayingAndTheOthersGoOn)
{
    buildStereo();
    const auto later = host.addPlaybackRegion (host.addAudioModification (lastSource), track, { 1.0, 0.5, 1.0 }, "later");
    host.updatePlaybackRegion (region, { 0.0, 1.0, 0.0 });
    host.assignTrackToInstance (instance, track);
    setParams (region, {});
    setParams (later, {});
    auto out = playFrom (instance, 47000, 8); // across the join at 1 s
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), sourceAt (0, 47000 + i)) << i;

    host.play();
    host.removePlaybackRegion (later); // the host takes it away while its transport runs
    out = playFrom (instance, 47000, 8);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), 47000 + i < 48000 ? sourceAt (0, 47000 + i) : 0.0f) << i;
}

TEST_F (PlaybackRendererTest, RegionsAndSourcesDestroyedWhileAssignedLeaveSilenceBehind)
{
    buildStereo();
    setParams (region, {});
    playFrom (instance, 0, 4);
    host.destroyPlaybackRegionWhileAssigned (region);
    auto out = playFrom (instance, 4 * block, 4);
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);

    const auto mod = addSource ("second", toneBuffer (2, 48000));
    const auto second = host.addPlaybackRegion (mod, track, { 0.0, 1.0, 0.0 }, "second");
    host.assignTrackToInstance (instance, track);
    setParams (second, {});
    out = playFrom (instance, 0, 4);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_NEAR (out.getSample (1, i), toneSample (1, i), 1e-6) << i; // the added region plays
    host.removeAudioSource (lastSource);
    out = playFrom (instance, 4 * block, 4);
    EXPECT_EQ (out.getMagnitude (0, out.getNumSamples()), 0.0f);
}

TEST_F (PlaybackRendererTest, PreparingTwiceWithoutReleaseAndBlocksWithoutTimeKeepPlaying)
{
    buildStereo();
    setParams (region, {});
    host.prepareWithoutRelease ({ rate, 512, false });
    auto out = playFrom (instance, 4096, 4);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (1, i), sourceAt (1, 4096 + i));

    // Without a valid time the block plays from position 0, without a crash or a miss.
    host.setTimeInSamplesValid (false);
    out = playFrom (instance, 4096, 2);
    host.setTimeInSamplesValid (true);
    EXPECT_EQ (rendererOf (instance).getCounters().readMisses, 0);
}

TEST_F (PlaybackRendererTest, RenderersOnTwoAudioThreadsPlayTheirOwnTracks)
{
    buildStereo (true);
    const auto firstSource = lastSource;
    const auto otherSource = toneBuffer (2, 48000);
    juce::AudioBuffer<float> inverted (otherSource);
    inverted.applyGain (-1.0f);
    const auto mod = addSource ("other", inverted);
    const auto otherTrack = host.addTrack ("Bass");
    const auto otherRegion = host.addPlaybackRegion (mod, otherTrack, { 0.0, 1.0, 0.0 }, "other");
    const auto other = addInstance (otherTrack);
    host.prepare ({ rate, block, true });
    setParams (otherRegion, shifted (0.0, -1));
    EXPECT_TRUE (rendererOf (instance).isRealtime());
    // The heads of both regions (read anew by the second prepare) are in memory.
    const auto headHeld = [this] (int id, int sourceId)
    {
        const auto* cache = rendererOf (id).getHeadCache (host.getPlugInSource (sourceId));
        return cache != nullptr && cache->holds (0, 48000);
    };
    for (int i = 0; i < 10000 && !(headHeld (instance, firstSource) && headHeld (other, lastSource)); ++i)
        host.runMessageLoop (1, false);
    ASSERT_TRUE (headHeld (instance, firstSource) && headHeld (other, lastSource));
    // Both renderers take their parameters before the engine thread runs
    // (while it holds its lock a renderer keeps the parameters it has).
    host.play();
    host.runBlocks (2);
    host.stop();

    // Each round's parameters, mute and test mode are set before it plays.
    const auto roundParams = [] (int round)
    {
        auto p = shifted (0.5 * round, round % 2 == 0 ? 1 : -1);
        p.fir0 = delayFilter (0);
        return p;
    };

    // The engine thread runs (idle), and the message thread sets the
    // parameters again (new filters that sound the same), reads the meters
    // and the play head and drains logs and retired filters while both
    // audio threads play.
    engineMayRun = true;
    engine().startThread (juce::Thread::Priority::low);
    host.setAudioThreadPerInstance (true);
    host.setCaptureOutput (true);
    for (int round = 0; round < 4; ++round)
    {
        const bool muted = round % 2 == 0;
        const bool testMode = round == 1;
        setParams (region, roundParams (round));
        controller().setMutedTracks (muted ? std::set<ara::ARARegionSequence*>{ host.getPlugInTrack (track) }
                                           : std::set<ara::ARARegionSequence*>{});
        controller().setOutputTestMode (testMode);
        const auto from = host.getCapturedOutput (instance).getNumSamples();
        const auto otherFrom = host.getCapturedOutput (other).getNumSamples();

        host.seekToSample (0);
        host.play();
        host.runBlocksAsync (60);
        setParams (region, roundParams (round));
        for (const auto t : { track, otherTrack })
            levelMeterBlock().take (levelMeterKey (host.getPlugInTrack (t)));
        EXPECT_GE (engine().playHeadSeconds.load(), 0.0);
        EXPECT_LE (controller().returnedSignal.load(), 2);
        host.runMessageLoop (5);
        host.waitForBlocks();
        host.stop();

        // The other track plays its own source (inverted twice), whole.
        const auto& otherOut = host.getCapturedOutput (other);
        ASSERT_EQ (otherOut.getNumSamples() - otherFrom, 60 * block);
        for (int c = 0; c < (testMode ? 1 : 2); ++c)
            for (int i = 0; i < 60 * block; ++i)
                ASSERT_EQ (otherOut.getSample (c, otherFrom + i), otherSource.getSample (c, i))
                    << "round " << round << " ch " << c << " " << i;
        // This track, past its crossfade and mute ramp: silent while muted,
        // else its own source with this round's delay and polarity.
        const auto& out = host.getCapturedOutput (instance);
        ASSERT_EQ (out.getNumSamples() - from, 60 * block);
        const double delay = 0.5 * round;
        const double sign = round % 2 == 0 ? 1.0 : -1.0;
        for (int c = 0; c < (testMode ? 1 : 2); ++c)
            for (int i = 44 * block; i < 60 * block; ++i)
                ASSERT_NEAR (out.getSample (c, from + i), muted ? 0.0 : sign * toneSample (c, i - delay), 2e-4)
                    << "round " << round << " ch " << c << " " << i;
    }
    engine().stopEngineThread();
    engineMayRun = false;
    host.setAudioThreadPerInstance (false);
    controller().setOutputTestMode (false);
    controller().setMutedTracks ({});
    EXPECT_EQ (rendererOf (instance).getCounters().readMisses, 0);
    EXPECT_EQ (rendererOf (other).getCounters().readMisses, 0);
}

TEST_F (PlaybackRendererTest, ASourceAtAnotherRateIsLeftToTheHostAndReported)
{
    const auto mod = addSource ("slow", toneBuffer (2, 44100), 44100.0);
    track = host.addTrack ("Keys");
    region = host.addPlaybackRegion (mod, track, { 0.0, 1.0, 0.0 }, "slow");
    instance = addInstance (track);
    host.prepare ({ rate, block, false });
    setParams (region, {});
    const auto out = playFrom (instance, 0, 4);
    const auto hostSignal = host.renderTrackMix (track, 0, 4 * block);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), hostSignal.getSample (0, i)) << i;
    EXPECT_EQ (rendererOf (instance).getCounters().notRendered, 4);
    rendererOf (instance).drainMessages();
    const auto log = logText();
    EXPECT_NE (log.find ("renderer: object @0.000 s NOT RENDERED: file 44100 Hz vs project 48000 Hz -> host signal for it"),
               std::string::npos);
    EXPECT_NE (log.find ("renderer channel map: region @0.000 s source 2ch -> output 2ch: out1=src1 out2=src2"), std::string::npos);
}

TEST_F (PlaybackRendererTest, AHiddenTracksRegionsPassTheHostSignalThroughBitExact)
{
    buildStereo();
    auto hidden = shifted (25.0, -1);
    hidden.excluded = true;
    setParams (region, hidden);
    {
        const juce::ScopedLock lock (engine().mainLock);
        if (const auto t = engine().tracks.find (host.getPlugInTrack (track)); t != engine().tracks.end())
            t->second.settings.hidden = true;
    }
    host.setHostSignalShape (instance, { 0, 0.7f, false, -1, false });
    playFrom (instance, 0, 3); // the parameters, then the switch to the host signal with its crossfade
    const auto out = playFrom (instance, 3 * block, 8);
    const auto hostSignal = host.renderTrackMix (track, 3 * block, 8 * block);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (1, i), 0.7f * hostSignal.getSample (1, i)) << i;
    rendererOf (instance).drainMessages();
    EXPECT_NE (logText().find ("renderer output: HOST SIGNAL PASSED THROUGH (bit-exact = plug-in bypass) [track excluded]"),
               std::string::npos);
    // The switch crossfades over the whole 256-sample block (the 15 ms crossfade is longer).
    EXPECT_NE (logText().find ("renderer: aligned -> host signal crossfade 5.3 ms"), std::string::npos);
}

TEST_F (PlaybackRendererTest, ASourceWhoseSamplesChangedIsReadAnewAtTheNextPrepare)
{
    buildStereo();
    setParams (region, {});
    playFrom (instance, 0, 2);
    auto changed = toneBuffer (2, 96000);
    changed.applyGain (-0.5f);
    host.replaceAudioSourceSamples (lastSource, changed);
    // A host that prepares again without releasing keeps the renderer's readers.
    host.prepareWithoutRelease ({ rate, block, false });
    const auto out = playFrom (instance, 4000, 8);
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), changed.getSample (0, 4000 + i)) << i;
    EXPECT_EQ (rendererOf (instance).getCounters().readMisses, 0);
}

TEST_F (PlaybackRendererTest, ReadersArePrimedWhereThePlayHeadStopsAndBeforeARegionStarts)
{
    buildStereo (false, 2, 2.0);
    setParams (region, {});
    const auto primes = [this] { return rendererOf (instance).getCounters().readAheadPrimes; };
    host.seekToSample (1000);
    host.runBlocks (3);
    EXPECT_EQ (primes(), 1); // stopping at the same place twice primes once
    host.seekToSample (5000);
    host.runBlocks (1);
    EXPECT_EQ (primes(), 2);

    // Playing toward the region at 2 s: primed once when it is 1.5 s away or nearer, not at 2 s away.
    playFrom (instance, 0, 4);
    EXPECT_EQ (primes(), 2);
    playFrom (instance, 96000 - 48000, 8);
    EXPECT_EQ (primes(), 3);
}

} // namespace
} // namespace kvn::test
