/*
 * Checks the window's painting and input rules mostly as free functions on small in-memory images,
 * without opening an editor. Geometry is compared as exact numbers, while drawn results are judged
 * by sampling pixels or counting those of a given brightness. The backdrop tests follow a picture
 * from layout through the blurred copy to the cache and the painted window. The strip, banner,
 * notice, fade and marker tests pair a painter with sample points chosen from its geometry. The
 * last tests need a simulated document, since they cover state that all windows of one document
 * share.
 */
#include "editor/shell/WindowPainting.h"
#include "editor/shell/BackdropCache.h"
#include "editor/shell/EditorServices.h"

#include "ara/ControllerTestSupport.h"
#include "editor/shell/EmbeddedFonts.h"
#include "editor/shell/ShellTestSupport.h"
#include "editor/shell/Theme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvn
{
namespace
{

// The software image type is requested so that pixels read back the same whatever the platform's
// native image type is. The temporary Graphics ends with its statement, so the fill is complete
// before the image is returned.
juce::Image canvas (int w, int h, juce::Colour fill = juce::Colour (0xff202020))
{
    juce::Image image (juce::Image::RGB, w, h, true, juce::SoftwareImageType());
    juce::Graphics (image).fillAll (fill);
    return image;
}

//==============================================================================
// Background

TEST (BackdropCache, TheCacheCoversTheWindowTheDisplayAndThePicturesOwnHeight)
{
    // The arguments are window width, window height, display height and the picture's width and
    // height, and the largest of three heights wins: here 200, 800 and 346 give 800. The picture's
    // height is rounded up, 345.67 to 346, so no row at the bottom stays uncovered.
    EXPECT_EQ (backgroundCacheHeight (600, 200, 800, 1800, 1037), 800);
    EXPECT_EQ (backgroundCacheHeight (600, 200, 100, 1800, 1037), 346) << "ceil (600 x 1037 / 1800)";
    EXPECT_EQ (backgroundCacheHeight (600, 900, 800, 1800, 1037), 900);
    EXPECT_EQ (backgroundCacheHeight (600, 200, 0, 0, 10), 6000) << "a picture of width 0 counts as 1";
    // Half of the surplus height is skipped: (800 - 200) / 2 = 300, and 601 / 2 truncates to 300
    // as well. A cache shorter than the window would give a negative offset, which is held at 0.
    EXPECT_EQ (backgroundSourceTop (800, 200), 300) << "the middle band shows";
    EXPECT_EQ (backgroundSourceTop (801, 200), 300);
    EXPECT_EQ (backgroundSourceTop (100, 200), 0);
}

TEST (BackdropCache, EntriesFollowWidthThemeAndAGrowingHeightAndTheOldestGoesPastThree)
{
    BackdropCache backdrop;
    const auto* first = backdrop.entryFor (600, 200, 0, 800);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->height, 800);
    EXPECT_EQ (first->background.getWidth(), 600);
    EXPECT_EQ (first->background.getHeight(), 800);
    // The blurred copy is a sixth of the background in both directions, rounded down: 600 / 6 =
    // 100 and 800 / 6 = 133.
    EXPECT_EQ (first->blurred.getWidth(), 100);
    EXPECT_EQ (first->blurred.getHeight(), 133);
    EXPECT_EQ (backdrop.builds(), 1);

    backdrop.entryFor (600, 150, 0, 800);
    EXPECT_EQ (backdrop.builds(), 1) << "a shorter window keeps the entry";
    backdrop.entryFor (600, 900, 0, 800);
    EXPECT_EQ (backdrop.builds(), 2) << "a taller one rebuilds it";
    EXPECT_EQ (backdrop.size(), 1u);
    EXPECT_EQ (backdrop.current()->height, 900);
    // The rows' backdrop has to follow the rebuild. It carries the full size it was built for
    // along with the small blurred image, so 600 by 900 goes with an image 100 wide.
    const auto shared = backdrop.sharedBackdrop();
    EXPECT_EQ (shared.builtWidth, 600);
    EXPECT_EQ (shared.builtHeight, 900);
    EXPECT_EQ (shared.image.getWidth(), 100);

    backdrop.entryFor (700, 200, 0, 800);
    backdrop.entryFor (700, 200, 1, 800);
    EXPECT_EQ (backdrop.size(), 3u);
    EXPECT_EQ (backdrop.builds(), 4);
    backdrop.entryFor (600, 200, 0, 800); // uses the first again
    backdrop.entryFor (700, 200, 2, 800); // a fourth: the least recently drawn (700, theme 0) goes
    EXPECT_EQ (backdrop.size(), 3u);
    EXPECT_EQ (backdrop.builds(), 5);
    backdrop.entryFor (600, 200, 0, 800);
    backdrop.entryFor (700, 200, 1, 800);
    EXPECT_EQ (backdrop.builds(), 5) << "the three kept entries are still there";
    // The two calls above hit the cache but also renewed their entries, so the one for width 700
    // and theme 2 is now the oldest and makes room. The size therefore stays at 3 while the build
    // count rises.
    backdrop.entryFor (700, 200, 0, 800);
    EXPECT_EQ (backdrop.builds(), 6) << "the dropped one is built again";
    EXPECT_EQ (backdrop.size(), 3u);
}

TEST (BackdropCache, APictureThatCannotBeDecodedLeavesThePlainFill)
{
    BackdropCache backdrop;
    // Replacing the picture source with one that returns an invalid image simulates a failed
    // decode. The canvas starts red, so the expected colour proves that the fill was painted over
    // it.
    backdrop.pictureSource = [] (int) { return juce::Image(); };
    auto image = canvas (300, 120, juce::Colours::red);
    {
        juce::Graphics g (image);
        backdrop.paintBackground (g, 300, 120, 1);
    }
    // The first two points lie in the header band above y 92 and the third below it. One common
    // colour at all three shows that the header's extra tint was left out.
    for (auto [x, y] : { std::pair{ 5, 5 }, std::pair{ 150, 50 }, std::pair{ 290, 110 } })
        EXPECT_EQ (image.getPixelAt (x, y), juce::Colour (0xff161a24)) << "no tint and no header band";
    EXPECT_EQ (backdrop.current(), nullptr);
    EXPECT_FALSE (backdrop.sharedBackdrop().image.isValid()) << "the rows' backdrop is not updated";
}

TEST (BackdropCache, TheAirThemeShowsItsPictureMirrored)
{
    // The right quarter of the picture is blue. Laid out at twice its size, blue covers x 60 to
    // 79, and mirrored it covers x 0 to 19, so the samples at 75 and 4 lie well away from the
    // scaled edge.
    juce::Image picture (juce::Image::RGB, 40, 20, true);
    {
        juce::Graphics g (picture);
        g.fillAll (juce::Colours::red);
        g.setColour (juce::Colours::blue);
        g.fillRect (30, 0, 10, 20);
    }
    const auto plain = layOutBackground (picture, 80, 40, false);
    const auto mirrored = layOutBackground (picture, 80, 40, true);
    EXPECT_GT (plain.getPixelAt (75, 20).getBlue(), 200);
    EXPECT_GT (plain.getPixelAt (4, 20).getRed(), 200);
    EXPECT_GT (mirrored.getPixelAt (4, 20).getBlue(), 200);
    EXPECT_GT (mirrored.getPixelAt (75, 20).getRed(), 200);

    // Fitting the 40 by 20 picture to the width alone would fill 40 of the 80 rows. Testing all
    // four corners catches a gap at the top as well as at the bottom.
    const auto tall = layOutBackground (picture, 80, 80, false);
    for (auto [x, y] : { std::pair{ 0, 0 }, std::pair{ 79, 0 }, std::pair{ 0, 79 }, std::pair{ 79, 79 } })
        EXPECT_GT (tall.getPixelAt (x, y).getBrightness(), 0.5f) << "the picture covers the whole cache";
}

TEST (BackdropCache, TheBlurredCopyIsASixthTintedAndSmooth)
{
    auto background = canvas (120, 60, juce::Colours::black);
    juce::Graphics (background).fillAll (juce::Colours::black);
    {
        juce::Graphics g (background);
        g.setColour (juce::Colours::white);
        g.fillRect (60, 0, 60, 60);
    }
    const auto blurred = blurredBackdrop (background, juce::Colour (0xff000000), 0.5f);
    ASSERT_EQ (blurred.getWidth(), 20);
    ASSERT_EQ (blurred.getHeight(), 10);
    EXPECT_EQ (blurred.getFormat(), juce::Image::ARGB);
    // The source edge at x 60 falls between pixels 9 and 10 of the copy. Without the blur pixel 9
    // would be black. The half-strength black tint takes white down to about 0.5, and the blur
    // lowers pixel 10 further, below 0.45.
    const float edgeLeft = blurred.getPixelAt (9, 5).getBrightness(), edgeRight = blurred.getPixelAt (10, 5).getBrightness();
    EXPECT_GT (edgeLeft, 0.05f) << "the edge is blurred";
    EXPECT_LT (edgeRight, 0.45f) << "and tinted";
    EXPECT_LT (edgeLeft, edgeRight);
    EXPECT_EQ (blurredBackdrop (canvas (10, 10), juce::Colours::black, 0.2f).getWidth(), 2) << "at least 2 pixels a side";
}

TEST (BackdropCache, TheWindowShowsTheTintedMiddleBandAndADarkerHeader)
{
    BackdropCache backdrop;
    auto image = canvas (600, 200);
    {
        juce::Graphics g (image);
        backdrop.paintBackground (g, 600, 200, 0);
    }
    const auto* entry = backdrop.current();
    ASSERT_NE (entry, nullptr);
    const int top = backgroundSourceTop (entry->height, 200);
    const auto& row = themeTable[0];
    // Recomputes a pixel from the cached, untinted background: first the picture tint, then the
    // header tint on top where it applies. The order matters because each overlay blends with the
    // result before it.
    const auto expected = [&] (int x, int y, bool header)
    {
        auto c = entry->background.getPixelAt (x, top + y);
        c = c.overlaidWith (juce::Colour (row.tint).withAlpha (alphaByte (row.pictureTintAlpha)));
        if (header)
            c = c.overlaidWith (juce::Colour (row.tint).withAlpha (alphaByte (row.headerTintAlpha)));
        return c;
    };
    // Rows 91 and 92 are the last header row and the first list row, so a band one pixel too tall
    // or too short is caught. The tolerance of 2 per channel allows for rounding in the blends.
    for (auto [x, y] : { std::pair{ 10, 10 }, std::pair{ 300, 91 }, std::pair{ 300, 92 }, std::pair{ 590, 190 } })
    {
        const auto want = expected (x, y, y < 92), got = image.getPixelAt (x, y);
        EXPECT_NEAR (got.getRed(), want.getRed(), 2) << x << "," << y;
        EXPECT_NEAR (got.getGreen(), want.getGreen(), 2) << x << "," << y;
        EXPECT_NEAR (got.getBlue(), want.getBlue(), 2) << x << "," << y;
    }
}

//==============================================================================
// Status strip

StripPaintInput strip (int kind, int windowWidth = 1000)
{
    // Common starting point for the strip tests: the tab ends at x 150 and the link begins at 800,
    // which puts the text at x 230 with a width of 560. Tests change single fields from here.
    StripPaintInput in;
    in.kind = kind;
    in.title = "Analysis";
    in.detail = "Reading the objects";
    in.windowWidth = windowWidth;
    in.bypassTab = { 20, 30, 130, 36 };
    in.applyLinkX = 800;
    return in;
}

TEST (StatusStrip, GeometryFollowsTheBypassTabTheWindowAndTheApplyLink)
{
    auto in = strip (1, 300);
    // The left edge is the tab's right end but at least 196. The width is what remains less 32,
    // and 300 - 196 - 32 = 72 is raised to 200. The text begins 34 further right, at 230, and
    // stops 10 before the link: 800 - 230 - 10 = 560.
    auto s = stripGeometry (in);
    EXPECT_EQ (s.left, 196) << "a tab ending at 150";
    EXPECT_EQ (s.w, 200);
    EXPECT_EQ (s.pw, 204);
    EXPECT_EQ (s.x0, 230);
    EXPECT_EQ (s.titleWidth, 180);
    EXPECT_EQ (s.textWidth, 560);
    // The link now lies left of the text, so 100 - 230 is negative; it is raised to 50, and taking
    // off the gap of 10 leaves 40.
    in.applyLinkX = 100;
    EXPECT_EQ (stripGeometry (in).textWidth, 40) << "at least 50 less 10";

    in = strip (2, 1000);
    in.bypassTab = { 100, 30, 200, 36 };
    in.percent = "42 %";
    // The tab now ends at 300, beyond the minimum, so the strip starts there and is 1000 - 300 -
    // 32 = 668 wide. The percentage takes its room from the title, which gets 340 instead of 648.
    s = stripGeometry (in);
    EXPECT_EQ (s.left, 300);
    EXPECT_EQ (s.w, 668);
    EXPECT_EQ (s.titleWidth, 668 - 300 - 28);
    in.percent.clear();
    EXPECT_EQ (stripGeometry (in).titleWidth, 648) << "an empty percentage gives the title its full width";
}

TEST (StatusStrip, ThePercentageIsTheFlooredSmoothedValue)
{
    EXPECT_EQ (stripPercentText (0.42), "42 %");
    // A plain floor of the product would print 28 here, so the value is nudged up before flooring.
    // The nudge must stay small, or 0.9999 would be shown as 100 before the work is done.
    EXPECT_EQ (stripPercentText (0.29), "29 %") << "0.29 x 100 falls just short of 29 in doubles";
    EXPECT_EQ (stripPercentText (1.0), "100 %");
    EXPECT_EQ (stripPercentText (0.9999), "99 %");
    EXPECT_EQ (stripPercentText (-0.2), "0 %");
}

// Paints onto a canvas as wide as the strip's window, so the right-hand limits in the geometry and
// the edge of the image agree.
juce::Image paintStrip (const StripPaintInput& in, const StripProgressDrawing& progress = {})
{
    auto image = canvas (in.windowWidth, 100);
    juce::Graphics g (image);
    paintStatusStrip (g, in, progress);
    return image;
}

TEST (StatusStrip, KindsDrawTheirPanels)
{
    const auto background = juce::Colour (0xff202020);
    // A point inside the panel, right of every text.
    const int px = 196 + 22 + 700, py = 80;
    // The sample x of 918 lies past the text column, which ends at 790, and inside the panel,
    // which runs from 196 to 968. Whatever differs from the canvas there is panel and not
    // lettering.
    const auto ordinary = paintStrip (strip (1)).getPixelAt (px, py);
    const auto red = paintStrip (strip (6)).getPixelAt (px, py);
    const auto bare = paintStrip (strip (2)).getPixelAt (px, py);
    EXPECT_GT (ordinary.getBrightness(), background.getBrightness() + 0.02f);
    EXPECT_GT (red.getRed(), red.getBlue() + 20) << "the sources-changed panel is red";
    EXPECT_EQ (bare, background) << "kind 2 has no panel";
    EXPECT_EQ (paintStrip (strip (4)).getPixelAt (px, py), background);
    const auto redSheen = paintStrip (strip (6)).getPixelAt (px, 40);
    EXPECT_GT (redSheen.getBrightness(), red.getBrightness()) << "a sheen on the upper part";
}

TEST (StatusStrip, TheBarAndPercentageNeedRoomAndTheBarUsesTheSmoothing)
{
    double progress = 0.5;
    int drawn = 0, smoothed = 0;
    juce::Rectangle<int> barArea;
    StripProgressDrawing drawing;
    // The key is the address of the progress variable, which identifies one bar between calls. The
    // factor 0.84 makes the smoothed value, 0.42, differ from the raw 0.5, so the two cannot be
    // mistaken for each other.
    drawing.smooth = [&] (const void* key, double raw)
    {
        EXPECT_EQ (key, &progress);
        ++smoothed;
        return raw * 0.84;
    };
    // The bar receives the raw 0.5 together with the key, while the smoothed value comes from the
    // separate callback. Handing over 0.42 here would smooth the value twice.
    drawing.draw = [&] (juce::Graphics&, juce::Rectangle<int> area, double value, const void* key)
    {
        EXPECT_EQ (key, &progress);
        EXPECT_DOUBLE_EQ (value, 0.5);
        barArea = area;
        ++drawn;
    };
    auto in = strip (2);
    in.progress = &progress;
    paintStrip (in, drawing);
    EXPECT_EQ (drawn, 1);
    EXPECT_EQ (smoothed, 1);
    // The bar takes the left edge and the width of the text column, 230 and 560, and is 9 px high.
    EXPECT_EQ (barArea, juce::Rectangle<int> (230, 54, 560, 9));

    in.applyLinkX = 230 + 170; // R = 160
    paintStrip (in, drawing);
    EXPECT_EQ (drawn, 1) << "below 161 px no bar";
    // One pixel more for the link gives 401 - 230 - 10 = 161, the narrowest column that still gets
    // a bar.
    in.applyLinkX = 230 + 171;
    paintStrip (in, drawing);
    EXPECT_EQ (drawn, 2);

    auto live = strip (1);
    live.progress = &progress;
    paintStrip (live, drawing);
    EXPECT_EQ (drawn, 2) << "only kinds 2 and 4 have a bar";
}

TEST (StatusStrip, TheLiveWordHasALineOfItsOwnAndLeavesTheDetailWhole)
{
    // The word sits on its own line (x0, 50, R, 16) under the title; the
    // detail line keeps the whole text column.
    auto in = strip (1);
    // Full glow makes the word as visible as it can be, and the two paintings differ in the live
    // state alone, so any changed pixel belongs to the word.
    in.liveState = 2;
    in.liveGlow = 1.0f;
    const auto withWord = paintStrip (in);
    in.liveState = 0;
    const auto without = paintStrip (in);
    // Counts differing pixels over the whole text column between two rows. Comparing two paintings
    // avoids having to know what colours the title, the word and the detail have.
    const auto changedIn = [&] (int y0, int y1)
    {
        int changed = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 230; x < 230 + 560; ++x)
                changed += withWord.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;
        return changed;
    };
    EXPECT_GT (changedIn (50, 66), 40);
    EXPECT_EQ (changedIn (67, 86), 0) << "the detail is drawn as without the word";
}

