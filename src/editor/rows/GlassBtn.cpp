/*
 * Paints a glass-like push button in several variants and runs two small animations. The variant
 * is read from the component's properties at each paint, so a changed property shows only after a
 * repaint. The latch level, the theme state and the mouse press merge into one pressed amount,
 * which fades the raised look out, the sunken look in and moves the content down by up to a pixel.
 * setLatchTarget starts a timer that eases the latch, while FadeBtn fades its opacity by elapsed
 * time through a timer object of its own.
 */
#include "editor/rows/GlassBtn.h"

#include "editor/rows/Lamp.h"
#include "editor/rows/LampImages.h"

namespace kvn
{

namespace
{
juce::Colour black (float a)
{
    return juce::Colours::black.withAlpha (a);
}
juce::Colour white (float a)
{
    return juce::Colours::white.withAlpha (a);
}

void fillVertical (juce::Graphics& g, juce::Colour top, float y0, juce::Colour bottom, float y1, juce::Rectangle<float> area, float corner)
{
    g.setGradientFill (juce::ColourGradient (top, 0.0f, y0, bottom, 0.0f, y1, false));
    g.fillRoundedRectangle (area, corner);
}

// Negative sizes become 0, so a very small button yields empty shapes and not inverted ones.
juce::Rectangle<float> box (float x, float y, float w, float h)
{
    return { x, y, std::max (w, 0.0f), std::max (h, 0.0f) };
}

// L is the latch level: at 0 the side tabs are bright and 7.8 px wide without the mouse over them,
// at 1 they are dim, 6 px wide and sit in a darkened recess. G shifts them down with the pressed
// face.
void paintBypassTabs (juce::Graphics& g, const GlassFlags& flags, float L, float G, float hl, float bw, float bh)
{
    if (L > 0.01f)
    {
        fillVertical (g, black (0.34f * L), 1.0f, black (0.08f * L), 1.0f + bh, box (1, 1, bw, bh), 8.0f);
        g.setColour (black (0.22f * L));
        g.drawRoundedRectangle (box (1.5f, 1.5f, bw - 1, bh - 1), 8.0f, 1.0f);
        g.setColour (white (0.1f * L));
        g.drawLine (9.0f, bh, bw - 7.0f, bh, 1.0f);
    }

    const juce::Colour T (flags.tabColour);
    const float Y = 0.45f * (1.0f - L);
    const juce::Colour dim = T.withMultipliedSaturation (0.45f).withMultipliedBrightness (0.42f);
    const juce::Colour bright =
        T.withMultipliedSaturation (0.75f).darker (0.18f).interpolatedWith (T.brighter (0.3f + 0.45f * Y), 0.18f + 0.82f * Y);
    const juce::Colour C = dim.interpolatedWith (bright, 1.0f - L);
    const float A = 0.62f + 0.33f * std::max (0.25f * (1.0f - L), Y);

    juce::Graphics::ScopedSaveState save (g);
    juce::Path clip;
    clip.addRoundedRectangle (box (1, 1, bw, bh), 8.0f);
    // The tabs are plain rectangles, and this clip gives them the button's rounded corners.
    g.reduceClipRegion (clip);

    const float tabW = 4 * Y + 2 * hl + 6, glowW = 10 * Y + 18;
    const float glowAlpha = std::max (0.6f * Y + 0.2f, 0.3f * hl * (1 - L));
    const float lineAlpha = (0.65f * std::max (hl, Y) + 0.35f) * 0.4f * (1 - L);
    const juce::Colour outer = C.brighter (0.3f + 0.2f * hl).withAlpha (A);
    const juce::Colour inner = C.darker (0.1f).withAlpha (A);

    for (const bool left : { true, false })
    {
        // One body serves both sides: dir mirrors the gradients, so they run inward from either
        // edge.
        const float edge = left ? 1.0f : bw + 1.0f, dir = left ? 1.0f : -1.0f;
        if (Y > 0.02f || hl >= 1.0f)
        {
            g.setGradientFill (juce::ColourGradient (T.withAlpha (glowAlpha), edge, 0, T.withAlpha (0.0f), edge + dir * glowW, 0, false));
            g.fillRect (left ? box (1, 1, glowW, bh) : box (bw + 1 - glowW, 1, glowW, bh));
        }
        g.setGradientFill (juce::ColourGradient (outer, edge, 0, inner, edge + dir * tabW, 0, false));
        g.fillRect (left ? box (1, 1 + G, tabW, bh) : box (bw + 1 - tabW, 1 + G, tabW, bh));
        g.setGradientFill (juce::ColourGradient (white (lineAlpha), 0, 1 + G, white (0.0f), 0, 1 + G + 0.55f * bh, false));
        g.fillRect (box (left ? 1.8f : bw - 1.2f, 2 + G, 1.4f, 0.55f * bh));
    }
}
} // namespace

// For most keys mere presence counts, so "pill" set to false still makes a pill; themeOn is read
// by value. "nolamp" has meaning only with "pill", "themeOn" only with "theme" and "tabcol" only
// with "bypasstab".
GlassFlags glassFlagsOf (const juce::NamedValueSet& p)
{
    GlassFlags f;
    f.pill = p.contains ("pill");
    f.lamp = f.pill && !p.contains ("nolamp");
    f.theme = p.contains ("theme");
    f.themeOn = f.theme && static_cast<bool> (p.getWithDefault ("themeOn", false));
    f.bypassTab = p.contains ("bypasstab");
    // Passing through 64 bits keeps all 32 colour bits, whether the property holds a large
    // positive number or a negative int.
    if (f.bypassTab && p.contains ("tabcol"))
        f.tabColour = static_cast<juce::uint32> (static_cast<juce::int64> (p["tabcol"]));
    return f;
}

float glassPressedAmount (const GlassFlags& flags, float latch, bool down)
{
    const float f = flags.pill ? latch : (flags.themeOn ? 1.0f : 0.0f);
    return juce::jlimit (0.0f, 1.0f, f + (1.0f - f) * (down ? 0.45f : 0.0f));
}

float glassTextAlpha (const GlassFlags& flags, float pressed)
{
    if (flags.theme)
        return flags.themeOn ? 0.95f : 0.62f;
    return 0.86f - 0.16f * pressed;
}

GlassBtn::GlassBtn()
    : juce::TextButton (juce::String())
{
}

GlassBtn::~GlassBtn()
{
    stopTimer();
}

void GlassBtn::setLatchTarget (float target)
{
    latchTarget = target;
    if (std::abs (latch - latchTarget) > 0.001f)
        startTimer (16);
}

void GlassBtn::timerCallback()
{
    // Each tick covers 22 % of the remaining way, which alone would only creep toward the target.
    // The snap below 0.02 makes the equality test that stops the timer come true; from 0 to 1
    // takes 17 ticks, about 0.27 s.
    latch = std::abs (latchTarget - latch) < 0.02f ? latchTarget : latch + (latchTarget - latch) * 0.22f;
    repaint();
    if (latch == latchTarget)
        stopTimer();
}

// Draws plus and minus as bars of equal length and thickness, centred whatever the font. An empty
// path means the text is something else and has to be drawn as text.
juce::Path signMark (const juce::String& text, juce::Rectangle<float> area)
{
    juce::Path mark;
    const bool minus = text == juce::String::charToString ((juce::juce_wchar) 0x2212);
    if (!minus && text != "+")
        return mark;
    constexpr float length = 10.0f, thickness = 2.0f;
    const auto centre = area.getCentre();
    mark.addRoundedRectangle (centre.x - length / 2, centre.y - thickness / 2, length, thickness, thickness / 2);
    if (!minus)
        mark.addRoundedRectangle (centre.x - thickness / 2, centre.y - length / 2, thickness, length, thickness / 2);
    // The two bars of the plus overlap, and non-zero winding keeps their crossing filled.
    mark.setUsingNonZeroWinding (true);
    return mark;
}

void GlassBtn::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const bool disabled = !isEnabled();
    if (disabled)
    {
        // The layer shows the whole button at half strength and must be closed at the end of this
        // method, so no early return may be added in between.
        g.beginTransparencyLayer (0.5f);
        highlighted = down = false;
    }

