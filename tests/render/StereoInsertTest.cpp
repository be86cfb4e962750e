/*
 * Drives the stereo insert through capture, analysis, tap publishing and state restore, calling
 * turn() by hand so that the worker's steps happen on the test thread at known points. The path
 * under test is: startLiveListening() opens a capture, writeCapture() fills it, a second start
 * asks for the finish, and the next turn() analyses what was heard. The result then becomes two
 * tap positions and gains, with 1024 as the neutral position, and a phase filter. Result fields
 * and status text are read under resultLock where another thread could touch them, while taps and
 * counters are atomics.
 */
#include "InsertTestSignals.h"
#include "dsp/TestSignals.h"
#include "shell/ScopedInterfaceLanguage.h"
#include "shell/TemporaryAppData.h"

#include "render/StereoInsert.h"
#include "shell/KorvaneProcessor.h"

#include <gtest/gtest.h>

#include <thread>

namespace kvn
{
namespace
{
using testing::feedCapture;

struct StereoInsertTest : testing::TemporaryAppData
{
    // The status texts are checked in Russian.
    testing::ScopedInterfaceLanguage russian{ false };
};

TEST_F (StereoInsertTest, StartCancelAndFinishRequestsFollowTheListeningState)
{
    StereoInsert insert;
    insert.setSampleRate (44100.0);
    EXPECT_EQ (insert.getThreadName(), "korvane live");
    EXPECT_FALSE (insert.isThreadRunning());

    insert.startLiveListening();
    EXPECT_TRUE (insert.listening);
    EXPECT_FALSE (insert.finishRequested);
    // The generation counts captures begun or abandoned: 1 after this start, still 1 after the
    // repeated start, and 2 after the cancel.
    EXPECT_EQ (insert.captureGeneration.load(), 1);
    {
        const juce::ScopedLock lock (insert.resultLock);
        EXPECT_EQ (insert.statusText, juce::String::fromUTF8 ("Слушаю… без ограничения по времени"));
    }

    // A second start does not restart the capture: it asks for the finish.
    insert.startLiveListening();
    EXPECT_TRUE (insert.listening);
    EXPECT_TRUE (insert.finishRequested);
    EXPECT_EQ (insert.captureGeneration.load(), 1);

    // A cancel clears the request, and the next turn analyses nothing.
    insert.cancelLiveListening();
    EXPECT_FALSE (insert.listening);
    EXPECT_FALSE (insert.finishRequested);
    EXPECT_EQ (insert.captureGeneration.load(), 2);
    insert.turn();
    EXPECT_FALSE (insert.analysing);
    {
        const juce::ScopedLock lock (insert.resultLock);
        EXPECT_EQ (insert.statusText, juce::String::fromUTF8 ("анализ остановлен"));
    }

    // A finish request while idle is simply cleared.
    insert.finishRequested = true;
    insert.turn();
    EXPECT_FALSE (insert.finishRequested);

    // Read after the idle finish as well, so the missing text shows that neither the cancel nor
    // the idle request completed an analysis.
    const auto log = logText();
    EXPECT_NE (log.find ("live insert: listening cancelled, heard audio discarded, previous result kept\r\n"), std::string::npos);
    EXPECT_EQ (log.find ("«Готово»"), std::string::npos);
}

TEST_F (StereoInsertTest, TheCaptureRunsAtThePreparedRateWithRoomKeptAheadOfTheWriter)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        StereoInsert insert;
        insert.setSampleRate (rate);
        insert.setSampleRate (0.0); // not a rate: ignored
        insert.setSampleRate (std::nan (""));
        EXPECT_EQ (insert.sampleRate.load(), rate);

        // Nothing is kept while not listening.
        std::vector<float> block (4096, 0.25f);
        insert.writeCapture (block.data(), block.data(), 4096);
        EXPECT_EQ (insert.captureSamples(), 0);

        // Starting allocates nothing by itself. Each turn() adds at most one block, and stops once
        // two are ahead of the writer.
        insert.startLiveListening();
        EXPECT_EQ (insert.captureBlocks(), 0u);
        insert.turn();
        EXPECT_EQ (insert.captureBlocks(), 1u);
        insert.turn();
        EXPECT_EQ (insert.captureBlocks(), 2u); // two blocks of room
        insert.turn();
        EXPECT_EQ (insert.captureBlocks(), 2u);

        const auto seconds = 3.0;
        const auto take = testing::drumTake (rate, seconds, 1);
        feedCapture (insert, take, take);
        insert.turn();
        EXPECT_EQ (insert.captureSamples(), (std::int64_t) take.size());
        EXPECT_EQ (insert.captureDroppedSamples(), 0);
        // The seconds are the kept samples over the rate, for example 132,300 / 44,100 = 3.
        EXPECT_NEAR (insert.capturedSeconds.load(), seconds, 1e-9);
    }
}