//==============================================================================
// Banner, notice, fade, marker

TEST (TestBanner, TheTextNamesWhatTheTestModeCleared)
{
    // The argument is 1 or 2 for one cleared output and 3 for both, so the values combine as bits.
    // With nothing recorded yet, 0 reads like 1. The language is fixed because the text depends on
    // it, and the second scope below takes over for the last check.
    test::ScopedUiLanguage russian (false);
    EXPECT_EQ (testBannerText (0), juce::String::fromUTF8 ("ТЕСТ: правый канал выключен · Shift+логотип — вернуть"));
    EXPECT_EQ (testBannerText (1), testBannerText (0));
    EXPECT_EQ (testBannerText (2), juce::String::fromUTF8 ("ТЕСТ: моно-выход дорожки выключен · Shift+логотип — вернуть"));
    EXPECT_EQ (testBannerText (3), juce::String::fromUTF8 ("ТЕСТ: правый канал и моно-выход выключены · Shift+логотип — вернуть"));
    test::ScopedUiLanguage english (true);
    EXPECT_EQ (testBannerText (3), juce::String::fromUTF8 ("TEST: right channel and mono output off · Shift+logo — undo"));
}

TEST (TestBanner, ThePillHangsUnderTheTabNeverLeftOf204AndInsideTheRightEdge)
{
    // The pill is the text width plus 30. Centred on the tab it would start at 85 - 165 = -80, so
    // it moves to 204. In the next case the centre 565 less 165 gives 400.
    EXPECT_EQ (testBannerBounds (300, { 20, 24, 130, 36 }, 1200), juce::Rectangle<int> (204, 66, 330, 24));
    EXPECT_EQ (testBannerBounds (300, { 500, 24, 131, 36 }, 1200), juce::Rectangle<int> (400, 66, 330, 24)) << "centred (halves truncate)";
    // The window's own tab ends at 64: the pill would reach 94, over the list at 92.
    EXPECT_EQ (testBannerBounds (300, { 443, 26, 154, 38 }, 1040).getBottom(), 90);
    EXPECT_EQ (testBannerBounds (300, { 20, 10, 130, 36 }, 1200).getY(), 52) << "a short tab keeps its 6 px";
    // Centring would start the pill at 925, but it has to end 8 px before the window's edge: 1200
    // - 330 - 8 = 862. In the case below that limit is 62, and the left limit of 204 wins over it,
    // so a very long text runs past the right side.
    EXPECT_EQ (testBannerBounds (300, { 1000, 30, 180, 36 }, 1200).getX(), 1200 - 300 - 38);
    EXPECT_EQ (testBannerBounds (900, { 900, 30, 200, 36 }, 1000).getX(), 204) << "never left of 204";
}