    const GlassFlags flags = glassFlagsOf (getProperties());
    const float w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    const float hl = highlighted ? 1.0f : 0.0f;
    // The face is 4 px lower than the component and starts at y = 1, which leaves room beneath it
    // for the shadow: a height of 30 gives a face from 1 to 27.
    const float bw = std::max (w - 2.0f, 0.0f), bh = std::max (std::max (h - 2.0f, 0.0f) - 2.0f, 0.0f);
    const float G = glassPressedAmount (flags, latch, down), k = 1.0f - G;
    const float q = flags.theme ? 0.6f : flags.bypassTab ? 0.62f : 1.0f;

    // Three stacked shapes, the largest the faintest, imitate a soft shadow that vanishes as the
    // button sinks.
    if (k > 0.01f)
    {
        g.setColour (black (0.045f * k));
        g.fillRoundedRectangle (box (-0.2f, 2.6f, bw + 2.4f, bh + 2.4f), 9.2f);
        g.setColour (black (0.09f * k));
        g.fillRoundedRectangle (box (0.2f, 2.4f, bw + 1.6f, bh + 1.6f), 8.8f);
        g.setColour (black (0.135f * k));
        g.fillRoundedRectangle (box (0.6f, 2.2f, bw + 0.8f, bh + 0.8f), 8.4f);
    }

