/*
 * Drives the engine turn by turn on a test clock and compares the order of the service calls with
 * an expected list. The services are replaced by lambdas that add a text to one shared record, so
 * what a turn decided can be read as strings. Most tests set request flags under the main lock,
 * move the clock and run a single turn on the test thread; two start the real thread and wait on
 * the record or for its exit. The later tests cover the asynchronous update, with its change
 * counter, content callback and retry while the model is locked, and the rating of a series of lag
 * hints.
 */
#include "EngineTestSupport.h"

#include "engine/core/AudioReading.h"
#include "engine/core/EngineProgress.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

namespace kvn
{
namespace
{
using test::fakeAudioSource;
using test::fakeRegion;
using test::fakeTrack;

using Calls = std::vector<std::string>;

/** Stand-ins for every service, each recording its call. */
struct EngineLoop : test::EngineTest
{
    EngineLoop()
    {
        auto& s = engine.services;
        s.runAnalysisPass = [this] (AlignmentEngine&) { record.add ("pass"); };
        s.regroup = [this] (AlignmentEngine&) { record.add ("regroup"); };
        // The flag becomes part of the recorded text, so an expected list also fixes whether the
        // fill was asked to measure or only to count.
        s.fillPairsBeforeRegroup = [this] (AlignmentEngine&, const juce::String& reason, bool fill)
        {
            record.add ("fill " + reason.toStdString() + (fill ? " measure" : " count"));
            return 0;
        };
        s.logAlignmentReport = [this] (AlignmentEngine&, const juce::String& title) { record.add ("report " + title.toStdString()); };
        // The result decides whether another regroup follows: with polarityCheckChanges set, the
        // deferred regroup records "polarity check", "regroup", otherwise it goes straight on to
        // "spectral".
        s.checkGroupPolarityLowEnd = [this] (AlignmentEngine&)
        {
            record.add ("polarity check");
            return polarityCheckChanges;
        };
        s.checkGroupFilterLowEnd = [this] (AlignmentEngine&)
        {
            record.add ("filter check");
            return false;
        };
        s.runSpectralPhaseStage = [this] (AlignmentEngine&, bool force) { record.add (force ? "spectral forced" : "spectral"); };
        s.runComparePass = [this] (AlignmentEngine&, const ComparePassRequest& r)
        { record.add ("compare kind " + std::to_string (r.kind)); };
        s.buildThumbnails = [this] (AlignmentEngine&) { record.add ("thumbnails"); };
    }

    // Stamps the request with the current clock time, so the quiet period counts from this call
    // and a second call starts it over.
    void requestFromWalk()
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.analysisRequested = true;
        engine.requestTimeMs = os::millisecondCounter();
    }

    // A request time of 0 in place of the current time makes the pass due on the next turn, with
    // no need to move the clock.
    void requestFromUser()
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.analysisRequested = true;
        engine.requestTimeMs = 0;
    }

    /** The calls of one turn. */
    Calls turn()
    {
        // Empties the record first, so the returned list holds the calls of this turn alone and
        // nothing left over from setup or an earlier turn.
        record.take();
        // A turn returns false when a hard fault has to end the thread, so tests that expect such
        // a fault call runTurn directly instead of this helper.
        EXPECT_TRUE (engine.runTurn());
        return record.take();
    }

    static ComparePassRequest compareRequest (int track, std::int32_t kind)
    {
        ComparePassRequest r;
        r.track = fakeTrack (track);
        r.kind = kind;
        return r;
    }

    // Set by a test before its turn to make the polarity check report a change.
    bool polarityCheckChanges = false;
    // Counts the passes in the chain test, where only the first one asks for a successor.
    int passes = 0;
};

TEST_F (EngineLoop, AWalkRequestIsDueOnlyStrictlyAfterTheQuietPeriod)
{
    // Two different periods show that the turn reads the engine's setting and has no fixed limit
    // of its own.
    for (const std::uint32_t period : { 5000u, 1000u })
    {
        engine.quietPeriodMs = period;
        requestFromWalk();
        // Exactly 5000 ms after the request the pass still waits and the turn only builds
        // thumbnails; at 5001 ms it runs. A turn that ran a pass builds no thumbnails, which is
        // why the second list has a single entry.
        clock.advanceMs (period);
        EXPECT_EQ (turn(), (Calls{ "thumbnails" })) << period;
        clock.advanceMs (1);
        EXPECT_EQ (turn(), (Calls{ "pass" })) << period;
        EXPECT_FALSE (engine.analysisRequested);
        EXPECT_FALSE (engine.busy.load());
    }
}

