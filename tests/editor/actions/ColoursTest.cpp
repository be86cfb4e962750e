/*
 * Checks the colour arithmetic without a window: the weighted distance and its limit, the HSV
 * conversions, the choice of a colour that stands apart from others, and the colours given to
 * groups. The later tests take many expected values from hsvColour(), colourToHsv() and
 * pickDistinctColour(), so they rest on the conversions checked before them.
 */
#include "editor/actions/Colours.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kvn::test
{
namespace
{
using namespace actions;

TEST (Colours, DistanceAndTheCloseLine)
{
    EXPECT_EQ (colourDistance (0xFF000000, 0x00000000), 0) << "alpha takes no part";
    EXPECT_EQ (colourDistance (0xFF0A0000, 0xFF000000), 200);
    EXPECT_EQ (colourDistance (0xFF000000, 0xFF000037), 3 * 55 * 55);
    // 2*dR^2 + 4*dG^2 + 3*dB^2 = 9075 exactly is clear; one below is too close.
    EXPECT_FALSE (coloursTooClose (0xFF000000, 0xFF000037));
    // 0x36 is 54, and 3 * 54 * 54 = 8748 is under 9075; one step more, 0x37 or 55, reaches it
    // exactly.
    EXPECT_TRUE (coloursTooClose (0xFF000000, 0xFF000036));
    EXPECT_EQ (colourLogText (0xFF6FB8A0), "ff6fb8a0");
    EXPECT_EQ (colourLogText (0x00000012), "12");
    EXPECT_EQ (colourLogText (0), "auto");
}

TEST (Colours, HsvConversionsMeetAtThePrimaries)
{
    EXPECT_EQ (hsvColour (0.0, 1.0, 1.0), 0xFFFF0000u);
    EXPECT_EQ (hsvColour (1.0 / 3.0, 1.0, 1.0), 0xFF00FF00u);
    // Half of 255 is 127.5, which rounds up to 0x80.
    EXPECT_EQ (hsvColour (2.0 / 3.0, 1.0, 0.5), 0xFF000080u);
    const auto hsv = colourToHsv (0xFF525E9E);
    EXPECT_EQ (hsvColour (hsv.hue, hsv.saturation, hsv.value), 0xFF525E9Eu);
    EXPECT_DOUBLE_EQ (colourToHsv (0xFF808080).saturation, 0.0);
    EXPECT_DOUBLE_EQ (wrapHue (-0.25), 0.75);
    EXPECT_DOUBLE_EQ (wrapHue (1.25), 0.25);
}

TEST (Colours, ADistinctColourStartsAtTheOppositeHue)
{
    // Grey: hue 0 and saturation 0, so the working saturation is 0.55.
    EXPECT_EQ (pickDistinctColour (0xFF808080, {}), hsvColour (0.5, 0.55, 128.0 / 255.0));
    const auto base = 0xFF525E9Eu;
    const auto hsv = colourToHsv (base);
    EXPECT_EQ (pickDistinctColour (base, {}), hsvColour (wrapHue (hsv.hue + 0.5), hsv.saturation, hsv.value));

    const std::vector<std::uint32_t> inUse{ pickDistinctColour (base, {}) };
    const auto second = pickDistinctColour (base, inUse);
    EXPECT_FALSE (coloursTooClose (second, inUse[0]));

    // With every candidate taken the plain opposite hue comes back.
    std::vector<std::uint32_t> everything;
    // Steps of 24 give eleven levels per channel, 0 to 240, so a channel is at most 15 away from
    // one of them. The distance is then at most 9 * 15 * 15 = 2025, which makes every colour too
    // close to one in use.
    for (int r = 0; r < 256; r += 24)
        for (int g = 0; g < 256; g += 24)
            for (int b = 0; b < 256; b += 24)
                everything.push_back (0xFF000000u | (std::uint32_t) (r << 16) | (std::uint32_t) (g << 8) | (std::uint32_t) b);
    EXPECT_EQ (pickDistinctColour (base, everything), hsvColour (wrapHue (hsv.hue + 0.5), std::min (hsv.saturation, 1.0), hsv.value));
}

TEST (Colours, GroupsTakePresetsThenThePaletteThenGoldenSteps)
{
    const auto& palette = groupPalette();
    const auto twelve = assignGroupColours (std::vector<GroupColourEntry> (12));
    EXPECT_TRUE (std::equal (twelve.begin(), twelve.end(), palette.begin()));

    const auto fourteen = assignGroupColours (std::vector<GroupColourEntry> (14));
    for (std::size_t i = 12; i < 14; ++i)
    {
        // Past the twelve palette colours, the generated ones must not repeat the palette and must
        // stay opaque.
        EXPECT_EQ (std::find (palette.begin(), palette.end(), fourteen[i]), palette.end()) << i;
        EXPECT_EQ (fourteen[i] >> 24, 0xFFu);
    }

    // A preset equal to the second palette colour: the rotation skips it
    // and every palette colour too close to it.
    const auto withPreset = assignGroupColours ({ { 0, 0 }, { palette[1], 0 }, { 0, 0 } });
    EXPECT_EQ (withPreset[1], palette[1]);
    EXPECT_EQ (withPreset[0], palette[0]);
    EXPECT_NE (withPreset[2], palette[1]);
    EXPECT_FALSE (coloursTooClose (withPreset[2], palette[1]));

    // The second field is a base colour: the group gets the colour that stands apart from it, as
    // if nothing else were in use.
    const auto withBase = assignGroupColours ({ { 0, 0xFF808080 } });
    EXPECT_EQ (withBase[0], pickDistinctColour (0xFF808080, {}));
}

} // namespace
} // namespace kvn::test
