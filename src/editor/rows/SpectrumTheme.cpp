/*
 * Copies the theme's colours into a plain value, from which the other functions derive their fills
 * without asking the theme again.
 */
#include "editor/rows/SpectrumTheme.h"

#include "editor/rows/RowsLook.h"

#include <algorithm>

namespace kvn
{

SpectrumColours spectrumColours()
{
    const auto& theme = rowsLook::theme();
    return { juce::Colour (theme.panel), theme.panelAlpha, juce::Colour (theme.accent) };
}

juce::Colour spectrumBackground (const SpectrumColours& colours)
{
    return colours.panel.withAlpha (alphaByte (colours.panelAlpha * 0.8f));
}

juce::Colour labelBacking (const SpectrumColours& colours)
{
    return colours.panel.withAlpha ((juce::uint8) 0xbf);
}

void fillLabelBacking (juce::Graphics& g, juce::Rectangle<float> box, float textWidth, juce::Justification justification,
                       juce::Colour backing)
{
    // A box narrower than the text caps the fill: box 40 and text 55 give w = 40, painted 46 wide
    // with the margins.
    const float w = std::min (box.getWidth(), textWidth);
    const float x = justification.testFlags (juce::Justification::right) ? box.getRight() - w : box.getX();
    g.setColour (backing);
    g.fillRoundedRectangle (x - 3.0f, box.getY() - 1.0f, w + 6.0f, box.getHeight() + 2.0f, 4.0f);
}

} // namespace kvn
