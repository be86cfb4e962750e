/*
 * Draws the theme backgrounds and the wordmark in code, encodes them as JPEG and PNG in memory,
 * and hands out pointers to the cached bytes. A request goes through a run-once guard to the
 * drawing function, then to encode, and the resulting block stays in a function-level static.
 * Random shapes and grain use fixed seeds, so the drawing sequence repeats from run to run.
 */
#include "editor/shell/ThemePictures.h"

#include "editor/shell/EmbeddedFonts.h"
#include "editor/shell/Theme.h"

#include <array>
#include <cmath>
#include <mutex>

namespace kvn
{

namespace
{
// The result is a view that owns nothing: it holds only while the block lives unchanged, so pass a
// block with static lifetime, never a temporary.
PictureData dataOf (const juce::MemoryBlock& block)
{
    return { block.getData(), block.getSize() };
}

// A failed write gives an empty block. The callers cache whatever comes back, so a failure lasts
// for the rest of the process and shows as size 0.
juce::MemoryBlock encode (const juce::Image& image, juce::ImageFileFormat& format)
{
    juce::MemoryOutputStream out;
    if (!format.writeImageToStream (image, out))
        return {};
    return out.getMemoryBlock();
}

/** Soft light blobs: each a radial fall-off from a colour to its transparent self. */
void drawGlow (juce::Graphics& g, float cx, float cy, float rx, float ry, juce::Colour colour)
{
    // The gradient fades to zero at distance rx in every direction, while the ellipse ends at ry
    // vertically. With ry = 0.45 rx, the top and bottom edges still carry about 55 % of the
    // starting alpha.
    juce::ColourGradient gradient (colour, cx, cy, colour.withAlpha (0.0f), cx + rx, cy, true);
    g.setGradientFill (gradient);
    g.fillEllipse (cx - rx, cy - ry, 2.0f * rx, 2.0f * ry);
}

/** A fine grain over the whole picture, the same for every run (fixed seed). */
void addGrain (juce::Image& image, int seed, int amount)
{
    juce::Random random (seed);
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
        {
            const auto c = pixels.getPixelColour (x, y);
            // One offset serves all three channels, so the grain shifts brightness evenly until a
            // channel hits its limit. An amount of 3 gives -3..3, and jlimit stops 254 + 3 from
            // wrapping round to 1.
            const int d = random.nextInt (2 * amount + 1) - amount;
            const auto channel = [d] (juce::uint8 v) { return (juce::uint8) juce::jlimit (0, 255, (int) v + d); };
            pixels.setPixelColour (x, y, juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue())));
        }
}

void drawClouds (juce::Graphics& g, float w, float h)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3c5684), 0.0f, 0.0f, juce::Colour (0xff9fb4d2), 0.0f, h, false));
    g.fillAll();
    // The shapes depend on the order of the draws as well as the seed: adding, removing or
    // swapping a nextFloat call changes every blob after it.
    juce::Random random (11);
    for (int i = 0; i < 46; ++i)
    {
        const float cx = random.nextFloat() * w, cy = h * (0.25f + 0.7f * random.nextFloat());
        // The radius is 5 to 17 % of the width, so 90 to 306 pixels in a picture 1800 wide.
        const float r = w * (0.05f + 0.12f * random.nextFloat());
        drawGlow (g, cx, cy, r, r * 0.45f, juce::Colours::white.withAlpha (0.10f + 0.22f * random.nextFloat()));
    }
    drawGlow (g, w * 0.78f, h * 0.18f, w * 0.35f, h * 0.3f, juce::Colour (0x40ffe9c8));
}

void drawNight (juce::Graphics& g, float w, float h)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0b0a1f), 0.0f, 0.0f, juce::Colour (0xff2b1f4a), 0.0f, h, false));
    g.fillAll();
    drawGlow (g, w * 0.3f, h * 0.55f, w * 0.55f, h * 0.18f, juce::Colour (0x3a7a4fb0));
    drawGlow (g, w * 0.65f, h * 0.45f, w * 0.45f, h * 0.14f, juce::Colour (0x30c478aa));
    juce::Random random (23);
    for (int i = 0; i < 420; ++i)
    {
        const float x = random.nextFloat() * w, y = random.nextFloat() * h * 0.8f;
        // Multiplying two draws favours small values, so most stars stay near the 0.6 pixel
        // minimum and few approach 2.
        const float r = 0.6f + 1.4f * random.nextFloat() * random.nextFloat();
        g.setColour (juce::Colours::white.withAlpha (0.35f + 0.6f * random.nextFloat()));
        g.fillEllipse (x - r, y - r, 2.0f * r, 2.0f * r);
    }
}

