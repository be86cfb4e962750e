/*
 * Tests how a row's name is split into characters, shortened to its box, measured and drawn with
 * an optional suffix. The shortening rule is checked with a made-up measure whose widths can be
 * worked out by hand; the later tests use real fonts and compare ink positions or box sizes.
 * Measuring depends on the current interface language, so a scoped language must be in place
 * before any width is taken. The last test joins the parts: a column measured for a name must be
 * wide enough for the shortening to leave that name alone.
 */
#include "editor/rows/RowName.h"

#include "editor/rows/RowsLook.h"
#include "editor/rows/TrackRowRules.h"
#include "editor/shell/ShellTestSupport.h"
#include "editor/texts/RowColumns.h"
#include "editor/texts/TextsTestSupport.h"
#include "shell/Language.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
/** Ten pixels a character, the ellipsis five, plus the margin of six. */
int fakeMeasure (const std::string& s)
{
    int w = 6;
    for (const auto& c : splitUtf8CodePoints (s))
        w += c == "\xe2\x80\xa6" ? 5 : 10;
    return w;
}

/** The columns of an image in which any pixel is visibly not transparent. */
int inkRight (const juce::Image& image)
{
    // Returns the index of the rightmost such column, or -1 for a blank image. Alpha of 40 or less
    // is ignored, so faint edge smoothing does not count as ink.
    int right = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 40)
                right = std::max (right, x);
    return right;
}
} // namespace

TEST (RowName, SplitsIntoWholeCodePoints)
{
    struct Case
    {
        std::string text;
        std::vector<std::string> chars;
    };
    // In every case the pieces joined together give the input again, even for the cut-off
    // sequence, so splitting loses no bytes.
    const std::vector<Case> cases{
        { "", {} },
        { "ab", { "a", "b" } },
        { "Бас", { "Б", "а", "с" } },
        { "a\xe2\x80\xa6", { "a", "\xe2\x80\xa6" } },
        { "\xf0\x9f\xa5\x81!", { "\xf0\x9f\xa5\x81", "!" } },
        { "x\xe2\x80", { "x", "\xe2", "\x80" } }, // truncated lead: one byte each
    };
    for (const auto& c : cases)
        EXPECT_EQ (splitUtf8CodePoints (c.text), c.chars) << c.text;
}

TEST (RowName, AShortenedNameAlwaysEndsInAnEllipsisDownToItsFirstCharacter)
{
    struct Case
    {
        int box;
        std::string expected;
    };
    // "Overhead" measures 86; k characters with "…" measure 10 k + 11, alone 10 k + 6.
    // A bare prefix that would fit ("Overhea" in 80) is never shown: it reads as another name.
    const std::vector<Case> cases{
        { 86, "Overhead" },
        { 85, "Overhea\xe2\x80\xa6" },
        { 81, "Overhea\xe2\x80\xa6" },
        { 80, "Overhe\xe2\x80\xa6" },
        { 21, "O\xe2\x80\xa6" },
        { 20, "O" },
        { 3, "O" },
        { 0, "O" },
    };
    // At 85 the whole name is 1 px too wide, and seven characters with the ellipsis need 81. At 20
    // even "O…" with 21 does not fit, so the bare first letter remains, also in boxes narrower
    // than its own 16.
    for (const auto& c : cases)
        EXPECT_EQ (chooseFittedText ("Overhead", c.box, fakeMeasure), c.expected) << c.box;
    // Characters are counted, not bytes: two Cyrillic letters with the ellipsis take 6 + 20 + 5 =
    // 31, although each letter is two bytes long.
    EXPECT_EQ (chooseFittedText ("Бочка", 31, fakeMeasure), "Бо\xe2\x80\xa6");
    EXPECT_EQ (chooseFittedText ("Бочка", 30, fakeMeasure), "Б\xe2\x80\xa6");
}

TEST (RowName, MeasureUsesTheEnglishTextAndAddsTheMargin)
{
    const juce::Font font = rowsLook::font (16.0f, true);
    test::ScopedUiLanguage english (true);
    // The Russian text is translated before it is measured, so the width belongs to the word that
    // appears on screen.
    EXPECT_EQ (measureTextWidth (font, "Дорожка"), static_cast<int> (std::ceil (font.getStringWidthFloat ("Track"))) + 6);
    // An empty text still gets the margin of 6.
    EXPECT_EQ (measureTextWidth (font, ""), 6);
}