TEST_F (EngineLoop, ANewerWalkRequestStartsTheQuietPeriodAgain)
{
    requestFromWalk();
    clock.advanceMs (4000);
    requestFromWalk();
    // By now 8000 ms have gone by since the first request but only 4000 since the second, so
    // nothing is due. The 1001 ms added below make it 5001, just past the period.
    clock.advanceMs (4000);
    EXPECT_EQ (turn(), (Calls{ "thumbnails" }));
    clock.advanceMs (1001);
    EXPECT_EQ (turn(), (Calls{ "pass" }));
}

TEST_F (EngineLoop, AUserRequestStartsOnTheNextTurn)
{
    requestFromUser();
    EXPECT_EQ (turn(), (Calls{ "pass" }));
    // The quiet period counts across the wrap of the millisecond clock.
    os::TestClock nearWrap (0xffffff00u);
    requestFromWalk();
    // Moves the fixture's older clock, which must not count any more: if this millisecond were
    // added to the 5000 below, the next turn would already run the pass.
    clock.advanceMs (1);
    // The counter starts 256 ms before its wrap and ends at 4744, a smaller number than the
    // request time. The distance modulo 2^32 is still 5000, one short of due.
    nearWrap.advanceMs (5000);
    EXPECT_EQ (turn(), (Calls{ "thumbnails" }));
    nearWrap.advanceMs (1);
    EXPECT_EQ (turn(), (Calls{ "pass" }));
}

TEST_F (EngineLoop, APassAndASettingsRequestInOneTurnRunPassThenRegroupAndNoDeferredRegroup)
{
    requestFromUser();
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.settingsRegroupRequested = true;
    }
    // The regroup comes after the pass, so it works on fresh results. The polarity, spectral and
    // filter steps stay out of this turn, and so do the thumbnails.
    EXPECT_EQ (turn(), (Calls{ "pass", "fill settings change measure", "regroup", "report settings changed" }));
    EXPECT_EQ (engine.phaseCode.load(), 0);
}

TEST_F (EngineLoop, AFullSettingsRegroupIsFollowedByTheDeferredRegroup)
{
    // Makes the polarity check report a change, which puts the second "regroup" into the expected
    // list.
    polarityCheckChanges = true;
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.settingsRegroupRequested = true;
    }
    EXPECT_EQ (turn(), (Calls{ "fill settings change measure", "regroup", "report settings changed", "polarity check", "regroup",
                               "spectral", "filter check", "thumbnails" }));
    EXPECT_FALSE (engine.settingsRegroupRequested);
    EXPECT_EQ (engine.phaseCode.load(), 0);
    // Back at -1.0 and phase 0 after the turn: none of the steps leaves its own progress or phase
    // standing.
    EXPECT_EQ (engine.progress.load(), -1.0);
}

TEST_F (EngineLoop, AHandTrimsDeadlineRunsTheDeferredRegroupButNotDuringAPass)
{
    addTrack (1, "Bass");
    // With nothing pending the loop may wait 300 ms between turns. A trim sets a deadline 120 ms
    // ahead, and the wait drops to 30 ms so that the deadline isn't overslept.
    EXPECT_EQ (engine.turnWaitMs(), 300);
    engine.setTrackTrim (fakeTrack (1), 5.0f);
    EXPECT_EQ (engine.turnWaitMs(), 30);

    clock.advanceMs (119);
    EXPECT_EQ (turn(), (Calls{ "thumbnails" }));
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.analysisRunning = true;
    }
    // The deadline is reached at exactly 120 ms, but the running analysis holds the regroup back.
    // The deadline stays set, so the short wait stays too and the work is done soon after the pass
    // ends.
    clock.advanceMs (1);
    EXPECT_EQ (turn(), (Calls{ "thumbnails" }));
    EXPECT_EQ (engine.turnWaitMs(), 30);
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.analysisRunning = false;
    }
    // The clock hasn't moved since the turn before, so the cleared flag alone lets the work start.
    // It also shows that a deadline is due on its very millisecond, unlike the quiet period, which
    // must be exceeded.
    EXPECT_EQ (turn(), (Calls{ "polarity check", "spectral", "filter check", "thumbnails" }));
    // Zero stands for "no deadline"; a value left here would repeat the deferred regroup on later
    // turns.
    EXPECT_EQ (engine.regroupDeadlineMs, 0u);
    EXPECT_EQ (engine.turnWaitMs(), 300);
}

