/*
 * Paints the solo button from lit and colour instead of the button's toggle state. The over and
 * down flags supplied by JUCE merely vary the strength of fill, outline and letter.
 */
#include "editor/rows/KvSoloBtn.h"

#include "editor/rows/RowsLook.h"

#include <algorithm>

namespace kvn
{

// Shrinks each channel's distance to white to 20/27, so the outline is never darker than the fill:
// 82 becomes 126, 0 becomes 66 and 255 stays 255.
juce::Colour soloOutlineColour (juce::Colour colour) noexcept
{
    const auto lighten = [] (juce::uint8 c) { return (juce::uint8) (255.0f - (20.0f / 27.0f) * (float) (255 - c)); };
    return juce::Colour (lighten (colour.getRed()), lighten (colour.getGreen()), lighten (colour.getBlue()), colour.getAlpha());
}

KvSoloBtn::KvSoloBtn()
    : juce::Button ("solo")
{
}

void KvSoloBtn::paintButton (juce::Graphics& g, bool over, bool down)
{
    // The inset leaves room for the outline, and the max keeps a tiny button from getting a
    // negative size.
    const juce::Rectangle<float> r (1.5f, 1.5f, (float) std::max (getWidth() - 3, 0), (float) std::max (getHeight() - 3, 0));
    if (lit)
    {
        g.setColour (colour.withAlpha ((juce::uint8) (down ? 0xbf : 0xeb)));
        g.fillRoundedRectangle (r, 5.0f);
        g.setColour (soloOutlineColour (colour).withAlpha ((juce::uint8) 0x99));
    }
    else
    {
        // Pressed takes precedence over hovered.
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (down ? 0x38 : over ? 0x29 : 0x1a)));
        g.fillRoundedRectangle (r, 5.0f);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (over ? 0x6b : 0x42)));
    }
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    // The letter is the same in every language.
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (over ? 0xf2 : 0xd1)));
    g.setFont (rowsLook::font (13.0f, true));
    g.drawText ("S", getLocalBounds(), juce::Justification::centred, false);
}

} // namespace kvn
