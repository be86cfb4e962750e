/*
 * Paints the plot of a spectrum row in layers, back to front, from one SpectrumPicture that it
 * reads and never changes. paintSpectrumPlot sets the order: ground, frequency grid, band shading,
 * quality strip, phase grid and message first, then the curve clipped to the plot, and last the
 * turn labels, edge markers and edge labels that have to stay readable over it. The curve is drawn
 * from the eased display values when there are any, otherwise from the row's band phases in short
 * pieces, each lit by its own strength. The plot area begins at y = 8 and is hp = plotHeight()
 * high, so its bottom is hp + 8.
 */
#include "editor/rows/SpectrumPlot.h"

#include "editor/rows/RowsLook.h"
#include "editor/rows/SpectrumFormat.h"
#include "editor/rows/SpectrumTheme.h"
#include "editor/texts/RowDisplayHelpers.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
const juce::Colour white (0xffffffffu), black (0xff000000u);
const juce::Colour curveColour (0xffd5d8deu);

// A non-finite alpha becomes 0 before it reaches alphaByte, so a NaN from a lamp, weight or
// quality value makes its layer invisible; std::clamp in the callers would let a NaN through.
juce::Colour withAlphaValue (juce::Colour c, double alpha)
{
    return c.withAlpha (alphaByte (std::isfinite (alpha) ? (float) alpha : 0.0f));
}

// The spline passes exactly through p1 at t = 0 and p2 at t = 1, while p0 and p3 only set the
// slopes there. With 0, 0, 90, 0 the middle t = 0.5 gives 50.6 instead of the straight line's 45.
double catmullRom (double p0, double p1, double p2, double p3, double t)
{
    return 0.5 * (2.0 * p1 + (p2 - p0) * t + (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3) * t * t + (-p0 + 3.0 * p1 - 3.0 * p2 + p3) * t * t * t);
}

// Positions are counted in bands: i is the left border of band i, i + 0.5 its centre and count the
// right end of the axis. The curves run between centres, the quality strip between borders.
double bandFrequency (double position, double count)
{
    return axisFrequency (position / count);
}

/** A curve piece of the band fallback: its fill and stroke paths and the
    sums its colour is chosen by. */
struct CurvePiece
{
    juce::Path fill, stroke;
    int count = 0;
    double intensity = 0.0, ySum = 0.0;
};

