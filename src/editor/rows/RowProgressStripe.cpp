/*
 * Draws two progress displays, a vertical stripe with a moving highlight and a horizontal rounded
 * bar. The keyed functions turn the raw value into a smoothed one and pass both to the drawing
 * functions, which keep no state. A negative value means no measured progress and bypasses the
 * smoothing, so the key's track is left untouched.
 */
#include "editor/rows/RowProgressStripe.h"

#include "editor/rows/ProgressSmoothing.h"
#include "editor/shell/Theme.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
double clockSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}
} // namespace

GaugeColours currentGaugeColours()
{
    const auto& row = currentThemeRow();
    return { row.progressStart, row.progressMiddle, row.progressEnd };
}

// Moves upward once per 1.4 s, from 30 below the fill to 30 above it. With e = 40 and f = 60 the
// centre goes from 130 to 10. The highlight is 30 deep on either side, so it is outside the fill
// when it wraps.
float stripeBandCentre (float e, float f, double nowSeconds) noexcept
{
    const double phase = std::fmod (nowSeconds / 1.4, 1.0);
    return (float) (e + f - (phase * (60.0 + f) - 30.0));
}

void drawProgressStripeShown (juce::Graphics& g, int height, juce::Colour colour, double progress, double shown, double nowSeconds,
                              const GaugeColours& gauge)
{
    const float h = (float) height;
    if (progress < 0.0)
    {
        g.setColour (colour);
        g.fillRect (0.0f, 0.0f, 3.0f, h);
        return;
    }
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x0f));
    g.fillRect (0.0f, 0.0f, 3.0f, h);

    const float f = (float) shown * h;
    const float e = h - f;
    // Spans the full height, not just the fill, so a given height keeps its colour as the stripe
    // grows.
    juce::ColourGradient fill (juce::Colour (gauge.bottom), 0.0f, h, juce::Colour (gauge.top), 0.0f, 0.0f, false);
    fill.addColour (0.55, juce::Colour (gauge.middle));
    g.setGradientFill (fill);
    g.fillRect (0.0f, e, 3.0f, f);

    if (f > 0.0f)
    {
        const float o = stripeBandCentre (e, f, nowSeconds);
        // Restores the clip region at the end of the block, so the caller's later drawing is not
        // cut.
        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (juce::Rectangle<int> (0, juce::roundToInt (e), 3, juce::roundToInt (f)));
        juce::ColourGradient band (juce::Colours::white.withAlpha ((juce::uint8) 0), 0.0f, o + 30.0f,
                                   juce::Colours::white.withAlpha ((juce::uint8) 0), 0.0f, o - 30.0f, false);
        band.addColour (0.5, juce::Colours::white.withAlpha ((juce::uint8) 0x47));
        g.setGradientFill (band);
        g.fillRect (0.0f, e, 3.0f, f);
    }
}

// Calling this advances the track, so the stripe moves on only when it is painted.
void drawProgressStripe (juce::Graphics& g, int height, juce::Colour colour, double progress, const void* key)
{
    const double shown = progress < 0.0 ? 0.0 : smoothProgress (key, std::min (progress, 1.0));
    drawProgressStripeShown (g, height, colour, progress, shown, clockSeconds(), currentGaugeColours());
}

void drawRowProgressShown (juce::Graphics& g, juce::Rectangle<int> area, double value, double shown)
{
    const float ah = (float) area.getHeight();
    // Minimum sizes keep the rounded shape visible in a tiny area, where the bar may extend past
    // it.
    const float barH = std::max (4.0f, std::max (0.0f, ah - 1.0f));
    const float barW = std::max (8.0f, std::max (0.0f, (float) area.getWidth()));
    const float x = (float) area.getX();
    const float top = (float) area.getY() + 0.5f + std::max (0.0f, ah - 1.0f) / 2.0f - barH / 2.0f;

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
    g.fillRoundedRectangle (x, top, barW, barH, barH / 2.0f);
    if (value < 0.0)
        return;
    const float end = x + barW * (float) shown;
    if (end > x + 1.0f)
    {
        // Ends at the fill's tip, so the palest colour travels with it. Fills of one pixel or less
        // are skipped.
        juce::ColourGradient fill (juce::Colour (0xff2a4a78), x, 0.0f, juce::Colour (0xffd6ecff), end, 0.0f, false);
        fill.addColour (0.72, juce::Colour (0xff6aa8e8));
        g.setGradientFill (fill);
        g.fillRoundedRectangle (x, top, end - x, barH, barH / 2.0f);
    }
}

// Shares its tracks with drawProgressStripe: the same key in both advances one common track.
void drawRowProgress (juce::Graphics& g, juce::Rectangle<int> area, double value, const void* key)
{
    const double shown = value < 0.0 ? 0.0 : smoothProgress (key, std::min (value, 1.0));
    drawRowProgressShown (g, area, value, shown);
}

} // namespace kvn
