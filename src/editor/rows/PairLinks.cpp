/*
 * Paints one rounded bar per entry of sideBars, with place and colour from two static helpers that
 * depend only on their arguments.
 */
#include "editor/rows/PairLinks.h"

namespace kvn
{

PairLinks::PairLinks()
{
    setInterceptsMouseClicks (false, false);
}

juce::Rectangle<float> PairLinks::barBounds (const SideBar& bar, int width) noexcept
{
    return { (float) width - 4.0f, (float) bar.top + 3.0f, 2.5f, (float) (bar.bottom - bar.top) - 6.0f };
}

juce::Colour PairLinks::barColour (const SideBar& bar) noexcept
{
    // Replaces whatever alpha the colour carried: 0xff336699 becomes 0xd9336699.
    return juce::Colour ((bar.colour & 0x00ffffffu) | 0xd9000000u);
}

bool PairLinks::hitTest (int, int)
{
    return false;
}

void PairLinks::paint (juce::Graphics& g)
{
    for (const auto& bar : sideBars)
    {
        g.setColour (barColour (bar));
        g.fillRoundedRectangle (barBounds (bar, getWidth()), 1.2f);
    }
}

} // namespace kvn