TEST_F (EngineLoop, ComparePassesWaitForARequestedPassAndRunInArrivalOrder)
{
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.comparePassQueue.push_back (compareRequest (1, 1));
        engine.comparePassQueue.push_back (compareRequest (2, 2));
        engine.recalculatedDuringPass = { fakeTrack (1), fakeTrack (2) };
    }
    requestFromWalk();
    // The walk's request isn't due yet, but its being there is enough to keep both compare passes
    // queued. They'd otherwise run ahead of the pass they are meant to follow.
    EXPECT_EQ (turn(), (Calls{ "thumbnails" }));
    EXPECT_EQ (engine.comparePassQueue.size(), 2u);

    clock.advanceMs (5001);
    // Once the pass has run, the same turn works off the whole queue, first in, first out, and
    // empties the set of tracks recalculated during the pass.
    EXPECT_EQ (turn(), (Calls{ "pass", "compare kind 1", "compare kind 2" }));
    EXPECT_TRUE (engine.comparePassQueue.empty());
    EXPECT_TRUE (engine.recalculatedDuringPass.empty());
}

TEST_F (EngineLoop, AFailingStepIsLoggedAndTheTurnGoesOn)
{
    engine.services.regroup = [] (AlignmentEngine&) { throw std::runtime_error ("no groups"); };
    // Throws an int, which no handler for std::exception catches, to reach the branch that logs an
    // unknown exception.
    engine.services.runSpectralPhaseStage = [] (AlignmentEngine&, bool) { throw 42; };
    engine.services.runComparePass = [this] (AlignmentEngine&, const ComparePassRequest& r)
    {
        if (r.kind == 1)
            throw std::runtime_error ("compare failed");
        record.add ("compare kind " + std::to_string (r.kind));
    };
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.settingsRegroupRequested = true;
        engine.comparePassQueue.push_back (compareRequest (1, 1));
        engine.comparePassQueue.push_back (compareRequest (2, 2));
    }
    // Each failure costs only the rest of its own step: the regroup takes its report with it, and
    // the spectral stage takes the filter check. The polarity check, the second compare pass and
    // the thumbnails still run.
    EXPECT_EQ (turn(), (Calls{ "fill settings change measure", "polarity check", "compare kind 2", "thumbnails" }));
    EXPECT_EQ (logCount ("EXCEPTION in regroup: no groups (caught, host kept alive)"), 1u);
    EXPECT_EQ (logCount ("EXCEPTION in spectral pass (unknown, caught, host kept alive)"), 1u);
    EXPECT_EQ (logCount ("EXCEPTION in live pass: compare failed (caught, host kept alive)"), 1u);
    EXPECT_EQ (engine.phaseCode.load(), 0);
    EXPECT_EQ (engine.progress.load(), -1.0);
}

