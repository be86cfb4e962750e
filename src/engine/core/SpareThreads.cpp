#include "engine/core/SpareThreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kvn
{
namespace
{
/** Helper threads that may still be started, process-wide. */
std::atomic<int>& spareThreads()
{
    static std::atomic<int> spare (std::max (0, (int) std::thread::hardware_concurrency() - 1));
    return spare;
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
} // namespace

void runOnSpareThreads (std::size_t count, const std::function<void (std::size_t)>& job)
{
    if (count == 0)
        return;

    std::atomic<std::size_t> next{ 0 };
    std::atomic<bool> failed{ false };
    std::exception_ptr firstError;
    std::mutex errorLock;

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
        }
    };

    const int helpers = claimSpareThreads ((int) std::min<std::size_t> (count - 1, 1024));
    std::vector<std::thread> threads;
    threads.reserve ((std::size_t) helpers);
    int started = 0;
    try
    {
        for (; started < helpers; ++started)
            threads.emplace_back (work);
    }
    catch (...)
    {
        // A thread that could not be started leaves its share to the others.
    }
    spareThreads() += helpers - started;

    work();
    for (auto& t : threads)
        t.join();
    spareThreads() += started;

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

    const int helpers = claimSpareThreads ((int) std::min<std::size_t> (std::min (count, ahead) - 1, 1024));
    std::vector<std::thread> threads;
    threads.reserve ((std::size_t) helpers);
    int started = 0;
    try
    {
        for (; started < helpers; ++started)
            threads.emplace_back (helper);
    }
    catch (...)
    {
        // A thread that could not be started leaves its share to the others.
    }
    spareThreads() += helpers - started;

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
            const std::lock_guard<std::mutex> held (lock);
            ++produced;
            changed.notify_one();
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
    for (auto& t : threads)
        t.join();
    spareThreads() += started;

    if (error != nullptr)
        std::rethrow_exception (error);
}

} // namespace kvn
