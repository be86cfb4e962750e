#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

namespace kvn
{

/** Appends one line to the log: local time as "YYYY-MM-DD HH:MM:SS ", the text
    and CR LF, in "log.txt" of the folder logFolder(). Every LF (and every
    CR LF) inside the text becomes CR LF; a CR on its own stays. A new file
    starts with the UTF-8 byte-order mark; before each line a file larger than
    2 MiB becomes "log.old.txt". Failures are silent and cost only this line.
    Any thread that may block briefly and do file I/O (never the audio thread);
    takes the process-wide log lock for the whole write. */
void logLine (const juce::String& text);

/** Hands the text to the message thread, which writes it with logLine. Any
    thread, the audio thread included: one allocation and one post, no lock.
    Without a message manager, or once it has been told to quit, the line is
    dropped silently. */
void logAsync (const juce::String& text);

/** logLine ("vst3: " + text); a null pointer counts as an empty text. The
    text is UTF-8. Called through vst3LogHook from the VST3 editor wrapper. */
void vst3LogLine (const char* text);

/** The function the VST3 editor wrapper logs through; null until the first
    processor is created, then vst3LogLine for the rest of the process.
    Written and read on the message thread. */
extern void (*vst3LogHook) (const char*);

/** The folder of the log and of the small settings files: the user's roaming
    application-data folder plus "korvane". Not created here. Any thread. */
std::filesystem::path logFolder();

/** Size above which the log file is rotated before the next line, in bytes. */
inline constexpr std::uintmax_t logRotationBytes = 2u * 1024u * 1024u;

} // namespace kvn