TEST_F (EngineLoop, AChainOfPassesStaysBusyAndFinishesTheBarAtItsEnd)
{
    engine.services.runAnalysisPass = [this] (AlignmentEngine& e)
    {
        record.add ("pass");
        e.progressCarriesOver = true;
        {
            // The inner block gives the progress lock back before the main lock is taken below, so
            // this pass never holds both at once.
            const juce::ScopedLock progress (e.progressLock);
            e.progressActive = true;
        }
        raiseOverallProgress (e, 0.3);
        const juce::ScopedLock lock (e.mainLock);
        // The first pass asks for a second one that is due at once; the second pass finds the
        // counter at 2 and asks for nothing, which ends the chain.
        if (++passes < 2)
        {
            e.analysisRequested = true;
            e.requestTimeMs = 0;
        }
    };
    requestFromUser();
    EXPECT_EQ (turn(), (Calls{ "pass" }));
    // With a due request waiting, the engine stays busy between the two passes and the bar keeps
    // its 0.3, so it neither drops nor jumps to the end halfway through the chain.
    EXPECT_TRUE (engine.busy.load());
    EXPECT_TRUE (engine.progressCarriesOver.load());
    EXPECT_DOUBLE_EQ (engine.overallProgress.load(), 0.3);

    EXPECT_EQ (turn(), (Calls{ "pass" }));
    EXPECT_FALSE (engine.busy.load());
    EXPECT_FALSE (engine.progressCarriesOver.load());
    // The second pass also raised the bar only to 0.3, so the step to 1.0 comes from the turn that
    // ends the chain.
    EXPECT_DOUBLE_EQ (engine.overallProgress.load(), 1.0);
    EXPECT_TRUE (engine.progressWork.empty());
    EXPECT_FALSE (engine.progressActive); // the bar is down: the window shows no running pass
}

TEST_F (EngineLoop, RecalculationsQueuedByTheRegroupRunWhenNoPassIsWanted)
{
    addTrack (1, "Drums");
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.recalcQueue = { fakeTrack (1) };
        engine.analysisRunning = true;
    }
    turn();
    // While an analysis is marked as running the queue is left alone, and the track is kept for a
    // later turn.
    EXPECT_EQ (engine.recalcQueue.size(), 1u);
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.analysisRunning = false;
    }
    turn();
    EXPECT_TRUE (engine.recalcQueue.empty());
    EXPECT_EQ (logCount ("band: the pair record has no band lags (older analysis) -> this track's pairs measured again, nothing else"), 1u);
    EXPECT_EQ (logCount ("user: recalculate TRACK 'Drums' (1 track(s), 0 object(s) re-read"), 1u);
    // The recalculation asked for a pass due at once: it runs on the next turn.
    EXPECT_EQ (turn(), (Calls{ "pass" }));
}

TEST_F (EngineLoop, AThrowingPassLogsItsFaultLineAndLeavesTheModelUsable)
{
    engine.services.runAnalysisPass = [] (AlignmentEngine& e)
    {
        // Unwinding the exception gives this lock back, so the fault handling can take it and
        // clear what the pass left behind.
        const juce::ScopedLock lock (e.mainLock);
        e.renderFrozen = true;
        e.analysisRunning = true;
        // Only an entry to be cleared is needed here, so the engine's own address will do.
        e.passWorkSet.insert (&e);
        throw std::runtime_error ("bad pass");
    };
    requestFromUser();
    // False tells the thread loop to end. The flags, the work set and the freeze must be reset by
    // then, as no later step of this turn would do it.
    EXPECT_FALSE (engine.runTurn());
    EXPECT_EQ (logCount ("ANALYSIS HARD FAULT (SEH code 0xe06d7363) - analysis stopped, host kept alive"), 1u);
    EXPECT_FALSE (engine.analysisRunning);
    EXPECT_FALSE (engine.busy.load());
    EXPECT_TRUE (engine.passWorkSet.empty());
    EXPECT_FALSE (engine.renderFrozen.load());
}

TEST_F (EngineLoop, AFaultWhileAnotherThreadHoldsTheModelStillEndsTheRenderFreeze)
{
    // Two signals fix the order: the pass throws only after the holder has the main lock, and the
    // holder lets go only after the turn has returned.
    std::promise<void> held, release;
    auto released = release.get_future().share();
    std::thread holder;
    engine.services.runAnalysisPass = [&] (AlignmentEngine& e)
    {
        e.renderFrozen = true;
        // It has to be another thread, because the main lock can be taken again by the thread that
        // already owns it and would then be no obstacle to the handler.
        holder = std::thread (
            [&e, &held, released]
            {
                const juce::ScopedLock lock (e.mainLock);
                held.set_value();
                released.wait();
            });
        held.get_future().wait();
        throw std::runtime_error ("bad pass");
    };
    requestFromUser();
    // The lock is still held here, so a handler that waited for it without a limit would hang the
    // test at this line.
    EXPECT_FALSE (engine.runTurn());
    release.set_value();
    holder.join();
    EXPECT_EQ (logCount ("ANALYSIS HARD FAULT (SEH code 0xe06d7363) - analysis stopped, host kept alive"), 1u);
    // No snapshot could be taken, but the renderer plays the live results again.
    EXPECT_FALSE (engine.renderFrozen.load());
    EXPECT_FALSE (engine.busy.load());
}

