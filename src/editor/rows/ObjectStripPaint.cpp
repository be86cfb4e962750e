/*
 * Paints the object strip in layers: panels, thumbnails, names and the hover glow go into one
 * slightly transparent layer, then the track-coloured edges, status dots, narrow-object bars and
 * playhead go on top. Boxes are computed from the time span and then passed through the lens, so
 * whatever must line up with them takes the same route. The paint pass also keeps the time each
 * thumbnail was first seen and starts the timer while one still fades in. The verdicts and bar
 * counts come from the mark functions, which need no drawing context.
 */
#include "editor/rows/ObjectStrip.h"
#include "editor/rows/ObjectStripMarks.h"
#include "editor/rows/RowsLook.h"
#include "editor/shell/Theme.h"

#include "platform/os/Clock.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
constexpr juce::uint32 thumbnailBase = 0xff5468c8;
constexpr juce::uint32 amberDot = 0xffe2b340;
constexpr juce::uint32 movedGreen = 0xff5fd38a;
constexpr juce::uint32 stillBrown = 0xffa0503c;
constexpr juce::uint32 otherKindRed = 0xffe0544a;

juce::Colour stripTrackColour (const TrackState& track)
{
    return juce::Colour (trackColour (track));
}

/** Per channel: c' = trunc(255 - (255 - c) * f), alpha kept. */
juce::Colour towardWhite (juce::Colour c, float keep)
{
    // With keep at 0.7142857 a channel of 100 becomes 255 - 110.7, cut to 144, while 255 stays
    // 255. A keep between 0 and 1 holds the result within a byte.
    const auto ch = [keep] (juce::uint8 v) { return (juce::uint8) (int) (255.0f - (255.0f - (float) v) * keep); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

// Scales the colour channels toward black and leaves alpha alone: 100 at 0.7407407 becomes 74.
juce::Colour darkened (juce::Colour c, float factor)
{
    const auto ch = [factor] (juce::uint8 v) { return (juce::uint8) (int) ((float) v * factor); };
    return juce::Colour (ch (c.getRed()), ch (c.getGreen()), ch (c.getBlue()), c.getAlpha());
}

/** The peak of one column from the fraction range [fa, fb] of n values. */
float columnPeak (const std::vector<float>& values, float fa, float fb)
{
    const int n = (int) values.size();
    const float lo = std::min (fa, fb) * (float) (n - 1);
    const float hi = std::max (fa, fb) * (float) (n - 1);
    float value = 0.0f;
    // A range narrower than one value is interpolated at its middle, which keeps a zoomed-in wave
    // smooth. With 5 values and the range 0.25 to 0.375, lo is 1 and hi is 1.5, so the result lies
    // a quarter of the way from value 1 to value 2.
    if (hi - lo < 1.0f)
    {
        const float c = (lo + hi) * 0.5f;
        // Stopping at n - 2 keeps i0 + 1 inside the vector. At the very end the weight becomes 1,
        // which yields the last value.
        const int i0 = std::clamp ((int) c, 0, n - 2);
        const float w = std::clamp (c - (float) i0, 0.0f, 1.0f);
        value = values[(size_t) i0] + (values[(size_t) i0 + 1] - values[(size_t) i0]) * w;
    }
    else
    {
        // A wider range takes the maximum of the values it touches, so a short peak is not lost
        // when zoomed out. With 5 values, 0.25 to 0.75 covers the indices 1 to 3.
        const int first = std::clamp ((int) std::floor (lo), 0, n - 1);
        const int last = std::clamp ((int) std::ceil (hi), 0, n - 1);
        for (int i = first; i <= last; ++i)
            value = std::max (value, values[(size_t) i]);
        value = std::max (value, 0.0f);
    }
    // The floor of 0.03 leaves a thin visible band where the audio is silent.
    return std::max (value, 0.03f);
}

// Draws only the text, in the font already set on g. The dark plate behind it is filled by paint
// just before the call.
void drawShadowedName (juce::Graphics& g, const juce::String& name, juce::Rectangle<int> area)
{
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xeb));
    g.drawText (name, area, juce::Justification::centredLeft, true);
}
} // namespace