TEST (TestBanner, IsARedPillWithWhiteTextMeasuredInItsFont)
{
    auto image = canvas (1000, 120);
    const juce::Rectangle<int> tab (400, 30, 200, 36);
    {
        juce::Graphics g (image);
        paintTestBanner (g, 2, tab, 1000);
    }
    const auto text = testBannerText (2);
    // The width is measured in the same font and rounded up, as the painter must do; any other
    // size would shift the expected pill and its sample points.
    const int tw = (int) std::ceil (uiFont (16.0f).getStringWidthFloat (text));
    const auto pill = testBannerBounds (tw, tab, 1000);
    const auto inside = image.getPixelAt (pill.getX() + 6, pill.getCentreY());
    EXPECT_GT (inside.getRed(), 170);
    EXPECT_LT (inside.getGreen(), 90);
    EXPECT_EQ (image.getPixelAt (pill.getX() - 3, pill.getCentreY()), juce::Colour (0xff202020));
    int white = 0;
    // The inset keeps the rounded ends and the edge out of the count, so the bright pixels found
    // are lettering.
    for (int x = pill.getX() + 12; x < pill.getRight() - 12; ++x)
        for (int y = pill.getY() + 4; y < pill.getBottom() - 4; ++y)
            white += image.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;
    EXPECT_GT (white, 100);
}