TEST_F (EngineLoop, AnExceptionWhileHandlingAFaultIsLoggedAndTheLoopGoesOn)
{
    addTrack (1, "Organ");
    // The object gives the fault handling a region whose render parameters it has to look up, and
    // that lookup is what fails below.
    addObject (1, 1, "Organ 1");
    engine.services.runAnalysisPass = [] (AlignmentEngine& e)
    {
        const juce::ScopedLock lock (e.mainLock);
        e.analysisRunning = true;
        e.renderFrozen = true;
        throw std::runtime_error ("bad pass");
    };
    int lookups = 0;
    engine.services.getRegionRenderParams = [&] (AlignmentEngine&, ara::ARAPlaybackRegion*, RegionRenderParams&)
    {
        // Only the first lookup throws; later ones succeed, so a second attempt at the snapshot
        // can be told from the first.
        if (++lookups == 1)
            throw std::runtime_error ("no parameters");
        return true;
    };
    requestFromUser();
    // The turn goes on (no thumbnails in a turn that ran a pass) and the thread stays.
    EXPECT_EQ (turn(), Calls{});
    EXPECT_EQ (logCount ("ANALYSIS HARD FAULT (SEH code 0xe06d7363) - analysis stopped, host kept alive"), 1u);
    EXPECT_EQ (logCount ("ANALYSIS EXCEPTION: no parameters"), 1u);
    EXPECT_FALSE (engine.analysisRunning);
    EXPECT_FALSE (engine.renderFrozen.load());
    EXPECT_FALSE (engine.busy.load());
    // The object is in the snapshot even though its first lookup threw, so the lookup was repeated
    // after the exception was logged.
    EXPECT_EQ (engine.renderSnapshot.size(), 1u);
}

TEST_F (EngineLoop, IsTheAnalysisThreadAndStartsStopped)
{
    EXPECT_EQ (engine.getThreadName(), "korvane analysis");
    // Building an engine starts no thread, which lets the other tests call runTurn from the test
    // thread without a rival.
    EXPECT_FALSE (engine.isThreadRunning());
}

TEST_F (EngineLoop, AFaultEndsTheThreadAndTheNextWalkStartsItAgain)
{
    engine.services.runAnalysisPass = [this] (AlignmentEngine&)
    {
        record.add ("pass");
        throw std::logic_error ("fault");
    };
    requestFromUser();
    ASSERT_TRUE (engine.startThread (juce::Thread::Priority::low));
    // Nobody asks the thread to stop, so it can only get here by leaving its loop after the fault.
    ASSERT_TRUE (engine.waitForThreadToExit (10000));
    EXPECT_EQ (logCount ("ANALYSIS HARD FAULT (SEH code 0xe06d7363)"), 1u);

    // The service can be exchanged without a lock because the thread that would call it has
    // already exited.
    engine.services.runAnalysisPass = [this] (AlignmentEngine&) { record.add ("second pass"); };
    requestFromUser();
    ASSERT_TRUE (engine.startThread (juce::Thread::Priority::low));
    // Wakes the thread if it is already waiting between turns, so the request isn't left until the
    // wait runs out.
    engine.notify();
    EXPECT_TRUE (record.waitFor ("second pass"));
    EXPECT_TRUE (engine.stopEngineThread());
    EXPECT_FALSE (engine.isThreadRunning());
}

