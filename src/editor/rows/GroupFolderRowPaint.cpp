/*
 * Draws the folder row in layers from back to front: the window's backdrop clipped to a rounded
 * pane, a white veil and an outline, the lit tab with its glow, the fold chevron and the name. The
 * tab's colours and the chevron's corners come from the pure functions folderTabLook and
 * foldChevronPoints, fed with the row's own state. Painting has one side effect: it stores
 * nameRight, the limit that folderDoubleClickGesture takes for the name area.
 */
#include "editor/rows/GroupFolderRow.h"

#include "editor/rows/RowsLook.h"
#include "editor/shell/KorvaneEditor.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

void GroupFolderRow::paintBackdropPiece (juce::Graphics& g, float w)
{
    // The row reads as a pane over the window: it repaints the piece of the
    // window's blurred background that lies behind it.
    const auto& backdropOf = EditorServices::installed().windowBackdrop;
    // Without a backdrop service or an enclosing editor nothing is drawn here, and the pane
    // consists of the white layers alone.
    auto* editor = findParentComponentOfClass<KorvaneEditor>();
    if (!backdropOf || editor == nullptr)
        return;
    const auto backdrop = backdropOf (*editor);
    if (!backdrop.image.isValid())
        return;
    const auto corner = editor->getLocalPoint (this, juce::Point<int>());
    // Factors from window units to image pixels: an image 600 px wide built for a width of 1200
    // gives 0.5. The max keeps a built size of 0 from dividing by zero.
    const double kx = backdrop.image.getWidth() / (double) std::max (backdrop.builtWidth, 1);
    const double ky = backdrop.image.getHeight() / (double) std::max (backdrop.builtHeight, 1);
    // A backdrop built taller than the editor is centred on it, so half the surplus is skipped:
    // built 800, editor 700 gives 50.
    const int offset = std::max (0, (backdrop.builtHeight - editor->getHeight()) / 2);
    // The extra 1 matches the destination, which also starts at x = 1; without it the backdrop
    // would be shifted against the window.
    const int sx = juce::roundToInt ((corner.x + 1) * kx);
    const int sy = juce::roundToInt ((offset + corner.y) * ky);
    const int sw = std::max (1, juce::roundToInt (w * kx));
    const int sh = std::max (1, juce::roundToInt (40.0 * ky));
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (backdrop.image, 1, 0, (int) std::floor (w), 40, sx, sy, sw, sh);
}

void GroupFolderRow::paint (juce::Graphics& g)
{
    const float w = (float) getWidth() - 2.0f;
    {
        // The rounded clip must end with this block, because the glow and the tab start at x = 0,
        // outside the pane.
        juce::Graphics::ScopedSaveState pane (g);
        juce::Path body;
        body.addRoundedRectangle (1.0f, 0.0f, w, 40.0f, 10.0f);
        g.reduceClipRegion (body);
        paintBackdropPiece (g, w);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.fillRect (juce::Rectangle<float> (1.0f, 0.0f, w, 40.0f));
        // The gradient is fully transparent from y = 24 down, so filling the whole height
        // brightens just the upper part.
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x14), 0.0f, 0.0f,
                                                 juce::Colours::white.withAlpha ((juce::uint8) 0), 0.0f, 24.0f, false));
        g.fillRect (juce::Rectangle<float> (1.0f, 0.0f, w, 40.0f));
    }
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x29));
    g.drawRoundedRectangle (1.5f, 0.5f, std::max (w - 1.0f, 0.0f), 39.0f, 10.0f, 0.8f);

    const auto look = folderTabLook (juce::Colour (colour), meterShown, allOff, hover);
    if (look.glowShown)
    {
        g.setGradientFill (
            juce::ColourGradient (look.hue.withAlpha (look.glowAlpha), 0.0f, 0.0f, look.hue.withAlpha (0.0f), look.glowWidth, 0.0f, false));
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, look.glowWidth, 40.0f));
    }
    juce::Path tab;
    // The flags round the two right corners; the left edge stays square against the row's border.
    tab.addRoundedRectangle (0.0f, 1.0f, look.tabWidth, 38.0f, 2.5f, 2.5f, false, true, false, true);
    g.setGradientFill (juce::ColourGradient (look.body.brighter (0.3f + 0.25f * hover).withAlpha (look.tabAlpha), 0.0f, 0.0f,
                                             look.body.darker (0.1f).withAlpha (look.tabAlpha), look.tabWidth, 0.0f, false));
    g.fillPath (tab);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (look.shineAlpha), 0.0f, 1.0f,
                                             juce::Colours::white.withAlpha (0.0f), 0.0f, 22.0f, false));
    g.fillRect (juce::Rectangle<float> (0.8f, 2.0f, 1.4f, 22.0f));

    // The fold chevron: down while the group shows its members, right while folded.
    const auto corners = foldChevronPoints (expanded);
    juce::Path chevron;
    chevron.addTriangle (corners[0], corners[1], corners[2]);
    g.setColour (juce::Colour (0xfff4eef3u).withAlpha (0.55f + 0.3f * hover));
    g.fillPath (chevron);

    const auto text = shownName();
    const auto font = rowsLook::font (16.0f, true);
    g.setFont (font);
    // While the rename editor is open the name is left out, but nameRight below is still updated.
    if (renameEditor == nullptr)
    {
        const int wide = std::max (getWidth(), 104);
        g.setColour (juce::Colour (0xb8000000u));
        g.drawFittedText (text, { 48, 5, wide - 64, 32 }, juce::Justification::centredLeft, 1, 0.88f);
        g.setColour (juce::Colour (0xfff4eef3u));
        g.drawFittedText (text, { 48, 4, wide - 64, 32 }, juce::Justification::centredLeft, 1, 0.88f);
    }
    // This measures the full name, even where drawFittedText squeezes or shortens it. A text 90.3
    // px wide gives 91 + 54 = 145.
    nameRight = (int) std::ceil (font.getStringWidthFloat (text)) + 54;
}

} // namespace kvn
