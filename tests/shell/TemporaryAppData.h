#pragma once

#include "platform/os/AppDataFolder.h"
#include "shell/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>

namespace juce
{
// JUCE's Linux message loop step; dispatches one pending message.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kvn::testing
{

/** Points the application-data folder (and so the log and the settings
    files) at a fresh temporary folder for one test. */
class TemporaryAppData : public ::testing::Test
{
protected:
    TemporaryAppData()
        : root (std::filesystem::temp_directory_path() / ("kvn-shell-" + std::to_string (::getpid()) + "-" + std::to_string (counter()++)))
        , scopedFolder (root)
    {
        std::filesystem::remove_all (root);
    }

    ~TemporaryAppData() override
    {
        // Lines a test posted but did not wait for land in its own folder.
        dispatchPendingMessages();
        std::error_code error;
        std::filesystem::remove_all (root, error);
    }

    std::filesystem::path folder() const { return root / "korvane"; }
    std::filesystem::path logFile() const { return folder() / "log.txt"; }
    std::filesystem::path oldLogFile() const { return folder() / "log.old.txt"; }

    static std::string readFile (const std::filesystem::path& file)
    {
        std::ifstream stream (file, std::ios::binary);
        return std::string (std::istreambuf_iterator<char> (stream), {});
    }

    static void writeFile (const std::filesystem::path& file, const std::string& content)
    {
        std::filesystem::create_directories (file.parent_path());
        std::ofstream (file, std::ios::binary) << content;
    }

    /** The log's content without its byte-order mark and time stamps: every
        physical line that starts with a time stamp loses it. */
    std::string logText() const
    {
        auto content = readFile (logFile());
        if (content.rfind ("\xEF\xBB\xBF", 0) == 0)
            content.erase (0, 3);
        std::string out;
        size_t start = 0;
        while (start < content.size())
        {
            auto end = content.find ("\r\n", start);
            end = end == std::string::npos ? content.size() : end + 2;
            auto line = content.substr (start, end - start);
            if (line.size() >= 20 && line[4] == '-' && line[7] == '-' && line[10] == ' ' && line[13] == ':' && line[16] == ':'
                && line[19] == ' ')
                line.erase (0, 20);
            out += line;
            start = end;
        }
        return out;
    }

    /** Ends a death-test child process. A threadsafe death test runs the
        child as a new process with a folder of its own, and std::_Exit runs
        no destructor, so the child removes that folder itself. */
    [[noreturn]] void exitChild (int code) const
    {
        std::error_code error;
        std::filesystem::remove_all (root, error);
        std::_Exit (code);
    }

    /** Runs the message loop until no message is pending. Message thread. */
    static void dispatchPendingMessages()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

private:
    static int& counter()
    {
        static int value = 0;
        return value;
    }

    std::filesystem::path root;
    os::ScopedAppDataFolder scopedFolder;
};

} // namespace kvn::testing