TEST (NoAraNotice, ShowsTheVeilAndTitleAndCollapsesInAShortWindow)
{
    // White makes the veil visible as darkening. The second canvas is black, so that any bright
    // pixel on it must come from text.
    auto image = canvas (800, 400, juce::Colours::white);
    {
        juce::Graphics g (image);
        paintNoAraNotice (g, 800, 400);
    }
    EXPECT_LT (image.getPixelAt (2, 100).getBrightness(), 0.25f) << "the dark veil";
    EXPECT_EQ (image.getPixelAt (2, 91), juce::Colour (juce::Colours::white)) << "the header and its working buttons stay clear";
    int title = 0;
    for (int y = 122; y < 162; ++y)
        for (int x = 40; x < 760; ++x)
            title += image.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;
    EXPECT_GT (title, 200);

    auto shortWindow = canvas (800, 152, juce::Colours::black);
    {
        juce::Graphics g (shortWindow);
        paintNoAraNotice (g, 800, 152);
    }
    int lit = 0;
    for (int y = 0; y < 152; ++y)
        for (int x = 0; x < 800; ++x)
            lit += shortWindow.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_EQ (lit, 0) << "at 152 px the title and body boxes have no height";
}

TEST (ThemeFade, TheOldPictureFadesBySmoothstep)
{
    EXPECT_FLOAT_EQ (themeFadeOpacity (0.5f), 0.5f);
    // Smoothstep is t * t * (3 - 2t): for 0.25 that is 0.0625 * 2.5 = 0.15625, while 0.5 and 1 map
    // to themselves.
    EXPECT_FLOAT_EQ (themeFadeOpacity (0.25f), 0.15625f);
    EXPECT_FLOAT_EQ (themeFadeOpacity (1.0f), 1.0f);
    // The old picture is half the window's size, and the sample at (70, 60) lies outside 50 by 40.
    // The pixel can change only if the picture is stretched; white over black at half opacity
    // gives about 128.
    const auto before = canvas (50, 40, juce::Colours::white);
    auto image = canvas (100, 80, juce::Colours::black);
    {
        juce::Graphics g (image);
        paintThemeFade (g, before, 0.5f, 100, 80);
    }
    EXPECT_NEAR (image.getPixelAt (70, 60).getRed(), 128, 2) << "stretched over the window at half opacity";
    auto none = canvas (100, 80, juce::Colours::black);
    {
        juce::Graphics g (none);
        paintThemeFade (g, before, 0.0f, 100, 80);
    }
    EXPECT_EQ (none.getPixelAt (70, 60), juce::Colours::black);
}

