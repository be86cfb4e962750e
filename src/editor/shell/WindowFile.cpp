/*
 * Keeps a window size as two numbers in a small text file. Reading ends in parseWindowSize, where
 * text that is not accepted yields the default SavedWindowSize with valid false. Writing is held
 * back: request() only notes the newest size and the time, poll() calls flush() after the quiet
 * time, and the destructor flushes what is left.
 */
#include "editor/shell/WindowFile.h"

#include "shell/Log.h"

#include <cstdlib>

namespace kvn
{

juce::File windowFile()
{
    return juce::File (juce::String (logFolder().string())).getChildFile ("window.txt");
}

SavedWindowSize parseWindowSize (const juce::String& text)
{
    // Every blank splits, so a leading, trailing or doubled blank gives an
    // empty piece and the file counts as not ours.
    juce::StringArray pieces;
    pieces.addTokens (text, " ", "");
    if (pieces.size() != 2)
        return {};
    const long width = std::atol (pieces[0].toRawUTF8());
    const long height = std::atol (pieces[1].toRawUTF8());
    // Tested before the casts, so both values fit an int: "600 200" is accepted, "599 200" falls
    // back.
    if (width < 600 || height < 200 || width > 100000 || height > 100000)
        return {};
    return { (int) width, (int) height, true };
}

juce::String formatWindowSize (int width, int height)
{
    return juce::String (width) + " " + juce::String (height);
}

SavedWindowSize readWindowSize (const juce::File& file)
{
    if (!file.existsAsFile())
        return {};
    return parseWindowSize (file.loadFileAsString());
}

bool writeWindowSize (const juce::File& file, int width, int height)
{
    if (!file.getParentDirectory().createDirectory())
        return false;
    juce::TemporaryFile temporary (file);
    if (!temporary.getFile().replaceWithText (formatWindowSize (width, height), false, false, nullptr))
        return false;
    return temporary.overwriteTargetFileWithTemporary();
}

WindowSizeWriter::WindowSizeWriter (Clock c, Write w, double quiet)
    : clock (std::move (c))
    , write (std::move (w))
    , quietMs (quiet)
{
}

WindowSizeWriter::~WindowSizeWriter()
{
    flush();
}

void WindowSizeWriter::request (int width, int height)
{
    pending = true;
    pendingWidth = width;
    pendingHeight = height;
    // Each request restarts the wait: with 500 ms, requests at 0 and 400 are written by the first
    // poll from 900 on.
    requestedAt = clock();
}

void WindowSizeWriter::poll()
{
    if (pending && clock() - requestedAt >= quietMs)
        flush();
}

void WindowSizeWriter::flush()
{
    if (!pending)
        return;
    // Cleared before the call, so a request made inside write stays pending.
    pending = false;
    if (write)
        write (pendingWidth, pendingHeight);
}

} // namespace kvn