TEST_F (StereoInsertTest, TheCaptureStopsAtItsCapAndCountsTheRestAsDropped)
{
    // At 2 kHz the ten-minute cap is 1,200,000 samples: three blocks.
    StereoInsert insert;
    insert.setSampleRate (2000.0);
    insert.startLiveListening();
    std::vector<float> block (100000, 0.5f);
    // Thirteen writes of 100,000 samples make 1,300,000, which is 100,000 over the cap. The turn
    // comes before each write because only turn() makes room, and samples without room are
    // dropped.
    for (int i = 0; i < 13; ++i)
    {
        insert.turn();
        insert.writeCapture (block.data(), block.data(), (int) block.size());
    }
    // Extra turns must not add a fourth block once the cap is reached.
    for (int i = 0; i < 5; ++i)
        insert.turn();

    EXPECT_EQ (insert.captureBlocks(), 3u);
    EXPECT_EQ (insert.captureSamples(), 1200000);
    EXPECT_EQ (insert.captureDroppedSamples(), 100000);

    // The finish reports what was dropped.
    insert.startLiveListening();
    insert.turn();
    EXPECT_NE (logText().find ("on 600.0 s heard (60 windows), 50.0 s dropped (no free chunk) spectrum "), std::string::npos);
}

/** What publishInsertTaps gives for a state. */
struct TapCase
{
    // The first fields are the state to set, with shift going into result.lag. The last four are
    // the expected taps, compared exactly, so the inputs are chosen to be exact in binary.
    bool hasResult, bypass, spectralReady;
    double shift;
    int polarity, channelMode;
    float trim;
    double position0, position1;
    float gain0, gain1;
};