TEST (DragMarker, DrawsTheLineAndTheTargetOutline)
{
    auto image = canvas (400, 200, juce::Colour (0xff808080));
    DragMarker marker;
    marker.lineY = 50;
    marker.target = { 20, 100, 300, 60 };
    marker.targetGroup = 3;
    marker.targetColour = 0xff00ff00;
    {
        juce::Graphics g (image);
        paintDragMarker (g, marker, 400);
    }
    // The line covers the row just above lineY, so row 49 is sampled for a marker at 50.
    EXPECT_LT (image.getPixelAt (200, 49).getBrightness(), 0.4f) << "the dark line";
    EXPECT_EQ (image.getPixelAt (10, 49), juce::Colour (0xff808080)) << "it starts at x 14";
    // The point is 2 px inside the target's left edge at x 20 and halfway down its height, away
    // from the corners.
    const auto outline = image.getPixelAt (22, 130);
    EXPECT_GT (outline.getGreen(), outline.getRed() + 40) << "outlined in the group's colour";
}

//==============================================================================
// Mouse and keys

TEST (WindowInput, PressesOnTheHeaderAndTheList)
{
    struct Case
    {
        bool rowContent, window;
        int x, y;
        bool shift;
        WindowPress action;
    };
    // Without shift, the header's left part starts the ripple above y 80, rows 80 to 91 do
    // nothing, and from 92 on the list clears the selection. Row content has no header of its own,
    // so a press at (10, 10) there clears too. Shift at the same spot in the window toggles the
    // test mode.
    for (const auto& c :
         { Case{ false, true, 500, 79, false, WindowPress::startRipple }, Case{ false, true, 520, 10, false, WindowPress::none },
           Case{ false, true, 10, 80, false, WindowPress::none }, Case{ false, true, 10, 92, false, WindowPress::clearSelection },
           Case{ true, false, 10, 10, false, WindowPress::clearSelection }, Case{ false, true, 10, 10, true, WindowPress::toggleTestMode },
           Case{ false, false, 10, 10, false, WindowPress::none } })
        EXPECT_EQ (windowPressAction (c.rowContent, c.window, { c.x, c.y }, c.shift), c.action) << c.x << "," << c.y;
}

