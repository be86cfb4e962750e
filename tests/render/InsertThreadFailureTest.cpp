/*
 * Makes the allocation of a capture block fail while the insert's thread runs, and checks that the
 * exception ends the thread and is logged, not passed on to the host. The test thread polls until
 * the insert's thread has ended, for at most about 20 s.
 */
#include "shell/TemporaryAppData.h"

#include "render/AllocationCounting.h"
#include "render/StereoInsert.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kvn
{
namespace
{
using InsertThreadFailure = testing::TemporaryAppData;

TEST_F (InsertThreadFailure, AFailedBlockAllocationIsLoggedOnceAndEndsTheThread)
{
    StereoInsert insert;
    insert.startThread();
    // Allocating one capture block fails.
    test::failArrayAllocationsOf ((std::size_t) StereoInsert::blockSamples * sizeof (float));
    insert.startLiveListening();

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (insert.isThreadRunning() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    // Lifts the failure before the checks, so that no later allocation of that size is hit.
    test::failArrayAllocationsOf (0);

    EXPECT_FALSE (insert.isThreadRunning());
    EXPECT_TRUE (insert.listening); // the members keep their last state
    EXPECT_EQ (insert.captureBlocks(), 0u);
    EXPECT_TRUE (insert.stopInsertThread (3000));

    const auto log = logText();
    const std::string line = "EXCEPTION in live insert thread: std::bad_alloc (caught, host kept alive)\r\n";
    EXPECT_NE (log.find (line), std::string::npos) << log;
    // The first and the last occurrence are the same, so the line stands in the log once.
    EXPECT_EQ (log.find (line), log.rfind (line));
}

} // namespace
} // namespace kvn