// Draws the outline in every case and the waveform only when there is room, opacity and data for
// it. toFraction maps a screen x to a position within the object from 0 to 1; when it is empty,
// the box is mapped linearly. amount scales the opacity of the waveform but not of the outline.
void drawObjectThumbnail (juce::Graphics& g, juce::Rectangle<float> box, const ObjectRow& row, juce::Colour base, float amount,
                          bool selected, const std::function<float (float)>& toFraction)
{
    if (selected)
        g.setColour (towardWhite (base, 0.7142857f));
    else
        g.setColour (juce::Colour (0xb28e97a6u));
    g.drawRoundedRectangle (box, 4.0f, selected ? 1.6f : 0.8f);

    const auto& values = row.thumbPeaks;
    const float iw = box.getWidth() - 4.0f;
    if (!(iw > 2.0f) || amount <= 0.0f || values.size() < 2)
        return;

    // The narrower clip ends with this scope, so the caller's clip is back when the function
    // returns. It lies 1 px inside the box to keep the wave off the outline.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (box.reduced (1.0f).toNearestInt());
    const auto clip = g.getClipBounds();
    if (clip.isEmpty())
        return;

    const float scale = std::clamp (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f, 4.0f);
    // One column per physical pixel: 96 px at scale 2 gives 192 columns about 0.5 px apart. The
    // minimum of 2 keeps the division by n - 1 valid.
    const int n = std::max ((int) std::lround (iw * scale), 2);
    const float x0 = box.getX() + 2.0f;
    const float step = iw / (float) (n - 1);
    const float half = 0.5f / scale;
    // Only the columns inside the clip are sampled: a box zoomed far wider
    // than the strip would otherwise cost one column per hidden pixel.
    const int first = std::clamp ((int) std::floor (((float) clip.getX() - 1.0f - x0) / step), 0, n - 1);
    const int last = std::clamp ((int) std::ceil (((float) clip.getRight() + 1.0f - x0) / step), 0, n - 1);
    if (last < first)
        return;

    const auto fraction = [&] (float x)
    {
        const float f = toFraction ? toFraction (x) : (x - box.getX()) / box.getWidth();
        // The outer columns reach half a pixel past their centre and the mapping may leave the
        // object, so the fraction is held in the range columnPeak expects.
        return std::clamp (f, 0.0f, 1.0f);
    };
    std::vector<juce::Point<float>> peaks;
    peaks.reserve ((size_t) (last - first + 1));
    for (int i = first; i <= last; ++i)
    {
        const float x = x0 + (float) i * step;
        // Each column covers half a physical pixel to both sides, so neighbouring columns meet and
        // no stretch of the peaks falls between them.
        peaks.push_back ({ x, columnPeak (values, fraction (x - half), fraction (x + half)) });
    }

    const float yc = box.getY() + box.getHeight() * 0.5f;
    // A peak of 1 reaches 44 % of the height to each side of the centre: 17.6 px in a box 40 px
    // high.
    const float amp = 0.44f * box.getHeight();
    // The upper and lower lines run 1 px outside the envelope and are stroked as its light and
    // dark rims. The envelope itself first runs left to right along the top.
    juce::Path upper, lower, envelope;
    for (size_t i = 0; i < peaks.size(); ++i)
    {
        const auto [x, p] = peaks[i];
        if (i == 0)
        {
            upper.startNewSubPath (x, yc - p * amp - 1.0f);
            lower.startNewSubPath (x, yc + p * amp + 1.0f);
            envelope.startNewSubPath (x, yc - p * amp);
        }
        else
        {
            upper.lineTo (x, yc - p * amp - 1.0f);
            lower.lineTo (x, yc + p * amp + 1.0f);
            envelope.lineTo (x, yc - p * amp);
        }
    }
    // Returns right to left along the bottom edge to close the outline. The decrement sits in the
    // condition because the index is unsigned and could not go below zero to end the loop.
    for (auto i = peaks.size(); i-- > 0;)
        envelope.lineTo (peaks[i].x, yc + peaks[i].y * amp);
    envelope.closeSubPath();

    // About one physical pixel plus a little: 0.65 px at scale 2.
    const float thin = 1.0f / scale + 0.15f;
    g.setColour (juce::Colours::white.withAlpha (0.55f * amount));
    g.strokePath (upper, juce::PathStrokeType (thin));
    g.setColour (juce::Colour (0xff141a26u).withAlpha (0.28f * amount));
    g.strokePath (lower, juce::PathStrokeType (thin));
    const auto wave = base.interpolatedWith (juce::Colour (0xff2b3446u), 0.45f);
    g.setColour (darkened (wave, 0.7407407f).withAlpha (0.92f * amount));
    g.strokePath (envelope, juce::PathStrokeType (1.0f));
    g.setColour (juce::Colours::white.withAlpha (0.22f * amount));
    g.fillRect (juce::Rectangle<float> (x0, std::trunc (yc), iw, 1.0f));
}

