#pragma once

#include <juce_core/juce_core.h>

#include <iostream>

namespace kvn::ara::host
{
class AraHost;
}

namespace kvn::tools
{

/** Photographs the window in the states a user reaches in it, each as a
    PNG in folder (scene-<name>.png): the header, the three themes, the
    status strip while an analysis runs and after the user stopped it, the
    test banner, the notice of a window without ARA, the track rows idle,
    hovered, selected, bypassed, as reference and listening live, the object
    strip, a folder row and its in-place rename, and the spectrum rows with
    the correction on and switched off. Every state is reached as the user
    or the host would reach it: pointer events through the window's peer on
    the real components, the window's own callbacks and the host's document.
    The window is the editor of the host's instance windowInstance, on an
    analysed document; it needs a display. Message thread. Returns the
    number of pictures written, or -1 when a picture could not be written
    or the window did not open. */
int writeScreenshotScenes (ara::host::AraHost& host, int windowInstance, const juce::File& folder, std::ostream& out, std::ostream& err);

} // namespace kvn::tools
