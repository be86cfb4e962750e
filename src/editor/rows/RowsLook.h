#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kvn
{

/** The faces and theme facts the row widgets draw with, in one place until
    the window's look-and-feel and theme table provide them. Message thread. */
namespace rowsLook
{
/** Inter (regular or bold) at the given height in pixels; the system's
    sans-serif face when Inter cannot be loaded. */
juce::Font font (float heightPx, bool bold);

/** True while the night colour theme is chosen. */
bool nightTheme();

/** Chooses the night theme (true) or a day theme (false). */
void setNightTheme (bool night);
} // namespace rowsLook

} // namespace kvn
