/*
 * Drives the engine's live hint step by hand on two simulated host tracks and checks which
 * five-second windows it measures, when it holds back and what a failed read leaves behind. The
 * fixture fills the engine's track, object and session tables directly, so no object load runs
 * first. The tests then change the heard ranges, the busy flag, the session state or the host's
 * read faults between steps and read the outcome from the shared session.
 */
#include "EngineTestSupport.h"

#include "platform/ara/TestPlugIn.h"
#include "platform/ara/host/AraHost.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
constexpr double rate = 48000.0;
constexpr int seconds = 12;
constexpr int delaySamples = 24;

/** Two tracks in the host simulation playing the same noise, the second one
    24 samples later, with a listening session on the first against the second. */
struct LiveHints : test::EngineTest
{
    LiveHints()
    {
        EXPECT_TRUE (host.createDocumentController());
        juce::Random random (7);
        juce::AudioBuffer<float> first (1, seconds * (int) rate), second (1, seconds * (int) rate);
        second.clear();
        for (int i = 0; i < first.getNumSamples(); ++i)
            first.setSample (0, i, random.nextFloat() * 2.0f - 1.0f);
        // Copies 24 samples fewer than the buffer holds, so the write ends exactly at its last
        // sample. The first 24 samples keep the zeros from clear().
        second.copyFrom (0, delaySamples, first, 0, 0, first.getNumSamples() - delaySamples);

        trackA = add ("Gtr L", first);
        trackB = add ("Gtr R", second);

        session = std::make_shared<AlignmentEngine::LiveSess>();
        session->track = trackA;
        session->partnerTrack = trackB;
        session->state = 1;
        session->heardWindows = 1;
        // Heard so far is 0 to 300000, which holds the window from 48000 to 288000 whole but cuts
        // the next one, 288000 to 528000.
        session->heard.add (0, 300000);
        const juce::ScopedLock lock (engine.mainLock);
        engine.liveSessions[trackA] = session;
    }

    ara::ARARegionSequence* add (const juce::String& name, juce::AudioBuffer<float> samples)
    {
        const auto track = host.addTrack (name);
        const auto source = host.addAudioSource (name + ".wav", std::move (samples), rate, name + "-id");
        const auto region = host.addPlaybackRegion (host.addAudioModification (source), track, { 0.0, (double) seconds, 0.0 }, name);

        auto* plugInTrack = host.getPlugInTrack (track);
        const juce::ScopedLock lock (engine.mainLock);
        engine.tracks[plugInTrack].name = name;
        // The engine's maps are keyed by the plug-in side's pointers, so the ids the host
        // simulation returns are translated before an entry is made.
        auto& record = engine.objects[host.getPlugInRegion (region)];
        record.region = host.getPlugInRegion (region);
        record.track = plugInTrack;
        record.audioSource = host.getPlugInSource (source);
        record.name = name;
        record.loaded = true;
        record.sampleRate = rate;
        record.length = record.fileEnd = seconds * (std::int64_t) rate;
        return plugInTrack;
    }

    ara::host::AraHost host{ ara::test::testFactory() };
    ara::ARARegionSequence* trackA = nullptr;
    ara::ARARegionSequence* trackB = nullptr;
    std::shared_ptr<AlignmentEngine::LiveSess> session;
};

TEST_F (LiveHints, MeasuresOnlyWindowsThatOneHeardRangeHoldsWhole)
{
    engine.liveHintStep();
    ASSERT_TRUE (session->hintsBuilt);
    ASSERT_EQ (session->hints.size(), 1u);
    // Refers to the same hint across the later steps, so the checks below also need the engine to
    // update that object in place.
    const auto& hint = *session->hints[0];
    // Twelve seconds in centred five-second windows.
    ASSERT_EQ (hint.windows, (std::vector<std::pair<std::int64_t, std::int64_t>>{ { 48000, 240000 }, { 288000, 240000 } }));
    EXPECT_EQ (hint.done, (std::vector<char>{ 1, 0 }));
    EXPECT_EQ (hint.windowsAdded, 1);
    ASSERT_EQ (session->hintLags.size(), 1u);
    // The partner plays 24 samples late and the hint reports -24: its sign is opposite to the
    // partner's delay.
    EXPECT_NEAR (session->hintLags[0], -delaySamples, 0.5);
    EXPECT_EQ (session->hintPolarities[0], 1);
    EXPECT_EQ (session->hintStability, 1);

    // Nothing new heard: nothing measured, nothing evaluated.
    engine.liveHintStep();
    EXPECT_EQ (session->hintLags.size(), 1u);

    {
        const juce::ScopedLock lock (engine.mainLock);
        // Extends the heard part to 600000. The second window lies across the seam at 300000, so
        // it counts as heard only if touching ranges are merged.
        session->heard.add (300000, 300000);
    }
    engine.liveHintStep();
    EXPECT_EQ (hint.done, (std::vector<char>{ 1, 1 }));
    EXPECT_EQ (hint.windowsAdded, 2);
    ASSERT_EQ (session->hintLags.size(), 2u);
    EXPECT_NEAR (session->hintLags[1], -delaySamples, 0.5);
    EXPECT_TRUE (engine.isUpdatePending());
}

TEST_F (LiveHints, WaitsWhileAPassIsBusyOrTheSessionStoppedListening)
{
    engine.busy = true;
    engine.liveHintStep();
    ASSERT_EQ (session->hints.size(), 1u);
    // A busy engine still builds the hint and lists both windows; only the measuring waits, so
    // neither is marked done.
    EXPECT_EQ (session->hints[0]->windowsAdded, 0);
    EXPECT_EQ (session->hints[0]->done, (std::vector<char>{ 0, 0 }));

    engine.busy = false;
    {
        const juce::ScopedLock lock (engine.mainLock);
        session->state = 0;
    }
    engine.liveHintStep();
    EXPECT_EQ (session->hints[0]->windowsAdded, 0);
    EXPECT_TRUE (session->hintLags.empty());
}

TEST_F (LiveHints, AWindowWhoseReadFailsIsNotTriedAgain)
{
    const auto sourceIds = host.getSourceIds();
    host.faultsOf (sourceIds[1]).failReads = true;
    engine.liveHintStep();
    // A failed read marks the window done without adding it, so done alone does not mean that a
    // lag was measured.
    EXPECT_EQ (session->hints[0]->done, (std::vector<char>{ 1, 0 }));
    EXPECT_EQ (session->hints[0]->windowsAdded, 0);
    EXPECT_TRUE (session->hintLags.empty());

    host.faultsOf (sourceIds[1]).failReads = false;
    engine.liveHintStep();
    EXPECT_EQ (session->hints[0]->windowsAdded, 0);
}

} // namespace
} // namespace kvn
