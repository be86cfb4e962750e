/*
 * Runs jobs on the calling thread and on a limited set of helper threads, and checks what callers
 * may rely on: a job runs once, the helpers are reused, an exception reaches the caller and the
 * helpers are free again afterwards. runOnSpareThreads hands out independent jobs, while
 * runInOrderOnSpareThreads is a pipeline that produces and delivers on the caller and does the
 * middle step on several threads. The limit is shared by the whole process, so a test that changes
 * it with limitSpareThreads puts the earlier value back. Loops that wait for another thread have a
 * deadline, so a missing helper gives a failed test and not a hang.
 */
#include "engine/core/SpareThreads.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kvn
{
namespace
{
TEST (SpareThreads, EveryJobRunsOnceAlsoWhenSeveralCallersShareTheBudget)
{
    for (std::size_t count : { 0u, 1u, 7u, 200u })
    {
        std::vector<std::thread> callers;
        // Four callers at once: some get helpers, some run alone.
        std::vector<std::vector<int>> seen (4, std::vector<int> (count, 0));
        // The caller's number is captured by value because the loop variable moves on while the
        // threads run. Each job writes an element of its own, so the counts need no lock, and a
        // job that ran twice would leave a 2.
        for (int c = 0; c < 4; ++c)
            callers.emplace_back ([&, c] { runOnSpareThreads (count, [&] (std::size_t i) { ++seen[(size_t) c][i]; }); });
        for (auto& t : callers)
            t.join();
        for (const auto& s : seen)
            EXPECT_EQ (s, std::vector<int> (count, 1)) << count;
    }
}

TEST (SpareThreads, RepeatedCallsReuseAtMostTheLimitOfHelperThreads)
{
    // Kernel thread ids, which a new thread does not take over from a joined one.
    std::mutex lock;
    std::set<long> threads;
    const auto note = [&]
    {
        const std::lock_guard<std::mutex> held (lock);
        threads.insert ((long) syscall (SYS_gettid));
    };
    // Returns the limit that was in force, which is put back at the end so that the other tests
    // keep theirs.
    const int before = limitSpareThreads (3);
    for (int call = 0; call < 40; ++call)
    {
        // The short sleep gives the helpers time to join in; without it the caller could finish
        // all 16 jobs alone and the lower bound of two threads would fail.
        runOnSpareThreads (16,
                           [&] (std::size_t)
                           {
                               note();
                               std::this_thread::sleep_for (std::chrono::microseconds (200));
                           });
        // Only the middle step notes its thread, as this is the step that helpers take part in.
        runInOrderOnSpareThreads (
            16, 4, [] (std::size_t) {},
            [&] (std::size_t)
            {
                note();
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            },
            [] (std::size_t) {});
    }
    limitSpareThreads (before);
    // This thread and the pool's helpers; the pool may hold threads made
    // before this test, never more at once than the limits allowed.
    EXPECT_GE (threads.size(), 2u);
    // One for the calling thread plus the larger of the two limits: with an earlier limit of 7 up
    // to 8 thread ids are allowed, with an earlier limit of 2 up to 4. A pool that made new
    // threads for each of the 80 calls would go far beyond that.
    EXPECT_LE (threads.size(), 1u + (std::size_t) std::max (3, before));
}

TEST (SpareThreads, HelpersWithNothingLeftToDoServeTheJobsNestedInALongOne)
{
    // Three helpers and four jobs: three end at once, the last one runs two
    // nested jobs, which can run side by side only on a helper that the
    // outer call no longer uses.
    const int before = limitSpareThreads (3);
    std::atomic<int> started{ 0 };
    std::atomic<bool> sideBySide{ false };
    runOnSpareThreads (4,
                       [&] (std::size_t)
                       {
                           // fetch_add gives the value before the addition, so the jobs that see
                           // 0, 1 and 2 return and the one that sees 3 becomes the long job.
                           if (started.fetch_add (1) < 3)
                               return;
                           const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
                           // Tries again and again, since the three short jobs may not have handed
                           // back their helpers when the first nested call begins. After 30
                           // seconds it gives up and the final check fails.
                           while (!sideBySide && std::chrono::steady_clock::now() < giveUp)
                           {
                               std::atomic<int> running{ 0 };
                               runOnSpareThreads (2,
                                                  [&] (std::size_t)
                                                  {
                                                      ++running;
                                                      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (20);
                                                      // Stays in the job for up to 20 ms, so that the
                                                      // other nested job has a chance to overlap with it.
                                                      // A count of 2 proves the overlap, because a job
                                                      // takes itself off the count before it ends.
                                                      while (std::chrono::steady_clock::now() < until && !sideBySide)
                                                          if (running.load() == 2)
                                                              sideBySide = true;
                                                      --running;
                                                  });
                           }
                       });
    limitSpareThreads (before);
    EXPECT_TRUE (sideBySide);
}

/** A call that begins while no thread is spare (every one busy with other
    measurements), with threads made spare only after it began: they must
    take on its jobs still waiting, or all of them run on one thread. True
    when its jobs ran side by side. */
template <typename Call>
bool threadsSpareLaterJoinACallThatBeganWithoutAny (Call&& call)
{
    // With a limit of 0 the call has to begin on its own thread alone.
    const int before = limitSpareThreads (0);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    std::atomic<bool> begun{ false }, sideBySide{ false };
    std::mutex lock;
    std::set<long> threads;
    std::thread freeing (
        [&]
        {
            // Waits for the first job to report before it raises the limit, so the helpers really
            // become spare in the middle of the call. The deadline also ends this wait if no job
            // ever starts.
            while (!begun && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            limitSpareThreads (3);
        });
    call (
        [&]
        {
            begun = true;
            {
                const std::lock_guard<std::mutex> held (lock);
                threads.insert ((long) syscall (SYS_gettid));
                // Holds once two different threads have run a job. The set only grows, so the flag
                // does not fall back to false.
                sideBySide = threads.size() >= 2;
            }
            // Slows the jobs down just as long as no second thread has joined; afterwards the rest
            // of the many jobs run through quickly.
            if (!sideBySide && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        });
    // Joined before the limit is restored, otherwise the late call with 3 could overwrite the
    // restored value.
    freeing.join();
    limitSpareThreads (before);
    return sideBySide;
}

TEST (SpareThreads, ThreadsSpareLaterJoinACallThatBeganWithoutAny)
{
    // At 1 ms or more per job, 100000 jobs would keep a single thread busy for over 100 seconds,
    // longer than the 30 second deadline, so the jobs cannot run out before a helper had its
    // chance.
    EXPECT_TRUE (threadsSpareLaterJoinACallThatBeganWithoutAny ([] (const auto& job)
                                                   { runOnSpareThreads (100000, [&] (std::size_t) { job(); }); }));
    EXPECT_TRUE (threadsSpareLaterJoinACallThatBeganWithoutAny (
        [] (const auto& job)
        { runInOrderOnSpareThreads (100000, 4, [] (std::size_t) {}, [&] (std::size_t) { job(); }, [] (std::size_t) {}); }));
}

TEST (SpareThreads, TheFirstExceptionReachesTheCallerAfterEveryThreadIsJoined)
{
    std::atomic<int> running{ 0 }, finished{ 0 };
    const auto job = [&] (std::size_t i)
    {
        ++running;
        // Leaves before the count is taken back, so this job remains counted as running for good.
        // Any other job still under way when the call returned could raise the count above 1.
        if (i == 3)
            throw std::runtime_error ("job 3");
        ++finished;
        --running;
    };
    EXPECT_THROW (runOnSpareThreads (64, job), std::runtime_error);
    // Only the throwing job is still counted as running: no thread outlives the call.
    EXPECT_EQ (running.load(), 1);
    // Job 3 never reaches the count, so at most 63 can finish.
    EXPECT_LT (finished.load(), 64);

    // The budget is whole again: a later call still runs everything.
    std::atomic<int> later{ 0 };
    runOnSpareThreads (100, [&] (std::size_t) { ++later; });
    EXPECT_EQ (later.load(), 100);
}

// The steps record breaches in flags instead of using test macros inside the jobs. A lead of 1 is
// the tightest case: the next item may be produced only after the one before was delivered.
TEST (SpareThreads, APipelineProducesAndDeliversInOrderWithABoundedLead)
{
    for (std::size_t ahead : { 1u, 3u, 16u })
    {
        const std::size_t count = 100;
        const auto caller = std::this_thread::get_id();
        std::vector<int> produced (count, 0), consumed (count, 0);
        std::vector<std::size_t> deliveries;
        std::size_t producedSoFar = 0;
        bool otherThreadProducedOrDelivered = false, leadTooLong = false, consumedEarly = false;
        std::mutex lock;
        runInOrderOnSpareThreads (
            count, ahead,
            [&] (std::size_t i)
            {
                otherThreadProducedOrDelivered |= std::this_thread::get_id() != caller;
                // The lead is the item's number minus the items delivered so far. With a lead of
                // 3, item 5 may be produced once 3 items are delivered (5 - 3 = 2), but not after
                // 2 (5 - 2 = 3).
                leadTooLong |= i - deliveries.size() >= ahead;
                const std::lock_guard<std::mutex> held (lock);
                produced[i] = 1;
                ++producedSoFar;
            },
            [&] (std::size_t i)
            {
                const std::lock_guard<std::mutex> held (lock);
                consumedEarly |= produced[i] == 0;
                ++consumed[i];
            },
            [&] (std::size_t i)
            {
                otherThreadProducedOrDelivered |= std::this_thread::get_id() != caller;
                const std::lock_guard<std::mutex> held (lock);
                // An item must have passed the middle step exactly once before it is delivered,
                // however the threads finished among themselves.
                consumedEarly |= consumed[i] != 1;
                deliveries.push_back (i);
            });
        std::vector<std::size_t> inOrder (count);
        for (std::size_t i = 0; i < count; ++i)
            inOrder[i] = i;
        EXPECT_EQ (deliveries, inOrder) << ahead;
        EXPECT_EQ (consumed, std::vector<int> (count, 1)) << ahead;
        EXPECT_FALSE (otherThreadProducedOrDelivered) << ahead;
        EXPECT_FALSE (leadTooLong) << ahead;
        EXPECT_FALSE (consumedEarly) << ahead;
    }
}

TEST (SpareThreads, APipelineStopsAtTheFirstExceptionOfAnyStep)
{
    // Lets the producing, the middle and the delivering step fail in turn, each at item 5.
    for (int failing = 0; failing < 3; ++failing)
    {
        std::atomic<int> delivered{ 0 };
        const auto step = [failing] (int which, std::size_t i)
        {
            if (which == failing && i == 5)
                throw std::runtime_error ("step");
        };
        EXPECT_THROW (runInOrderOnSpareThreads (
                          50, 4, [&] (std::size_t i) { step (0, i); }, [&] (std::size_t i) { step (1, i); },
                          [&] (std::size_t i)
                          {
                              // Throws before the count goes up, so item 5 is not counted even
                              // when the delivery itself fails. As delivery is in order, nothing
                              // after item 5 can be delivered either, which leaves items 0 to 4,
                              // five at most.
                              step (2, i);
                              ++delivered;
                          }),
                      std::runtime_error)
            << failing;
        EXPECT_LE (delivered.load(), 5) << failing;
    }

    // The budget is whole again afterwards.
    std::atomic<int> later{ 0 };
    runInOrderOnSpareThreads (
        20, 8, [] (std::size_t) {}, [&] (std::size_t) { ++later; }, [] (std::size_t) {});
    EXPECT_EQ (later.load(), 20);
}

} // namespace
} // namespace kvn
