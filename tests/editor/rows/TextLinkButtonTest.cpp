#include "editor/rows/TextLinkButton.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
/** Brightest alpha in the given column band of the image. */
int peakAlpha (const juce::Image& image, int fromX, int toX)
{
    int peak = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = fromX; x < toX; ++x)
            peak = std::max (peak, static_cast<int> (image.getPixelAt (x, y).getAlpha()));
    return peak;
}

/** The button painted as the framework would for the given hover state. */
juce::Image painted (TextLinkButton& b, bool highlighted)
{
    juce::Image image (juce::Image::ARGB, b.getWidth(), b.getHeight(), true);
    juce::Graphics g (image);
    b.paintButton (g, highlighted, false);
    return image;
}
} // namespace

TEST (TextLinkButton, GlowsUnderTheMouseOnlyWhenEnabled)
{
    juce::Component parent;
    TextLinkButton b;
    parent.addAndMakeVisible (b);
    b.setButtonText ("x");
    b.setBounds (0, 0, 120, 24);

    // The text sits in the middle; the glow reaches the edges of the button.
    EXPECT_EQ (peakAlpha (painted (b, false), 0, 20), 0);
    const int glow = peakAlpha (painted (b, true), 0, 30);
    EXPECT_GT (glow, 0);
    EXPECT_LE (glow, 0x1f);

    parent.setEnabled (false);
    EXPECT_EQ (peakAlpha (painted (b, true), 0, 20), 0) << "a disabled link shows no glow";
    const int dimmed = peakAlpha (painted (b, false), 40, 80);
    parent.setEnabled (true);
    const int normal = peakAlpha (painted (b, false), 40, 80);
    EXPECT_LT (dimmed, normal);
}

} // namespace kvn
