/*
 * Paints the small row controls into transparent images and reads single pixels back, so a pixel's
 * alpha is what the control itself drew there. The button is painted by calling paintButton with
 * explicit hover and press flags, and the icon through a component snapshot. The progress
 * functions receive the progress, the shown value and, for the stripe, the time as arguments,
 * which leaves the results independent of any clock.
 */
#include "editor/rows/KvSoloBtn.h"
#include "editor/rows/RecalcIcon.h"
#include "editor/rows/RowProgressStripe.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
juce::Image snapshotOf (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds());
}

int maxAlpha (const juce::Image& image)
{
    // Starting at 0 means that a result of 0 proves no pixel was touched.
    int a = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            a = std::max (a, (int) image.getPixelAt (x, y).getAlpha());
    return a;
}
} // namespace

TEST (SoloButton, OutlineLightensEveryChannel)
{
    const auto outline = soloOutlineColour (juce::Colour (0xff525e9e));
    // Channels move about a quarter of the way to 255: 0x52 is 82, which is 173 short, and it
    // rises by 44 to 126, or 0x7e. White has no distance left and stays as it is.
    EXPECT_EQ (outline.getRed(), 0x7e);
    EXPECT_EQ (outline.getGreen(), 0x87);
    EXPECT_EQ (outline.getBlue(), 0xb7);
    EXPECT_EQ (soloOutlineColour (juce::Colours::white), juce::Colours::white);
}

TEST (SoloButton, LitFillFollowsThePressNotTheToggle)
{
    KvSoloBtn b;
    EXPECT_EQ (b.getName(), "solo");
    b.setSize (26, 22);
    b.lit = true;
    b.colour = juce::Colour (0xff20c040);
    juce::Image up (juce::Image::ARGB, 26, 22, true), down (juce::Image::ARGB, 26, 22, true);
    {
        juce::Graphics g (up);
        b.paintButton (g, false, false);
    }
    {
        juce::Graphics g (down);
        b.paintButton (g, false, true);
    }
    // The same spot is read in all three images, so the differing alphas come from the state: 0xeb
    // lit, 0xbf lit and pressed, 0x1a unlit.
    EXPECT_EQ (up.getPixelAt (5, 11).getAlpha(), 0xeb);
    EXPECT_EQ (down.getPixelAt (5, 11).getAlpha(), 0xbf);
    EXPECT_GT (up.getPixelAt (5, 11).getGreen(), up.getPixelAt (5, 11).getRed());

    b.lit = false;
    b.setToggleState (true, juce::dontSendNotification);
    juce::Image unlit (juce::Image::ARGB, 26, 22, true);
    {
        juce::Graphics g (unlit);
        b.paintButton (g, false, false);
    }
    EXPECT_EQ (unlit.getPixelAt (5, 11).getAlpha(), 0x1a) << "the toggle state does not light it";
}

TEST (RecalcIcon, ArrowAlphaAndTinyIcon)
{
    // At 52 px the arc's top (y 10.5, stroke 1.1 px) covers pixel row 10 fully.
    RecalcIcon icon;
    icon.setSize (52, 52);
    // Takes a new snapshot on every call, so a change to busy shows in the next reading.
    const auto alphaAtTop = [&icon] { return (int) snapshotOf (icon).getPixelAt (26, 10).getAlpha(); };
    EXPECT_NEAR (alphaAtTop(), 0xb8, 1);
    icon.busy = true;
    EXPECT_NEAR (alphaAtTop(), 0x4c, 1);
    EXPECT_EQ (snapshotOf (icon).getPixelAt (26, 26).getAlpha(), 0) << "no hover disc";
    icon.setSize (2, 24);
    EXPECT_EQ (maxAlpha (snapshotOf (icon)), 0) << "no arc of radius 0";
}

TEST (ProgressStripe, PlainBarGaugeAndRunningBand)
{
    const GaugeColours gauge{ 0xff465aa0, 0xff82a0e2, 0xffe2eafc };
    const auto draw = [&] (double progress, double shown, double now, int height = 40)
    {
        // A JUCE image needs at least one pixel row, so for a height of 0 the image is 1 px high
        // while the stripe is still told 0.
        juce::Image image (juce::Image::ARGB, 3, std::max (height, 1), true);
        juce::Graphics g (image);
        drawProgressStripeShown (g, height, juce::Colour (0xffff0000), progress, shown, now, gauge);
        return image;
    };
    // No work: the plain stripe.
    EXPECT_EQ (draw (-1.0, 0.0, 0.0).getPixelAt (1, 20), juce::Colour (0xffff0000));
    // Exactly 0 is a gauge: the empty white track.
    const auto empty = draw (0.0, 0.0, 0.0);
    EXPECT_EQ (empty.getPixelAt (1, 20).getAlpha(), 0x0f);
    // Half full from the bottom: top empty, bottom blue.
    const auto half = draw (0.5, 0.5, 0.0);
    EXPECT_EQ (half.getPixelAt (1, 5).getAlpha(), 0x0f);
    EXPECT_EQ (half.getPixelAt (1, 39).getAlpha(), 0xff);
    EXPECT_GT (half.getPixelAt (1, 39).getBlue(), half.getPixelAt (1, 39).getRed());
    // The band runs up: its centre over one 1.4 s pass.
    EXPECT_FLOAT_EQ (stripeBandCentre (20.0f, 20.0f, 0.0), 70.0f);
    // Half a pass of 0.7 s moves the centre 40 px toward smaller y, so a whole pass covers 80 px
    // before it starts again at 70.
    EXPECT_FLOAT_EQ (stripeBandCentre (20.0f, 20.0f, 0.7), 30.0f);
    EXPECT_NEAR (stripeBandCentre (20.0f, 20.0f, 1.4), 70.0f, 1e-3f);
    // A height of 0 draws nothing.
    EXPECT_EQ (maxAlpha (draw (0.5, 0.5, 0.0, 0)), 0);
}

TEST (RowProgress, TrackAndFill)
{
    juce::Image image (juce::Image::ARGB, 120, 10, true);
    {
        juce::Graphics g (image);
        drawRowProgressShown (g, { 10, 2, 100, 5 }, -1.0, 0.0);
    }
    EXPECT_EQ (image.getPixelAt (60, 4).getAlpha(), 0x1a) << "the empty track only";
    // Without clearing, the second bar would be blended over the track from the first drawing.
    image.clear (image.getBounds());
    {
        juce::Graphics g (image);
        drawRowProgressShown (g, { 10, 2, 100, 5 }, 1.0, 1.0);
    }
    EXPECT_EQ (image.getPixelAt (60, 4).getAlpha(), 0xff);
    EXPECT_GT (image.getPixelAt (100, 4).getBlue(), image.getPixelAt (15, 4).getBlue()) << "lighter toward the end";
}

} // namespace kvn
