/*
 * Feeds synthetic two-channel takes into a stereo insert and checks the delay, polarity, phase
 * filter, status text and log lines it derives from them. A capture goes through a fixed order:
 * set the rate, start listening, write blocks, then call startLiveListening again, which asks for
 * the finish that the insert's next turn analyses. Most tests call turn() themselves, so the
 * analysis is over when the call returns; the last two run the insert's own thread and have to
 * wait for it. The result, status text and curve are read under resultLock, while the taps are
 * atomics read without it.
 */
#include "InsertTestSignals.h"
#include "dsp/TestSignals.h"
#include "shell/TemporaryAppData.h"

#include "platform/os/Clock.h"
#include "render/StereoInsert.h"
#include "shell/ScopedInterfaceLanguage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kvn
{
namespace
{
using testing::delayed;
using testing::drumTake;
using testing::feedCapture;

// googletest builds this fixture anew for each test, so no capture, trim or result carries over
// from one test to another. The language scope is declared before the insert and is therefore
// destroyed after it.
struct InsertAnalysis : testing::TemporaryAppData
{
    // The status texts and log lines are checked in Russian.
    testing::ScopedInterfaceLanguage russian{ false };

    std::unique_ptr<StereoInsert> made = std::make_unique<StereoInsert>();
    StereoInsert& insert = *made;

    /** Captures the two channels and finishes the capture in one turn. */
    static void captureAndFinish (StereoInsert& insert, double rate, const std::vector<float>& first, const std::vector<float>& second)
    {
        insert.setSampleRate (rate);
        insert.startLiveListening();
        feedCapture (insert, first, second);
        // The same call that began the capture ends it here, because the insert is listening by
        // now. It just files the request; the analysis runs inside the turn below, so a caller can
        // check hasResult straight away.
        insert.startLiveListening();
        insert.turn();
    }

    // Counts the places where the piece occurs. The search resumes one character after each hit,
    // so overlapping hits count too, and a text without the piece gives 0.
    static std::size_t count (const std::string& text, const std::string& piece)
    {
        std::size_t n = 0;
        for (auto at = text.find (piece); at != std::string::npos; at = text.find (piece, at + 1))
            ++n;
        return n;
    }
};

/** A channel through its tap as a delay line applies it (relative to the
    centre tap, which both channels share). */
std::vector<float> played (const std::vector<float>& channel, double position, float gain)
{
    // A tap nearer than the centre advances the channel: a tap at 1000.5 against a centre of 1024
    // gives a delay of -23.5 samples.
    return delayed (channel, position - StereoInsertState::centreTapSamples, gain);
}

/** Energy of a - scale * b over the energy of scale * b, in the middle of the take. */
double residual (const std::vector<float>& a, const std::vector<float>& b, double scale)
{
    double error = 0.0, energy = 0.0;
    // The first and last tenth are left out, since a shifted copy has no matching material at its
    // ends. The index runs over a, so b must be at least as long, and b must not be silent there
    // or the division has no energy to divide by.
    for (size_t i = a.size() / 10; i < a.size() * 9 / 10; ++i)
    {
        error += std::pow (a[i] - scale * b[i], 2.0);
        energy += std::pow (scale * b[i], 2.0);
    }
    return error / energy;
}

/** A delayed, quieter, inverted copy of a take in the second channel. */
struct DelayedPair
{
    double rate;
    // Negative when the second channel is the earlier one.
    double delaySamples; ///< how much later the second channel is
};

TEST_F (InsertAnalysis, ADelayedInvertedPairGivesTheTapsThatAlignIt)
{
    for (const auto& c : { DelayedPair{ 44100.0, 23.5 }, DelayedPair{ 48000.0, 37.0 }, DelayedPair{ 96000.0, -61.25 } })
    {
        SCOPED_TRACE (c.rate);
        const auto first = drumTake (c.rate, 20.0, 7);
        auto second = delayed (first, c.delaySamples, -0.8);
        // The noise goes into the second channel alone, so the pair is not an exact scaled copy
        // and the measurement has to cope with a small mismatch.
        const auto floor = testing::noise (second.size(), 11, 2.0e-3);
        second = testing::mix (second, floor);

        // Hides the fixture's insert on purpose of the loop: each rate gets a fresh one, so
        // hasResult cannot stem from the case before.
        StereoInsert insert;
        captureAndFinish (insert, c.rate, first, second);

        ASSERT_TRUE (insert.hasResult);
        {
            const juce::ScopedLock lock (insert.resultLock);
            EXPECT_NEAR (insert.result.lag, c.delaySamples, 0.1);
            EXPECT_EQ (insert.result.polarity, -1);
            EXPECT_EQ (insert.result.verdict, 2);
            EXPECT_NEAR (insert.heardSeconds, 20.0, 1e-9);
            EXPECT_EQ (insert.statusText, juce::String::fromUTF8 ("выровнено"));
        }
        EXPECT_FALSE (insert.analysing);
        EXPECT_FALSE (insert.listening);
        EXPECT_EQ (insert.tapPosition0.load(), 1024.0);
        EXPECT_EQ (insert.tapGain0.load(), 1.0f);
        // The first channel stays at the centre and the second takes the whole correction: a lag
        // of 23.5 puts its tap at 1000.5, a lag of -61.25 at 1085.25.
        EXPECT_NEAR (insert.tapPosition1.load(), 1024.0 - c.delaySamples, 0.1);
        EXPECT_EQ (insert.tapGain1.load(), -1.0f);

        // Played through the taps, the second channel is the first again.
        const auto out0 = played (first, insert.tapPosition0, insert.tapGain0);
        const auto out1 = played (second, insert.tapPosition1, insert.tapGain1);
        // The taps correct time and sign but not level. The copy was scaled by -0.8 and its tap
        // gain is -1, so 0.8 of the first channel is what should come out.
        EXPECT_LT (residual (out1, out0, 0.8), 1e-3);
    }
    const auto log = logText();
    // This is tighter than the 0.1 sample tolerance above, as the logged lag must round to exactly
    // these three decimals.
    EXPECT_NE (log.find ("applied delay 23.500 pol -1 sim "), std::string::npos);
    EXPECT_NE (log.find ("applied delay -61.250 pol -1 sim "), std::string::npos);
    EXPECT_NE (log.find (" verdict 2 mode 0 on 20.0 s heard (4 windows) spectrum none | выровнено\r\n"), std::string::npos);
}

// An all-pass leaves the level of each frequency alone but shifts its phase, so no single delay
// and polarity can align this pair fully; the rest is the phase filter's work.
TEST_F (InsertAnalysis, AnAllPassedPairIsCorrectedByTheFilterFromItsFirstWindowOn)
{
    // Five seconds hold one spectral window, which starts at the capture's
    // start: it must begin where the delay kernel has material, not be lost.
    const double rate = 48000.0, delay = 12.0;
    const auto first = drumTake (rate, 5.0, 3);
    const auto second = delayed (testing::allPass (first, 200.0, 0.7, rate), delay, 1.0);
    captureAndFinish (insert, rate, first, second);

    ASSERT_TRUE (insert.hasResult);
    const juce::ScopedLock lock (insert.resultLock);
    // The tolerance is wider than for a pure delay because the all-pass adds a delay of its own
    // that varies with frequency.
    EXPECT_NEAR (insert.result.lag, delay, 0.5);
    EXPECT_EQ (insert.result.polarity, 1);
    EXPECT_TRUE (insert.curve.valid);
    EXPECT_GT (insert.curve.gainDb, 0.05);
    // Stops the test on null, since two null pointers would pass the equality check that follows.
    ASSERT_NE (insert.publishedFir, nullptr);
    EXPECT_EQ (insert.publishedFir, insert.designedFir);
    EXPECT_EQ (insert.phaseDisplay.size(), 48u);
    EXPECT_EQ (insert.statusText, juce::String::fromUTF8 ("выровнено · спектр"));
    // The log line ends with the plain verdict, whereas the status text above also names the
    // spectrum.
    EXPECT_NE (logText().find (" | выровнено\r\n"), std::string::npos);
    EXPECT_NE (logText().find (" s heard (1 windows) spectrum gain "), std::string::npos);
}

TEST_F (InsertAnalysis, TooLittleMaterialKeepsThePreviousResult)
{
    const double rate = 48000.0;
    const auto first = drumTake (rate, 12.0, 5);
    captureAndFinish (insert, rate, first, delayed (first, 8.0, -1.0));
    ASSERT_TRUE (insert.hasResult);
    const double taps[] = { insert.tapPosition0, insert.tapPosition1 };

    // 43200 samples at 48 kHz are 0.9 s, too short for even one pair window.
    const std::vector<float> shortTake (first.begin(), first.begin() + 43200);
    captureAndFinish (insert, rate, shortTake, shortTake);

    {
        const juce::ScopedLock lock (insert.resultLock);
        // The lag still comes from the first capture, but heardSeconds already describes the
        // second one.
        EXPECT_NEAR (insert.result.lag, 8.0, 0.1);
        EXPECT_NEAR (insert.heardSeconds, 0.9, 1e-9);
        EXPECT_EQ (insert.statusText, juce::String::fromUTF8 ("мало материала — прежний результат на месте"));
    }
    EXPECT_EQ (insert.tapPosition0.load(), taps[0]);
    EXPECT_EQ (insert.tapPosition1.load(), taps[1]);
    // The log reports the rejected analysis with its own zero values, not the kept result of 8
    // samples.
    EXPECT_NE (logText().find ("live insert «Готово» (ARA functions): not applied delay 0.000 pol 1 sim 0.000 sharp 0.0 iqr 0.00 "
                               "verdict 0 low-conf mode 0 on 0.9 s heard (0 windows) spectrum none | мало материала\r\n"),
               std::string::npos);
}

TEST_F (InsertAnalysis, UnrelatedChannelsAreNotAppliedAndLeaveTheTaps)
{
    const double rate = 44100.0;
    const auto first = drumTake (rate, 12.0, 21);
    captureAndFinish (insert, rate, first, delayed (first, -4.0, 0.9));
    ASSERT_TRUE (insert.hasResult);
    const double tap = insert.tapPosition1;

    // Different seeds give hits at unrelated times and levels, so there is no common delay to
    // find.
    captureAndFinish (insert, rate, drumTake (rate, 12.0, 22), drumTake (rate, 12.0, 23));

    const juce::ScopedLock lock (insert.resultLock);
    EXPECT_NEAR (insert.result.lag, -4.0, 0.1);
    EXPECT_EQ (insert.tapPosition1.load(), tap);
    // The reason in front of this ending depends on how the measurement rejects the pair, so it is
    // left open.
    EXPECT_TRUE (insert.statusText.endsWith (juce::String::fromUTF8 (" — прежний результат на месте"))) << insert.statusText;
    EXPECT_NE (logText().find ("«Готово» (ARA functions): not applied"), std::string::npos);
}

TEST_F (InsertAnalysis, ATrimSetBeforeTheFinishIsRefittedInTheNextTurn)
{
    os::TestClock clock;
    const double rate = 48000.0, delay = -20.0;
    const auto first = drumTake (rate, 10.0, 9);
    // The trim is set before the capture, so it is already waiting when the finish fits its
    // filter.
    insert.setLiveManualDelay (3.0f);
    captureAndFinish (insert, rate, first, delayed (testing::allPass (first, 300.0, 0.7, rate), delay, 1.0));
    ASSERT_TRUE (insert.hasResult);
    EXPECT_EQ (count (logText(), "refitted"), 0u);

    // The clock has not been advanced, so this refit comes without the wait that a later trim
    // change goes through.
    insert.turn();

    const juce::ScopedLock lock (insert.resultLock);
    EXPECT_EQ (insert.fittedTrim, 3.0f);
    EXPECT_TRUE (insert.curve.valid);
    EXPECT_NE (insert.designedFir, nullptr);
    // The trim is added on top of the measured lag: with a lag near -20 the tap lies near 1024 +
    // 20 + 3 = 1047. The lag in the result itself stays free of the trim.
    EXPECT_NEAR (insert.tapPosition1.load(), 1024.0 - insert.result.lag + 3.0, 1e-9);
    EXPECT_EQ (count (logText(), "live insert: «Спектр» refitted at trim 3.000 smp\r\n"), 1u);
}

TEST_F (InsertAnalysis, ABurstOfTrimChangesGivesOneRefitAfterItsFirstChange)
{
    os::TestClock clock;
    const double rate = 48000.0;
    const auto first = drumTake (rate, 10.0, 13);
    captureAndFinish (insert, rate, first, delayed (testing::allPass (first, 250.0, 0.7, rate), 6.5, 1.0));
    ASSERT_TRUE (insert.spectralReady);

    // Changes every 10 ms for 100 ms, a turn after each.
    for (int i = 1; i <= 10; ++i)
    {
        insert.setLiveManualDelay ((float) i);
        insert.turn();
        clock.advanceMs (10.0);
    }
    EXPECT_EQ (count (logText(), "refitted"), 0u);
    clock.advanceMs (19.0); // 119 ms after the first change
    insert.turn();
    EXPECT_EQ (count (logText(), "refitted"), 0u);
    // At 120 ms the wait is over. It counts from the first change, since the last one is just 30
    // ms old, yet the refit uses the latest trim, 10.
    clock.advanceMs (1.0);
    insert.turn();
    EXPECT_EQ (count (logText(), "refitted at trim 10.000 smp"), 1u);

    // With no new change, neither another turn nor more time may cause a second refit.
    insert.turn();
    clock.advanceMs (200.0);
    insert.turn();
    EXPECT_EQ (count (logText(), "refitted"), 1u);

    // A change after the refit starts a new wait.
    insert.setLiveManualDelay (-2.5f);
    insert.turn();
    clock.advanceMs (119.0);
    insert.turn();
    EXPECT_EQ (count (logText(), "refitted"), 1u);
    clock.advanceMs (1.0);
    insert.turn();
    EXPECT_EQ (count (logText(), "refitted at trim -2.500 smp"), 1u);
}

TEST_F (InsertAnalysis, TheRunningMeasurementBecomesStableAndRestartsWithANewCapture)
{
    const double rate = 48000.0;
    const auto first = drumTake (rate, 21.0, 17);
    const auto second = delayed (first, 15.25, -0.9);
    insert.setSampleRate (rate);
    insert.startLiveListening();

    std::vector<std::int32_t> seen;
    const auto fiveSeconds = (size_t) (5.0 * rate);
    // 21 s hold four whole pieces of 5 s; the last second is not fed.
    for (size_t at = 0; at + fiveSeconds <= first.size(); at += fiveSeconds)
    {
        feedCapture (insert, { first.begin() + (long) at, first.begin() + (long) (at + fiveSeconds) },
                     { second.begin() + (long) at, second.begin() + (long) (at + fiveSeconds) });
        // At 48 kHz a piece makes 30 blocks, and feedCapture takes a turn after the 16th but not
        // after the rest. This turn lets the measurement see the whole piece.
        insert.turn();
        seen.push_back (insert.stability);
    }
    // Four running results have to agree before the value rises from 1 to 2.
    EXPECT_EQ (seen, (std::vector<std::int32_t>{ 1, 1, 1, 2 }));
    EXPECT_NEAR (insert.capturedSeconds.load(), 20.0, 1e-9);

    insert.cancelLiveListening();
    EXPECT_EQ (insert.stability.load(), 0);
    insert.startLiveListening();
    feedCapture (insert, { first.begin(), first.begin() + (long) fiveSeconds }, { second.begin(), second.begin() + (long) fiveSeconds });
    insert.turn();
    // One piece gives 1 again: the four agreeing results from before the cancel no longer count.
    EXPECT_EQ (insert.stability.load(), 1);
    EXPECT_FALSE (insert.hasResult);
}

TEST_F (InsertAnalysis, TheRunningThreadTakesACaptureWrittenBesideIt)
{
    const double rate = 48000.0, delay = 17.5;
    const auto first = drumTake (rate, 11.0, 27);
    const auto second = delayed (first, delay, -1.0);
    insert.setSampleRate (rate);
    insert.startThread();
    insert.startLiveListening();

    // An audio side that writes blocks of 512 as long as the thread keeps room.
    std::thread writer (
        [&]
        {
            for (size_t at = 0; at + 512 <= first.size(); at += 512)
            {
                const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (10);
                // Waits until the allocated blocks have room for 512 more samples. The time limit
                // keeps a stalled thread from hanging the test.
                while ((std::int64_t) insert.captureBlocks() * StereoInsert::blockSamples - insert.captureSamples() < 512
                       && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::yield();
                insert.writeCapture (first.data() + at, second.data() + at, 512);
            }
        });
    writer.join();
    // A block that met the lock busy is dropped from both channels alike.
    EXPECT_EQ (insert.captureSamples() + insert.captureDroppedSamples(), (std::int64_t) first.size() / 512 * 512);

    // The writer has been joined, so no block can arrive after the finish is requested.
    insert.startLiveListening();
    for (int i = 0; i < 60000 && !insert.hasResult; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_TRUE (insert.hasResult);
    EXPECT_TRUE (insert.stopInsertThread (3000));

    EXPECT_NEAR (insert.tapPosition1.load(), 1024.0 - delay, 0.1);
    EXPECT_EQ (insert.tapGain1.load(), -1.0f);
    EXPECT_NE (logText().find ("applied delay 17.500 pol -1 "), std::string::npos);
}

TEST_F (InsertAnalysis, TheThreadStopsWithinItsBoundWhileAnalysing)
{
    // Six minutes give 72 pair windows and a spectral pass: more work than
    // the bound allows once the sanitizers slow it down, and more than an
    // optimised build finishes while a loaded machine holds this thread off
    // between seeing the analysis start and asking for the stop.
    const double rate = 48000.0;
    const auto take = drumTake (rate, 10.0, 19);
    const auto second = delayed (take, 30.0, -1.0);
    insert.setSampleRate (rate);
    insert.startLiveListening();
    for (int i = 0; i < 36; ++i)
        feedCapture (insert, take, second, 65536);

    // The thread starts after the feeding because feedCapture takes turns itself, and until now
    // the test thread was the one running the loop.
    insert.startThread();
    insert.startLiveListening();
    for (int i = 0; i < 20000 && !insert.analysing; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    ASSERT_TRUE (insert.analysing);

    EXPECT_TRUE (insert.stopInsertThread (3000));
    EXPECT_FALSE (insert.isThreadRunning());
    // An analysis cut short must leave neither a result nor a finish line in the log.
    EXPECT_FALSE (insert.hasResult);
    EXPECT_FALSE (insert.analysing);
    EXPECT_EQ (logText().find ("«Готово»"), std::string::npos);
}

} // namespace
} // namespace kvn
