#include "engine/core/SpareThreads.h"

#include "platform/os/Process.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kvn
{
namespace
{
int initialBudget()
{
    return std::max (0, os::usableProcessors() - 1);
}

/** Helper threads that may still be claimed, process-wide (below zero for a
    while after the limit was lowered under claims still held). */
std::atomic<int>& spareThreads()
{
    static std::atomic<int> spare (initialBudget());
    return spare;
}

/** The limit that spareThreads counts down from. */
std::atomic<int>& spareLimit()
{
    static std::atomic<int> limit (initialBudget());
    return limit;
}

int claimSpareThreads (int wanted)
{
    auto& spare = spareThreads();
    int available = spare.load();
    for (;;)
    {
        const int taken = std::min (wanted, available);
        if (taken <= 0)
            return 0;
        if (spare.compare_exchange_weak (available, available - taken))
            return taken;
    }
}

/** The threads that run the helpers' shares, made once and kept: a pair's
    windows no longer start threads of their own, and the few threads that
    allocate window buffers keep reusing the same memory arenas. A thread is
    added only when every existing one is busy, so there are never more
    than the spare budget's claims at once. */
class HelperPool
{
public:
    ~HelperPool()
    {
        {
            const std::lock_guard<std::mutex> held (lock);
            exiting = true;
        }
        wake.notify_all();
        for (auto& t : threads)
            t.join();
    }

    /** Runs task on a pool thread; false when no thread could be started
        for it (the caller then does the share itself). With givesClaimBack
        the thread returns one claim to the spare budget once it is idle
        again, so that a claim never stands for a thread still busy. */
    bool run (std::function<void()> task, bool givesClaimBack)
    {
        const std::lock_guard<std::mutex> held (lock);
        if (idle == 0)
        {
            try
            {
                threads.emplace_back ([this] { serve(); });
            }
            catch (...)
            {
                return false;
            }
            ++idle;
        }
        --idle;
        tasks.push_back ({ std::move (task), givesClaimBack });
        wake.notify_one();
        return true;
    }

private:
    void serve()
    {
        std::unique_lock<std::mutex> held (lock);
        for (;;)
        {
            wake.wait (held, [this] { return exiting || !tasks.empty(); });
            if (tasks.empty())
                return;
            auto task = std::move (tasks.front());
            tasks.pop_front();
            held.unlock();
            task.run();
            task.run = nullptr;
            held.lock();
            ++idle;
            if (task.givesClaimBack)
                ++spareThreads();
        }
    }

    // Guarded by lock: tasks, idle, exiting, threads.
    std::mutex lock;
    std::condition_variable wake;
    struct Task
    {
        std::function<void()> run;
        bool givesClaimBack = false;
    };
    std::deque<Task> tasks;
    int idle = 0;
    bool exiting = false;
    std::vector<std::thread> threads;
};

HelperPool& helperPool()
{
    static HelperPool pool;
    return pool;
}

/** Runs `count` copies of share on pool threads and waits for all of them
    in its destructor (also when the caller's own share throws). */
class Helpers
{
public:
    Helpers (int count, std::function<void()> shareToRun, bool givesClaimsBackWhenIdle = false)
        : share (std::move (shareToRun))
        , givesClaimsBack (givesClaimsBackWhenIdle)
    {
        add (count);
    }

    ~Helpers() { join(); }

    /** Starts up to `count` more copies of share; returns how many started.
        Called by the owner before join, or by a running share (which keeps
        the count of running shares above zero meanwhile). */
    int add (int count)
    {
        int added = 0;
        for (; added < count; ++added)
        {
            {
                const std::lock_guard<std::mutex> held (lock);
                ++running;
            }
            const bool queued = helperPool().run (
                [this]
                {
                    try
                    {
                        share();
                    }
                    catch (...)
                    {
                        // The shares catch their own faults; nothing may skip the count below.
                    }
                    const std::lock_guard<std::mutex> held (lock);
                    if (--running == 0)
                        finished.notify_all();
                },
                givesClaimsBack);
            if (!queued)
            {
                const std::lock_guard<std::mutex> held (lock);
                if (--running == 0)
                    finished.notify_all();
                break;
            }
        }
        started += added;
        return added;
    }

    void join()
    {
        std::unique_lock<std::mutex> held (lock);
        finished.wait (held, [this] { return running == 0; });
    }

    int count() const noexcept { return started.load(); }

private:
    const std::function<void()> share;
    const bool givesClaimsBack;
    std::mutex lock;
    std::condition_variable finished;
    int running = 0;
    std::atomic<int> started{ 0 };
};
} // namespace

int limitSpareThreads (int helpers)
{
    helpers = std::max (0, helpers);
    spareThreads(); // made before the limit moves, so both start from the same budget
    const int previous = spareLimit().exchange (helpers);
    spareThreads() += helpers - previous;
    return previous;
}

void runOnSpareThreads (std::size_t count, const std::function<void (std::size_t)>& job)
{
    if (count == 0)
        return;

    std::atomic<std::size_t> next{ 0 };
    std::atomic<bool> failed{ false };
    std::exception_ptr firstError;
    std::mutex errorLock;
    Helpers* helpers = nullptr;

    // Threads that became spare since the call began (a claim given back by
    // a caller whose jobs ran out) take on the jobs not yet started: a call
    // that began while every thread was busy, as a measurement nested in one
    // of many parallel jobs does, would otherwise run all its jobs on its
    // own thread long after the others went idle.
    const auto recruit = [&]
    {
        // The thread that recruits takes the next job itself.
        const auto started = std::min (next.load(), count);
        if (count - started <= 1 || failed.load() || spareThreads().load() <= 0)
            return;
        const int claimed = claimSpareThreads ((int) std::min<std::size_t> (count - started - 1, 1024));
        if (claimed > 0)
            spareThreads() += claimed - helpers->add (claimed);
    };
    const auto work = [&]
    {
        for (;;)
        {
            const auto i = next.fetch_add (1);
            if (i >= count || failed.load())
                return;
            try
            {
                job (i);
            }
            catch (...)
            {
                const std::lock_guard<std::mutex> lock (errorLock);
                if (firstError == nullptr)
                    firstError = std::current_exception();
                failed = true;
            }
            recruit();
        }
    };

    {
        // Each helper gives its claim back once it found no job left and is
        // idle again, not when the last job ends: while one long job
        // finishes, the measurements nested in it (and other callers) can
        // use the threads that are idle.
        Helpers pool (0, work, true);
        helpers = &pool;
        const int claimed = claimSpareThreads ((int) std::min<std::size_t> (count - 1, 1024));
        // A share that could not be handed to a thread is left to the others.
        spareThreads() += claimed - pool.add (claimed);
        work();
        pool.join();
    }

    if (firstError != nullptr)
        std::rethrow_exception (firstError);
}

void runInOrderOnSpareThreads (std::size_t count, std::size_t ahead, const std::function<void (std::size_t)>& produce,
                               const std::function<void (std::size_t)>& consume, const std::function<void (std::size_t)>& deliver)
{
    if (count == 0)
        return;
    ahead = std::max<std::size_t> (ahead, 1);

    // Guarded by lock: produced, claimed, consumed, closing, error.
    std::mutex lock;
    std::condition_variable changed;
    std::size_t produced = 0, claimed = 0;
    std::vector<char> consumed (count, 0);
    bool closing = false;
    std::exception_ptr error;

    const auto consumeClaimed = [&] (std::unique_lock<std::mutex>& held)
    {
        const auto i = claimed++;
        held.unlock();
        std::exception_ptr thrown;
        try
        {
            consume (i);
        }
        catch (...)
        {
            thrown = std::current_exception();
        }
        held.lock();
        if (thrown != nullptr && error == nullptr)
            error = thrown;
        consumed[i] = 1;
        changed.notify_all();
    };

    const auto helper = [&]
    {
        std::unique_lock<std::mutex> held (lock);
        for (;;)
        {
            changed.wait (held, [&] { return closing || error != nullptr || claimed < produced; });
            if (closing || error != nullptr)
                return;
            consumeClaimed (held);
        }
    };

    const int mostHelpers = (int) std::min<std::size_t> (std::min (count, ahead) - 1, 1024);
    const int helpers = claimSpareThreads (mostHelpers);
    // Each helper gives its claim back as its thread goes idle: given back
    // after the join, a claim could be taken again before the thread was
    // idle, and the pool would make a thread more than the budget.
    Helpers pool (helpers, helper, true);
    // A share that could not be handed to a thread is left to the others.
    spareThreads() += helpers - pool.count();

    // Threads that became spare since the pipeline began take on items that
    // wait to be consumed while every helper is busy (a pipeline that began
    // while other measurements held the threads would otherwise run alone
    // after they ended). The calling thread consumes one item itself.
    const auto recruit = [&]
    {
        if (pool.count() >= mostHelpers || spareThreads().load() <= 0)
            return;
        std::size_t waiting = 0;
        {
            const std::lock_guard<std::mutex> held (lock);
            waiting = produced - claimed;
        }
        if (waiting <= 1)
            return;
        const int claimedNow = claimSpareThreads ((int) std::min<std::size_t> (waiting - 1, (std::size_t) (mostHelpers - pool.count())));
        if (claimedNow > 0)
            spareThreads() += claimedNow - pool.add (claimedNow);
    };

    // The calling thread produces in order, delivers in order, and consumes
    // itself whenever the next item to deliver is not taken yet.
    std::size_t delivered = 0;
    const auto deliverOrHelp = [&]
    {
        std::unique_lock<std::mutex> held (lock);
        if (error != nullptr)
            std::rethrow_exception (error);
        if (consumed[delivered] != 0)
        {
            held.unlock();
            deliver (delivered++);
            return;
        }
        if (claimed < produced)
        {
            consumeClaimed (held);
            return;
        }
        changed.wait (held, [&] { return consumed[delivered] != 0 || error != nullptr; });
    };

    try
    {
        for (std::size_t i = 0; i < count; ++i)
        {
            while (i - delivered >= ahead)
                deliverOrHelp();
            produce (i);
            {
                const std::lock_guard<std::mutex> held (lock);
                ++produced;
                changed.notify_one();
            }
            recruit();
        }
        while (delivered < count)
            deliverOrHelp();
    }
    catch (...)
    {
        const std::lock_guard<std::mutex> held (lock);
        if (error == nullptr)
            error = std::current_exception();
    }

    {
        const std::lock_guard<std::mutex> held (lock);
        closing = true;
        changed.notify_all();
    }
    pool.join();

    if (error != nullptr)
        std::rethrow_exception (error);
}

} // namespace kvn
