/*
 * Checks how the theme number is parsed, stored and selected, and how colours are derived from the
 * theme table. The number read from the file is limited to 0 to 2, the positions of the three
 * table rows. Parsing, contrast and track colours work on values passed in, while the current
 * theme is shared by the whole program, so the test that changes it puts it back. The contrast
 * tests compute ratios from the table itself, so a changed colour that makes text hard to read
 * fails here.
 */
#include "editor/shell/Theme.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace kvn
{
namespace
{

TEST (ThemeFile, ReadsALeadingNumberLikeAtolAndClampsIt)
{
    struct Case
    {
        const char* text;
        int theme;
    };
    // Blanks before the number are skipped, one sign is accepted and reading stops at the first
    // other character: "2x" gives 2, while "- 1" gives 0 because a blank follows the sign. The
    // result is then limited, so 7 becomes 2 and -3 becomes 0. A number too large for any integer
    // type must also end at 2 and not wrap round.
    for (const auto& c : { Case{ " \t1 \r\n", 1 }, Case{ "7", 2 }, Case{ "-3", 0 }, Case{ "a1", 0 }, Case{ "", 0 }, Case{ "+2", 2 },
                           Case{ "2x", 2 }, Case{ "99999999999999999999", 2 }, Case{ "0", 0 }, Case{ "- 1", 0 } })
        EXPECT_EQ (parseThemeNumber (c.text), c.theme) << "'" << c.text << "'";
}

TEST (ThemeFile, RoundTripsEveryThemeAndAMissingOrFolderFileGivesTheFirst)
{
    // createTempFile picks an unused name without creating anything. Neither this folder nor the
    // one below it exists yet, so the first write also has to create the folders.
    const auto folder = juce::File::createTempFile ("kvn-theme");
    const auto file = folder.getChildFile ("korvane").getChildFile ("theme.txt");
    EXPECT_EQ (readThemeNumber (file), 0);
    // 5 is outside the table and must be stored as 2, so the limit applies when writing too. The
    // shorter or equal text replaces the old one each time instead of being added to it.
    for (int theme : { 2, 1, 0, 5 })
    {
        ASSERT_TRUE (writeThemeNumber (file, theme));
        EXPECT_EQ (file.loadFileAsString(), juce::String (std::min (theme, 2))) << "digits only, no line end";
        EXPECT_EQ (readThemeNumber (file), std::min (theme, 2));
    }
    ASSERT_TRUE (file.deleteFile());
    // A folder now stands where the file should be. Reading must fall back to theme 0 as it does
    // for a missing file.
    ASSERT_TRUE (file.createDirectory());
    EXPECT_EQ (readThemeNumber (file), 0);
    folder.deleteRecursively();
}

TEST (ThemeTable, HoldsTheThreeThemesAndTheirTabColours)
{
    // A row's position is its theme number, 1 being the night theme, so reordering the rows would
    // change what a stored number selects.
    EXPECT_STREQ (themeTable[0].themeName, "Облака");
    EXPECT_STREQ (themeTable[1].themeName, "Ночь");
    EXPECT_STREQ (themeTable[2].themeName, "Воздух");
    EXPECT_EQ (themeTable[1].tint, 0xff0e0c1cu);
    EXPECT_FLOAT_EQ (themeTable[2].headerTintAlpha, 0.24f);
    EXPECT_EQ (themeTable[0].control, 0xff2c344au);
    EXPECT_EQ (themeTable[2].progressEnd, 0xffffe8b0u);
    EXPECT_EQ (themeTable[0].pictureHeight, 1037);
    EXPECT_EQ (themeTable[1].pictureHeight, 1151);
    EXPECT_EQ (themeTable[2].pictureHeight, 1350);
    for (const auto& row : themeTable)
    {
        EXPECT_EQ (row.pictureWidth, 1800);
        EXPECT_EQ (row.groupPalette[0], 0xff68719fu);
        EXPECT_EQ (row.groupPalette[7], 0xff99667fu);
    }
    EXPECT_EQ (themeTabColours[1], 0xff9a4f92u);
}

TEST (ThemeState, ChoosingTheNightThemeSetsTheNightFlag)
{
    // The current theme outlives this test, so it is saved here and restored at the end. The
    // checks in between are EXPECT, not ASSERT: a failed one goes on, and the restore is still
    // reached.
    const int before = currentTheme();
    setCurrentTheme (1);
    EXPECT_EQ (nightTheme(), 1);
    EXPECT_EQ (currentThemeRow().accent, 0xffc478aau);
    // 7 is limited to 2 here as well, and leaving theme 1 clears the night flag.
    setCurrentTheme (7);
    EXPECT_EQ (currentTheme(), 2);
    EXPECT_EQ (nightTheme(), 0);
    setCurrentTheme (before);
}

TEST (ThemeColours, AlphaBytesRoundAndClamp)
{
    EXPECT_EQ (alphaByte (-0.5f), 0);
    EXPECT_EQ (alphaByte (0.0f), 0);
    // 0.18 x 255 is 45.9 and rounds to 46, where cutting off would give 45; 0.5 x 255 is 127.5 and
    // rounds up to 128.
    EXPECT_EQ (alphaByte (0.18f), 46);
    EXPECT_EQ (alphaByte (0.5f), 128);
    EXPECT_EQ (alphaByte (1.0f), 255);
    EXPECT_EQ (alphaByte (3.0f), 255);
}

TEST (ThemeColours, ContrastRatiosAndTheBadgeReadsInEveryTheme)
{
    struct Case
    {
        std::uint32_t a, b;
        double ratio;
    };
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance, so white against
    // black is 1.05 / 0.05 = 21 and swapping the two colours changes nothing. Equal colours give
    // 1, the lowest value.
    const Case cases[] = {
        { 0xffffffff, 0xff000000, 21.0 }, { 0xff000000, 0xffffffff, 21.0 },
        { 0xff777777, 0xff777777, 1.0 },  { 0x00ffffff, 0xff000000, 21.0 }, // alpha ignored
        { 0xff767676, 0xffffffff, 4.54 },                                   // the usual grey at the 4.5 line
    };
    for (const auto& c : cases)
        EXPECT_NEAR (contrastRatio (c.a, c.b), c.ratio, 0.01) << std::hex << c.a << " on " << c.b;

    // The badge text on its ground, in every theme, against the 4.5 : 1 that small text needs.
    for (const auto& theme : themeTable)
        EXPECT_GE (contrastRatio (badgeTextColour, badgeGroundColour (theme)), 4.5) << theme.themeName;
}

TEST (ThemeColours, TheReferenceLabelAndTheLiveWordReadOnTheirGroundInEveryTheme)
{
    // The grounds as the window pictures show them in each theme: the bare
    // row ground beside a row's cells (the darkest and the lightest seen from
    // the top row to the bottom one) and the status strip's glass under the
    // live word before the theme's shade (its darkest and lightest).
    struct Grounds
    {
        std::uint32_t rowDark, rowLight, stripDark, stripLight;
    };
    // The rows follow the order of themeTable, because the loop below uses one index for both. A
    // further theme needs its own row here.
    const Grounds grounds[] = {
        { 0xff717e95, 0xff8691a1, 0xff68748a, 0xff7b8595 }, // Clouds
        { 0xff150f25, 0xff2c1c3e, 0xff2e2f42, 0xff3c3c52 }, // Night
        { 0xff6884a1, 0xff96a1a8, 0xff647f9d, 0xff738fa6 }, // Air
    };
    for (size_t i = 0; i < themeTable.size(); ++i)
    {
        const auto& theme = themeTable[i];
        for (auto row : { grounds[i].rowDark, grounds[i].rowLight })
            EXPECT_GE (contrastRatio (theme.referenceText, row), 4.5) << theme.themeName << std::hex << " row " << row;
        for (auto glass : { grounds[i].stripDark, grounds[i].stripLight })
        {
            // The contrast calculation ignores alpha, so the shade has to be blended over the
            // glass first; passing the shade itself would measure the wrong ground.
            const auto shaded = juce::Colour (glass).overlaidWith (juce::Colour (theme.stripShade)).getARGB();
            EXPECT_GE (contrastRatio (theme.stripSecondText, shaded), 4.5) << theme.themeName << std::hex << " strip " << glass;
        }
        // A translucent word would let the glass through and read worse than the ratio says, since
        // its alpha is not counted.
        EXPECT_EQ (theme.stripSecondText >> 24, 0xffu) << "the word is opaque";
    }
}

// Sets what a group colour depends on: a result, membership and a group size. The tests below take
// one of these away at a time.
TrackState groupedTrack (int group, int size)
{
    TrackState t;
    t.analysed = true;
    t.groupSize = size;
    t.alignment.group = group;
    t.alignment.inGroup = true;
    return t;
}

TEST (ThemeColours, AUserColourWinsThenTheGroupThenThePaletteByOrder)
{
    const auto& palette = themeTable[0].groupPalette;

    // The palette has eight entries and the group number wraps round in it: 9 is one past 8 and so
    // lands on entry 1.
    auto t = groupedTrack (9, 3);
    EXPECT_EQ (groupColour (t, palette), palette[1]) << "group 9 uses entry 1";
    EXPECT_EQ (trackColour (t, palette), palette[1]);

    t.settings.colour = 0xff123456;
    EXPECT_EQ (groupColour (t, palette), 0xff123456u);
    EXPECT_EQ (trackColour (t, palette), 0xff123456u);
    t.shownColour = 0xffabcdef;
    EXPECT_EQ (trackColour (t, palette), 0xffabcdefu) << "the track's own colour comes first";
    // 0 stands for no colour chosen, in both fields, so clearing them brings the group colour
    // back.
    t.shownColour = 0;
    t.settings.colour = 0;
    EXPECT_EQ (trackColour (t, palette), palette[1]) << "removing the colour returns the group colour";

    auto alone = groupedTrack (4, 1);
    // Without a group colour the track's place in the order picks the entry: 13 & 7 is 5. A
    // negative place gives entry 0, where masking -4 would give 4.
    alone.orderIndex = 13;
    EXPECT_EQ (groupColour (alone, palette), 0u) << "a group of one shows no group colour";
    EXPECT_EQ (trackColour (alone, palette), palette[13 & 7]);
    alone.orderIndex = -4;
    EXPECT_EQ (trackColour (alone, palette), palette[0]);

    auto notIn = groupedTrack (2, 4);
    notIn.alignment.inGroup = false;
    EXPECT_EQ (groupColour (notIn, palette), 0u);
    auto noResult = groupedTrack (2, 4);
    noResult.analysed = false;
    EXPECT_EQ (groupColour (noResult, palette), 0u);
    // A negative group number is also treated as 0, not wrapped to the palette's end.
    auto negative = groupedTrack (-1, 4);
    EXPECT_EQ (groupColour (negative, palette), palette[0]);
}

TEST (ThemeColours, AStereoFileStandingAloneShowsNoGroupColour)
{
    const auto& palette = themeTable[0].groupPalette;
    auto t = groupedTrack (3, 2);
    t.stereoObjectCount = 1;
    t.lrState = 3;
    EXPECT_EQ (groupColour (t, palette), palette[3]);
    // With lrState 3 the track still had its group's colour; this setting is what takes it away.
    // Both must hold together, as the return to lrState 1 shows.
    t.settings.group = -2;
    EXPECT_EQ (groupColour (t, palette), 0u);
    t.lrState = 1;
    EXPECT_EQ (groupColour (t, palette), palette[3]) << "only an aligned or in-phase L/R pair stands alone";
}

} // namespace
} // namespace kvn