void drawAir (juce::Graphics& g, float w, float h)
{
    juce::ColourGradient sky (juce::Colour (0xff5d8fc4), 0.0f, 0.0f, juce::Colour (0xffe6d2b4), 0.0f, h, false);
    sky.addColour (0.6, juce::Colour (0xffa9c8e4));
    g.setGradientFill (sky);
    g.fillAll();
    // The sun sits on the left: the window shows this picture mirrored.
    drawGlow (g, w * 0.16f, h * 0.62f, w * 0.42f, h * 0.34f, juce::Colour (0x70fff0cc));
    juce::Random random (37);
    for (int i = 0; i < 24; ++i)
    {
        const float cx = random.nextFloat() * w, cy = h * (0.55f + 0.4f * random.nextFloat());
        drawGlow (g, cx, cy, w * 0.22f, h * 0.05f, juce::Colours::white.withAlpha (0.12f + 0.12f * random.nextFloat()));
    }
}
} // namespace

juce::Image drawThemePicture (int theme)
{
    const auto& row = themeTable[(size_t) juce::jlimit (0, 2, theme)];
    juce::Image image (juce::Image::RGB, row.pictureWidth, row.pictureHeight, true, juce::SoftwareImageType());
    {
        // The inner block destroys the Graphics before addGrain opens the pixels directly, so all
        // drawing is finished by then.
        juce::Graphics g (image);
        const auto w = (float) row.pictureWidth, h = (float) row.pictureHeight;
        if (theme == 1)
            drawNight (g, w, h);
        else if (theme == 2)
            drawAir (g, w, h);
        else
            drawClouds (g, w, h);
    }
    // The grain goes on last to cover every shape, and the seed differs per theme.
    addGrain (image, 101 + theme, 3);
    return image;
}

juce::Image drawLogoPicture()
{
    juce::Image image (juce::Image::ARGB, 209, 78, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (uiFont (60.0f, true), "Korvane", 0.0f, 0.0f);
    juce::Path letters;
    glyphs.createPath (letters);
    // The letters fill the picture less a margin for the outline.
    const auto box = juce::Rectangle<float> (5.0f, 5.0f, 199.0f, 68.0f);
    // Scaling keeps the proportions, so the font height of 60 does not set the final size; the box
    // does. The 4 pixel stroke reaches 2 pixels beyond the letters, inside the 5 pixel margin.
    letters.applyTransform (letters.getTransformToScaleToFit (box, true, juce::Justification::centred));
    g.setColour (juce::Colour (0xe0141822));
    // The stroke comes before the fill, which then covers its inner half and leaves the outer 2
    // pixels as the outline.
    g.strokePath (letters, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (juce::Colours::white);
    g.fillPath (letters);
    return image;
}

PictureData themePicture (int theme)
{
    // Static storage keeps the returned pointers valid after the call. Each theme has its own
    // flag, so asking for one does not draw the other two.
    static std::array<juce::MemoryBlock, 3> pictures;
    static std::array<std::once_flag, 3> made;
    const auto i = (size_t) juce::jlimit (0, 2, theme);
    std::call_once (made[i],
                    [i]
                    {
                        juce::JPEGImageFormat jpeg;
                        jpeg.setQuality (0.9f);
                        pictures[i] = encode (drawThemePicture ((int) i), jpeg);
                    });
    return dataOf (pictures[i]);
}

PictureData logoPicture()
{
    // The language runs this initialiser once, even with concurrent first calls, so no separate
    // flag is needed.
    static const juce::MemoryBlock picture = []
    {
        juce::PNGImageFormat png;
        return encode (drawLogoPicture(), png);
    }();
    return dataOf (picture);
}

} // namespace kvn