TEST_F (EngineLoop, StopEndsAPassInsideALongReadWithinItsBound)
{
    // A pass that reads a long file block by block forever, as long as the
    // reads succeed: only the stop request can end it.
    test::BufferReader reader (test::testBuffer (2, readBlockSamples * 4));
    std::atomic<int> reads{ 0 };
    engine.services.runAnalysisPass = [&] (AlignmentEngine&)
    {
        std::vector<float> mono, left, right;
        // Recorded before the first block, so the test asks for the stop only when the pass has
        // begun.
        record.add ("reading");
        while (readBlocks (reader, 0, readBlockSamples * 4, &mono, &left, &right))
            ++reads;
        record.add ("read stopped");
    };
    bool updated = false;
    // Both callbacks are set only to show that stopping removes them; the first would also betray
    // a call made on the way.
    engine.onContentChanged = [&] (ara::ARAAudioSource*) { updated = true; };
    engine.isRegionLive = [] (ara::ARAPlaybackRegion*) { return true; };
    requestFromUser();
    ASSERT_TRUE (engine.startThread (juce::Thread::Priority::low));
    engine.notify();
    ASSERT_TRUE (record.waitFor ("reading"));

    EXPECT_TRUE (engine.stopEngineThread());
    EXPECT_FALSE (engine.isThreadRunning());
    // A timeout of 0 accepts only what is already recorded: the pass must have left its loop
    // before stopEngineThread returned.
    EXPECT_TRUE (record.waitFor ("read stopped", 0));
    EXPECT_FALSE (engine.onContentChanged);
    EXPECT_FALSE (engine.isRegionLive);
    // The flag is lowered again after the stop; left up, it would also end the reads of a thread
    // started later.
    EXPECT_FALSE (engine.stopFlag.load());
    EXPECT_FALSE (updated);
}

TEST_F (EngineLoop, StoppingAThreadThatNeverRanReturnsAtOnce)
{
    // Even without a thread to wait for, stopping has to remove the callback and leave the stop
    // flag down.
    engine.onContentChanged = [] (ara::ARAAudioSource*) {};
    EXPECT_TRUE (engine.stopEngineThread());
    EXPECT_FALSE (engine.onContentChanged);
    EXPECT_FALSE (engine.stopFlag.load());
}

// Leaves the services as the engine sets them, since these tests run no turns.
struct AsyncUpdate : test::EngineTest
{
};

TEST_F (AsyncUpdate, RaisesTheChangeCounterAndNamesEachSourceOnceThenNull)
{
    EXPECT_EQ (engine.changeCounter.load(), 1);
    // No callback is set yet, and the counter rises all the same.
    engine.handleAsyncUpdate();
    EXPECT_EQ (engine.changeCounter.load(), 2);

    addTrack (1, "Gtr");
    addObject (1, 1, "a").audioSource = fakeAudioSource (3);
    addObject (2, 1, "b").audioSource = fakeAudioSource (1);
    addObject (3, 1, "c").audioSource = fakeAudioSource (3);
    // An object without a source must not add a null of its own, because null is the mark that
    // closes the list and has to come once, at the end.
    addObject (4, 1, "d").audioSource = nullptr;
    std::vector<ara::ARAAudioSource*> told;
    engine.onContentChanged = [&] (ara::ARAAudioSource* s) { told.push_back (s); };
    engine.handleAsyncUpdate();
    // Source 3 belongs to two objects but is named once, and source 1 comes before it although the
    // first object added has source 3.
    EXPECT_EQ (told, (std::vector<ara::ARAAudioSource*>{ fakeAudioSource (1), fakeAudioSource (3), nullptr }));
    EXPECT_EQ (engine.changeCounter.load(), 3);
}