TEST_F (StereoInsertTest, PublishedTapsFollowTheResultTheTrimAndTheMode)
{
    // An aligned tap sits at 1024 - lag + trim: 1024 - 12.5 + 2 = 1013.5 in the second row. The
    // limits are 34 and 4064, so a lag of -5000 gives 6024 and is held at 4064, and a lag of 3000
    // gives -1976 and is held at 34. Without a ready result, lag and polarity are ignored and both
    // taps take the trim.
    const TapCase cases[] = {
        { true, false, true, 12.5, -1, 0, 0.0f, 1024.0, 1011.5, 1.0f, -1.0f },
        { true, false, true, 12.5, -1, 1, 2.0f, 1013.5, 1013.5, -1.0f, -1.0f }, // both taps carry it
        { true, true, true, 12.5, -1, 0, 7.0f, 1024.0, 1024.0, 1.0f, 1.0f },    // bypass ignores the trim
        { false, false, false, 0.0, 1, 0, -3.0f, 1021.0, 1021.0, 1.0f, 1.0f },  // no result: the trim only
        { true, false, false, 12.5, -1, 0, 1.5f, 1025.5, 1025.5, 1.0f, 1.0f },  // not ready
        { true, false, true, -5000.0, 1, 0, 0.0f, 1024.0, 4064.0, 1.0f, 1.0f }, // limited
        { true, false, true, 3000.0, 1, 1, 0.0f, 34.0, 34.0, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        StereoInsert insert;
        {
            const juce::ScopedLock lock (insert.resultLock);
            insert.hasResult = c.hasResult;
            insert.spectralReady = c.spectralReady;
            insert.result.lag = c.shift;
            insert.result.polarity = c.polarity;
        }
        insert.channelMode = c.channelMode;
        insert.manualTrim = c.trim;
        // Must come last: mode and trim were written straight to their fields, and this call is
        // what publishes them. It takes the "on" state, hence the negation.
        insert.setLiveProcessing (!c.bypass);
        EXPECT_EQ (insert.tapPosition0.load(), c.position0);
        EXPECT_EQ (insert.tapPosition1.load(), c.position1);
        EXPECT_EQ (insert.tapGain0.load(), c.gain0);
        EXPECT_EQ (insert.tapGain1.load(), c.gain1);
        EXPECT_TRUE (insert.tapsChanged);
    }
}

TEST_F (StereoInsertTest, TheFilterBasisIsTheFittedTrimAndTheBandRedesignsIt)
{
    const double rate = 48000.0;
    StereoInsert insert;
    insert.setSampleRate (rate);
    const auto first = testing::drumTake (rate, 10.0, 31);
    insert.startLiveListening();
    // The second channel is all-passed as well as delayed by 9 samples, so a plain delay cannot
    // align it and the filter has a phase difference to correct.
    feedCapture (insert, first, testing::delayed (testing::allPass (first, 200.0, 0.7, rate), 9.0, 1.0));
    insert.startLiveListening();
    insert.turn();
    ASSERT_TRUE (insert.hasResult);

    std::shared_ptr<PhaseFir> full;
    double shift = 0.0;
    {
        const juce::ScopedLock lock (insert.resultLock);
        ASSERT_NE (insert.designedFir, nullptr);
        // Holding a shared pointer keeps the old filter alive, so its address cannot be reused and
        // the later pointer comparison really means a new design.
        full = insert.designedFir;
        shift = insert.result.lag;
    }

    // Until the refit, the taps stay on the trim the filter was fitted at.
    insert.setLiveManualDelay (4.0f);
    // The fit was made at trim 0. Had the new trim been applied at once, the tap would be at 1028
    // - shift.
    EXPECT_EQ (insert.tapPosition1.load(), 1024.0 - shift);

    insert.setLiveSpectralBand (100.0, 2000.0);
    // juce::CriticalSection is re-entrant, so the toggles below can still take this lock on the
    // same thread. The redesign is already complete here, without a turn().
    const juce::ScopedLock lock (insert.resultLock);
    EXPECT_NE (insert.designedFir, full);
    EXPECT_EQ (insert.publishedFir, insert.designedFir);
    EXPECT_EQ (insert.lowerEdgeHz, 100.0);

    // Bypassed, no filter is published; on again, the designed one is.
    insert.toggleLiveProcessing();
    // Only the published pointer is cleared. The designed filter is kept, so switching on again
    // needs no new fit.
    EXPECT_EQ (insert.publishedFir, nullptr);
    EXPECT_EQ (insert.tapPosition1.load(), 1024.0);
    insert.toggleLiveProcessing();
    EXPECT_EQ (insert.publishedFir, insert.designedFir);
}

TEST_F (StereoInsertTest, ABusyResultLockLeavesTheTapsUntilTheNextTurn)
{
    StereoInsert insert;
    {
        const juce::ScopedLock lock (insert.resultLock);
        insert.hasResult = true;
        insert.spectralReady = true;
        insert.result.lag = 20.0;
        insert.result.polarity = -1;
    }
    insert.publishInsertTaps();
    ASSERT_EQ (insert.tapPosition1.load(), 1004.0);

    std::atomic<bool> held{ false }, release{ false };
    // The lock has to be held by another thread, since a re-entrant lock would not be busy for the
    // thread that owns it.
    std::thread holder (
        [&]
        {
            const juce::ScopedLock lock (insert.resultLock);
            held = true;
            while (!release)
                std::this_thread::yield();
        });
    // Without this wait the new delay could be published before the holder has the lock.
    while (!held)
        std::this_thread::yield();

    // Not neutral taps: the aligned ones stay while the lock is busy.
    insert.setLiveManualDelay (2.0f);
    EXPECT_EQ (insert.tapPosition1.load(), 1004.0);
    EXPECT_EQ (insert.tapGain1.load(), -1.0f);
    EXPECT_TRUE (insert.publishPending);

    release = true;
    holder.join();
    // The pending publish is carried out here, after the join has made sure the lock is free. The
    // tap becomes 1024 - 20 + 2 = 1006.
    insert.turn();
    EXPECT_FALSE (insert.publishPending);
    EXPECT_EQ (insert.tapPosition1.load(), 1006.0);
}

/** Installs the measuring insert for the processors of one test. */
struct ScopedInsertFactory
{
    // The factory is shared by all processors and is used when one is constructed, so it has to be
    // set first. The destructor clears it so that later tests do not inherit it.
    ScopedInsertFactory() { KorvaneProcessor::setInsertFactory (&makeStereoInsert); }
    ~ScopedInsertFactory() { KorvaneProcessor::setInsertFactory (nullptr); }
};

TEST_F (StereoInsertTest, TheProcessorMakesTheMeasuringInsertAndRestoresItsTaps)
{
    // Declared before the processors, so it outlives both of them.
    const ScopedInsertFactory factory;
    const double rate = 96000.0;
    juce::MemoryBlock chunk;
    double savedTap = 0.0;
    {
        KorvaneProcessor processor;
        auto* insert = dynamic_cast<StereoInsert*> (processor.insert.get());
        ASSERT_NE (insert, nullptr);
        EXPECT_FALSE (insert->isThreadRunning());
        processor.prepareToPlay (rate, 512);
        EXPECT_EQ (insert->sampleRate.load(), rate);

        const auto first = testing::drumTake (rate, 12.0, 41);
        insert->startLiveListening();
        // The second channel is 33.75 samples early and inverted, so its tap moves later, to about
        // 1057.75, with a gain of -1.
        feedCapture (*insert, first, testing::delayed (testing::allPass (first, 150.0, 0.7, rate), -33.75, -1.0));
        insert->startLiveListening();
        insert->turn();
        ASSERT_TRUE (insert->hasResult);
        processor.getStateInformation (chunk);
        // The all-pass adds a little delay of its own to the measured one.
        savedTap = insert->tapPosition1;
        EXPECT_NEAR (savedTap, 1024.0 + 33.75, 0.5);
        processor.releaseResources();
    }

    // The first processor is already gone, so whatever appears here comes from the saved chunk
    // alone.
    KorvaneProcessor restored;
    auto& insert = *restored.insert;
    restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // The restore publishes the taps itself, with no prepareToPlay(), capture or turn(), and the
    // position must survive saving without rounding.
    EXPECT_EQ (insert.tapPosition1.load(), savedTap);
    EXPECT_EQ (insert.tapGain1.load(), -1.0f);
    EXPECT_EQ (insert.tapPosition0.load(), 1024.0);
    const juce::ScopedLock lock (insert.resultLock);
    EXPECT_TRUE (insert.curve.valid);
    EXPECT_NE (insert.publishedFir, nullptr);
    EXPECT_EQ (insert.statusText, juce::String::fromUTF8 ("выровнено"));
}

} // namespace
} // namespace kvn