TEST (WindowInput, KeysForUndoRedoAndEscape)
{
    using M = juce::ModifierKeys;
    struct Case
    {
        int code;
        int mods;
        WindowKey key;
    };
    // Letters match in either case, and shift turns undo into redo but leaves Ctrl+Y as redo.
    // Escape counts solely without modifiers, so combinations such as Alt+Escape are left alone.
    // The text character is 0 throughout, which means the decision rests on key code and
    // modifiers.
    for (const auto& c :
         { Case{ 'Z', M::commandModifier, WindowKey::undo }, Case{ 'z', M::commandModifier, WindowKey::undo },
           Case{ 'Z', M::commandModifier | M::shiftModifier, WindowKey::redo }, Case{ 'Y', M::commandModifier, WindowKey::redo },
           Case{ 'y', M::commandModifier | M::shiftModifier, WindowKey::redo }, Case{ 'A', M::commandModifier, WindowKey::none },
           Case{ 'X', M::commandModifier, WindowKey::none }, Case{ 'Z', 0, WindowKey::none },
           Case{ juce::KeyPress::escapeKey, 0, WindowKey::escape }, Case{ juce::KeyPress::escapeKey, M::altModifier, WindowKey::none },
           Case{ juce::KeyPress::escapeKey, M::shiftModifier, WindowKey::none },
           Case{ juce::KeyPress::escapeKey, M::commandModifier, WindowKey::none } })
        EXPECT_EQ (windowKeyAction (juce::KeyPress (c.code, M (c.mods), 0)), c.key) << c.code << " mods " << c.mods;
}