TEST (RowName, EmptyNamesShowTheSubstituteAndLongNamesStayInTheirBox)
{
    const juce::Font font = rowsLook::font (16.0f, true);
    for (const bool english : { false, true })
    {
        test::ScopedUiLanguage language (english);
        const int substituteWidth = measureTextWidth (font, english ? "Track" : "Дорожка");
        for (const char* name : { "", "   " })
        {
            juce::Image image (juce::Image::ARGB, 200, 24, true);
            juce::Graphics g (image);
            g.setFont (font);
            fitTextToWidth (g, name, { 0, 0, 200, 24 }, 0xffffffff);
            // The box is far wider than the substitute, so the ink ends where the whole word ends.
            // The lower limit takes off the margin of 6 and allows 4 px for blank space beside the
            // last letter.
            const int right = inkRight (image);
            EXPECT_GT (right, substituteWidth - 6 - 4) << english;
            EXPECT_LT (right, substituteWidth) << english;
        }
    }

    juce::Image image (juce::Image::ARGB, 200, 24, true);
    juce::Graphics g (image);
    g.setFont (font);
    fitTextToWidth (g, "Overhead microphone left", { 0, 0, 60, 24 }, 0xffffffff);
    EXPECT_LT (inkRight (image), 60);
}

TEST (RowName, ReferenceSuffixFollowsTheNameAndNarrowsTheBoxOnlyWhenItFits)
{
    const juce::Font nameFont = rowsLook::font (16.0f, true);
    const juce::Font suffixFont = rowsLook::font (14.0f, false);
    // Passing false selects Russian, the language of the suffix measured below.
    test::ScopedUiLanguage english (false);
    const int nameW = static_cast<int> (std::ceil (nameFont.getStringWidthFloat ("Kick")));
    const int sufW = static_cast<int> (std::ceil (suffixFont.getStringWidthFloat (juce::String::fromUTF8 (" · опорная"))));

    juce::Image image (juce::Image::ARGB, 400, 24, true);
    juce::Graphics g (image);
    // The 12 px are the smallest surplus with which the suffix fits; the box below has 11 and is
    // left unchanged.
    juce::Rectangle<int> roomy{ 10, 0, nameW + sufW + 12, 24 };
    drawRowName (g, "Kick", roomy, true);
    // drawRowName changes the rectangle it is given: the name's width and a margin of 6 are cut
    // from the left, and the rest remains for whatever follows.
    EXPECT_EQ (roomy, juce::Rectangle<int> (10 + nameW + 6, 0, sufW + 12 - 6, 24));
    EXPECT_GT (inkRight (image), 10 + nameW + 6) << "the suffix is drawn after the name box";

    juce::Rectangle<int> tight{ 10, 0, nameW + sufW + 11, 24 };
    drawRowName (g, "Kick", tight, true);
    EXPECT_EQ (tight, juce::Rectangle<int> (10, 0, nameW + sufW + 11, 24));

    juce::Rectangle<int> plain{ 10, 0, 300, 24 };
    drawRowName (g, "Kick", plain, false);
    EXPECT_EQ (plain.getX(), 10);
}

// The name column the window measures holds every name it is measured for
// whole, in the box the row draws it into (recalculate icon shown, result
// badge or none), as while a pass runs and every row has room to spare.
TEST (RowName, AMeasuredNameColumnShowsTheWholeName)
{
    const RowTextMeasurer measurer;
    const juce::Font bold = rowsLook::font (16.0f, true);
    const juce::Font small = rowsLook::font (14.0f, false);
    // Uses the same bold 16 px font for the check, since a name measured in another font could
    // seem to fit or not fit wrongly.
    const auto measure = [&bold] (const std::string& s) { return measureTextWidth (bold, s); };
    for (bool english : test::bothLanguages)
    {
        test::ScopedLanguage language (english);
        for (const char* name : { "overhead", "allpass", "Kick In", "Overhead Left", "Малый барабан верх", "W" })
            for (bool badge : { false, true })
            {
                TrackState t;
                t.name = juce::String::fromUTF8 (name);
                t.settings.altResultShown = badge;
                t.settings.resultSlot = badge ? 1 : 0;
                // The column is measured for this one track, so no longer name can widen it and
                // hide a shortfall.
                const auto layout = measureRowColumns ({ { nullptr, t } }, {}, measurer);
                int box = nameBoxWidth ({ layout.columnX[1], layout.columnWidth[1], layout.columnX[2], layout.columnWidth[2] }, 24);
                if (badge)
                    box -= (int) std::ceil (small.getStringWidthFloat (test::tr ("живой"))) + 6 + 4;
                // A badge takes its own text width plus 10 px from the name's box, and the column
                // has to have allowed for that. The comparison is with the full name, so a loss of
                // one character fails.
                const std::string whole = t.name.toStdString();
                EXPECT_EQ (chooseFittedText (whole, box, measure), whole) << name << (badge ? " with its badge" : "") << ", box " << box;
            }
    }
}

} // namespace kvn
