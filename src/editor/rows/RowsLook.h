#pragma once

#include "editor/shell/Theme.h"

#include <juce_graphics/juce_graphics.h>

namespace kvn
{

/** The faces and theme facts the row widgets draw with: the window's
    embedded faces and the process's colour theme. Message thread. */
namespace rowsLook
{
/** Inter (regular, or semi-bold when bold) at the given height in pixels;
    the framework's default face when the embedded faces are missing. */
juce::Font font (float heightPx, bool bold);

/** The row of the current colour theme (panels, accents, palette). */
const ThemeRow& theme();

/** True while the night colour theme is chosen. */
bool nightTheme();

/** Chooses the night theme (true), or leaves it for the first day theme
    (false; a day theme stays as it is). */
void setNightTheme (bool night);
} // namespace rowsLook

} // namespace kvn
