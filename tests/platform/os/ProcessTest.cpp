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
} // namespace
} // namespace kvn::os
