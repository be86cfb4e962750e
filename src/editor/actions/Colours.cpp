/*
 * Measures how far apart two colours are, converts between packed ARGB and hue, saturation and
 * value, and builds on both to hand out colours that stay apart. The pickers make each candidate
 * with hsvColour and test it against a list of colours in use, which assignGroupColours extends
 * after each choice. It settles groups in passes, so what an earlier pass fixed limits the later
 * ones. Zero stands for no colour, and a generated colour cannot be mistaken for it because its
 * alpha byte is 0xFF. Only the track setter touches the engine, under its main lock.
 */
#include "editor/actions/Colours.h"

#include "editor/actions/UndoRedo.h"
#include "engine/core/AlignmentEngine.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>

namespace kvn::actions
{
namespace
{
int red (std::uint32_t c) noexcept
{
    return (int) ((c >> 16) & 0xFFu);
}
int green (std::uint32_t c) noexcept
{
    return (int) ((c >> 8) & 0xFFu);
}
int blue (std::uint32_t c) noexcept
{
    return (int) (c & 0xFFu);
}

std::uint32_t channelByte (double v) noexcept
{
    return (std::uint32_t) std::round (std::clamp (v, 0.0, 1.0) * 255.0);
}

/** The smallest distance of c to the colours in use; 2^30 with none. */
int smallestDistance (std::uint32_t c, const std::vector<std::uint32_t>& inUse) noexcept
{
    // The largest possible distance is 9 * 255 * 255 = 585225, so this start value loses to any
    // real one.
    int d = 1 << 30;
    for (const auto u : inUse)
        d = std::min (d, colourDistance (c, u));
    return d;
}

/** The first colour of the hue steps, saturations and values that keeps
    clear of the colours in use; 0 when none does. */
template <std::size_t S, std::size_t V>
std::uint32_t goldenStep (int entry, double offset, bool skipGreens, const double (&saturations)[S], const double (&values)[V],
                          const std::vector<std::uint32_t>& inUse)
{
    // Each step turns the hue by about 0.38 of the circle, and each entry starts 11 steps after
    // the one before. Entry 0 with offset 0.61 tries hues 0.61, 0.992 and 0.374; the last falls in
    // the band that skipGreens leaves out until t reaches 60.
    for (int t = 0; t < 180; ++t)
    {
        const double x = (double) (11 * entry + t) * 0.381966 + offset;
        const double hue = x - std::floor (x);
        if (skipGreens && t <= 59 && hue > 0.2 && hue < 0.47)
            continue;
        for (const double s : saturations)
            for (const double v : values)
            {
                const auto c = hsvColour (hue, s, v);
                if (colourClearOf (c, inUse))
                    return c;
            }
    }
    return 0;
}
} // namespace

int colourDistance (std::uint32_t a, std::uint32_t b) noexcept
{
    const int dr = red (a) - red (b), dg = green (a) - green (b), db = blue (a) - blue (b);
    return 2 * dr * dr + 4 * dg * dg + 3 * db * db;
}

bool coloursTooClose (std::uint32_t a, std::uint32_t b) noexcept
{
    // A shift of 31 in all three channels gives 9 * 961 = 8649 and is too close; a shift of 32
    // gives 9216 and is not. A blue difference of 55 alone gives exactly 9075, which already
    // counts as clear.
    return colourDistance (a, b) < 9075;
}

bool colourClearOf (std::uint32_t c, const std::vector<std::uint32_t>& inUse) noexcept
{
    return std::none_of (inUse.begin(), inUse.end(), [c] (std::uint32_t u) { return coloursTooClose (c, u); });
}

double wrapHue (double hue) noexcept
{
    // trunc rounds toward zero, so a negative hue leaves a negative fraction that needs the extra
    // turn: -0.25 becomes 0.75, while 1.25 becomes 0.25.
    double f = hue - std::trunc (hue);
    if (f < 0.0)
        f += 1.0;
    return f;
}

std::uint32_t hsvColour (double h, double s, double v) noexcept
{
    // Hue 0.5, saturation 0.5 and value 0.8 give c = 0.4, x = 0.4 and m = 0.4 in sector 3, so the
    // channels are 0.4, 0.8 and 0.8, or 0xFF66CCCC.
    const double c = v * s;
    const double x = c * (1.0 - std::abs (std::fmod (6.0 * h, 2.0) - 1.0));
    const double m = v - c;
    double r = 0.0, g = 0.0, b = 0.0;
    switch (((int) std::floor (6.0 * h) % 6 + 6) % 6)
    {
        case 0:
            r = c, g = x;
            break;
        case 1:
            r = x, g = c;
            break;
        case 2:
            g = c, b = x;
            break;
        case 3:
            g = x, b = c;
            break;
        case 4:
            r = x, b = c;
            break;
        default:
            r = c, b = x;
            break;
    }
    return 0xFF000000u | (channelByte (r + m) << 16) | (channelByte (g + m) << 8) | channelByte (b + m);
}

Hsv colourToHsv (std::uint32_t c) noexcept
{
    const double r = red (c) / 255.0, g = green (c) / 255.0, b = blue (c) / 255.0;
    const double mx = std::max ({ r, g, b }), mn = std::min ({ r, g, b });
    const double delta = mx - mn;
    Hsv out;
    out.value = mx;
    out.saturation = mx > 1e-6 ? delta / mx : 0.0;
    // Greys skip this block and keep hue 0, since their delta is no usable divisor.
    if (delta >= 1e-6)
    {
        double h = 0.0;
        // mx is a copy of one of the three channels, so the exact comparison holds, and a tie goes
        // to red before green. The added 6 keeps the red case from going negative: channels 1, 0
        // and 0.5 give 5.5, hue 0.917.
        if (mx == r)
            h = std::fmod ((g - b) / delta + 6.0, 6.0);
        else if (mx == g)
            h = (b - r) / delta + 2.0;
        else
            h = (r - g) / delta + 4.0;
        out.hue = h / 6.0;
    }
    return out;
}

const std::array<std::uint32_t, 12>& groupPalette() noexcept
{
    static const std::array<std::uint32_t, 12> palette{ 0xFF525E9E, 0xFFB0935E, 0xFFB89796, 0xFF768898, 0xFF925AB0, 0xFFB4C686,
                                                        0xFF84BEAD, 0xFF975274, 0xFFAE81C7, 0xFF8D6F48, 0xFF659B5A, 0xFF69C477 };
    return palette;
}

std::uint32_t pickDistinctColour (std::uint32_t base, const std::vector<std::uint32_t>& inUse)
{
    const auto hsv = colourToHsv (base);
    // Pale, dark and very bright bases are pulled to middle values here. A grey base has hue 0 and
    // saturation 0, so its search starts at hue 0.5 with saturation 0.55.
    const double s = hsv.saturation < 0.35 ? 0.55 : hsv.saturation;
    const double v = hsv.value < 0.5 ? 0.72 : (hsv.value > 0.92 ? 0.86 : hsv.value);
    const double start = hsv.hue + 0.5;

    struct Variant
    {
        double s, v;
    };
    static constexpr Variant variants[] = { { 1.0, 1.0 }, { 0.85, 1.08 }, { 1.12, 0.9 } };

    double bestScore = -1e9;
    std::uint32_t best = 0;
    for (int n = 0; n < 48; ++n)
    {
        // k runs 0, -1, 1, -2, 2 and so on to -24, fanning out from the opposite hue.
        const int k = (n % 2 == 1) ? -((n + 1) / 2) : (n + 1) / 2;
        const double h = wrapHue (start + k / 48.0);
        for (const auto& variant : variants)
        {
            const auto c = hsvColour (h, std::clamp (s * variant.s, 0.3, 1.0), std::clamp (v * variant.v, 0.45, 0.92));
            if (!colourClearOf (c, inUse))
                continue;
            // Taken from the rounded colour, and measured the short way round the circle: 0.9
            // apart counts as 0.1.
            double hueDistance = std::abs (colourToHsv (c).hue - hsv.hue);
            if (hueDistance > 0.5)
                hueDistance = 1.0 - hueDistance;
            // The opposite hue scores about 4000, and each step away costs about 250. On a tie the
            // strict comparison below keeps the earlier candidate.
            const double score = 8000.0 * hueDistance - 4000.0 * std::abs (k) / 48.0;
            if (score > bestScore)
            {
                bestScore = score;
                best = c;
            }
        }
    }
    if (best != 0)
        return best;
    return hsvColour (wrapHue (hsv.hue + 0.5), std::min (s, 1.0), std::min (v, 1.0));
}

std::vector<std::uint32_t> assignGroupColours (const std::vector<GroupColourEntry>& entries)
{
    std::vector<std::uint32_t> out (entries.size(), 0);
    std::vector<std::uint32_t> inUse;
    // Presets go in first, wherever they stand in the list, so that no colour worked out later
    // ignores one. Two equal presets both stay.
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].preset != 0)
        {
            out[i] = entries[i].preset;
            inUse.push_back (entries[i].preset);
        }
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (out[i] == 0 && entries[i].base != 0)
        {
            out[i] = pickDistinctColour (entries[i].base, inUse);
            inUse.push_back (out[i]);
        }

    static constexpr double brightSaturations[] = { 0.36, 0.46, 0.28, 0.52 };
    static constexpr double brightValues[] = { 0.7, 0.62, 0.56, 0.76 };
    static constexpr double secondSaturations[] = { 0.4, 0.55, 0.62 };
    static constexpr double secondValues[] = { 0.8, 0.58, 0.5, 0.7 };
    const auto& palette = groupPalette();
    std::size_t cursor = 0;
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        if (out[i] != 0)
            continue;
        std::uint32_t c = 0;
        // With nothing in use there is nothing to test against, so the palette colour at the
        // cursor is taken as it is. Otherwise the scan starts at the cursor, takes the first clear
        // colour and leaves the cursor just behind it.
        if (inUse.empty())
        {
            c = palette[cursor % palette.size()];
            cursor = (cursor + 1) % palette.size();
        }
        else
            for (std::size_t j = 0; j < palette.size() && c == 0; ++j)
            {
                const auto index = (cursor + j) % palette.size();
                if (colourClearOf (palette[index], inUse))
                {
                    c = palette[index];
                    cursor = (index + 1) % palette.size();
                }
            }
        if (c == 0)
            c = goldenStep ((int) i, 0.61, true, brightSaturations, brightValues, inUse);
        if (c == 0)
            c = goldenStep ((int) i, 0.07, false, secondSaturations, secondValues, inUse);
        if (c == 0)
        {
            // Any distance beats -1, so this pass always yields a colour, even one close to
            // another. Among equally wide gaps the first step wins.
            int widest = -1;
            for (int step = 0; step < 360; ++step)
            {
                const auto candidate = hsvColour (step / 360.0, step % 3 == 0 ? 0.4 : 0.58, step % 2 == 0 ? 0.55 : 0.8);
                const int d = smallestDistance (candidate, inUse);
                if (d > widest)
                {
                    widest = d;
                    c = candidate;
                }
            }
        }
        out[i] = c;
        inUse.push_back (c);
    }
    return out;
}

juce::String colourLogText (std::uint32_t colour)
{
    return colour == 0 ? juce::String ("auto") : juce::String::toHexString ((juce::int64) colour);
}

void setTrackColour (AlignmentEngine& engine, ara::ARARegionSequence* track, std::uint32_t colour)
{
    juce::String name;
    {
        const juce::ScopedLock lock (engine.mainLock);
        const auto it = engine.tracks.find (track);
        // Returning before the snapshot keeps a repeated colour from adding an undo step that
        // changes nothing.
        if (it == engine.tracks.end() || it->second.settings.colour == colour)
            return;
        pushUndoSnapshot (engine);
        it->second.settings.colour = colour;
        name = it->second.name;
        logLine ("user: track colour " + colourLogText (colour) + " for '" + name + "'");
    }
}

} // namespace kvn::actions
