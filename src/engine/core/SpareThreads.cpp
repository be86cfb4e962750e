#include "engine/core/SpareThreads.h"

#include <algorithm>
#include <atomic>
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

} // namespace kvn