//==============================================================================
// The test mode and the document's windows

class DocumentWindows : public test::ControllerTest
{
};

TEST_F (DocumentWindows, AShiftClickTogglesTheTestModeAndSwitchingOffForgetsWhatItCleared)
{
    auto& document = controller();
    // The two flags are the shift state in the event and the live one, in the order the log prints
    // them. Either one alone is enough here for the toggle to go through.
    EXPECT_TRUE (toggleOutputTestMode (&document, true, false));
    EXPECT_TRUE (document.getOutputTestMode());
    // Stands for a test run that has cleared both outputs. Switching off must reset this record,
    // or the next banner would name outputs cleared in an earlier run.
    document.testClearedChannels.store (3);
    EXPECT_TRUE (toggleOutputTestMode (&document, false, true));
    EXPECT_FALSE (document.getOutputTestMode());
    EXPECT_EQ (document.testClearedChannels.load(), 0);
    EXPECT_FALSE (toggleOutputTestMode (nullptr, true, true)) << "without a document nothing is toggled or repainted";

    const auto log = logText();
    EXPECT_NE (log.find ("eventShift 1 liveShift 0, flag now ON"), std::string::npos);
    EXPECT_NE (log.find ("eventShift 0 liveShift 1, flag now OFF"), std::string::npos);
    EXPECT_NE (log.find ("no ARA document, wave not started"), std::string::npos);
}

