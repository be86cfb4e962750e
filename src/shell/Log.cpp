#include "shell/Log.h"

#include "platform/os/AppDataFolder.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

namespace kvn
{

void (*vst3LogHook) (const char*) = nullptr;

namespace
{
// Threads that still log while the process exits (detached workers, late
// timers, static destructors of other modules) must find a working lock, so
// the lock is created on first use and deliberately never destroyed.
std::mutex& logLock()
{
    static auto* lock = new std::mutex();
    return *lock;
}

std::string timeStamp()
{
    const auto now = std::chrono::system_clock::to_time_t (std::chrono::system_clock::now());
    std::tm local{};
    if (localtime_r (&now, &local) == nullptr)
        return {};

    char buffer[64]{};
    const auto length = std::strftime (buffer, sizeof (buffer), "%Y-%m-%d %H:%M:%S ", &local);
    return std::string (buffer, length);
}

// Appends the text with every LF written as CR LF. A CR already before an LF
// is part of that pair; a CR on its own is copied unchanged.
void appendWithCrLf (std::string& out, const char* text, size_t length)
{
    for (size_t i = 0; i < length; ++i)
    {
        const char c = text[i];
        if (c == '\r' && i + 1 < length && text[i + 1] == '\n')
            continue;
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
}

void rotateIfTooLarge (const std::filesystem::path& file, const std::filesystem::path& oldFile)
{
    std::error_code error;
    const auto size = std::filesystem::file_size (file, error);
    if (error || size <= logRotationBytes)
        return;

    std::filesystem::remove (oldFile, error);
    std::filesystem::rename (file, oldFile, error);
    if (error)
        std::filesystem::remove (file, error);
}

void writeBytes (const std::filesystem::path& file, const char* mode, const char* bytes, size_t length)
{
    if (auto* stream = std::fopen (file.c_str(), mode))
    {
        std::fwrite (bytes, 1, length, stream);
        std::fclose (stream);
    }
}

void writeLine (const juce::String& text)
{
    const auto folder = logFolder();
    const auto file = folder / "log.txt";

    std::error_code error;
    std::filesystem::create_directories (folder, error);

    rotateIfTooLarge (file, folder / "log.old.txt");

    if (!std::filesystem::is_regular_file (file, error))
    {
        static constexpr char byteOrderMark[] = { '\xEF', '\xBB', '\xBF' };
        writeBytes (file, "wb", byteOrderMark, sizeof (byteOrderMark));
    }

    std::string line = timeStamp();
    const char* utf8 = text.toRawUTF8();
    appendWithCrLf (line, utf8, std::strlen (utf8));
    line += "\r\n";
    writeBytes (file, "ab", line.data(), line.size());
}

class PostedLogLine final : public juce::MessageManager::MessageBase
{
public:
    explicit PostedLogLine (const juce::String& textToWrite)
        : text (textToWrite)
    {
    }

    void messageCallback() override { logLine (text); }

private:
    const juce::String text;
};
} // namespace

std::filesystem::path logFolder()
{
    return os::roamingAppDataFolder() / "korvane";
}

void logLine (const juce::String& text)
{
    try
    {
        std::lock_guard<std::mutex> lock (logLock());
        writeLine (text);
    }
    catch (...)
    {
        // The log never reports its own failures: the line is lost.
    }
}

void logAsync (const juce::String& text)
{
    try
    {
        // post() deletes the message itself when there is no message manager,
        // the manager has been told to quit or the native queue is gone.
        (new PostedLogLine (text))->post();
    }
    catch (...)
    {
    }
}

void vst3LogLine (const char* text)
{
    logLine ("vst3: " + juce::String::fromUTF8 (text != nullptr ? text : ""));
}

} // namespace kvn
