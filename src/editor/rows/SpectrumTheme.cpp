#include "editor/rows/SpectrumTheme.h"

#include "editor/shell/Theme.h"

#include <algorithm>

namespace kvn
{

SpectrumColours spectrumColours()
{
    const auto& theme = currentThemeRow();
    return { juce::Colour (theme.panel), theme.panelAlpha, juce::Colour (theme.accent) };
}

juce::Colour spectrumBackground (const SpectrumColours& colours)
{
    const float alpha = std::clamp (colours.panelAlpha * 0.8f, 0.0f, 1.0f);
    return colours.panel.withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f));
}

} // namespace kvn
