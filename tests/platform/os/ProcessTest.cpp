#include "platform/os/Process.h"

#include <gtest/gtest.h>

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
