/*
 * Draws the button in layers: the glow when there is one, then a dark copy of the text one pixel
 * lower, then the white text on top.
 */
#include "editor/rows/TextLinkButton.h"

#include "editor/rows/RowsLook.h"

namespace kvn
{

TextLinkButton::TextLinkButton()
    : juce::Button (juce::String())
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void TextLinkButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool enabled = isEnabled();
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());

    if (enabled && (highlighted || down))
    {
        const float cx = w / 2.0f, cy = h / 2.0f, r = 0.55f * w;
        g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (static_cast<juce::uint8> (down ? 0x33 : 0x1f)), cx, cy,
                                                 juce::Colours::white.withAlpha (0.0f), cx + r, cy, true));
        // Ends with this block and takes the squash off again, so the text below is drawn
        // unscaled.
        juce::Graphics::ScopedSaveState save (g);
        // The glow is squashed to the button's proportions.
        const float o = std::max (1.6f * h / std::max (w, 1.0f), 0.2f);
        // Scales about the centre: a 100 x 25 button gives 1.6 * 25 / 100 = 0.4, so the circle of
        // 110 px becomes 44 px high. The 0.2 floor keeps a visible glow on very wide buttons.
        g.addTransform (juce::AffineTransform::scale (1.0f, o, cx, cy));
        g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    }

    g.setFont (rowsLook::font (14.0f, enabled && highlighted));
    g.setColour (juce::Colours::black.withAlpha (static_cast<juce::uint8> (enabled ? 0x59 : 0x33)));
    g.drawText (getButtonText(), juce::Rectangle<float> (0.0f, 1.0f, w, h), juce::Justification::centred, true);
    g.setColour (juce::Colours::white.withAlpha (!enabled ? 0.38f : highlighted ? 1.0f : 0.86f));
    g.drawText (getButtonText(), juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred, true);
}

} // namespace kvn
