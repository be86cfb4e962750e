#pragma once

namespace kvn
{

/** Makes a bare X display (a virtual one such as Xvfb, with no window
    manager) behave like a desktop's for the window: a window manager creates
    the atoms of its protocols, JUCE only looks them up and, finding none,
    asks the server about an atom of 0, which the server refuses. This
    creates those atoms once and keeps a connection open until the process
    ends, so that the server keeps them. Does nothing without a display.
    Call it before JUCE opens its first window. Message thread. */
void prepareBareDisplay();

} // namespace kvn
