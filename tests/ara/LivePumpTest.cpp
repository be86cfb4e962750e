#include "ControllerTestSupport.h"

#include "ara/LivePump.h"
#include "platform/ara/TestPlugIn.h"
#include "platform/os/Clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kvn::test
{
namespace
{
using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

/** Waits until the pump's thread has completed more than `before` turns; the
    bound only ends a hung test (a loaded machine may keep the thread off a
    processor for a long while). */
bool waitForTurnsAfter (const DocumentController::LivePump& pump, std::uint32_t before)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (pump.getTurnCount() <= before && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return pump.getTurnCount() > before;
}

/** The controller's own renderer, reporting each played block's play
    position to the engine as the product's playback renderer does. */
class ReportingRenderer : public RegisteringPlaybackRenderer
{
public:
    explicit ReportingRenderer (DocumentController& c)
        : RegisteringPlaybackRenderer (c)
        , controller (c)
    {
    }

    void prepareToPlay (double rate, int maximumSamplesPerBlock, int numChannels, juce::AudioProcessor::ProcessingPrecision precision,
                        AlwaysNonRealtime alwaysNonRealtime) override
    {
        RegisteringPlaybackRenderer::prepareToPlay (rate, maximumSamplesPerBlock, numChannels, precision, alwaysNonRealtime);
        sampleRate = rate;
    }

    bool processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                       const juce::AudioPlayHead::PositionInfo& info) noexcept override
    {
        if (const auto time = info.getTimeInSamples(); time.hasValue() && info.getIsPlaying())
            controller.engine.pushHeard (*time, buffer.getNumSamples(), sampleRate);
        return RegisteringPlaybackRenderer::processBlock (buffer, realtime, info);
    }

private:
    DocumentController& controller;
    std::atomic<double> sampleRate{ 0.0 };
};

class LivePumpTest : public ControllerTest
{
protected:
    LivePumpTest() { engine().runningLiveCount = 1; }
    ~LivePumpTest() override { DocumentController::setPlaybackRendererMaker (nullptr); }

    /** A running session of a track: its rate, target and needed spans. */
    std::shared_ptr<AlignmentEngine::LiveSess> listen (ara::ARARegionSequence* track, double rate, Ranges spans, double neededSeconds)
    {
        auto session = std::make_shared<AlignmentEngine::LiveSess>();
        session->track = track;
        session->sampleRate = rate;
        session->state = 1;
        session->targetSpans = spans;
        session->neededSpans = spans;
        session->spans = { { 0, 1 }, { 2, 3 } };
        session->neededSeconds = neededSeconds;
        const juce::ScopedLock lock (engine().mainLock);
        engine().liveSessions[track] = session;
        return session;
    }

    static ara::ARARegionSequence* fakeTrack (int i) { return reinterpret_cast<ara::ARARegionSequence*> (std::uintptr_t (0x1000 * i)); }

    /** Moves the test clock on by one period and waits until the pump's thread has turned. */
    void turnPumpThread()
    {
        auto* pump = controller().livePump.get();
        const auto before = pump->getTurnCount();
        clock.advanceMs (livePumpPeriodMs);
        pump->notify();
        ASSERT_TRUE (waitForTurnsAfter (*pump, before));
    }
};

TEST_F (LivePumpTest, PlayingRegionsFillsTheCoverageOfThePlayedRanges)
{
    DocumentController::setPlaybackRendererMaker ([] (DocumentController& c) -> ara::ARAPlaybackRenderer*
                                                  { return new ReportingRenderer (c); });
    const auto track = host.addTrack ("Kick");
    addRegion (addSource ("kick", 1, 8), track, 0.0, 8.0);
    const auto instance = host.addInstance (std::make_unique<ara::test::TestProcessor>(), ara::kARAPlaybackRendererRole, track);
    ASSERT_GE (instance, 0);
    host.assignTrackToInstance (instance, track);
    host.prepare ({ 48000.0, 512, true });

    // Eight seconds of material, of which six must be heard.
    const auto session = listen (trackOf (track), 48000.0, { { 0, 8 * 48000 } }, 6.0);
    controller().startLivePump();
    auto* pump = controller().livePump.get();
    ASSERT_NE (pump, nullptr);
    EXPECT_EQ (pump->getThreadName(), "korvane ara-live");
    controller().startLivePump();
    EXPECT_EQ (controller().livePump.get(), pump) << "one pump per controller";
    ASSERT_TRUE (waitForTurnsAfter (*pump, 0));

    // Two stretches played with a jump between them; each fits the ring
    // between two turns of the pump.
    struct Stretch
    {
        std::int64_t from;
        int blocks;
    };
    for (const auto& stretch : { Stretch{ 48000, 120 }, Stretch{ 5 * 48000, 100 } })
    {
        host.seekToSample (stretch.from);
        host.play();
        host.runBlocks (stretch.blocks);
        host.stop();
        turnPumpThread();
    }

    // What the host played, from its own block log.
    araLive::HeardMask played;
    for (const auto& block : host.getBlockLog())
        if (block.isPlaying)
            played.add (block.timeInSamples, block.numSamples);
    ASSERT_EQ (played.ranges, (Ranges{ { 48000, 48000 + 120 * 512 }, { 240000, 240000 + 100 * 512 } }));

    const juce::ScopedLock lock (engine().mainLock);
    EXPECT_EQ (session->heard.ranges, played.ranges);
    EXPECT_EQ (engine().heardMasks.at (trackOf (track)).ranges, played.ranges);
    const double heardSeconds = (120 + 100) * 512 / 48000.0;
    EXPECT_DOUBLE_EQ (session->heardSeconds, heardSeconds);
    EXPECT_DOUBLE_EQ (session->heardFraction, heardSeconds / 6.0);
    // 61440 heard samples make one window of at least a second; 51200 another.
    EXPECT_EQ (session->heardWindows, 2);
    EXPECT_EQ (engine().tracks.at (trackOf (track)).liveHeardWindows, 2);
    EXPECT_EQ (engine().tracks.at (trackOf (track)).liveSpanCount, 2);
}

TEST_F (LivePumpTest, PlayedAudioStartsTheLiveHintsAndRenewsTheHeardTime)
{
    DocumentController::setPlaybackRendererMaker ([] (DocumentController& c) -> ara::ARAPlaybackRenderer*
                                                  { return new ReportingRenderer (c); });
    const auto track = host.addTrack ("Room");
    addRegion (addSource ("room", 1, 8), track, 0.0, 8.0);
    const auto partner = host.addTrack ("Kick");
    addRegion (addSource ("kick", 1, 8), partner, 0.0, 8.0);
    const auto instance = host.addInstance (std::make_unique<ara::test::TestProcessor>(), ara::kARAPlaybackRendererRole, track);
    ASSERT_GE (instance, 0);
    host.assignTrackToInstance (instance, track);
    host.prepare ({ 48000.0, 512, true });

    const auto session = listen (trackOf (track), 48000.0, { { 0, 8 * 48000 } }, 8.0);
    session->partnerTrack = trackOf (partner);
    session->lastHeardMs = os::highResolutionMilliseconds();
    const auto startedMs = session->lastHeardMs;
    DocumentController::LivePump pump (controller());

    // Plays some blocks later on the clock and lets the pump take them; then
    // the engine's hint step runs. Gives the heard windows and time seen in between.
    const auto playThenHint = [&] (double laterMs, int blocks)
    {
        clock.advanceMs (laterMs);
        host.play();
        host.runBlocks (blocks);
        host.stop();
        pump.runTurn();
        std::pair<std::int32_t, double> heard;
        {
            const juce::ScopedLock lock (engine().mainLock);
            heard = { session->heardWindows, session->lastHeardMs - startedMs };
        }
        engine().liveHintStep();
        return heard;
    };

    // Nothing heard yet: the hints wait.
    engine().liveHintStep();
    EXPECT_FALSE (session->hintsBuilt);

    // Blocks too short for a window renew the heard time but start nothing.
    host.seekToSample (48000);
    EXPECT_EQ (playThenHint (250.0, 10), (std::pair<std::int32_t, double>{ 0, 250.0 }));
    EXPECT_FALSE (session->hintsBuilt);

    // Over a second played in one piece: one heard window, and the hints start.
    EXPECT_EQ (playThenHint (500.0, 120), (std::pair<std::int32_t, double>{ 1, 750.0 }));
    EXPECT_TRUE (session->hintsBuilt);

    // A turn that heard nothing leaves the heard time alone.
    EXPECT_EQ (playThenHint (500.0, 0), (std::pair<std::int32_t, double>{ 1, 750.0 }));
}

TEST_F (LivePumpTest, AnEntryReachesEveryRunningSessionOfItsRateWithinHalfAHertz)
{
    struct Case
    {
        double sessionRate;
        std::int32_t state;
        bool receives;
    };
    const Case cases[] = {
        { 44100.0, 1, true },  { 44100.4, 1, true },  { 44099.6, 1, true },  { 44100.5, 1, false },
        { 44099.5, 1, false }, { 48000.0, 1, false }, { 44100.0, 0, false },
    };
    std::vector<std::shared_ptr<AlignmentEngine::LiveSess>> sessions;
    for (int i = 0; i < (int) std::size (cases); ++i)
        sessions.push_back (listen (fakeTrack (i + 1), cases[i].sessionRate, { { 0, 441000 } }, 10.0));
    for (auto& s : sessions)
        s->state = cases[&s - sessions.data()].state;

    DocumentController::LivePump pump (controller());
    ASSERT_TRUE (engine().pushHeard (44100, 1024, 44100.0));
    pump.runTurn();

    for (std::size_t i = 0; i < sessions.size(); ++i)
    {
        SCOPED_TRACE (cases[i].sessionRate);
        SCOPED_TRACE (cases[i].state);
        const Ranges expected = cases[i].receives ? Ranges{ { 44100, 45124 } } : Ranges{};
        EXPECT_EQ (sessions[i]->heard.ranges, expected);
        EXPECT_EQ (engine().heardMasks.count (fakeTrack ((int) i + 1)), cases[i].state == 1 ? 1u : 0u)
            << "every running session's ranges are copied once something was heard";
        // Heard time is counted at the session's own rate; a session that
        // is not running is not measured at all.
        const double fraction = cases[i].state == 1 ? (cases[i].receives ? 1024 / cases[i].sessionRate / 10.0 : 0.0) : -1.0;
        EXPECT_DOUBLE_EQ (sessions[i]->heardFraction, fraction);
    }
    EXPECT_EQ (engine().heardRing.readCountNow(), engine().heardRing.writeCountNow());
}

TEST_F (LivePumpTest, TheFractionIsHeardTimeInsideTheNeededSpansUpToOne)
{
    struct Case
    {
        const char* name;
        Ranges needed;
        double neededSeconds;
        double heardSeconds;
        double fraction;
    };
    // Heard: [0, 48000) and [96000, 144000), in two pushes.
    const Case cases[] = {
        { "nothing needed", { { 0, 480000 } }, 0.0, 2.0, 0.0 },
        { "half of what is needed", { { 0, 480000 } }, 4.0, 2.0, 0.5 },
        { "more heard than needed", { { 0, 480000 } }, 1.0, 2.0, 1.0 },
        { "only the part inside the spans counts", { { 24000, 120000 } }, 2.0, 1.0, 0.5 },
        { "no needed spans", {}, 2.0, 0.0, 0.0 },
    };
    std::vector<std::shared_ptr<AlignmentEngine::LiveSess>> sessions;
    for (int i = 0; i < (int) std::size (cases); ++i)
    {
        sessions.push_back (listen (fakeTrack (i + 1), 48000.0, cases[i].needed, cases[i].neededSeconds));
        const juce::ScopedLock lock (engine().mainLock);
        engine().tracks[fakeTrack (i + 1)].name = "T";
    }
    // A session whose track has left the model still hears.
    const auto orphan = listen (fakeTrack (99), 48000.0, { { 0, 480000 } }, 1.0);

    DocumentController::LivePump pump (controller());
    ASSERT_TRUE (engine().pushHeard (0, 48000, 48000.0));
    ASSERT_TRUE (engine().pushHeard (96000, 48000, 48000.0));
    pump.runTurn();

    for (std::size_t i = 0; i < sessions.size(); ++i)
    {
        SCOPED_TRACE (cases[i].name);
        EXPECT_DOUBLE_EQ (sessions[i]->heardSeconds, cases[i].heardSeconds);
        EXPECT_DOUBLE_EQ (sessions[i]->heardFraction, cases[i].fraction);
        EXPECT_EQ (engine().tracks.at (fakeTrack ((int) i + 1)).liveHeardWindows, sessions[i]->heardWindows);
    }
    EXPECT_EQ (sessions[0]->heardWindows, 2) << "two one-second pieces";
    EXPECT_EQ (orphan->heard.ranges, (Ranges{ { 0, 48000 }, { 96000, 144000 } }));
    EXPECT_EQ (engine().heardMasks.at (fakeTrack (99)).ranges, orphan->heard.ranges);
    EXPECT_EQ (engine().tracks.count (fakeTrack (99)), 0u) << "no track state is made for it";
}

TEST_F (LivePumpTest, ALongLockHoldElsewhereLosesNoPositionAndAFullRingIsLoggedOnce)
{
    const auto session = listen (fakeTrack (1), 48000.0, { { 0, 48000 * 60 } }, 60.0);
    DocumentController::LivePump pump (controller());

    // Another thread holds the model's lock for the whole time.
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread holder (
        [&]
        {
            const juce::ScopedLock lock (engine().mainLock);
            std::unique_lock guard (m);
            held = true;
            cv.notify_all();
            cv.wait (guard, [&] { return release; });
        });
    {
        std::unique_lock guard (m);
        cv.wait (guard, [&] { return held; });
    }

    // 300 blocks while the lock is held: more than the ring holds, but the
    // pump takes them out of the ring at every turn.
    std::int64_t position = 0;
    for (int turn = 0; turn < 3; ++turn)
    {
        for (int i = 0; i < 100; ++i, position += 512)
            ASSERT_TRUE (engine().pushHeard (position, 512, 48000.0));
        pump.runTurn();
        EXPECT_EQ (engine().heardRing.readCountNow(), engine().heardRing.writeCountNow());
    }
    EXPECT_TRUE (session->heard.ranges.empty()) << "the sessions wait for the lock";
    EXPECT_EQ (engine().heardRing.droppedCountNow(), 0u);

    {
        const std::lock_guard guard (m);
        release = true;
    }
    cv.notify_all();
    holder.join();
    pump.runTurn();
    EXPECT_EQ (session->heard.ranges, (Ranges{ { 0, 300 * 512 } }));

    // Without a turn for 200 blocks the ring refuses 72: counted and logged once.
    markLog();
    for (int i = 0; i < 200; ++i, position += 512)
        engine().pushHeard (position, 512, 48000.0);
    pump.runTurn();
    pump.runTurn();
    EXPECT_EQ (logCount ("live-in-ara: play-head ring full - 72 heard block(s) lost"), 1u);
    EXPECT_EQ (logSinceMark().find ("live-in-ara: play-head ring full", logSinceMark().find ("ring full") + 1), std::string::npos);
    EXPECT_EQ (session->heard.ranges, (Ranges{ { 0, 428 * 512 } }));
}

TEST_F (LivePumpTest, ThePumpThreadEndsWhenAskedWhileItsClockStandsStill)
{
    // The test clock never moves here: the thread's wait ends on the exit
    // signal, so it stops by itself well inside its bound.
    DocumentController::LivePump pump (controller());
    pump.startThread();
    ASSERT_TRUE (waitForTurnsAfter (pump, 0));
    EXPECT_EQ (pump.getTurnCount(), 1u) << "one turn, then it waits for the clock";
    pump.signalThreadShouldExit();
    pump.notify();
    EXPECT_TRUE (pump.waitForThreadToExit (5000));
}

} // namespace
} // namespace kvn::test
