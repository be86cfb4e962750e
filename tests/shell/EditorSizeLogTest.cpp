#include "shell/EditorSizeLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvn
{
namespace
{
struct EditorSizeLogTest : ::testing::Test
{
    double nowMs = 5000.0;
    std::vector<std::string> lines;
    EditorSizeLog log{ [this] { return nowMs; }, [this] (const char* line) { lines.emplace_back (line); } };
};

TEST_F (EditorSizeLogTest, FirstCallsAreAlwaysLogged)
{
    log.hostGetSize (-1, -1);
    log.hostOnSize (800, 600);
    EXPECT_EQ (lines, (std::vector<std::string>{ "host getSize -> -1x-1", "host onSize 800x600" }));
}

TEST_F (EditorSizeLogTest, RepeatedOnSizeIsCountedAndReportedWithTheNextLine)
{
    for (int i = 0; i < 5; ++i)
    {
        log.hostOnSize (800, 600);
        nowMs += 100.0;
    }
    log.hostOnSize (900, 600);
    log.hostOnSize (800, 600);
    EXPECT_EQ (lines,
               (std::vector<std::string>{ "host onSize 800x600", "host onSize 900x600 (+4 identical before)", "host onSize 800x600" }));
}

TEST_F (EditorSizeLogTest, SameSizeIsLoggedAgainAfterASecond)
{
    for (int i = 0; i < 5; ++i)
    {
        log.hostGetSize (1024, 700);
        nowMs += 300.0;
    }
    // Logged at 0 ms and again at 1200 ms (more than 1000 ms after 0).
    EXPECT_EQ (lines, (std::vector<std::string>{ "host getSize -> 1024x700", "host getSize -> 1024x700" }));

    lines.clear();
    log.hostOnSize (10, 10);
    nowMs += 1000.0;
    log.hostOnSize (10, 10);
    nowMs += 0.5;
    log.hostOnSize (10, 10);
    EXPECT_EQ (lines, (std::vector<std::string>{ "host onSize 10x10", "host onSize 10x10 (+1 identical before)" }));
}

TEST_F (EditorSizeLogTest, AlternatingSizesOfTwoEditorsAreAllLogged)
{
    for (int i = 0; i < 4; ++i)
        log.hostOnSize (i % 2 == 0 ? 800 : 640, 600);
    EXPECT_EQ (lines.size(), 4u);
}

TEST_F (EditorSizeLogTest, NestedResizeRequestIsSkipped)
{
    ASSERT_TRUE (log.beginResizeRequest());
    EXPECT_TRUE (log.isResizeRequestRunning());
    // The host answers by resizing, which makes the editor ask again.
    EXPECT_FALSE (log.beginResizeRequest());
    log.endResizeRequest (800, 600, 0);
    EXPECT_FALSE (log.isResizeRequestRunning());

    ASSERT_TRUE (log.beginResizeRequest());
    log.endResizeRequest (801, 600, 1);
    ASSERT_TRUE (log.beginResizeRequest());
    log.endResizeRequest (640, 480);
    log.hostCheckSizeConstraint (-5, 300);
    log.hostCheckSizeConstraint (-5, 300);

    EXPECT_EQ (lines, (std::vector<std::string>{ "plugin resizeView skipped: host is answering the previous one (no ping-pong)",
                                                 "plugin resizeView 800x600 -> host rc 0 (ok)",
                                                 "plugin resizeView 801x600 -> host rc 1 (REFUSED)", "plugin resizeView 640x480 requested",
                                                 "host checkSizeConstraint -5x300", "host checkSizeConstraint -5x300" }));
}
} // namespace
} // namespace kvn
