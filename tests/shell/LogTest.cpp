/*
 * Writes through each entry point of the log and reads the file back, raw where the byte order
 * mark and time stamps matter and through logText, which leaves them out, where only the text
 * does. Direct calls write at once, while logAsync and guardedRealtime need
 * dispatchPendingMessages before their lines can be found. The guard tests belong here because a
 * caught exception is visible only as a log line.
 */
#include "shell/Log.h"
#include "shell/Guard.h"

#include "shell/TemporaryAppData.h"

#include <juce_events/juce_events.h>

#include <regex>
#include <stdexcept>
#include <thread>

namespace kvn
{
namespace
{
using Log = testing::TemporaryAppData;

TEST_F (Log, FirstLineCreatesFolderAndStartsWithByteOrderMark)
{
    // The fixture must not create the folder itself, or the first line would not prove that the
    // log does.
    ASSERT_FALSE (std::filesystem::exists (folder()));
    logLine ("ARA: hello");

    const auto content = readFile (logFile());
    const std::regex expected ("\xEF\xBB\xBF[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} ARA: hello\r\n");
    EXPECT_TRUE (std::regex_match (content, expected)) << content;

    logLine ("second");
    EXPECT_EQ (logText(), "ARA: hello\r\nsecond\r\n");
    // The search starts behind the mark at the beginning of the file: the second line must not add
    // another.
    EXPECT_EQ (readFile (logFile()).find ("\xEF\xBB\xBF", 3), std::string::npos);
}

TEST_F (Log, LineBreaksBecomeCrLfAndOnlyTheFirstLineIsStamped)
{
    struct Case
    {
        const char* text;
        const char* written;
    };
    // Only line feeds become CR LF, and an existing CR LF is not doubled. A lone CR stays as it
    // is, and a line feed at the end gives an extra empty line.
    for (const auto& c : { Case{ "a\nb\nc", "a\r\nb\r\nc\r\n" }, Case{ "a\r\nb", "a\r\nb\r\n" }, Case{ "a\rb", "a\rb\r\n" },
                           Case{ "", "\r\n" }, Case{ "end\n", "end\r\n\r\n" } })
    {
        // Each case starts a new file, so its content begins with the 3-byte mark and a stamp of
        // 19 characters and a space; the two substr calls cut these off.
        std::filesystem::remove (logFile());
        logLine (c.text);
        const auto content = readFile (logFile()).substr (3);
        EXPECT_EQ (content.substr (20), c.written) << c.text;
        EXPECT_FALSE (std::regex_search (content.substr (20), std::regex ("[0-9]{2}:[0-9]{2}:[0-9]{2} "))) << c.text;
    }
}

TEST_F (Log, RotatesOnlyAboveTwoMebibytes)
{
    // A file of exactly the limit is still appended to. The 26 bytes are the stamp with its space
    // (20), "kept" (4) and CR LF (2), with no second mark.
    writeFile (logFile(), std::string (logRotationBytes, 'x'));
    logLine ("kept");
    EXPECT_FALSE (std::filesystem::exists (oldLogFile()));
    EXPECT_EQ (std::filesystem::file_size (logFile()), logRotationBytes + 26);

    // The older log is replaced and not appended to, so afterwards it has exactly the size of the
    // rotated file.
    writeFile (oldLogFile(), "previous");
    writeFile (logFile(), std::string (logRotationBytes + 1, 'y'));
    logLine ("fresh");
    EXPECT_EQ (std::filesystem::file_size (oldLogFile()), logRotationBytes + 1);
    EXPECT_EQ (readFile (logFile()).substr (0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ (logText(), "fresh\r\n");
}

TEST_F (Log, Vst3LinesCarryTheirPrefix)
{
    vst3LogLine (nullptr);
    vst3LogLine ("host getSize -> 800x600");
    // The literal is split because the hex escape would otherwise take the following e as one more
    // digit.
    vst3LogLine ("Gr\xC3\xB6\xC3\x9F"
                 "e");
    EXPECT_EQ (logText(), "vst3: \r\nvst3: host getSize -> 800x600\r\nvst3: Gr\xC3\xB6\xC3\x9F"
                          "e\r\n");
}

TEST_F (Log, KeepsRussianTextAsUtf8)
{
    logLine (juce::String::fromUTF8 ("user: \xD0\xB2\xD1\x8B\xD1\x80\xD0\xBE\xD0\xB2\xD0\xBD\xD0\xB5\xD0\xBD\xD0\xBE"));
    EXPECT_EQ (logText(), "user: \xD0\xB2\xD1\x8B\xD1\x80\xD0\xBE\xD0\xB2\xD0\xBD\xD0\xB5\xD0\xBD\xD0\xBE\r\n");
}

TEST_F (Log, ThreadsNeverMixTheirLines)
{
    constexpr int linesPerThread = 200;
    // Each thread writes one letter only, so a line made of both, or one of another length, equals
    // neither string.
    const std::string a (300, 'a'), b (300, 'b');
    std::thread first (
        [&]
        {
            for (int i = 0; i < linesPerThread; ++i)
                logLine (a);
        });
    std::thread second (
        [&]
        {
            for (int i = 0; i < linesPerThread; ++i)
                logLine (b);
        });
    first.join();
    second.join();

    const auto text = logText();
    int countA = 0, countB = 0;
    for (size_t start = 0; start < text.size();)
    {
        // A line without its CR LF would mean a torn write.
        const auto end = text.find ("\r\n", start);
        ASSERT_NE (end, std::string::npos);
        const auto line = text.substr (start, end - start);
        ASSERT_TRUE (line == a || line == b) << line.substr (0, 40);
        (line == a ? countA : countB)++;
        start = end + 2;
    }
    EXPECT_EQ (countA, linesPerThread);
    EXPECT_EQ (countB, linesPerThread);
}

TEST_F (Log, AsyncLinesAreWrittenByTheMessageThreadInPostingOrder)
{
    std::thread audio (
        []
        {
            logAsync ("first processBlock: boundToARA 0");
            logAsync ("second");
        });
    audio.join();
    // The posting thread has ended, yet not even the file exists: logAsync itself writes nothing.
    EXPECT_FALSE (std::filesystem::exists (logFile()));

    dispatchPendingMessages();
    EXPECT_EQ (logText(), "first processBlock: boundToARA 0\r\nsecond\r\n");
}

// The child exits with 0 only if there is still no log file after the pending messages were
// dispatched.
TEST_F (Log, AsyncLinesAreDroppedOnceTheMessageLoopIsEnding)
{
    // In a child process, so that this process keeps its message loop.
    EXPECT_EXIT (
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            logAsync ("too late");
            dispatchPendingMessages();
            exitChild (std::filesystem::exists (logFile()) ? 1 : 0);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST_F (Log, GuardLogsAndSwallowsEveryException)
{
    bool ranAfter = false;
    guarded ("engine thread", [] { throw std::runtime_error ("bad index"); });
    // An int is no std::exception and has no message, so its line says "unknown" instead.
    guarded ("timer", [] { throw 42; });
    guarded ("ok", [&] { ranAfter = true; });
    // A throwing call gives the fallback; the next one gives its own 2.5 and writes no line.
    EXPECT_EQ (guardedOr ("getTail", -1.0, []() -> double { throw std::logic_error ("x"); }), -1.0);
    EXPECT_EQ (guardedOr ("getTail", -1.0, [] { return 2.5; }), 2.5);

    EXPECT_TRUE (ranAfter);
    EXPECT_EQ (logText(), "EXCEPTION in engine thread: bad index (caught, host kept alive)\r\n"
                          "EXCEPTION in timer (unknown, caught, host kept alive)\r\n"
                          "EXCEPTION in getTail: x (caught, host kept alive)\r\n");

    // The line of this variant is looked for only after the message thread has run.
    guardedRealtime ("renderer", [] { throw std::runtime_error ("late"); });
    dispatchPendingMessages();
    EXPECT_NE (logText().find ("EXCEPTION in renderer: late (caught, host kept alive)\r\n"), std::string::npos);
}
} // namespace
} // namespace kvn
