/*
 * Draws a track's name with a shadow, shortened to its box, and adds a suffix for a reference
 * track when there is room. Text is measured in the same translated form in which it is drawn, so
 * the fitting decision matches the result. Shortening works on whole code points and takes its
 * measure as a function, which keeps it independent of fonts. The fitting path reads the font from
 * the graphics context, so the font must be set before it is entered.
 */
#include "editor/rows/RowName.h"

#include "editor/rows/RowsLook.h"
#include "engine/grouping/NameRules.h"
#include "shell/Language.h"

#include <cmath>

namespace kvn
{

namespace
{
constexpr juce::uint32 nameColour = 0xfff4eef3;
constexpr juce::uint32 shadowColour = 0xb8000000;
constexpr juce::uint32 suffixColour = 0xf2bfe3ff;
const char* const ellipsis = "\xe2\x80\xa6";
const char* const substituteName = "Дорожка";

// Only an exact match is replaced, so a shortened name is looked up as its own text, ellipsis
// included.
std::string shownText (const std::string& text)
{
    if (englishUi)
        if (const char* english = lookupEnglishText (text.c_str()))
            return english;
    return text;
}

float ascentPx (const juce::Font& font)
{
    return font.getAscent();
}
} // namespace

// Reads the length from the lead byte without checking the bytes that follow; joining the pieces
// gives back the input. "aД" is three bytes and yields two pieces.
std::vector<std::string> splitUtf8CodePoints (const std::string& text)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();)
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        // Without this a cut-off sequence at the end would claim bytes that do not exist.
        if (i + length > text.size())
            length = 1;
        out.push_back (text.substr (i, length));
        i += length;
    }
    return out;
}

int measureTextWidth (const juce::Font& font, const std::string& text)
{
    const auto shown = juce::String::fromUTF8 (shownText (text).c_str());
    return static_cast<int> (std::ceil (font.getStringWidthFloat (shown))) + 6;
}

// With a measure of 10 per character and a box of 50, "abcdefgh" needs 80 and becomes "abcd…",
// which measures exactly 50.
std::string chooseFittedText (const std::string& text, int boxWidth, const std::function<int (const std::string&)>& measure)
{
    const auto chars = splitUtf8CodePoints (text);
    if (chars.empty())
        return text;
    if (boxWidth < 1)
        return chars.front();
    const int maxW = std::max (boxWidth, 0);
    if (measure (text) <= maxW)
        return text;

    // Going from long to short makes the first fit the longest one. A single-character text starts
    // at k = 0 and skips the loop, so it falls through to the first character.
    for (size_t k = chars.size() - 1; k >= 1; --k)
    {
        std::string prefix;
        for (size_t i = 0; i < k; ++i)
            prefix += chars[i];
        // A shortened name always says so: a bare prefix ("overhea") reads
        // as a different name.
        if (measure (prefix + ellipsis) <= maxW)
            return prefix + ellipsis;
    }
    return chars.front();
}

void fitTextToWidth (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box, juce::uint32 colour)
{
    std::string name = normalizeTrackName (text.toStdString());
    if (name.empty())
        name = substituteName;

    const juce::Font font = g.getCurrentFont();
    // The substitute name takes the same route, so it is translated and shortened like any other.
    const std::string chosen =
        chooseFittedText (name, box.getWidth(), [&font] (const std::string& s) { return measureTextWidth (font, s); });
    const auto shown = juce::String::fromUTF8 (shownText (chosen).c_str());

    g.setColour (juce::Colour (shadowColour));
    g.drawText (shown, box.translated (0, 1), juce::Justification::centredLeft, false);
    g.setColour (juce::Colour (colour));
    g.drawText (shown, box, juce::Justification::centredLeft, false);
}

void drawRowName (juce::Graphics& g, const juce::String& name, juce::Rectangle<int>& box, bool isReference)
{
    const juce::String suffix = translate (" · опорная");
    const juce::Font nameFont = rowsLook::font (16.0f, true);
    const juce::Font suffixFont = rowsLook::font (14.0f, false);

    // Must precede fitTextToWidth, which measures with the current font of g.
    g.setFont (nameFont);
    if (!isReference)
    {
        fitTextToWidth (g, name, box, nameColour);
        return;
    }

    const int nameW = static_cast<int> (std::ceil (nameFont.getStringWidthFloat (name)));
    const int sufW = static_cast<int> (std::ceil (suffixFont.getStringWidthFloat (suffix)));
    const int e = box.getWidth();
    const int x = box.getX(), y = box.getY(), h = box.getHeight();

    // With nameW = 100 and sufW = 70, a width of 182 or more shows both parts, 106 to 181 the name
    // alone, and less than 106 a shortened name.
    if (e < nameW + sufW + 12)
    {
        if (e < nameW + 6)
        {
            fitTextToWidth (g, name, box, nameColour);
            return;
        }
        g.setColour (juce::Colour (shadowColour));
        g.drawFittedText (name, { x, y + 1, e, h }, juce::Justification::centredLeft, 1, 1.0f);
        g.setColour (juce::Colour (nameColour));
        g.drawFittedText (name, box, juce::Justification::centredLeft, 1, 1.0f);
        return;
    }

    // The old position and size were copied out above, so box can now become the suffix's area, at
    // least sufW + 6 wide. On the other paths box stays as it was.
    const int f = std::min (nameW + 6, e);
    box = { x + f, y, e - f, h };
    g.setColour (juce::Colour (shadowColour));
    g.drawFittedText (name, { x, y + 1, f, h }, juce::Justification::centredLeft, 1, 1.0f);
    g.setColour (juce::Colour (nameColour));
    g.drawFittedText (name, { x, y, f, h }, juce::Justification::centredLeft, 1, 1.0f);

    // The suffix sits on the name's baseline although its font is smaller.
    const int dy = juce::roundToInt (ascentPx (nameFont) - ascentPx (suffixFont));
    g.setFont (suffixFont);
    g.setColour (juce::Colour (shadowColour));
    // The suffix may be squeezed to 88 % of its width, whereas the name is drawn with no
    // squeezing.
    g.drawFittedText (suffix, { x + f, y + dy + 1, e - f, h }, juce::Justification::centredLeft, 1, 0.88f);
    g.setColour (juce::Colour (suffixColour));
    g.drawFittedText (suffix, { x + f, y + dy, e - f, h }, juce::Justification::centredLeft, 1, 0.88f);
}

} // namespace kvn