void ObjectStrip::paint (juce::Graphics& g)
{
    if (track.rows.empty())
        return;
    const int w = getWidth(), h = getHeight();
    const auto span = spanShown();
    const double tw = paintTimelineWidth (w);
    const float boxH = stripBoxHeight (h);
    const float H = boxH + 8.0f;
    const auto strength = lens();
    const double now = os::highResolutionMilliseconds() * 0.001;
    const auto font = rowsLook::font (14.0f, false);
    g.setFont (font);

    juce::Graphics::ScopedSaveState saved (g);
    // Leaves 20 px free on the left and 6 px on the right: at a width of 400 the clip runs from 20
    // to 394. The minimum of 31 keeps the clip 5 px wide in a tiny component.
    g.reduceClipRegion (20, 0, std::max (w, 31) - 26, h);

    const auto& theme = currentThemeRow();
    const juce::Colour panelColour (theme.panel);
    // Everything up to endTransparencyLayer is blended as one picture at 92 %, so overlapping
    // fills do not show through each other separately. The two calls must stay paired, so no
    // return may be added between them.
    g.beginTransparencyLayer (0.92f);
    auto& firstSeen = thumbnailFirstSeen();
    for (size_t i = 0; i < track.rows.size(); ++i)
    {
        const auto& row = track.rows[i];
        // Both boxes are needed: the lensed one is where the object is drawn, the plain one lets
        // toFraction find the matching place in the audio.
        const auto plain = objectBox (row, span, tw);
        const auto box = lensedBox (plain, strength);
        const juce::Rectangle<float> area (box.left, stripBoxTop, box.width, boxH);

        g.setColour (panelColour.withAlpha (theme.panelAlpha * 0.55f));
        g.fillRoundedRectangle (area, 4.0f);

        float fade = 0.0f;
        const void* key = row.region;
        // Forgetting the object while it has no usable peaks makes the fade start afresh once they
        // arrive.
        if (row.thumbPeaks.size() < 2)
            firstSeen.erase (key);
        else
        {
            // try_emplace stores the time only on the first paint with peaks; later paints read
            // the stored time, so the fade goes on instead of restarting.
            const double seen = firstSeen.try_emplace (key, now).first->second;
            const float f = (float) std::clamp ((now - seen) / 0.6, 0.0, 1.0);
            // Starting a timer that already runs would reset its countdown, and frequent repaints
            // could then hold back the next tick.
            if (f < 1.0f && !isTimerRunning())
                startTimer (33);
            // Eases in and out over 0.6 s: after 0.15 s f is 0.25 and the fade 0.156, after 0.3 s
            // both are 0.5.
            fade = f * f * (3.0f - 2.0f * f);
        }

        // The null test keeps an object without a region from matching when nothing is selected.
        const bool selected = key != nullptr && key == shownObject;
        // Undoes the lens before measuring within the plain box, so the waveform is stretched
        // together with its box.
        const auto toFraction = [strength, plain] (float x) { return (strength.inverse (x) - plain.left) / plain.width; };
        if (track.liveFlagB)
        {
            // The whole thumbnail is drawn faintly first, then again at full strength inside each
            // listed range.
            drawObjectThumbnail (g, area, row, juce::Colour (thumbnailBase), fade * 0.22f, selected, toFraction);
            // A missing sample rate falls back to 48000, which avoids a division by zero below.
            const double rate = track.sampleRate > 0.0 ? track.sampleRate : 48000.0;
            for (const auto& [startSample, endSample] : track.rangeList)
            {
                const double rs = (double) startSample / rate, re = (double) endSample / rate;
                // Cuts the range to the object: for an object from 10 s to 14 s, a range of 12 s
                // to 20 s leaves 12 s to 14 s. Ranges that do not overlap it are skipped.
                const double from = std::max (rs, row.startSeconds), to = std::min (re, row.startSeconds + row.lengthSeconds);
                if (!(row.lengthSeconds > 0.0) || to <= from)
                    continue;
                const float l = strength.apply ((float) xOfTime (from, span, tw));
                const float r = strength.apply ((float) xOfTime (to, span, tw));
                if (r - l < 0.5f)
                    continue;
                juce::Graphics::ScopedSaveState heard (g);
                // The edges are widened to whole pixels, so 10.3 to 20.2 becomes 10 to 21. The
                // thumbnail samples only the columns inside this clip, which keeps the repeated
                // drawing cheap.
                g.reduceClipRegion ((int) std::floor (l), 4, (int) std::ceil (r) - (int) std::floor (l), (int) boxH);
                drawObjectThumbnail (g, area, row, juce::Colour (thumbnailBase), fade, selected, toFraction);
            }
        }
        else
            drawObjectThumbnail (g, area, row, juce::Colour (thumbnailBase), fade, selected, toFraction);

        // Depends on the verdict and the width alone, so it also appears on a track for which
        // showsStatusDots is false.
        if (box.width >= 24.0f && objectVerdict (track, row) == ObjectVerdict::undetermined)
        {
            g.setColour (juce::Colour (amberDot));
            g.fillEllipse (box.left + box.width - 8.0f, 6.0f, 5.0f, 5.0f);
        }

        if (markedAsOtherKind (track.rows, row))
        {
            juce::Graphics::ScopedSaveState mark (g);
            // Keeps the tint and the rings 1 px inside the box. The lower bound of 0 stops a box
            // narrower than 2 px from giving a negative width.
            g.reduceClipRegion (
                juce::Rectangle<float> (box.left + 1.0f, 5.0f, std::max (box.width - 2.0f, 0.0f), std::max (H - 10.0f, 0.0f))
                    .toNearestInt());
            const juce::Point<float> centre (box.left + box.width * 0.5f, boxH * 0.5f + 4.0f);
            g.setGradientFill (
                juce::ColourGradient (juce::Colour (0x4ce0544au), centre, juce::Colour (0x1ae0544au), { box.left, 4.0f }, true));
            g.fillRoundedRectangle (area, 4.0f);
            for (int n = 3; n >= 1; --n)
            {
                const float grow = 0.8f * (float) n - 0.8f;
                g.setColour (juce::Colour (otherKindRed).withAlpha (0.16f / (float) n));
                g.drawRoundedRectangle (
                    { box.left - grow, 4.0f - grow, std::max (box.width + 2.0f * grow, 0.0f), std::max (boxH + 2.0f * grow, 0.0f) },
                    0.8f * (float) n + 4.0f, 1.6f);
            }
        }

        if ((int) i == hoveredIndex)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
            g.fillRoundedRectangle (area, 4.0f);
        }

        const int textWidth = (int) std::ceil (font.getStringWidthFloat (row.name));
        // The name is left out rather than shortened when it does not fit: a text of 50 px needs a
        // box of at least 60 px.
        if (textWidth + 6 <= (int) box.width - 4)
        {
            const float lh = std::max (std::ceil (font.getHeight()), 14.0f) + 2.0f;
            g.setColour (juce::Colour (0x80141a26u));
            g.fillRoundedRectangle (box.left + 3.0f, (boxH - lh) * 0.5f + 4.0f, std::min (box.width - 6.0f, (float) textWidth + 14.0f), lh,
                                    3.0f);
            drawShadowedName (g, row.name, { (int) box.left + 4, 4, (int) box.width - 6, (int) boxH });
        }
    }

    if (strength.active())
    {
        const float hx = strength.hoverX;
        // Both ends are transparent and the middle stop is the brightest, so the glow fades out at
        // the lens radius.
        juce::ColourGradient glow (juce::Colours::white.withAlpha (0.0f), hx - StripLens::radius, 0.0f,
                                   juce::Colours::white.withAlpha (0.0f), hx + StripLens::radius, 0.0f, false);
        glow.addColour (0.5, juce::Colours::white.withAlpha (0.12f * hoverAmount));
        g.setGradientFill (glow);
        g.fillRect (juce::Rectangle<float> (hx - StripLens::radius, 4.0f, 2.0f * StripLens::radius, boxH));
    }
    g.endTransparencyLayer();

    const auto tab = stripTrackColour (track);
    const auto tabColour = tab.withSaturation (std::min (1.0f, tab.getSaturation() * 1.08f));
    // The same right edge as the clip set above, so boxes lying wholly outside it cost no path.
    const float rightLimit = (float) (std::max (w, 31) - 6);
    for (const auto& row : track.rows)
    {
        const auto box = lensedBox (objectBox (row, span, tw), strength);
        if (box.left + box.width < 20.0f || box.left > rightLimit)
            continue;
        juce::Path p;
        // Only the left corners are rounded, to follow the box. The tab takes a quarter of the box
        // up to 4 px: 3 px for a box of 12 px.
        p.addRoundedRectangle (box.left, stripBoxTop, std::min (box.width * 0.25f, 4.0f), boxH, 3.0f, 3.0f, true, false, true, false);
        g.setColour (tabColour.withAlpha ((juce::uint8) 0xeb));
        g.fillPath (p);
        if (box.width >= 10.0f)
        {
            g.setColour (tabColour.withAlpha ((juce::uint8) 0xcc));
            g.fillRect (juce::Rectangle<float> (box.left + box.width - 1.6f, 6.0f, 1.4f, H - 12.0f));
        }
    }

    if (showsStatusDots (track))
    {
        for (const auto& row : track.rows)
        {
            const auto box = lensedBox (objectBox (row, span, tw), strength);
            // The width here includes the lens, while narrowObjectBars tests it without. An object
            // widened past 9 px therefore gets a dot and still counts in its bar.
            if (row.inPassWork || box.width < 9.0f)
                continue;
            // From 14 px the dot sits near the right edge at full size; from 9 px to 14 px it is
            // centred at 60 %, so it stays inside the box.
            const bool wide = box.width >= 14.0f;
            const float cx = wide ? box.left + box.width - 9.0f : box.left + box.width * 0.5f;
            const float s = wide ? 1.0f : 0.6f;
            const auto colour = juce::Colour (objectMoved (track, row) ? movedGreen : stillBrown);
            g.setColour (colour.withAlpha ((juce::uint8) 0x59));
            g.fillEllipse (cx - 5.0f * s, H - 12.0f - 5.0f * s, 10.0f * s, 10.0f * s);
            g.setColour (colour);
            g.fillEllipse (cx - 3.0f * s, H - 12.0f - 3.0f * s, 6.0f * s, 6.0f * s);
        }
        for (const auto& bar : narrowObjectBars (track, span, tw))
        {
            const float xl = 16.0f * (float) bar.bucket + 23.0f;
            // Room left before the right margin. At a width of 400, bucket 22 starts at 375 and
            // has 17 px, so it gets the full 14; bucket 23 starts at 391 with 1 px and is skipped.
            const int avail = (std::max (w, 31) - 8) - (int) xl;
            if (avail < 2)
                continue;
            const float length = (float) std::min (avail, 14);
            const float yb = H - 9.0f;
            // total is at least 1, because narrowObjectBars leaves out empty buckets. With 3 of 4
            // moved, a 14 px bar shows 10.5 px of green and 3.5 px of brown.
            const float q = (float) bar.moved / (float) bar.total;
            g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x59));
            g.fillRoundedRectangle (xl - 0.5f, yb - 0.5f, length + 1.0f, 4.0f, 2.0f);
            if (q > 0.0f)
            {
                g.setColour (juce::Colour (movedGreen));
                g.fillRoundedRectangle (xl, yb, q * length, 3.0f, 1.5f);
            }
            if (q < 1.0f)
            {
                g.setColour (juce::Colour (stillBrown));
                g.fillRoundedRectangle (xl + q * length, yb, (1.0f - q) * length, 3.0f, 1.5f);
            }
        }
    }

    if (span.start <= stripPlayhead && stripPlayhead <= span.end)
    {
        // Sent through the lens like the boxes, so the line stays over the right spot of a
        // magnified object.
        const float x = strength.apply ((float) xOfTime (stripPlayhead, span, tw));
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0xd9));
        g.drawLine (x, 4.0f, x, H - 4.0f, 1.4f);
    }
}

} // namespace kvn
