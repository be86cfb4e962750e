/*
 * Tests the header's logo from the arithmetic up to the pixels. findGlyphRuns cuts a picture into
 * boxes of inked columns, rippleShift says how far a row of such a box moves, and rippledLogo puts
 * the moved rows into a new picture; drawHeaderLogo paints into offscreen images. The two ripple
 * functions count progress in opposite directions: rippleShift takes a value rising from 0 to 1,
 * while rippledLogo takes 1 minus that value, so 1 is its first frame. The last test decodes the
 * theme pictures.
 */
#include "editor/shell/HeaderLogo.h"
#include "editor/shell/ThemePictures.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{

juce::uint32 pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

TEST (HeaderLogo, TheWordmarkIsWhiteLettersWithADarkOutlineOnATransparentGround)
{
    const auto logo = logoImage();
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 209);
    EXPECT_EQ (logo.getHeight(), 78);
    for (auto [x, y] : { std::pair{ 0, 0 }, std::pair{ 208, 0 }, std::pair{ 0, 77 }, std::pair{ 208, 77 } })
        EXPECT_EQ (logo.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
    // Soft edge pixels can fall into neither count, so the limits below are lower bounds, not
    // exact areas.
    int white = 0, dark = 0;
    for (int y = 0; y < 78; ++y)
        for (int x = 0; x < 209; ++x)
        {
            const auto c = logo.getPixelAt (x, y);
            if (c.getAlpha() == 255 && c.getBrightness() > 0.97f)
                ++white;
            else if (c.getAlpha() > 200 && c.getBrightness() < 0.2f)
                ++dark;
        }
    EXPECT_GT (white, 1500);
    EXPECT_GT (dark, 300);
    EXPECT_GE (findGlyphRuns (logo).size(), 4u) << "the letters stand apart in runs";
}

TEST (HeaderLogo, TheWaveShiftsTheUpperBandRightAndTheLowerBandLeft)
{
    struct Case
    {
        // t is the row's place in its run, 0 at the top and 1 at the bottom; a is the progress of
        // the wave. The band ends at 1.34 * a and is 0.34 high. For t = 0 and a = 0.05 it spans
        // -0.273 to 0.067, so the row sits 0.80 into it and moves left. At a = 1 it starts at 1.0,
        // and t = 0.5 lies outside.
        float t, a;
        // In pixels: positive moves right, negative left.
        int shift;
    };
    // At a = 0.5 the band is [0.33, 0.67): rows at 36..47 % move right, 53..64 % left.
    for (const auto& c :
         { Case{ 0.2f, 0.5f, 0 }, Case{ 0.37f, 0.5f, 1 }, Case{ 0.46f, 0.5f, 1 }, Case{ 0.5f, 0.5f, 0 }, Case{ 0.54f, 0.5f, -1 },
           Case{ 0.63f, 0.5f, -1 }, Case{ 0.7f, 0.5f, 0 }, Case{ 0.0f, 0.05f, -1 }, Case{ 0.99f, 0.99f, 0 }, Case{ 0.5f, 1.0f, 0 } })
        EXPECT_EQ (rippleShift (c.t, c.a), c.shift) << c.t << " at " << c.a;
}

/** A picture of two letters: a 5-row block at columns 2..5 and a one-row dash at columns 8..9. */
juce::Image twoGlyphs()
{
    juce::Image image (juce::Image::ARGB, 12, 12, true, juce::SoftwareImageType());
    // Each block pixel carries its own position as x * 16 + y, for example 0x23 at (2, 3), so a
    // pixel that lands in the wrong place is noticed.
    for (int y = 3; y < 8; ++y)
        for (int x = 2; x < 6; ++x)
            image.setPixelAt (x, y, juce::Colour (0xff000000u | (juce::uint32) (x * 16 + y)));
    image.setPixelAt (8, 5, juce::Colours::white);
    image.setPixelAt (9, 5, juce::Colours::white);
    image.setPixelAt (11, 11, juce::Colour (0x08ffffffu)); // too faint to count
    return image;
}

TEST (HeaderLogo, GlyphRunsAreInkedColumnRangesWithTheirRows)
{
    const auto runs = findGlyphRuns (twoGlyphs());
    ASSERT_EQ (runs.size(), 2u);
    // x1 and bottom are exclusive: columns 2..5 end at 6 and rows 3..7 at 8. The empty columns 6
    // and 7 split the block from the dash.
    EXPECT_EQ (runs[0].x0, 2);
    EXPECT_EQ (runs[0].x1, 6);
    EXPECT_EQ (runs[0].top, 3);
    EXPECT_EQ (runs[0].bottom, 8);
    EXPECT_EQ (runs[1].x0, 8);
    EXPECT_EQ (runs[1].top + 1, runs[1].bottom);

    juce::Image rgb (juce::Image::RGB, 3, 2, true);
    const auto whole = findGlyphRuns (rgb);
    ASSERT_EQ (whole.size(), 1u) << "every pixel of an RGB picture counts";
    EXPECT_EQ (whole[0].bottom, 2);
}