// Paints the collected piece with its mean strength b, then empties it. The reset also runs for an
// empty piece, so callers may flush at any point without checking first.
void flushCurveSegment (juce::Graphics& g, CurvePiece& piece, float baseline, juce::Colour colour)
{
    if (piece.count > 0)
    {
        const double b = piece.intensity / piece.count;
        if (b > 0.02)
        {
            const auto last = piece.stroke.getCurrentPosition();
            // The caller started the fill on the baseline, so dropping to the baseline under the
            // last point and closing gives a strip that stands on the zero line. The stroke stays
            // open.
            piece.fill.lineTo (last.x, baseline);
            piece.fill.closeSubPath();
            g.setGradientFill (juce::ColourGradient (withAlphaValue (white, 0.0), 0.0f, baseline, withAlphaValue (white, 0.2 * b), 0.0f,
                                                     (float) (piece.ySum / piece.count), false));
            g.fillPath (piece.fill);
            const double a = 0.6 * b + 0.4;
            const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
            // From wide and faint to narrow and stronger: b = 1 gives a = 1, widths 9.0, 6.4 and
            // 3.8 and alphas 0.043, 0.087 and 0.13. The overlap makes the glow fall off outwards.
            const std::pair<double, double> glows[] = { { 0.13 * b / 3.0, 7.8 * a + 1.2 },
                                                        { 0.13 * b * 2.0 / 3.0, 5.2 * a + 1.2 },
                                                        { 0.13 * b, 2.6 * a + 1.2 } };
            for (const auto& [alpha, width] : glows)
            {
                g.setColour (withAlphaValue (white, alpha));
                g.strokePath (piece.stroke, juce::PathStrokeType ((float) width, joint, juce::PathStrokeType::rounded));
            }
        }
        // This line is drawn even when b is too small for a glow, so flat stretches stay visible:
        // the white share runs from 0.25 at b = 0 to 0.85 at b = 1.
        g.setColour (colour.interpolatedWith (white, (float) std::clamp (0.6 * b + 0.25, 0.0, 1.0)));
        g.strokePath (piece.stroke, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    piece.fill.clear();
    piece.stroke.clear();
    piece.count = 0;
    piece.intensity = 0.0;
    piece.ySum = 0.0;
}

// Shades the band between the pixel edges xl and xu and darkens what lies outside it. The lamp
// amount v blends between the off and on looks, so a lamp transition needs no separate drawing.
void paintBand (juce::Graphics& g, const SpectrumPicture& p, float xl, float xu)
{
    const auto axis = p.axis();
    const int hp = p.plotHeight();
    const float x0 = (float) axis.left, right = (float) (axis.left + axis.width);
    const double v = std::clamp ((double) p.lamp, 0.0, 1.0);
    const double lower = p.edges.lowerHz, upper = p.edges.upperHz;

    // The band's darkness goes from 0.18 with the lamp off to 0.28 with it on. The width is held
    // at 0 or more because the edges can meet or cross in pixels.
    g.setColour (withAlphaValue (black, 0.18 + 0.1 * v));
    g.fillRect (xl, 8.0f, std::max (xu - xl, 0.0f), (float) hp);
    if (v > 0.01)
    {
        g.setColour (withAlphaValue (white, 0.1 * v));
        g.fillRect (xl, 8.0f, std::max (xu - xl, 0.0f), 1.5f);
        g.fillRect (xl, hp + 8.0f - 1.5f, std::max (xu - xl, 0.0f), 1.5f);
    }

    // The shading follows the weights the correction itself is faded with.
    const float xs = std::min (axis.xOf (2.0 / 3.0 * upper), xu);
    // A fade of two pixels or less is skipped, which also keeps the division by right - xs below
    // away from zero.
    if (right > xs + 2.0f)
    {
        juce::ColourGradient fade (withAlphaValue (black, 0.0), xs, 0.0f, black.withAlpha ((juce::uint8) 0x3d), right, 0.0f, false);
        // The weight falls linearly in Hz while the axis is not linear in Hz, so the fade is
        // sampled at eight stops. With upper = 9000 it starts at 6000 Hz; at 7500 Hz the weight is
        // 0.5 and the black alpha 0.12, and at 9000 Hz it reaches 0.24, about the 0x3d used from
        // there to the right end.
        for (int k = 1; k <= 8; ++k)
        {
            const double f = 2.0 / 3.0 * upper + (std::min (upper, 16000.0) - 2.0 / 3.0 * upper) * k / 8.0;
            const double position = (std::clamp ((double) axis.xOf (f), (double) xs, (double) right) - xs) / (right - xs);
            const double weight = upper > 0.0 ? std::clamp ((upper - f) / (upper / 3.0), 0.0, 1.0) : 0.0;
            fade.addColour (std::clamp (position, 0.0, 1.0), withAlphaValue (black, 0.24 * (1.0 - weight)));
        }
        g.setGradientFill (fade);
        g.fillRect (xs, 8.0f, right - xs, (float) hp);
    }
    if (lower > 0.0)
    {
        // Below the lower edge the shade is full, then it clears towards 1.5 times that edge:
        // lower = 100 is dark up to 100 Hz and clear at 150 Hz. The divisor of at least 1 covers a
        // fade with no width.
        const float xe = std::min (axis.xOf (1.5 * lower), right);
        juce::ColourGradient fade (black.withAlpha ((juce::uint8) 0x3d), x0, 0.0f, withAlphaValue (black, 0.0), xe, 0.0f, false);
        fade.addColour (std::clamp ((xl - x0) / std::max (xe - x0, 1.0f), 0.0f, 1.0f), black.withAlpha ((juce::uint8) 0x3d));
        g.setGradientFill (fade);
        g.fillRect (x0, 8.0f, xe - x0, (float) hp);
    }
    // A veil over the whole plot, strongest with the lamp off (0.26) and gone when it is fully on.
    if (v < 0.99)
    {
        g.setColour (withAlphaValue (black, 0.26 * (1.0 - v)));
        g.fillRoundedRectangle ((float) p.indent + 10.0f, 8.0f, (float) (p.width - p.indent - 24), (float) hp, 6.0f);
    }
}

void paintPhaseGrid (juce::Graphics& g, const SpectrumPicture& p)
{
    const auto axis = p.axis();
    const int hp = p.plotHeight();
    const float x0 = (float) axis.left, right = (float) (axis.left + axis.width);
    const double top = p.scale.top, bottom = p.scale.bottom;
    const double y0 = p.yOf (0.0);
    if (right > x0)
    {
        g.setColour (white.withAlpha ((juce::uint8) 0x40));
        // The truncation to a whole pixel keeps this one-pixel line sharp.
        g.fillRect (x0, (float) (int) y0, right - x0, 1.0f);
    }
    g.setColour (white.withAlpha ((juce::uint8) 0x1a));
    // A half-way line is drawn only when it is more than 14 pixels from both the zero line and its
    // end of the scale. With hp = 132 and a scale of -180 to 180, zero is at y = 74 and 90 degrees
    // at 41, so both gaps are 33 and the line appears. A scale end at 0 gives a half of 0, which
    // drops out here.
    for (double half : { bottom / 2.0, top / 2.0 })
    {
        const double edge = half < 0.0 ? bottom : top;
        if (std::abs (p.yOf (half) - y0) > 14.0 && std::abs (p.yOf (half) - p.yOf (edge)) > 14.0 && right > x0)
            g.fillRect (x0, (float) (int) p.yOf (half), right - x0, 1.0f);
    }
    // Whole turns are dashed, 4.5 pixels on and 4.5 off, and must lie more than one degree inside
    // the scale so that none falls on the plot's border.
    for (double turn : { -720.0, -360.0, 360.0, 720.0 })
    {
        if (!(bottom + 1.0 < turn && turn < top - 1.0))
            continue;
        const float y = (float) p.yOf (turn);
        g.setColour (white.withAlpha ((juce::uint8) 0x29));
        for (float x = x0; x < right; x += 9.0f)
            g.drawLine (x, y, std::min (right, x + 4.5f), y, 1.0f);
    }

    g.setFont (spectrumFont (14.0f));
    g.setColour (white.withAlpha ((juce::uint8) 0xb2));
    for (const auto& label : degreeLabels (top, bottom, hp))
        g.drawText (degreeLabelText (label.value), juce::Rectangle<float> ((float) p.indent + 12.0f, (float) label.boxTop, 50.0f, 16.0f),
                    juce::Justification::centredRight, true);
}

/** The full-turn lines' labels, drawn over the curve on a backing of their
    own: the curve of a wide rotation runs along these lines and would cross
    the text. */
void paintFullTurnLabels (juce::Graphics& g, const SpectrumPicture& p)
{
    const auto axis = p.axis();
    const float right = (float) (axis.left + axis.width);
    const auto font = spectrumFont (12.0f);
    const auto text = translate ("полный оборот = 0°");
    for (double turn : { -720.0, -360.0, 360.0, 720.0 })
    {
        // The same test as for the dashed lines in paintPhaseGrid; the two have to change
        // together, or a label would appear without its line.
        if (!(p.scale.bottom + 1.0 < turn && turn < p.scale.top - 1.0))
            continue;
        // The box ends one pixel above the line and four pixels short of the plot's right end.
        const juce::Rectangle<float> box (right - 150.0f, (float) ((int) p.yOf (turn) - 15), 146.0f, 14.0f);
        fillLabelBacking (g, box, font.getStringWidthFloat (text), juce::Justification::centredRight, p.labelBacking);
        g.setColour (white.withAlpha ((juce::uint8) 0x73));
        g.setFont (font);
        g.drawText (text, box, juce::Justification::centredRight, true);
    }
}

void paintCorrectionMessage (juce::Graphics& g, const SpectrumPicture& p)
{
    const auto axis = p.axis();
    const int hp = p.plotHeight();
    const double v = std::clamp ((double) p.lamp, 0.0, 1.0);
    const auto box = [&] (int h)
    { return juce::Rectangle<float> ((float) axis.left, (float) (hp / 2 + 14), (float) axis.width, (float) h); };
    const juce::Colour lightGrey (0xffd3d3d3u);
    g.setFont (spectrumFont (14.0f));
    // While the correction is in force the text appears only in the darker half of the lamp's
    // fade: alpha 0 at v = 0.5, 0.45 at 0.25 and 0.9 at 0. The return keeps the messages below for
    // a correction that is not in force.
    if (p.corrected())
    {
        if (p.lampOff && v < 0.5)
            drawShadowedText (g, translate ("спектр выключен"), box (18), withAlphaValue (lightGrey, 0.9 * (1.0 - 2.0 * v)),
                              juce::Justification::centred, false);
        return;
    }
    // With the lamp on and a limit code present the status text gives the reason; a missing limit
    // code falls through to the plain off message.
    if (!p.lampOff && p.limitCode != 0)
    {
        const auto text = spectralCorrectionStatusText (p.shown.phaseState0, p.shown.coherence0, p.isReference);
        drawShadowedText (g, text, box (36), lightGrey.withAlpha ((juce::uint8) 0xf2), juce::Justification::centred, false);
        return;
    }
    drawShadowedText (g, translate ("спектр выключен"), box (18), lightGrey.withAlpha ((juce::uint8) 0xe6), juce::Justification::centred,
                      false);
}

// A ripple in degrees of at most 6 * pulse, added to both kinds of curve while the lamp changes. u
// is the position in bands, and the two sines of different pace keep the ripple from looking like
// a regular wave. A pulse of 0 or NaN gives no movement.
double wobbleAt (const SpectrumPicture& p, double u)
{
    if (!(p.pulse > 0.0))
        return 0.0;
    return 6.0 * p.pulse * std::sin (2.1 * u + 23.0 * p.nowSeconds) * std::sin (0.37 * u + 9.0 * p.nowSeconds);
}

// Draws the display curve as one path through the band centres, then its two fills and its glow.
// gain scales the degrees, so a fading lamp flattens the curve onto the zero line.
void paintPaintedCurve (juce::Graphics& g, const SpectrumPicture& p, double gain)
{
    const auto& curve = p.painted;
    const int n = (int) curve.size();
    if (n < 2)
        return;
    const auto axis = p.axis();
    const int hp = p.plotHeight();
    const float y0 = (float) p.yOf (0.0);
    juce::Path stroke;
    bool started = false;
    // Each pair of neighbouring bands is cut into eight steps. The start point j = 0 is taken for
    // the first pair alone, because later pairs begin where the one before ended.
    for (int i = 0; i + 1 < n; ++i)
        for (int j = i == 0 ? 0 : 1; j <= 8; ++j)
        {
            const double t = j / 8.0;
            const double f = bandFrequency (i + 0.5 + t, n);
            // At both ends the missing neighbour is replaced by the end band itself.
            const double value = gain
                                 * catmullRom (curve[(size_t) std::max (i - 1, 0)], curve[(size_t) i], curve[(size_t) i + 1],
                                               curve[(size_t) std::min (i + 2, n - 1)], t);
            // Folding comes after interpolation: the spline has to run through the unwrapped
            // degrees, since between already folded values it would cut across the bends. The
            // ripple is added last and is not folded.
            const juce::Point<float> point (axis.xOf (f), (float) p.yOf (foldPhase (value) + wobbleAt (p, i + t)));
            if (started)
                stroke.lineTo (point);
            else
                stroke.startNewSubPath (point);
            started = true;
        }
    juce::Path fill (stroke);
    // The fill returns along the zero line from under the last band centre to under the first,
    // which closes the area between curve and zero.
    fill.lineTo (stroke.getCurrentPosition().x, y0);
    fill.lineTo (axis.xOf (bandFrequency (0.5, n)), y0);
    fill.closeSubPath();

    const float left = (float) p.indent + 10.0f, width = (float) (p.width - p.indent - 24);
    {
        // The same fill is painted twice, clipped above and then below the zero line, so that each
        // half can fade from clear at zero to its brightest at its own plot border. The height
        // held at 0 or more covers a zero line outside the plot.
        juce::Graphics::ScopedSaveState above (g);
        g.reduceClipRegion (juce::Rectangle<float> (left, 8.0f, width, (float) std::max ((int) y0 - 8, 0)).toNearestInt());
        g.setGradientFill (
            juce::ColourGradient (withAlphaValue (white, 0.0), 0.0f, y0, white.withAlpha ((juce::uint8) 0x2b), 0.0f, 8.0f, false));
        g.fillPath (fill);
    }
    {
        juce::Graphics::ScopedSaveState below (g);
        g.reduceClipRegion (juce::Rectangle<float> (left, (float) (int) y0, width, (float) std::max (hp + 8 - (int) y0, 0)).toNearestInt());
        g.setGradientFill (juce::ColourGradient (withAlphaValue (white, 0.0), 0.0f, y0, white.withAlpha ((juce::uint8) 0x2b), 0.0f,
                                                 (float) hp + 8.0f, false));
        g.fillPath (fill);
    }

    // Brightest near the top and bottom of the plot, dimmer where it crosses zero.
    const double r = std::clamp ((y0 - 8.0) / hp, 0.1, 0.9);
    struct Glow
    {
        float width;
        juce::Colour ends, middle, outer;
    };
    const auto core = curveColour.interpolatedWith (white, 0.35f);
    // Painted from wide to narrow, so the 1.2 pixel core ends up on top of its halos.
    const Glow glows[] = {
        { 12.0f, white.withAlpha ((juce::uint8) 0x17), withAlphaValue (white, 0.0), withAlphaValue (white, 0.0) },
        { 7.0f, white.withAlpha ((juce::uint8) 0x2e), white.withAlpha ((juce::uint8) 0x05), withAlphaValue (white, 0.0) },
        { 3.6f, white.withAlpha ((juce::uint8) 0x42), white.withAlpha ((juce::uint8) 0x0d), withAlphaValue (white, 0.0) },
        { 2.0f, white.withAlpha ((juce::uint8) 0x52), white.withAlpha ((juce::uint8) 0x1a), withAlphaValue (white, 0.0) },
        { 1.2f, white, core, withAlphaValue (curveColour.interpolatedWith (white, 0.6f), 0.0) },
    };
    for (const auto& glow : glows)
    {
        juce::ColourGradient gradient (glow.outer, 0.0f, 8.0f, glow.outer, 0.0f, (float) hp + 8.0f, false);
        gradient.addColour (0.06, glow.ends);
        gradient.addColour (0.94, glow.ends);
        gradient.addColour (r, glow.middle);
        g.setGradientFill (gradient);
        g.strokePath (stroke, juce::PathStrokeType (glow.width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

// Draws the curve straight from the row's band phases, with the band edges' fades and the extra
// shift worked in here. Values are not folded, so they may run out of the scale, where the
// caller's clip hides them.
void paintBandFallback (juce::Graphics& g, const SpectrumPicture& p, double gain)
{
    const auto b = unwrapBandPhases (p.shown.phaseBands0, p.fallbackLimit());
    const int n = (int) b.size();
    if (n < 2)
        return;
    const auto axis = p.axis();
    const float y0 = (float) p.yOf (0.0);
    const double top = p.scale.top, bottom = p.scale.bottom, span = top - bottom;
    const double upper = p.edges.upperHz, lower = p.edges.lowerHz;
    // Piece length in sample steps, ten of which span one band: 480 bands give 10 steps, 48 bands
    // or fewer give 1. Shorter pieces follow the local strength more closely but cost more
    // strokes.
    const int flushEvery = std::max (1, (int) std::round (n / 48.0));
    const auto turnColour = curveColour.interpolatedWith (white, 0.6f);

    CurvePiece piece;
    bool runStarted = false;
    juce::Point<float> previous;
    double previousValue = 0.0;
    for (int i = 0; i + 1 < n; ++i)
    {
        if (std::abs (b[(size_t) i + 1] - b[(size_t) i]) > 180.0)
        {
            // A whole turn between two bands: two short strokes instead of a jump across the plot.
            const double r = std::remainder (b[(size_t) i + 1] - b[(size_t) i], 360.0);
            // For 10 followed by 350 degrees the difference is 340 and r is -20: one stroke goes
            // from 10 to -10, the other from 370 to 350. The collected piece is flushed and the
            // run ended, so the next one does not connect across the jump.
            const float fa = axis.xOf (bandFrequency (i + 0.5, n)), fb = axis.xOf (bandFrequency (i + 1.5, n));
            g.setColour (turnColour);
            g.drawLine (fa, (float) p.yOf (gain * b[(size_t) i]), fb, (float) p.yOf (gain * (b[(size_t) i] + r)), 1.3f);
            g.drawLine (fa, (float) p.yOf (gain * (b[(size_t) i + 1] - r)), fb, (float) p.yOf (gain * b[(size_t) i + 1]), 1.3f);
            flushCurveSegment (g, piece, y0, curveColour);
            runStarted = false;
            continue;
        }
        // A neighbour on the far side of a jump is replaced by the near point, otherwise its whole
        // turn would bend the spline on this side.
        double p0 = b[(size_t) std::max (i - 1, 0)], p3 = b[(size_t) std::min (i + 2, n - 1)];
        if (std::abs (p0 - b[(size_t) i]) > 180.0)
            p0 = b[(size_t) i];
        if (std::abs (p3 - b[(size_t) i + 1]) > 180.0)
            p3 = b[(size_t) i + 1];
        for (int j = i == 0 ? 0 : 1; j <= 10; ++j)
        {
            const double t = j / 10.0;
            const double f = bandFrequency (i + 0.5 + t, n);
            // These weights match the shading in paintBand: full up to two thirds of the upper
            // edge and 0 at it, 0 at the lower edge and full from 1.5 times it. An upper edge of 0
            // mutes the curve, a lower edge of 0 means no fade there.
            const double high = upper > 0.0 ? std::clamp ((upper - f) / (upper / 3.0), 0.0, 1.0) : 0.0;
            const double low = lower > 0.0 ? std::clamp ((f - lower) / (0.5 * lower), 0.0, 1.0) : 1.0;
            // The phase of a plain delay: 12 samples at 48000 Hz turn 1000 Hz by -90 degrees. It
            // is added after the weights and the gain, so neither the band fades nor the lamp
            // reduce it.
            const double lin = p.sampleRate > 0.0 ? -360.0 * f * p.extraShift / p.sampleRate : 0.0;
            const double value = high * low * gain * catmullRom (p0, b[(size_t) i], b[(size_t) i + 1], p3, t) + wobbleAt (p, i + t) + lin;
            const juce::Point<float> point (axis.xOf (f), (float) p.yOf (value));
            // A line is continued only from a previous value within two spans of the scale. For
            // -180 to 180 that is -900 to 900; beyond it the piece is closed and the current point
            // becomes the new start.
            const bool extends = runStarted && previousValue > bottom - 2.0 * span && previousValue < top + 2.0 * span;
            if (!extends)
                flushCurveSegment (g, piece, y0, curveColour);
            else
            {
                // A new piece starts at the previous point, where the last piece ended, so pieces
                // of different brightness join without gaps. Its fill starts on the baseline, as
                // flushCurveSegment expects.
                if (piece.count == 0)
                {
                    piece.stroke.startNewSubPath (previous);
                    piece.fill.startNewSubPath (previous.x, y0);
                    piece.fill.lineTo (previous);
                }
                piece.stroke.lineTo (point);
                piece.fill.lineTo (point);
                double shimmer = 0.0;
                if (p.pulse > 0.0)
                    shimmer = 0.35 * p.pulse * (0.55 + 0.45 * std::sin (0.09 * point.x + 31.0 * p.nowSeconds));
                // The step's strength is its mean distance from zero, full at 90 degrees: 30 and
                // 60 give 0.5. During a pulse the shimmer serves as a lower limit, so flat parts
                // light up too.
                piece.intensity += std::max (shimmer, std::clamp ((std::abs (previousValue) + std::abs (value)) * 0.5 / 90.0, 0.0, 1.0));
                piece.ySum += 0.5 * (previous.y + point.y);
                if (++piece.count >= flushEvery)
                    flushCurveSegment (g, piece, y0, curveColour);
            }
            previous = point;
            previousValue = value;
            runStarted = true;
        }
    }
    // Paints the steps left over from the last, shorter piece.
    flushCurveSegment (g, piece, y0, curveColour);
}

// Writes the band limits just above the plot's bottom, each on the inner side of its edge. Both
// are held at indent + 70 or further right, clear of the degree labels, which end at indent + 62.
void paintEdgeLabels (juce::Graphics& g, const SpectrumPicture& p, float xl, float xu)
{
    const auto axis = p.axis();
    const int hp = p.plotHeight();
    const int right = (int) (axis.left + axis.width);
    const juce::Colour colour (0xffd6d3ccu);
    g.setFont (spectrumFont (14.0f));
    // A lower edge at 0 means no lower limit and normally gets no label; while it is being dragged
    // the label still appears, with words in place of a frequency.
    if (p.edges.lowerHz > 0.0 || p.draggedEdge == 1)
    {
        int x = (int) xl + 8;
        if (x < p.indent + 70)
            x = p.indent + 70;
        else if (x > right - 120)
            x = right - 120;
        const auto text = translate ("от ") + (p.edges.lowerHz > 0.0 ? formatFrequency (p.edges.lowerHz) : translate ("самого низа"));
        drawShadowedText (g, text, juce::Rectangle<float> ((float) x, (float) hp - 10.0f, 116.0f, 16.0f), colour,
                          juce::Justification::centredLeft, false);
    }
    int x = (int) xu - 112;
    if (x < p.indent + 70)
        x = p.indent + 70;
    else if (x > right - 110)
        x = right - 110;
    drawShadowedText (g, translate ("до ") + formatFrequency (p.edges.upperHz),
                      juce::Rectangle<float> ((float) x, (float) hp - 10.0f, 106.0f, 16.0f), colour, juce::Justification::centredRight,
                      false);
}
} // namespace

juce::Font spectrumFont (float height)
{
    return rowsLook::font (height, false);
}

// The text is written in the font g already holds, so callers set it first. The shadow has to be
// drawn before the text, and g is left with the text's colour.
void drawShadowedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Colour colour,
                       juce::Justification justification, bool ellipsis)
{
    g.setColour (black.withAlpha ((juce::uint8) 0xb8));
    g.drawText (text, box.translated (0.0f, 1.0f), justification, ellipsis);
    g.setColour (colour);
    g.drawText (text, box, justification, ellipsis);
}

// The marker is centred on x: a 6 pixel glow, a 1.5 pixel core and a grip with three short lines
// near the top. Highlighting changes the opacity alone, so the marker keeps its size under the
// pointer.
void paintBandEdgeMarker (juce::Graphics& g, float x, float height, bool highlighted)
{
    const juce::Colour glow (highlighted ? 0x4ce4eaf2u : 0x24e4eaf2u), core (highlighted ? 0xffe4eaf2u : 0xb2e4eaf2u);
    g.setColour (glow);
    g.fillRect (x - 3.0f, 8.0f, 6.0f, height);
    g.setColour (core);
    g.fillRect (x - 0.75f, 8.0f, 1.5f, height);
    g.setColour (juce::Colour (0xd91b2230u));
    g.fillRoundedRectangle (x - 5.0f, 11.0f, 10.0f, 16.0f, 3.0f);
    g.setColour (core);
    g.drawRoundedRectangle (x - 5.0f, 11.0f, 10.0f, 16.0f, 3.0f, 1.2f);
    for (float y : { 15.5f, 18.5f, 21.5f })
        g.fillRect (x - 2.5f, y, 5.0f, 1.0f);
}

void paintSpectrumPlot (juce::Graphics& g, const SpectrumPicture& p)
{
    const auto axis = p.axis();
    const int hp = p.plotHeight();
    const float right = (float) (axis.left + axis.width);
    const juce::Rectangle<float> plotBox ((float) p.indent + 10.0f, 8.0f, (float) (p.width - p.indent - 24), (float) hp);

    g.setColour (black.withAlpha ((juce::uint8) 0x38));
    g.fillRoundedRectangle (plotBox, 6.0f);

    g.setFont (spectrumFont (14.0f));
    for (int f : { 30, 100, 300, 1000, 3000, 10000 })
    {
        const int x = (int) axis.xOf (f);
        if (hp > 0)
        {
            g.setColour (white.withAlpha ((juce::uint8) 0x0f));
            g.fillRect ((float) x, 8.0f, 1.0f, (float) hp);
        }
        g.setColour (juce::Colour (0xffc8c4c0u));
        // From 1000 Hz on the label switches to kHz, so 3000 is written as 3 with the unit.
        const auto label = f < 1000 ? juce::String (f) : juce::String (f / 1000) + translate (" кГц");
        g.drawText (label, juce::Rectangle<float> ((float) x - 30.0f, (float) hp + 8.0f, 60.0f, 16.0f), juce::Justification::centred, true);
    }

    // With no lower limit the band starts at the axis itself, and an upper edge beyond the axis is
    // held at its right end.
    const float xl = p.edges.lowerHz > 0.0 ? axis.xOf (p.edges.lowerHz) : (float) axis.left;
    const float xu = std::min (axis.xOf (p.edges.upperHz), right);
    paintBand (g, p, xl, xu);

    const auto& quality = p.shown.profile0;
    const double q = (double) quality.size();
    // One cell per quality value, from band border to band border. The extra half pixel closes
    // seams between cells, and the alpha runs from 0.08 to 0.58 so that even zero quality leaves a
    // visible strip.
    for (size_t i = 0; i < quality.size(); ++i)
    {
        const float x1 = axis.xOf (bandFrequency ((double) i, q)), x2 = axis.xOf (bandFrequency (i + 1.0, q));
        g.setColour (withAlphaValue (white, 0.5 * std::clamp ((double) quality[i], 0.0, 1.0) + 0.08));
        g.fillRect (x1, (float) hp + 3.0f, x2 - x1 + 0.5f, 2.0f);
    }

    paintPhaseGrid (g, p);
    paintCorrectionMessage (g, p);

    {
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (plotBox.toNearestInt());
        // The lamp scales the curve only while the correction is in force; otherwise the curve is
        // shown at full height.
        const double gain = p.corrected() ? std::clamp ((double) p.lamp, 0.0, 1.0) : 1.0;
        // The display curve goes first. While it is still being prepared nothing is drawn, which
        // avoids a flash of the fallback shape before it arrives.
        if (!p.painted.empty())
            paintPaintedCurve (g, p, gain);
        else if (!p.curvePending && !p.shown.phaseBands0.empty())
            paintBandFallback (g, p, gain);
    }
    paintFullTurnLabels (g, p);

    const float markerHeight = (float) hp;
    // Without a lower limit the marker moves 3 pixels right, half its glow's width, so the glow
    // stays inside the axis.
    paintBandEdgeMarker (g, xl + (p.edges.lowerHz > 0.0 ? 0.0f : 3.0f), markerHeight, p.hoveredEdge == 1 || p.draggedEdge == 1);
    paintBandEdgeMarker (g, xu, markerHeight, p.hoveredEdge == 2 || p.draggedEdge == 2);
    paintEdgeLabels (g, p, xl, xu);
}

} // namespace kvn
