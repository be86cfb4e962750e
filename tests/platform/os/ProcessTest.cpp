#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kvn::os
{
namespace
{
TEST (Process, HostExecutableIsThisTestProgram)
{
    const auto path = hostExecutablePath();
    ASSERT_TRUE (path.is_absolute());
    EXPECT_EQ (path.filename(), "test_platform_os");
    EXPECT_TRUE (std::filesystem::exists (path));
    yieldThread();
}

TEST (Process, UsableProcessorsFollowTheAffinitySetNotTheMachine)
{
    cpu_set_t original;
    ASSERT_EQ (sched_getaffinity (0, sizeof (original), &original), 0);
    EXPECT_EQ (usableProcessors(), CPU_COUNT (&original));
    EXPECT_LE (usableProcessors(), (int) std::thread::hardware_concurrency());

    // Pinned to its first allowed processor, as under taskset -c N.
    int first = 0;
    while (!CPU_ISSET (first, &original))
        ++first;
    cpu_set_t one;
    CPU_ZERO (&one);
    CPU_SET (first, &one);
    ASSERT_EQ (sched_setaffinity (0, sizeof (one), &one), 0);
    const int pinned = usableProcessors();
    ASSERT_EQ (sched_setaffinity (0, sizeof (original), &original), 0);
    EXPECT_EQ (pinned, 1);
}

TEST (Process, AHostInsideThisProcessStandsInForTheHostWhileItLives)
{
    EXPECT_EQ (hostIdentity().path, hostExecutablePath());
    EXPECT_FALSE (hostIdentity().isSamplitude());
    {
        const ScopedHostIdentity samplitude ("/opt/MAGIX/SAMPLITUDE Pro X8.exe");
        EXPECT_EQ (hostIdentity().name, "SAMPLITUDE Pro X8");
        EXPECT_TRUE (hostIdentity().isSamplitude());
        {
            const ScopedHostIdentity other ("/usr/bin/reaper");
            EXPECT_EQ (hostIdentity().name, "reaper");
            EXPECT_FALSE (hostIdentity().isSamplitude());
        }
        EXPECT_TRUE (hostIdentity().isSamplitude());
    }
    EXPECT_EQ (hostIdentity().path, hostExecutablePath());
}
// Pair workers hand freed memory back all at once. Where glibc's allocator
// is not the one in use (the sanitizer builds, a host that replaces malloc)
// the first trim also sets it up, and two threads doing that together
// crashed now and then: each child process starts that race afresh.
TEST (Process, ManyThreadsReleasingFreedMemoryAtOnceAreSafe)
{
    constexpr int children = 150, threads = 8;
    int failed = 0;
    for (int c = 0; c < children; ++c)
    {
        const pid_t pid = fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            std::atomic<bool> go{ false };
            std::vector<std::thread> workers;
            for (int t = 0; t < threads; ++t)
                workers.emplace_back (
                    [&go]
                    {
                        while (!go.load())
                            std::this_thread::yield();
                        releaseFreedMemory();
                    });
            go = true;
            for (auto& w : workers)
                w.join();
            _exit (0);
        }
        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        if (!WIFEXITED (status) || WEXITSTATUS (status) != 0)
            ++failed;
    }
    EXPECT_EQ (failed, 0) << "of " << children << " processes";
}
} // namespace
} // namespace kvn::os
