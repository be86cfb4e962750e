#include "shell/TemporaryAppData.h"

#include "render/StereoInsert.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
/** While set, allocating one capture block fails as an exhausted heap would. */
std::atomic<bool> failBlockAllocations{ false };
} // namespace

// The test executable's array allocation: a capture block can be made to fail.
void* operator new[] (std::size_t size)
{
    if (failBlockAllocations && size == (std::size_t) kvn::StereoInsert::blockSamples * sizeof (float))
        throw std::bad_alloc();
    if (void* memory = std::malloc (size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

void operator delete[] (void* memory) noexcept
{
    std::free (memory);
}

void operator delete[] (void* memory, std::size_t) noexcept
{
    std::free (memory);
}

namespace kvn
{
namespace
{
using InsertThreadFailure = testing::TemporaryAppData;

TEST_F (InsertThreadFailure, AFailedBlockAllocationIsLoggedOnceAndEndsTheThread)
{
    StereoInsert insert;
    insert.startThread();
    failBlockAllocations = true;
    insert.startLiveListening();

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (insert.isThreadRunning() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    failBlockAllocations = false;

    EXPECT_FALSE (insert.isThreadRunning());
    EXPECT_TRUE (insert.listening); // the members keep their last state
    EXPECT_EQ (insert.captureBlocks(), 0u);
    EXPECT_TRUE (insert.stopInsertThread (3000));

    const auto log = logText();
    const std::string line = "EXCEPTION in live insert thread: std::bad_alloc (caught, host kept alive)\r\n";
    EXPECT_NE (log.find (line), std::string::npos) << log;
    EXPECT_EQ (log.find (line), log.rfind (line));
}

} // namespace
} // namespace kvn
