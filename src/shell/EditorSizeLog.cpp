/*
 * Turns size calls between editor and host into log lines, and refuses a resize request made while
 * another is still open. The host's getSize and onSize calls are each compared with their own last
 * logged entry, so one does not silence the other.
 */
#include "shell/EditorSizeLog.h"

#include "platform/os/Clock.h"
#include "shell/Log.h"

namespace kvn
{

EditorSizeLog::EditorSizeLog()
    : EditorSizeLog ([] { return os::highResolutionMilliseconds(); },
                     [] (const char* line)
                     {
                         // The hook is looked up for every line, so one installed later still
                         // takes effect; lines written before that are dropped.
                         if (auto* hook = vst3LogHook)
                             hook (line);
                     })
{
}

EditorSizeLog::EditorSizeLog (Clock c, Sink s)
    : clock (std::move (c))
    , sink (std::move (s))
{
}

bool EditorSizeLog::isRepeat (const Logged& last, int width, int height, double nowMs)
{
    // The initial size of -1 x -1 matches no real size, so the first call is logged.
    return width == last.width && height == last.height && nowMs - last.timeMs <= 1000.0;
}

void EditorSizeLog::write (const juce::String& line)
{
    // The pointer lives only as long as line, so a sink must not keep it.
    sink (line.toRawUTF8());
}

bool EditorSizeLog::beginResizeRequest()
{
    if (resizeInProgress)
    {
        // A refused caller must not call endResizeRequest, which would clear the flag of the
        // request still open.
        write ("plugin resizeView skipped: host is answering the previous one (no ping-pong)");
        return false;
    }
    resizeInProgress = true;
    return true;
}

void EditorSizeLog::endResizeRequest (int width, int height, int resultCode)
{
    write ("plugin resizeView " + juce::String (width) + "x" + juce::String (height) + " -> host rc " + juce::String (resultCode)
           + (resultCode == 0 ? " (ok)" : " (REFUSED)"));
    resizeInProgress = false;
}

void EditorSizeLog::endResizeRequest (int width, int height)
{
    write ("plugin resizeView " + juce::String (width) + "x" + juce::String (height) + " requested");
    resizeInProgress = false;
}

void EditorSizeLog::hostGetSize (int width, int height)
{
    const double now = clock();
    if (isRepeat (lastGetSize, width, height, now))
        return;
    write ("host getSize -> " + juce::String (width) + "x" + juce::String (height));
    lastGetSize = { width, height, now };
}

void EditorSizeLog::hostOnSize (int width, int height)
{
    const double now = clock();
    if (isRepeat (lastOnSize, width, height, now))
    {
        // Repeats leave timeMs alone: with equal calls every 100 ms from 0, those at 100 to 1000
        // are counted and the one at 1100 is logged with "+10".
        ++onSizeRepeats;
        return;
    }
    auto line = "host onSize " + juce::String (width) + "x" + juce::String (height);
    if (onSizeRepeats >= 1)
        line << " (+" << onSizeRepeats << " identical before)";
    write (line);
    lastOnSize = { width, height, now };
    onSizeRepeats = 0;
}

void EditorSizeLog::hostCheckSizeConstraint (int width, int height)
{
    write ("host checkSizeConstraint " + juce::String (width) + "x" + juce::String (height));
}

} // namespace kvn
