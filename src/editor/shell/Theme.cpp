/*
 * Keeps one theme number for the whole process and turns it, with a track's state, into colours.
 * The number is read from a text file at the first use; after that it lives in memory, and a
 * change reaches the file only through writeThemeNumber. Colour lookups go from the stored number
 * to a table row and its palette, and the one-argument colour functions forward to the ones given
 * a palette. The state has no lock.
 */
#include "editor/shell/Theme.h"

#include "shell/Log.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
// Eight entries, because the colour rules pick one with & 7.
constexpr std::array<std::uint32_t, 8> palette{ 0xff68719f, 0xffb19c75, 0xffb8a0a0, 0xff818e9a,
                                                0xff9b72b1, 0xffb9c698, 0xff94beb2, 0xff99667f };

struct ThemeState
{
    int theme = 0;
    int night = 0;
};

ThemeState& themeState()
{
    // Read once per process, at the first use of the theme by any window.
    static ThemeState state = []
    {
        ThemeState s;
        s.theme = readThemeNumber (themeFile());
        s.night = s.theme == 1 ? 1 : 0;
        return s;
    }();
    return state;
}
} // namespace

const std::array<ThemeRow, 3> themeTable{ {
    { "Облака", 1800, 1037, 0xff10141e, 0.18f, 0.22f, 0xff1e2434, 0.22f, 0xff7a96d6, 0xff2c344a, 0xff465aa0, 0xff82a0e2, 0xffe2eafc,
      palette, 0xff07112c, 0x59101828, 0xffdfe6ee },
    { "Ночь", 1800, 1151, 0xff0e0c1c, 0.25f, 0.22f, 0xff1c1832, 0.24f, 0xffc478aa, 0xff2c2446, 0xff5a3c96, 0xffba74b0, 0xfff4cee2, palette,
      0xff8aa7d1, 0x00000000, 0xffc4cad4 },
    { "Воздух", 1800, 1350, 0xff121e30, 0.22f, 0.24f, 0xff1e3048, 0.24f, 0xff78b2e2, 0xff283e5c, 0xff5a96d6, 0xffaad2f0, 0xffffe8b0,
      palette, 0xff07112c, 0x59101828, 0xffdfe6ee },
} };

const std::array<std::uint32_t, 3> themeTabColours{ 0xff4f6fb4, 0xff9a4f92, 0xff2f80c0 };

std::uint32_t badgeGroundColour (const ThemeRow& theme)
{
    return theme.control | 0xff000000u;
}

double contrastRatio (std::uint32_t a, std::uint32_t b)
{
    // Each byte is masked in linear, so the shifts may carry higher bytes along and alpha drops
    // out. White against black gives (1 + 0.05) / (0 + 0.05) = 21.
    const auto luminance = [] (std::uint32_t argb)
    {
        const auto linear = [] (std::uint32_t byte)
        {
            const double c = (double) (byte & 0xffu) / 255.0;
            return c <= 0.04045 ? c / 12.92 : std::pow ((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear (argb >> 16) + 0.7152 * linear (argb >> 8) + 0.0722 * linear (argb);
    };
    const double la = luminance (a), lb = luminance (b);
    return (std::max (la, lb) + 0.05) / (std::min (la, lb) + 0.05);
}

int currentTheme()
{
    return themeState().theme;
}

int nightTheme()
{
    return themeState().night;
}

const ThemeRow& currentThemeRow()
{
    // Needs no range check: the file reader and setCurrentTheme both clamp to 0..2.
    return themeTable[(size_t) currentTheme()];
}

void setCurrentTheme (int theme)
{
    // Fetching the state first forces the one file read to happen before the new value is stored,
    // so it cannot overwrite that value later.
    auto& s = themeState();
    s.theme = std::clamp (theme, 0, 2);
    s.night = s.theme == 1 ? 1 : 0;
}

juce::File themeFile()
{
    return juce::File (juce::String (logFolder().string())).getChildFile ("theme.txt");
}

int parseThemeNumber (const juce::String& text)
{
    const auto t = text.trim();
    int i = 0;
    const int n = t.length();
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    // The cap keeps value * 10 in range for any number of digits. "12x" stops at the x with 12 and
    // returns 2; "-7" returns 0.
    long value = 0;
    for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i)
        value = std::min (value * 10 + (t[i] - '0'), 1000L); // anything past 2 clamps the same
    if (negative)
        value = -value;
    return (int) std::clamp (value, 0L, 2L);
}

int readThemeNumber (const juce::File& file)
{
    if (!file.existsAsFile())
        return 0;
    return parseThemeNumber (file.loadFileAsString());
}

bool writeThemeNumber (const juce::File& file, int theme)
{
    if (!file.getParentDirectory().createDirectory())
        return false;
    return file.replaceWithText (juce::String (std::clamp (theme, 0, 2)), false, false, nullptr);
}

std::uint8_t alphaByte (float alpha)
{
    // Negated so that NaN, which fails every ordered comparison, also gives 0 and never reaches
    // lround.
    if (!(alpha > 0.0f))
        return 0;
    if (alpha >= 1.0f)
        return 255;
    return (std::uint8_t) std::lround (alpha * 255.0f);
}

std::uint32_t groupColour (const TrackState& t, const std::array<std::uint32_t, 8>& groupPalette)
{
    const bool inShownGroup = t.groupSize >= 2 && t.alignment.inGroup;
    // A group setting of -2 withholds the colour from such a stereo track even while it is in a
    // shown group.
    if (t.analysed && t.stereoObjectCount > 0 && (t.lrState == 2 || t.lrState == 3) && (t.settings.group == -2 || !inShownGroup))
        return 0;
    if (!t.analysed || !inShownGroup)
        return 0;
    if (t.shownColour != 0)
        return t.shownColour;
    if (t.settings.colour != 0)
        return t.settings.colour;
    // Group 9 wraps to entry 1; a negative group takes entry 0.
    return groupPalette[(size_t) (std::max (0, t.alignment.group) & 7)];
}

std::uint32_t trackColour (const TrackState& t, const std::array<std::uint32_t, 8>& groupPalette)
{
    if (t.shownColour != 0)
        return t.shownColour;
    if (t.settings.colour != 0)
        return t.settings.colour;
    // Both explicit colours were ruled out above, so this is a palette entry or 0; the comparison
    // rejects zero alpha.
    if (const auto group = groupColour (t, groupPalette); group > 0x00ffffffu)
        return group;
    // Orders eight apart share a colour: 1 and 9 both take entry 1.
    return groupPalette[(size_t) ((t.orderIndex < 1 ? 0 : t.orderIndex) & 7)];
}

std::uint32_t groupColour (const TrackState& t)
{
    return groupColour (t, currentThemeRow().groupPalette);
}

std::uint32_t trackColour (const TrackState& t)
{
    return trackColour (t, currentThemeRow().groupPalette);
}

} // namespace kvn
