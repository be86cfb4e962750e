#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <thread>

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
} // namespace
} // namespace kvn::os
