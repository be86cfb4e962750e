#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace kvn
{

/** The log of the size exchanges between an editor and the host: a re-entry
    guard on the editor's own resize requests, and lines for the host's size
    calls that do not flood the log. A call of the same size as the last one
    logged for that call, within 1000 ms, is not logged (the host's onSize
    repeats are counted and reported with the next line).

    Each editor owns one, so the re-entry guard of one window never blocks
    another's request; tests make their own with a clock and a sink. Lines go
    to vst3LogHook, so they start with "vst3: " and appear only once a
    processor exists. Message thread. */
class EditorSizeLog
{
public:
    using Clock = std::function<double()>;               ///< milliseconds
    using Sink = std::function<void (const char* line)>; ///< one UTF-8 line

    /** Defaults: the high-resolution millisecond counter and vst3LogHook. */
    EditorSizeLog();
    EditorSizeLog (Clock clock, Sink sink);

    /** Starts one of the editor's own resize requests to the host. False,
        with the line "plugin resizeView skipped: host is answering the
        previous one (no ping-pong)", while one is already running: the
        caller must then not ask the host. */
    bool beginResizeRequest();

    /** Ends the request begun last, logging "plugin resizeView WxH -> host rc
        N (ok)" (N 0) or "... (REFUSED)". */
    void endResizeRequest (int width, int height, int resultCode);

    /** Ends the request begun last when the host's answer cannot be seen:
        "plugin resizeView WxH requested". */
    void endResizeRequest (int width, int height);

    /** True between beginResizeRequest and its end. */
    bool isResizeRequestRunning() const { return resizeInProgress; }

    /** The host asked for the view's size and got width x height. */
    void hostGetSize (int width, int height);

    /** The host set the view's size. */
    void hostOnSize (int width, int height);

    /** The host proposed a size to be constrained (logged on every call). */
    void hostCheckSizeConstraint (int width, int height);

private:
    struct Logged
    {
        int width = -1;
        int height = -1;
        double timeMs = 0.0;
    };

    static bool isRepeat (const Logged& last, int width, int height, double nowMs);
    void write (const juce::String& line);

    Clock clock;
    Sink sink;
    bool resizeInProgress = false;
    Logged lastGetSize, lastOnSize;
    int onSizeRepeats = 0;
};

} // namespace kvn
