#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvn
{

/** A button drawn as plain text over a soft shadow, with an elliptic glow
    under the mouse; no glow and dimmed text when disabled. Message thread. */
struct TextLinkButton : juce::Button
{
    TextLinkButton();

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};

} // namespace kvn
