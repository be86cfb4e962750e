/*
 * Checks the lamp pictures from the pixel functions up to the painted component. The lower tests
 * call the free functions that choose, render, tint and decode pictures, and read single pixels
 * out of the returned row-major arrays. Expected colours are compared as relations, such as more
 * green than red, so small changes in shading do not break them. The last test paints a Lamp into
 * off-screen snapshots and looks for the same traits there. The tests share no state and can run
 * in any order.
 */
#include "editor/rows/LampImages.h"
#include "editor/rows/Lamp.h"

#include <gtest/gtest.h>

#include <array>

namespace kvn
{
namespace
{
// The alpha byte of argb is dropped and the rest become floats from 0 to 1: 0xff3fe57f gives about
// 0.25, 0.90 and 0.50. The default lightY equals what lampLightY returns for a lamp outside a
// window.
LampStyle styleOf (juce::uint32 argb, bool on, float glow = 0.0f, float lightY = 0.35f)
{
    const juce::Colour c (argb);
    return { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue(), on, glow, lightY };
}

// Returns a reference into p without a range check, so the array has to outlive it. That is why
// the tests keep each rendered picture in a named variable before taking pixels from it.
const LampPixel& at (const std::vector<LampPixel>& p, int w, int x, int y)
{
    return p[static_cast<size_t> (y * w + x)];
}

/** A red glass disc with a pale core and a grey rim on transparent corners. */
std::vector<std::uint8_t> syntheticPicture (int size)
{
    // The zero fill already makes every pixel transparent black, so the loop can simply skip those
    // outside the disc.
    std::vector<std::uint8_t> rgba (static_cast<size_t> (size * size * 4), 0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // The half pixel measures from pixel centres, which keeps the disc symmetric. r is 1
            // where the disc touches the sides; the corner pixel of a 32 px picture has r of about
            // 1.37 and stays empty.
            const float dx = (x + 0.5f) / size - 0.5f, dy = (y + 0.5f) / size - 0.5f;
            const float r = std::sqrt (dx * dx + dy * dy) * 2.0f;
            std::uint8_t* p = rgba.data() + (y * size + x) * 4;
            if (r > 1.0f)
                continue;
            const std::array<std::uint8_t, 3> c = r < 0.3f   ? std::array<std::uint8_t, 3>{ 255, 240, 220 }
                                                  : r < 0.8f ? std::array<std::uint8_t, 3>{ 220, 30, 30 }
                                                             : std::array<std::uint8_t, 3>{ 200, 200, 205 };
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = 255;
        }
    return rgba;
}
} // namespace

TEST (LampImages, PictureChoiceBySizeAndByWhatDecoded)
{
    static const std::uint8_t pixel[4]{};
    const LampBitmap p32{ 32, pixel }, p64{ 64, pixel }, p128{ 128, pixel }, none{};
    struct Case
    {
        int n;
        LampBitmap a, b, c;
        int expected;
    };
    // The switch to the next picture lies at 1.25 times the size: 32 px still serves 40 but not
    // 41, and 64 px serves 80 but not 81. With the fitting picture absent another decoded one is
    // taken, larger or smaller, and with none at all the size is 0.
    const std::vector<Case> cases{
        { 40, p32, p64, p128, 32 },  { 41, p32, p64, p128, 64 },  { 80, p32, p64, p128, 64 },   { 81, p32, p64, p128, 128 },
        { 200, p32, p64, none, 64 }, { 10, none, p64, p128, 64 }, { 100, p32, none, none, 32 }, { 10, none, none, none, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chooseLampBitmap (c.n, c.a, c.b, c.c).size, c.expected) << c.n;
    EXPECT_EQ (lampImageForSize (20).rgba, nullptr) << "the module's lamps are procedural";
}

TEST (LampImages, ProceduralLampIsARoundLampOnATransparentSquare)
{
    // One short side is enough to make a lamp too small to draw, here 3 px of width against 40 of
    // height.
    EXPECT_EQ (renderProceduralLamp (3, 40, styleOf (0xff6fb8a0, true))[0].a, 0.0f);
    for (const auto& p : renderProceduralLamp (3, 3, styleOf (0xff6fb8a0, true)))
        EXPECT_EQ (p.a, 0.0f);

    const int n = 32;
    const auto lit = renderProceduralLamp (n, n, styleOf (0xff3fe57f, true));
    const auto dark = renderProceduralLamp (n, n, styleOf (0xff3fe57f, false));
    EXPECT_LT (at (lit, n, 0, 0).a, 0.05f) << "corners are transparent";
    EXPECT_GT (at (lit, n, n / 2, n / 2 + 3).a, 0.99f) << "the glass is opaque";

    const auto& litCentre = at (lit, n, n / 2, n / 2 + 3);
    const auto& darkCentre = at (dark, n, n / 2, n / 2 + 3);
    EXPECT_GT (litCentre.g, litCentre.r) << "a lit green lamp is green";
    EXPECT_GT (litCentre.g + litCentre.r + litCentre.b, 2.0f * (darkCentre.g + darkCentre.r + darkCentre.b));

    // The pixel lies one row below the top edge in the middle column, outside the glass, so its
    // alpha comes from the halo.
    const auto hovered = renderProceduralLamp (n, n, styleOf (0xff3fe57f, true, 1.0f));
    EXPECT_GT (at (hovered, n, n / 2, 1).a, at (lit, n, n / 2, 1).a) << "hover widens the halo";
}

TEST (LampImages, TintRecoloursTheRedGlassAndKeepsEmptyPixels)
{
    const int S = 32;
    const auto rgba = syntheticPicture (S);
    const LampBitmap picture{ S, rgba.data() };

    // Without a picture the result still has w * h entries, all transparent, so callers can index
    // it as usual.
    EXPECT_EQ (tintLampImage (8, 8, styleOf (0xff3fe57f, true), {}).size(), 64u);
    for (const auto& p : tintLampImage (8, 8, styleOf (0xff3fe57f, true), {}))
        EXPECT_EQ (p.a, 0.0f);

    const int n = 24;
    const auto green = tintLampImage (n, n, styleOf (0xff3fe57f, false), picture);
    const auto grey = tintLampImage (n, n, styleOf (0xff808080, false), picture);
    EXPECT_EQ (at (green, n, 0, 0).a, 0.0f) << "transparent corners stay as sampled";
    // Seven pixels right of the middle, r is about 0.63 in the source picture, well inside the red
    // band from 0.3 to 0.8.
    const auto& ring = at (green, n, n / 2 + 7, n / 2);
    EXPECT_GT (ring.g, ring.r) << "the red glass takes the lamp's hue";
    const auto& greyRing = at (grey, n, n / 2 + 7, n / 2);
    EXPECT_NEAR (greyRing.r, greyRing.g, 0.02f) << "a grey lamp has grey glass";

    const auto greyLit = tintLampImage (n, n, styleOf (0xff808080, true), picture);
    const auto& core = at (greyLit, n, n / 2, n / 2);
    // The source core has red 255 and blue 220, a difference of 0.14, so a margin of 0.1 shows
    // that the grey tint did not level it.
    EXPECT_GT (core.r, core.b + 0.1f) << "the core of a lit grey lamp keeps a pale red";
}

TEST (LampImages, DecodedPicturesAreStraightRgbaAndBadBytesGiveNone)
{
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    image.setPixelAt (1, 2, juce::Colour (0x80ff4020));
    image.setPixelAt (3, 3, juce::Colour (0xff102030));
    juce::MemoryOutputStream png;
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, png));

