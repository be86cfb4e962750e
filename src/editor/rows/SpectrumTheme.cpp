#include "editor/rows/SpectrumTheme.h"

#include "editor/rows/RowsLook.h"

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

} // namespace kvn
