#pragma once

#include <juce_core/juce_core.h>

#include <iostream>

namespace kvn::tools
{

/** korvane-host screenshot --out DIR [--scenes] [--project FILE | AUDIO_FILE...]

    Analyses the document as analyse does (no files: an empty document), then
    opens the product's real editor on it, as the plug-in instance of the
    first track with every track in a playback renderer, and writes a PNG of
    the window in each colour theme and both interface languages
    (DIR/korvane-<theme>-<ru|en>.png); with --scenes also the window in
    the states a user reaches in it (DIR/scene-<name>.png, see
    writeScreenshotScenes). The window starts from its defaults: its
    settings and log go to DIR/settings, never the user's. It needs a display: without
    one, run it as xvfb-run -a korvane-host screenshot ... Returns the
    process exit code. */
int runScreenshotCommand (const juce::StringArray& args, std::ostream& out, std::ostream& err);

} // namespace kvn::tools