    std::vector<std::uint8_t> storage;
    LampBitmap bitmap;
    // The picture is encoded in memory just above, so the expected bytes are known without an
    // image file on disk.
    decodeLampPng (png.getData(), png.getDataSize(), storage, bitmap);
    ASSERT_EQ (bitmap.size, 4);
    const auto px = [&] (int x, int y) { return std::vector<int> (bitmap.rgba + (y * 4 + x) * 4, bitmap.rgba + (y * 4 + x) * 4 + 4); };
    EXPECT_EQ (px (0, 0), (std::vector<int>{ 0, 0, 0, 0 }));
    EXPECT_EQ (px (3, 3), (std::vector<int>{ 0x10, 0x20, 0x30, 0xff }));
    const auto half = px (1, 2);
    EXPECT_NEAR (half[0], 0xff, 6); // premultiplied twice on the way
    EXPECT_NEAR (half[1], 0x40, 6);
    EXPECT_EQ (half[3], 0x80);

    const std::uint8_t junk[]{ 1, 2, 3, 4, 5 };
    // storage and bitmap still hold the good picture here. A failed decode has to reset both size
    // and pointer, or the old picture would pass for the new one.
    decodeLampPng (junk, sizeof (junk), storage, bitmap);
    EXPECT_EQ (bitmap.size, 0);
    EXPECT_EQ (bitmap.rgba, nullptr);
}

TEST (LampImages, LightHeightFollowsThePlaceInTheWindow)
{
    struct Case
    {
        bool inWindow;
        int y, height;
        float expected;
    };
    // Inside a window the result is y / height held to at most 1: 100 / 400 gives 0.25 and 900 /
    // 400 gives 1. The last row has height 0 and has to give 1 instead of a division by zero.
    for (const auto& c : std::vector<Case>{ { false, 50, 100, 0.35f },
                                            { true, 0, 400, 0.0f },
                                            { true, 400, 400, 1.0f },
                                            { true, 900, 400, 1.0f },
                                            { true, 100, 400, 0.25f },
                                            { true, 5, 0, 1.0f } })
        EXPECT_FLOAT_EQ (lampLightY (c.inWindow, c.y, c.height), c.expected) << c.y << "/" << c.height;
}

TEST (LampImages, LampComponentPaintsItsColourAndItsState)
{
    Lamp lamp;
    EXPECT_EQ (lamp.getName(), "lamp");
    EXPECT_EQ (lamp.colour, juce::Colour (0xff6fb8a0));
    lamp.setBounds (0, 0, 20, 20);
    lamp.setToggleState (true, juce::dontSendNotification);
    // The snapshot has to be taken before the next toggle, since it records the state at the time
    // of painting.
    const juce::Image on = lamp.createComponentSnapshot (lamp.getLocalBounds());
    lamp.setToggleState (false, juce::dontSendNotification);
    const juce::Image off = lamp.createComponentSnapshot (lamp.getLocalBounds());
    const auto litCentre = on.getPixelAt (10, 11), darkCentre = off.getPixelAt (10, 11);
    EXPECT_GT (litCentre.getGreen(), litCentre.getRed());
    EXPECT_GT (litCentre.getBrightness(), darkCentre.getBrightness() + 0.3f);
    EXPECT_LT (on.getPixelAt (0, 0).getAlpha(), 20);

    lamp.setBounds (0, 0, 3, 3);
    // The scale of 0.5 makes the snapshot itself smaller than 3 x 3 pixels, while the lamp keeps
    // its bounds.
    const juce::Image tiny = lamp.createComponentSnapshot (lamp.getLocalBounds(), true, 0.5f);
    EXPECT_EQ (tiny.getPixelAt (1, 1).getAlpha(), 0) << "a 3 x 3 lamp renders a transparent 3 x 3 picture";
}

} // namespace kvn