TEST_F (AsyncUpdate, ABusyModelMakesTheUpdateComeRoundAgainInsteadOfWaiting)
{
    int calls = 0;
    engine.onContentChanged = [&] (ara::ARAAudioSource* s)
    {
        // Each completed update ends with one null, so counting the nulls counts the updates.
        if (s == nullptr)
            ++calls;
    };
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false;
    std::thread holder (
        [&]
        {
            const juce::ScopedLock lock (engine.mainLock);
            std::unique_lock<std::mutex> guard (m);
            held = true;
            cv.notify_all();
            // Waiting gives up the small mutex but not the engine's lock, so the test can set
            // release while the model stays locked.
            cv.wait (guard, [&] { return release; });
        });
    {
        std::unique_lock<std::mutex> guard (m);
        cv.wait (guard, [&] { return held; });
    }
    engine.handleAsyncUpdate();
    // The update gave up without telling anyone or raising the counter; it only left a retry timer
    // behind.
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (engine.changeCounter.load(), 1);
    EXPECT_TRUE (engine.isUpdateRetryScheduled());

    // While the lock stays held over many turns of the message loop, the
    // update only comes round on its retry timer: a handful of messages, not
    // one after the other for as long as the lock is held.
    int dispatched = 0;
    for (int turn = 0; turn < 20; ++turn)
    {
        // The limit ends the inner loop if an update keeps posting itself again; without it such a
        // fault would hang the test instead of failing the check below.
        while (dispatched < 10000 && juce::dispatchNextMessageOnSystemQueue (true))
            ++dispatched;
        juce::Thread::sleep (5);
    }
    EXPECT_LT (dispatched, 50) << "the message thread spins on the busy lock";
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (engine.isUpdateRetryScheduled());
    {
        const std::lock_guard<std::mutex> guard (m);
        release = true;
    }
    cv.notify_all();
    holder.join();

    // Gives the retry timer some 2 seconds or more to fire, and leaves as soon as the update has
    // got through.
    for (int turn = 0; turn < 1000 && calls == 0; ++turn)
    {
        dispatchPendingMessages();
        juce::Thread::sleep (2);
    }
    EXPECT_EQ (calls, 1);
    // One step up from 1: the attempts that met the lock raised nothing.
    EXPECT_EQ (engine.changeCounter.load(), 2);
    EXPECT_FALSE (engine.isUpdateRetryScheduled());
}

TEST_F (AsyncUpdate, StoppingTheEngineDropsAWaitingRetry)
{
    std::promise<void> held, release;
    std::thread holder (
        [&]
        {
            const juce::ScopedLock lock (engine.mainLock);
            held.set_value();
            release.get_future().wait();
        });
    held.get_future().wait();
    engine.handleAsyncUpdate();
    EXPECT_TRUE (engine.isUpdateRetryScheduled());
    release.set_value();
    holder.join();

    // No message has been dispatched since the retry was set, so it is still waiting although the
    // lock is free. Only the stop can have removed it.
    engine.stopEngineThread();
    EXPECT_FALSE (engine.isUpdateRetryScheduled());
}

TEST (HintStability, NeedsFourReliableAgreeingEvaluations)
{
    std::vector<double> lags{ 3.0, 3.4, 3.9 };
    std::vector<std::int32_t> polarities{ 1, 1, 1 };
    std::vector<bool> reliable{ true, true, true };
    // The result is 0 without any evaluation, 1 while the hints aren't settled and 2 once they
    // are.
    EXPECT_EQ (hintStability ({}, {}, {}), 0);
    EXPECT_EQ (hintStability (lags, polarities, reliable), 1);
    // The fourth evaluation makes the series long enough, and its lags from 3.0 to 3.9 lie close
    // enough together to count as agreeing.
    lags.push_back (3.2);
    polarities.push_back (1);
    reliable.push_back (true);
    EXPECT_EQ (hintStability (lags, polarities, reliable), 2);
    // A lag of 4.5 widens the last four to 3.2 up to 4.5, and the rating falls back to 1: a
    // settled hint can become unsettled again.
    lags.push_back (4.5);
    polarities.push_back (1);
    reliable.push_back (true);
    EXPECT_EQ (hintStability (lags, polarities, reliable), 1);

    const std::vector<double> steady{ 1.0, 1.0, 1.0, 1.0 };
    // Four equal lags aren't enough if a single evaluation is unreliable or, in the next line, has
    // the other polarity. The last line shows that the polarities need only agree, not be
    // positive.
    EXPECT_EQ (hintStability (steady, { 1, 1, 1, 1 }, { true, false, true, true }), 1);
    EXPECT_EQ (hintStability (steady, { 1, -1, 1, 1 }, { true, true, true, true }), 1);
    EXPECT_EQ (hintStability (steady, { -1, -1, -1, -1 }, { true, true, true, true }), 2);
}

} // namespace
} // namespace kvn
