#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvn
{

/** The outline of a lit solo button: every channel c of the colour becomes
    255 - (20/27) x (255 - c), truncated; the alpha is kept. Pure. */
juce::Colour soloOutlineColour (juce::Colour colour) noexcept;

/** The square "S" button that solos a track or a group. Its own toggle state
    is not used: lit alone decides the look, which the owner sets together
    with the colour and repaints on change. A click runs the owner's onClick.
    Message thread. */
struct KvSoloBtn : juce::Button
{
    KvSoloBtn();

    bool lit = false;                  ///< the track or group is soloed
    juce::Colour colour{ 0xff525e9e }; ///< fill of the lit button (the track's or group's colour)

    void paintButton (juce::Graphics& g, bool over, bool down) override;
};

} // namespace kvn
