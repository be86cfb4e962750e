#pragma once

#include <juce_graphics/juce_graphics.h>

namespace kvn
{

/** The window's two faces, Inter regular (weight 400) and semi-bold (weight
    600), built once each from the font data compiled into the program and
    kept for the life of the process. Null when the data is missing (a build
    without Debian's fonts-inter). Any thread after the first call. */
juce::Typeface::Ptr interRegular();
juce::Typeface::Ptr interSemiBold();

/** A font of the window's own faces at a height in pixels: semi-bold when
    bold, else regular; the framework's default face of that style when the
    embedded face is missing. */
juce::Font uiFont (float heightPx, bool bold = false);

} // namespace kvn
