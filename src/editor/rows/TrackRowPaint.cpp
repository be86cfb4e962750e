/*
 * Paints a track row in layers from back to front: the glass card, the live glow and flash, the
 * selected look, the colour stripe, then the cells with their texts and the progress bar. Fade
 * members such as glowShown, highlightShown and edgeHoverShown are only read here, as strengths
 * for the alphas. Which texts, widths and bars appear is decided by plain functions such as
 * nameBoxWidth, passText and rowProgressValue. Painting also records tipArea, the place of the
 * band glyph just drawn. The veil of a switched-off track comes last, over the child components.
 */
#include "editor/rows/ProgressSmoothing.h"
#include "editor/rows/RowName.h"
#include "editor/rows/RowProgressStripe.h"
#include "editor/rows/RowsLook.h"
#include "editor/rows/TrackRow.h"
#include "editor/shell/KorvaneEditor.h"
#include "editor/shell/Theme.h"
#include "editor/texts/TrackNames.h"
#include "editor/texts/TrackStatus.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
constexpr juce::uint32 glowPink = 0xff5ea8, flashGreen = 0x5aad62;

juce::Colour rgbAlpha (juce::uint32 rgb, float alpha)
{
    return juce::Colour (0xff000000 | rgb).withAlpha (alpha);
}

juce::Colour white (float alpha)
{
    return juce::Colours::white.withAlpha (alpha);
}

juce::Colour black (float alpha)
{
    return juce::Colours::black.withAlpha (alpha);
}

// Draws the text twice, first in translucent black one pixel lower, then in the given colour. The
// font is whatever the caller last set on g, and g keeps the text colour afterwards.
void drawShadowedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Colour colour,
                       juce::Justification justification = juce::Justification::centredLeft)
{
    g.setColour (juce::Colour (0xb8000000));
    g.drawFittedText (text, area.translated (0, 1), justification, 1, 0.88f);
    g.setColour (colour);
    g.drawFittedText (text, area, justification, 1, 0.88f);
}

// The box reaches 6 px past the column width and spans y 4 to 36; onRoleCell tests points against
// the same extent, so the two must change together.
void fillCell (juce::Graphics& g, int x, int width)
{
    const juce::Rectangle<float> cell ((float) x, 4.0f, (float) width + 6.0f, 32.0f);
    g.setColour (juce::Colour (0x38000000));
    g.fillRoundedRectangle (cell, 6.0f);
    g.setColour (juce::Colour (0x24ffffff));
    g.drawRoundedRectangle (cell, 6.0f, 1.0f);
}

/** The band glyph: a line that bends down (bass) or rises into a line (mids and highs). */
juce::Path bandGlyph (int kind, float cx)
{
    // Both shapes span 12 px from cx, so the caller can reserve one fixed space for either.
    juce::Path p;
    if (kind == 2)
    {
        p.startNewSubPath (cx, 17.5f);
        p.lineTo (cx + 5.4f, 17.5f);
        p.quadraticTo (cx + 8.64f, 17.5f, cx + 12.0f, 24.5f);
    }
    else
    {
        p.startNewSubPath (cx, 24.5f);
        p.quadraticTo (cx + 3.36f, 17.5f, cx + 6.6f, 17.5f);
        p.lineTo (cx + 12.0f, 17.5f);
    }
    return p;
}
} // namespace