    fillVertical (g, white (q * (0.17f + 0.05f * hl) * k).overlaidWith (black (0.22f * G)), 1.0f,
                  white (q * (0.05f + 0.02f * hl) * k).overlaidWith (black (0.08f * G)), 1.0f + bh, box (1, 1, bw, bh), 8.0f);

    if (k > 0.01f)
    {
        const float Z = std::max (0.48f * bh, 0.0f);
        fillVertical (g, white ((0.16f + 0.06f * hl) * k * (flags.theme ? 0.6f : 1.0f)), 2.5f, white (0.0f), 2.5f + Z,
                      box (3, 2.5f, bw - 4, Z), 6.0f);
    }

    if (G > 0.01f)
    {
        fillVertical (g, black (0.34f * G), 1.0f, black (0.0f), 1.0f + 0.5f * bh, box (1, 1, bw, bh), 8.0f);
        fillVertical (g, white (0.0f), bh - 5.0f, white (0.1f * G), bh + 1.0f, box (1, 1, bw, bh), 8.0f);
    }

    if (flags.bypassTab)
        paintBypassTabs (g, flags, latch, G, hl, bw, bh);

    const juce::Font font = getLookAndFeel().getTextButtonFont (*this, getHeight());
    g.setFont (font);

    juce::Rectangle<float> textArea;
    if (flags.lamp)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, getButtonText(), 0.0f, 0.0f);
        const float textW = glyphs.getBoundingBox (0, -1, true).getWidth();
        const float V = std::min (bh - 8.0f, 18.0f);
        int px = juce::roundToInt (devicePixelScale (g) * V);
        // At least one pixel, even when the button is too low for a lamp.
        px = px < 2 ? 1 : px;

        LampStyle style;
        style.red = 63.0f / 255.0f;
        style.green = 229.0f / 255.0f;
        style.blue = 127.0f / 255.0f;
        // The lamp is lit while the latch is out and goes dark as the easing reaches the middle.
        style.on = latch < 0.5f;
        style.glow = std::max (style.on ? 0.55f : 0.0f, hl);
        style.lightY = 0.1f;

        // Centres lamp, 8 px gap and text as one group: bw 100, a lamp of 18 and a text of 40 put
        // the lamp at 18 and the text at 44, ending at 84.
        const float lampX = bw / 2 + 1 - (V + 8 + textW) / 2;
        const float lampY = bh / 2 + 1 - V / 2 + G;
        g.drawImage (renderLamp (px, px, style), box (lampX, lampY, V, V), juce::RectanglePlacement::centred);
        textArea = box (lampX + V + 8, 1 + G, textW + 2, bh);
        if (flags.bypassTab)
            textArea = box (textArea.getX() + 6, textArea.getY(), textW + 2 - 12, bh);
    }
    else
    {
        textArea = flags.bypassTab ? box (6, G, w - 12, h) : box (0, G, w, h);
    }

    g.setColour (white (std::min (1.0f, 0.12f * hl + glassTextAlpha (flags, G))));
    if (const auto mark = signMark (getButtonText(), textArea); !mark.isEmpty())
        g.fillPath (mark);
    else
        g.drawText (getButtonText(), textArea, juce::Justification::centred, true);

    if (disabled)
        g.endTransparencyLayer();
}

FadeBtn::~FadeBtn()
{
    t.stopTimer();
}

double FadeBtn::nowSeconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 0.001;
}

void FadeBtn::fadeTo (bool visible, double now)
{
    const float wanted = visible ? 1.0f : 0.0f;
    // A repeated request for the same target must not restart a running fade.
    if (wanted == fadeTarget)
        return;
    // Starting from the present opacity lets a fade be reversed midway without a jump.
    fadeFrom = fadeAlpha;
    fadeTarget = wanted;
    fadeStart = now;
    t.owner = this;
    // Showing comes before the fade, while hiding waits for its last step; otherwise the fade
    // could not be seen.
    if (visible)
        setVisible (true);
    t.startTimer (16);
}

// Eases over 0.18 s with a smoothstep curve: after 0.045 s it is 16 % of the way, after 0.09 s
// half. now must come from the same clock as fadeStart. Clamping p makes a late tick land exactly
// on the target; the result is true while the fade goes on.
bool FadeBtn::fadeStep (double now)
{
    const float p = static_cast<float> (juce::jlimit (0.0, 1.0, (now - fadeStart) / 0.18));
    const float s = p * p * (3.0f - 2.0f * p);
    fadeAlpha = fadeFrom + (fadeTarget - fadeFrom) * s;
    setAlpha (fadeAlpha);
    if (p < 1.0f)
        return true;
    t.stopTimer();
    if (fadeTarget <= 0.0f)
        setVisible (false);
    return false;
}

void FadeBtn::T::timerCallback()
{
    if (owner != nullptr)
        owner->fadeStep (FadeBtn::nowSeconds());
}

} // namespace kvn