TEST (HeaderLogo, TheFirstFrameCopiesTheRunsUnshiftedAndLeavesFaintPixelsOut)
{
    const auto picture = twoGlyphs();
    // At 1.0 the wave's a is 0 and the band [-0.34, 0) ends just above the top row, so nothing
    // moves.
    const auto copy = rippledLogo (picture, 1.0f);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x)
            if (x == 11 && y == 11)
                EXPECT_EQ (pixel (copy, x, y), 0u);
            else
                EXPECT_EQ (pixel (copy, x, y), pixel (picture, x, y)) << x << "," << y;
}

TEST (HeaderLogo, AMidRippleFrameMovesWholeRowsOfTheBlock)
{
    const auto picture = twoGlyphs();
    // The block's row 4 has t = 1/4; at this frame it sits 0.3 into the band, where the wave moves right.
    const float a = (0.25f + 0.34f * 0.7f) / 1.34f;
    ASSERT_EQ (rippleShift (0.25f, a), 1);
    // Here a is 0.488 / 1.34, about 0.364, and the band covers t from 0.148 to 0.488.
    const auto moving = rippledLogo (picture, 1.0f - a);
    for (int x = 2; x < 6; ++x)
        EXPECT_EQ (pixel (moving, x + 1, 4), pixel (picture, x, 4));
    EXPECT_EQ (pixel (moving, 2, 4), 0u) << "the row moved as a whole";
    for (int x = 0; x < 12; ++x)
        EXPECT_EQ (pixel (moving, x, 7), pixel (picture, x, 7)) << "the bottom row is outside the band";
    EXPECT_EQ (pixel (moving, 8, 5), pixel (picture, 8, 5)) << "the one-row dash has t = 0 and stays";
}

TEST (HeaderLogo, APixelPushedPastThePictureEdgeIsDropped)
{
    // Ink fills the whole picture, so it forms one run that touches both side edges, with t = y /
    // 9.
    juce::Image picture (juce::Image::ARGB, 3, 10, true, juce::SoftwareImageType());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 3; ++x)
            picture.setPixelAt (x, y, juce::Colours::white);
    // Row 6 of 0..9 (t = 2/3) moves left at this frame.
    const float a = (2.0f / 3.0f + 0.34f - 0.34f * 0.75f) / 1.34f;
    ASSERT_EQ (rippleShift (6.0f / 9.0f, a), -1);
    const auto copy = rippledLogo (picture, 1.0f - a);
    // Row 6 takes its pixels from one column to the right; the one from column 0 would land at -1
    // and is lost, and column 2 is left empty.
    EXPECT_EQ (pixel (copy, 0, 6), pixel (picture, 1, 6));
    EXPECT_EQ (pixel (copy, 2, 6), 0u);
}

TEST (HeaderLogo, WithoutAPictureTheNameIsDrawnWithAShadow)
{
    juce::Image image (juce::Image::RGB, 240, 90, true);
    {
        juce::Graphics g (image);
        // This ground has a brightness of 0x80 / 255, about 0.5, between the two limits below, so
        // untouched pixels are not counted.
        g.fillAll (juce::Colour (0xff406080));
        drawHeaderLogo (g, 0.0f, {});
    }
    int white = 0, shadow = 0, outside = 0;
    const auto box = logoBounds().getSmallestIntegerContainer().expanded (2);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 240; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getBrightness() > 0.95f)
                box.contains (x, y) ? ++white : ++outside;
            else if (c.getBrightness() < 0.3f)
                ++shadow;
        }
    EXPECT_GT (white, 300);
    EXPECT_GT (shadow, 30);
    EXPECT_EQ (outside, 0);
}

TEST (HeaderLogo, ThePictureIsDrawnIntoItsBoxAtTheTopLeft)
{
    juce::Image image (juce::Image::RGB, 240, 90, true);
    {
        juce::Graphics g (image);
        drawHeaderLogo (g, 0.0f, logoImage());
    }
    // The box is the 209 x 78 picture at a scale of 0.82.
    EXPECT_EQ (logoBounds(), juce::Rectangle<float> (24.0f, 12.0f, 171.38f, 63.96f));
    int lit = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 240; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
            {
                ++lit;
                EXPECT_TRUE (juce::Rectangle<int> (24, 12, 173, 65).contains (x, y)) << x << "," << y;
            }
    EXPECT_GT (lit, 500);
}

TEST (ThemePictures, EachThemeHasItsJpegAtItsSize)
{
    for (int theme = 0; theme < 3; ++theme)
    {
        const auto bytes = themePicture (theme);
        // The first two bytes are read below, so an empty result has to stop the test here.
        ASSERT_GT (bytes.size, 1000u);
        const auto* b = static_cast<const unsigned char*> (bytes.data);
        // A JPEG stream starts with the marker 0xff 0xd8.
        EXPECT_EQ (b[0], 0xff);
        EXPECT_EQ (b[1], 0xd8);
        const auto image = juce::ImageFileFormat::loadFrom (bytes.data, bytes.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 1800);
        EXPECT_EQ (image.getHeight(), theme == 0 ? 1037 : theme == 1 ? 1151 : 1350);
    }
}

} // namespace
} // namespace kvn