void TrackRow::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int cardW = std::max (0, w - 4);
    const juce::Rectangle<float> card (2.0f, 0.0f, (float) cardW, 40.0f);
    // A row too narrow for the card's outline shows no card at all (a
    // degenerate outline would still draw a line).
    const bool cardShown = cardW >= 2;
    const auto status = trackStatusText (track);
    const juce::Colour statusColour = juce::Colour (status.colour).brighter (0.55f);

    // The glass card: the window's blurred backdrop behind the row, tints and a sheen.
    if (cardShown)
    {
        // The saved state confines the rounded clip to this block; without it the glow and flash
        // further down, which fill the whole row, would be cut to the card's shape.
        juce::Graphics::ScopedSaveState saved (g);
        juce::Path clip;
        clip.addRoundedRectangle (card, 9.0f);
        g.reduceClipRegion (clip);
        const auto& services = EditorServices::installed();
        // The backdrop is optional: with no editor above the row, no windowBackdrop function or an
        // invalid image, the card is built from the tints alone.
        if (auto* editor = findParentComponentOfClass<KorvaneEditor>(); editor != nullptr && services.windowBackdrop)
        {
            const auto backdrop = services.windowBackdrop (*editor);
            if (backdrop.image.isValid())
            {
                const auto source =
                    backdropSourceArea (editor->getLocalPoint (this, juce::Point<int>()), backdrop.image.getWidth(),
                                        backdrop.image.getHeight(), backdrop.builtWidth, backdrop.builtHeight, editor->getHeight(), cardW);
                g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                g.drawImage (backdrop.image, 2, 0, cardW, 40, source.getX(), source.getY(), source.getWidth(), source.getHeight());
            }
        }
        // The hover fade trades dark for light: at pointerInside 0 only black at 0.10 is laid on,
        // at 1 it is white at 0.03 and black at 0.06.
        if (0.03f * pointerInside > 0.0f)
        {
            g.setColour (white (0.03f * pointerInside));
            g.fillRect (card);
        }
        if (0.1f - 0.04f * pointerInside > 0.0f)
        {
            g.setColour (black (0.1f - 0.04f * pointerInside));
            g.fillRect (card);
        }
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x0fffffff), 0.0f, 0.0f, juce::Colour (0x00ffffff), 0.0f, 24.0f, false));
        g.fillRect (card);
    }
    // The half-pixel offsets centre the thin stroke on the card's outermost pixels, which keeps it
    // crisp and inside the card.
    const juce::Rectangle<float> outline (2.5f, 0.5f, (float) std::max (0, cardW - 1), 39.0f);
    if (cardShown)
    {
        g.setColour (white (0.08f + 0.06f * pointerInside));
        g.drawRoundedRectangle (outline, 9.0f, 0.8f);
    }

    const float fw = (float) w, fh = (float) h;
    // Live listening: a pink glow that follows the level.
    if (const float v = glowShown; v > 0.005f)
    {
        g.setColour (rgbAlpha (glowPink, 0.06f + 0.16f * v));
        g.fillRect (getLocalBounds());
        g.setGradientFill (juce::ColourGradient (rgbAlpha (glowPink, 0.1f + 0.34f * v), 0.0f, fh / 2.0f, rgbAlpha (glowPink, 0.0f),
                                                 0.55f * fw, fh / 2.0f, false));
        g.fillRect (getLocalBounds());
        g.setGradientFill (
            juce::ColourGradient (rgbAlpha (glowPink, 0.18f * v), fw / 2.0f, 0.0f, rgbAlpha (glowPink, 0.0f), fw / 2.0f, 6.0f, false));
        g.fillRect (0.0f, 0.0f, fw, 6.0f);
        g.setGradientFill (
            juce::ColourGradient (rgbAlpha (glowPink, 0.18f * v), fw / 2.0f, fh, rgbAlpha (glowPink, 0.0f), fw / 2.0f, fh - 6.0f, false));
        g.fillRect (0.0f, fh - 6.0f, fw, 6.0f);
    }
    if (const float f = flashAmount; f > 0.005f)
    {
        g.setColour (rgbAlpha (flashGreen, 0.22f * f));
        g.fillRect (getLocalBounds());
    }
    // Selection: the card sinks in.
    if (const float s = highlightShown; s > 0.0f && cardShown)
    {
        // Each alpha in this block is scaled by s, so a partial highlight value gives a partly
        // sunken card and the selection can fade.
        g.setColour (black (0.24f * s));
        g.fillRoundedRectangle (card, 9.0f);
        g.setGradientFill (juce::ColourGradient (black (0.42f * s), 0.0f, 0.0f, black (0.0f), 0.0f, 9.0f, false));
        g.fillRoundedRectangle (2.0f, 0.0f, (float) cardW, 9.0f, 9.0f);
        g.setGradientFill (juce::ColourGradient (black (0.22f * s), 2.0f, 0.0f, black (0.0f), 10.0f, 0.0f, false));
        g.fillRoundedRectangle (2.0f, 0.0f, 8.0f, 40.0f, 9.0f);
        g.setColour (white (0.1f * s));
        g.fillRect (10.0f, 39.0f, (float) (cardW - 16), 1.0f);
        g.setColour (black (0.35f * s));
        g.drawRoundedRectangle (outline, 9.0f, 1.0f);
    }

    // The colour stripe: the live progress gauge, else the level stripe.
    const bool off = track.settings.hidden || track.settings.bypass;
    // A live position replaces the level and hover stripe below. The comparison is false for NaN,
    // which therefore shows the level stripe.
    if (track.liveProgress >= 0.0)
        drawProgressStripe (g, h, rowTrackColour (track), track.liveProgress, this);
    else
    {
        juce::Colour base = rowTrackColour (track);
        float level = 0.0f;
        if (!off)
        {
            base = base.withMultipliedSaturation (1.12f);
            // The power below 1 lifts quiet levels so that they stay visible: a meter value of
            // 0.25 gives about 0.47. Results above 1 are capped, and a switched-off track keeps
            // level 0.
            level = meterShown > 0.0f ? std::min (1.0f, std::pow (meterShown, 0.55f)) : 0.0f;
        }
        else
            base = base.withMultipliedSaturation (0.25f).withMultipliedBrightness (0.45f);
        const auto body = base.withMultipliedSaturation (0.7f).darker (0.22f).interpolatedWith (base.brighter (0.28f + 0.45f * level),
                                                                                                0.18f + 0.82f * level);
        const float a = 0.7f + 0.3f * level;
        const float e = edgeHoverShown;
        if (level > 0.02f || e > 0.0f)
        {
            const float glowW = 20.0f + 10.0f * level;
            g.setGradientFill (juce::ColourGradient (base.withAlpha (std::max (0.22f + 0.7f * level, 0.38f * e)), 0.0f, 0.0f,
                                                     base.withAlpha (0.0f), glowW, 0.0f, false));
            g.fillRect (0.0f, 0.0f, glowW, fh);
        }
        const float sw = 11.0f + 4.0f * level + 2.0f * e;
        juce::Path stripe;
        // The four flags round only the two right corners; the left side stays square against the
        // row's edge.
        stripe.addRoundedRectangle (0.0f, 1.0f, sw, fh - 2.0f, 2.5f, 2.5f, false, true, false, true);
        g.setGradientFill (juce::ColourGradient (body.brighter (0.3f + 0.25f * e).withAlpha (a), 0.0f, 0.0f,
                                                 body.darker (0.1f).withAlpha (a), sw, 0.0f, false));
        g.fillPath (stripe);
        g.setGradientFill (juce::ColourGradient (white ((0.45f + 0.55f * std::max (e, level)) * (0.42f + 0.2f * e)), 0.0f, 1.0f,
                                                 white (0.0f), 0.0f, 0.55f * fh, false));
        g.fillRect (0.8f, 2.0f, 1.4f, 0.55f * fh);
    }

    const auto c = columns();
    const int iconWidth = recalcIcon.isVisible() ? recalcIcon.getWidth() : 0;
    const juce::Font bold = rowsLook::font (16.0f, true);
    // A group reference takes a shorter route: after its name and role label paint returns, so it
    // gets no role cell, badge, pass text, band glyph or progress bar.
    if (isGroupReferenceRow (track))
    {
        fillCell (g, c.nameX, std::max (0, c.nameWidth));
        juce::Rectangle<int> nameBox (c.nameX + 6, 8, nameBoxWidth (c, iconWidth), 24);
        drawRowName (g, trackDisplayName (track.name), nameBox, true);

        g.setFont (bold);
        const int labelW = std::max (16, c.roleWidth) - 8;
        g.setColour (juce::Colour (0x4c000000));
        g.drawFittedText (status.label, { c.roleX + 6, 9, labelW, 24 }, juce::Justification::centredLeft, 1, 0.88f);
        g.setColour (juce::Colour (0x29000000));
        g.drawFittedText (status.label, { c.roleX + 7, 10, labelW, 24 }, juce::Justification::centredLeft, 1, 0.88f);
        // The label stands on the bare row ground, so the theme picks a blue that reads on its picture.
        g.setColour (juce::Colour (currentThemeRow().referenceText));
        g.drawFittedText (status.label, { c.roleX + 6, 8, labelW, 24 }, juce::Justification::centredLeft, 1, 0.88f);
        return;
    }

    if (c.nameWidth > 0)
        fillCell (g, c.nameX, c.nameWidth);
    if (c.roleWidth > 0)
        fillCell (g, c.roleX, c.roleWidth);
    const int x1 = c.nameX + 6;
    int nameW = nameBoxWidth (c, iconWidth);

    // The badge is cut from the right end of the name box and the name gets what is left. With 152
    // px and a 40 px badge, the badge starts 112 px in and the name keeps 108 after the 4 px gap;
    // both min calls stop nameW from going below 0.
    if (const auto badge = resultBadgeText (track.settings.resultSlot); badge.isNotEmpty())
    {
        const juce::Font small = rowsLook::font (14.0f, false);
        g.setFont (small);
        const int bw = std::min (nameW, (int) std::ceil (small.getStringWidthFloat (badge)) + 6);
        const juce::Rectangle<int> badgeBox (x1 + nameW - bw, 8, bw, 24);
        g.setColour (juce::Colour (badgeGroundColour (currentThemeRow())));
        g.fillRoundedRectangle (badgeBox.reduced (0, 2).toFloat(), 5.0f);
        drawShadowedText (g, badge, badgeBox, juce::Colour (badgeTextColour), juce::Justification::centred);
        nameW -= bw;
        nameW -= std::min (nameW, 4);
    }
    juce::Rectangle<int> nameBox (x1, 8, nameW, 24);
    drawRowName (g, trackDisplayName (track.name), nameBox, false);
    g.setFont (bold);

    const auto readout = shownReadoutBounds();
    const int x2 = c.roleX + 6;
    // With a read-out the text stops 4 px before it, otherwise it fills the role column less
    // padding. With roleX 196 and roleWidth 260 that is 252 px, or 153 px when the read-out starts
    // at x 359.
    const int w2 = !readout.isEmpty() ? std::max (12, readout.getX() - x2) - 4 : std::max (16, c.roleWidth) - 8;
    // The smoother is called only while a live position exists; the 0.0 used otherwise is never
    // shown, since passText reads shownLive only for a live track.
    const double shownLive = track.liveProgress >= 0.0 ? smoothProgress (this, std::min (track.liveProgress, 1.0)) : 0.0;
    if (const auto pass = passText (track, shownLive); pass.isNotEmpty())
        drawShadowedText (g, pass, { x2, 8, w2, 24 }, juce::Colour (0xffd8d2de));
    else
    {
        drawShadowedText (g, status.label, { x2, 8, w2, 24 }, statusColour);
        // Cleared before the glyph is placed, so a label that leaves no room for it leaves no tip
        // area either.
        tipArea = {};
        if (tipKind == 2 || tipKind == 3)
        {
            const int tw = (int) std::ceil (bold.getStringWidthFloat (status.label));
            // The glyph's slot begins 6 px after the label, which starts at roleX + 6. The glyph
            // ends at bx + 18 and is skipped when that lies beyond the text box.
            const int bx = c.roleX + tw + 12;
            if (bx + 18 <= x2 + w2)
            {
                tipArea = { bx + 4, 13, 16, 14 };
                // withAlpha takes either a 0 to 255 integer or a 0 to 1 float; the uint8 cast
                // picks the first. An opaque 255 becomes 217.
                const auto glyphAlpha = (juce::uint8) std::min (255L, std::lround (statusColour.getAlpha() * 0.85));
                g.setColour (statusColour.withAlpha (glyphAlpha));
                g.strokePath (bandGlyph (tipKind, (float) bx + 6.0f),
                              juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
        }
    }

    if (drawsRowProgress (track))
    {
        const int x = c.nameX + 6;
        // Without a read-out the bar runs to 16 px before the row's right end. The nameX + 46
        // floor, less x at nameX + 6, gives the same 40 px minimum as the max in the next call.
        const int right = !readout.isEmpty() ? readout.getX() - 8 : std::max (c.nameX + 46, w - 16);
        drawRowProgress (g, { x, h - 7, std::max (40, right - x), 5 }, rowProgressValue (track), this);
    }
}

void TrackRow::paintOverChildren (juce::Graphics& g)
{
    // A switched-off track is veiled; its colour stripe stays uncovered.
    if (track.settings.hidden || track.settings.bypass)
    {
        // JUCE calls this after the children have painted, so the veil dims them as well. It
        // starts at x 18, beyond the level stripe, which is 11 px wide at rest on a switched-off
        // track and 13 px with edgeHoverShown at 1.
        g.setColour (juce::Colour (0x47161a24));
        g.fillRect (18, 0, std::max (0, getWidth() - 18), getHeight());
    }
}

} // namespace kvn
