#include "engine/core/SpareThreads.h"

#include <gtest/gtest.h>

#include <atomic>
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
        for (int c = 0; c < 4; ++c)
            callers.emplace_back ([&, c] { runOnSpareThreads (count, [&] (std::size_t i) { ++seen[(size_t) c][i]; }); });
        for (auto& t : callers)
            t.join();
        for (const auto& s : seen)
            EXPECT_EQ (s, std::vector<int> (count, 1)) << count;
    }
}

TEST (SpareThreads, TheFirstExceptionReachesTheCallerAfterEveryThreadIsJoined)
{
    std::atomic<int> running{ 0 }, finished{ 0 };
    const auto job = [&] (std::size_t i)
    {
        ++running;
        if (i == 3)
            throw std::runtime_error ("job 3");
        ++finished;
        --running;
    };
    EXPECT_THROW (runOnSpareThreads (64, job), std::runtime_error);
    // Only the throwing job is still counted as running: no thread outlives the call.
    EXPECT_EQ (running.load(), 1);
    EXPECT_LT (finished.load(), 64);

    // The budget is whole again: a later call still runs everything.
    std::atomic<int> later{ 0 };
    runOnSpareThreads (100, [&] (std::size_t) { ++later; });
    EXPECT_EQ (later.load(), 100);
}

} // namespace
} // namespace kvn
