#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kvn
{

/** A window size read from "window.txt". */
struct SavedWindowSize
{
    int width = 720;
    int height = 320;
    /** The file held a usable size; false gives the 720 x 320 fallback. */
    bool valid = false;
};

/** "window.txt" in the settings folder ("korvane" in the user's application
    data). Creates nothing. Any thread. */
juce::File windowFile();

/** Reads a window size from the file's text: exactly two pieces split at
    every blank, each read as atol reads a number (so a line break after the
    height is harmless), width at least 600 and height at least 200. Anything
    else gives the fallback. */
SavedWindowSize parseWindowSize (const juce::String& text);

/** The file's text for a size: width, one blank, height. */
juce::String formatWindowSize (int width, int height);

/** Reads the file (missing or unreadable gives the fallback). Any thread. */
SavedWindowSize readWindowSize (const juce::File& file);

/** Replaces the file through a temporary file, creating the folder when
    needed; false when that failed (callers ignore it: the size stands). */
bool writeWindowSize (const juce::File& file, int width, int height);

/** Writes the window size of one window, at most once per quiet period: a
    host that resizes the window on every step of a drag would otherwise
    rewrite the file on every step. The latest size is written once no new
    size came for quietMs, and at the latest when the writer goes. Message
    thread; the clock is in milliseconds. */
class WindowSizeWriter
{
public:
    using Clock = std::function<double()>;
    using Write = std::function<void (int width, int height)>;

    WindowSizeWriter (Clock clock, Write write, double quietMs = 500.0);
    /** Writes what is pending. */
    ~WindowSizeWriter();

    /** A new size to be written. */
    void request (int width, int height);
    /** Writes the pending size when the quiet period is over; call it from a timer. */
    void poll();
    /** Writes the pending size now. */
    void flush();
    bool isPending() const { return pending; }

private:
    Clock clock;
    Write write;
    double quietMs;
    bool pending = false;
    int pendingWidth = 0, pendingHeight = 0;
    double requestedAt = 0.0;
};

} // namespace kvn
