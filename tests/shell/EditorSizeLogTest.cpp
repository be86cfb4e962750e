/*
 * Drives EditorSizeLog through a clock the tests move by hand and a list that collects the lines
 * it writes, so both the wording and the suppression of repeats are compared exactly. The last
 * tests leave the log's text aside and use real editors of two processors, where a request made
 * inside a resize runs for another window or for the same one.
 */
#include "shell/EditorSizeLog.h"

#include "shell/KorvaneProcessor.h"
#include "shell/PlaceholderEditor.h"
#include "shell/TemporaryAppData.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kvn
{
namespace
{
struct EditorSizeLogTest : ::testing::Test
{
    // Milliseconds, moved only by the tests. It and the list stand before the log, whose two
    // callbacks read them through this.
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
    // The calls come at 5000, 5100, 5200, 5300 and 5400 ms: the first is written and the other
    // four are counted.
    for (int i = 0; i < 5; ++i)
    {
        log.hostOnSize (800, 600);
        nowMs += 100.0;
    }
    log.hostOnSize (900, 600);
    // Written although this size was seen before, because the last one was 900x600. The count was
    // used up by the line before, so none is added.
    log.hostOnSize (800, 600);
    EXPECT_EQ (lines,
               (std::vector<std::string>{ "host onSize 800x600", "host onSize 900x600 (+4 identical before)", "host onSize 800x600" }));
}

TEST_F (EditorSizeLogTest, SameSizeIsLoggedAgainAfterASecond)
{
    // The repeats after 300, 600 and 900 ms are held back. The getSize line at 1200 ms carries no
    // count, unlike an onSize line.
    for (int i = 0; i < 5; ++i)
    {
        log.hostGetSize (1024, 700);
        nowMs += 300.0;
    }
    // Logged at 0 ms and again at 1200 ms (more than 1000 ms after 0).
    EXPECT_EQ (lines, (std::vector<std::string>{ "host getSize -> 1024x700", "host getSize -> 1024x700" }));

    lines.clear();
    log.hostOnSize (10, 10);
    // Exactly 1000 ms later still counts as a repeat; the call at 1000.5 ms is written and reports
    // that one.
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
    // Without a result code the line says only that the size was requested.
    log.endResizeRequest (640, 480);
    log.hostCheckSizeConstraint (-5, 300);
    log.hostCheckSizeConstraint (-5, 300);

    EXPECT_EQ (lines, (std::vector<std::string>{ "plugin resizeView skipped: host is answering the previous one (no ping-pong)",
                                                 "plugin resizeView 800x600 -> host rc 0 (ok)",
                                                 "plugin resizeView 801x600 -> host rc 1 (REFUSED)", "plugin resizeView 640x480 requested",
                                                 "host checkSizeConstraint -5x300", "host checkSizeConstraint -5x300" }));
}
/** An editor that runs one action inside its next resize, as a host's
    answer to one window's request can make another window resize. */
struct NestingEditor : PlaceholderEditor
{
    using PlaceholderEditor::PlaceholderEditor;

    void resized() override
    {
        PlaceholderEditor::resized();
        // The exchange empties the member before the action runs, so a resize caused by the action
        // cannot start it again.
        if (auto action = std::exchange (insideNextResize, nullptr))
            action();
    }

    std::function<void()> insideNextResize;
};

struct EditorSizeLogPerWindow : testing::TemporaryAppData
{
};

TEST_F (EditorSizeLogPerWindow, AnotherWindowsRequestIsNotSkippedWhileOneWindowResizes)
{
    KorvaneProcessor first, second;
    NestingEditor a (first), b (second);
    ASSERT_EQ (b.getWidth(), 640);

    a.insideNextResize = [&] { b.requestSize (500, 300); };
    a.requestSize (700, 400);
    EXPECT_EQ (a.getWidth(), 700);
    EXPECT_EQ (b.getWidth(), 500) << "the second window's request was taken for the first one's re-entry";
    EXPECT_EQ (b.getHeight(), 300);

    // Within one window the guard still holds: a request inside its own resize is skipped.
    a.insideNextResize = [&] { a.requestSize (320, 200); };
    // The inner request for 320x200 comes while 710x410 is being applied and has no effect.
    a.requestSize (710, 410);
    EXPECT_EQ (a.getWidth(), 710);
}

} // namespace
} // namespace kvn