TEST_F (DocumentWindows, EveryWindowSeesTheModeChangeAndTheLastToCloseSwitchesItOff)
{
    auto& document = controller();
    const int region = addRegion (addSource ("kick"), host.addTrack ("Kick"), 0.0, 2.0);
    // Muting works on track pointers, so the test takes a real one from the document through a
    // region placed on it.
    auto* track = regionOf (region)->getRegionSequence();

    // Each object stands for one open window. They are held by pointer so that the test decides
    // when each window closes.
    auto first = std::make_unique<DocumentWindowCount> (&document);
    auto second = std::make_unique<DocumentWindowCount> (&document);
    EXPECT_EQ (DocumentWindowCount::of (&document), 2);
    // A new watch agrees with a document whose test mode is off, so its first question reports no
    // change. Each watch remembers what it last saw, so an answer given to A does not use up the
    // change for B.
    TestModeWatch watchA, watchB;
    EXPECT_FALSE (watchA.changed (&document));

    toggleOutputTestMode (&document, true, true);
    EXPECT_TRUE (watchA.changed (&document));
    EXPECT_TRUE (watchB.changed (&document)) << "the other window repaints too";
    // Asking again without a new change gives false; otherwise a window polling its watch would
    // keep repainting.
    EXPECT_FALSE (watchA.changed (&document));
    document.testClearedChannels.store (1);
    EXPECT_TRUE (watchB.changed (&document)) << "the banner's text follows the record";

    // The mute is set while two windows are open, so the checks can tell the first closing, which
    // must leave it and the test mode alone, from the last one, which clears the mode, the record
    // and the mute together.
    document.setMutedTracks ({ track });
    first.reset();
    EXPECT_TRUE (document.getOutputTestMode()) << "a window is still open";
    EXPECT_TRUE (document.isTrackMuted (track));
    second.reset();
    EXPECT_EQ (DocumentWindowCount::of (&document), 0);
    EXPECT_FALSE (document.getOutputTestMode());
    EXPECT_EQ (document.testClearedChannels.load(), 0);
    EXPECT_FALSE (document.isTrackMuted (track)) << "no solo mute without a window";
}

} // namespace
} // namespace kvn
