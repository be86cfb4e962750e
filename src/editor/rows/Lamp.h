#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvn
{

/** Scale of the graphics context's device pixels, limited to 1..4. */
float devicePixelScale (juce::Graphics& g);

/** Height of the light (0 = top, 1 = bottom of the window) for a lamp whose
    centre is at centreY in window coordinates; 0.35 without a window. Pure. */
float lampLightY (bool inWindow, int centreY, int windowHeight);

/** The round on/off lamp of a track row: its toggle state is on or off, drawn
    in its colour at the device pixel size, lit from its height in the
    window. Message thread. */
struct Lamp : juce::Button
{
    Lamp();

    juce::Colour colour{ 0xff6fb8a0 }; ///< lamp colour; the owner sets the track's colour

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

} // namespace kvn
