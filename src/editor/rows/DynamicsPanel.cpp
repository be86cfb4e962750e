/*
 * Turns the delay curves of a track's objects into a drawing of delay against time, with read-outs
 * for the play head and the mouse. driftEntries picks the L/R or the plain curve for each object
 * together with its shift; the vertical range, the lines and both read-outs start from that list,
 * so they agree with each other. Label positions are worked out apart from the drawing, because
 * the hover pop-up needs the labels that were left out. paintDynamicsPanel goes from back to
 * front, and the play-head read-out must precede the mouse read-out, whose box gives way to it.
 * Nothing is kept between calls.
 */
#include "editor/rows/DynamicsPanel.h"

#include "editor/rows/SpectrumFormat.h"
#include "editor/rows/SpectrumGeometry.h"
#include "editor/rows/SpectrumPlot.h"
#include "editor/texts/RowNumbers.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
const juce::Colour white (0xffffffffu), black (0xff000000u);
const juce::Colour textColour (0xfff4eef3u), warm (0xfff3e2b0u);

/** One object's curve as the panel draws it. */
struct DriftEntry
{
    // The three pointers borrow from the TrackState given to driftEntries, so an entry must not
    // outlive that track or a change to its rows.
    const ObjectRow* row = nullptr;
    const std::vector<float>* times = nullptr;
    const std::vector<float>* delays = nullptr;
    // In samples, added to each stored delay before it is scaled, drawn or shown as a number.
    double shift = 0.0;
    // True with at least two points and as many delays as times; check it before contains() or any
    // walk over the curve.
    bool valid = false;

    // Call only on a valid entry, since front() and back() need a non-empty curve. The time has to
    // lie in the object and in the analysed part of it; the slack of 0.1 ms before and 1 ms after
    // absorbs rounding, so a play head resting on an edge still gets a value.
    bool contains (double t) const
    {
        return row->startSeconds <= t + 0.0001 && t <= row->startSeconds + row->lengthSeconds + 0.001 && times->front() <= t + 0.0001
               && t <= times->back() + 0.001;
    }
};

// Gives one entry per row in row order, invalid ones included, so callers filter on valid
// themselves.
std::vector<DriftEntry> driftEntries (const TrackState& track, bool lrView)
{
    std::vector<DriftEntry> entries;
    for (const auto& r : track.rows)
    {
        DriftEntry e;
        e.row = &r;
        e.times = lrView ? &r.lrPlotTimes : &r.delayPlotTimes;
        e.delays = lrView ? &r.lrPlotValues : &r.delayPlotValues;
        e.shift = lrView ? r.lrResult.lag : r.shownShift;
        e.valid = e.times->size() >= 2 && e.delays->size() == e.times->size();
        entries.push_back (e);
    }
    return entries;
}

// Only the plus is added here, and zero gets one too; a negative value goes to formatDecimal with
// its own sign.
juce::String signedText (double value, int decimals)
{
    return (value >= 0.0 ? "+" : "") + formatDecimal (value, decimals);
}

void drawDriftIcon (juce::Graphics& g, float y, float alpha)
{
    juce::Path wave;
    wave.startNewSubPath (12.0f, 11.0f + y);
    wave.cubicTo (18.0f, 6.0f + y, 24.0f, 16.0f + y, 30.0f, 10.0f + y);
    g.setColour (warm.withMultipliedAlpha (alpha));
    g.strokePath (wave, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Strokes the line collected so far twice, a wide faint band under a thin bright core, then
// empties the path and clears started so the next point opens a new line. Without an open line it
// does nothing, which lets callers flush at each possible break.
void flushDriftPath (juce::Graphics& g, juce::Path& path, bool& started)
{
    if (!started)
        return;
    g.setColour (warm.withAlpha ((juce::uint8) 0x38));
    g.strokePath (path, juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (warm.interpolatedWith (white, 0.7f));
    g.strokePath (path, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    path.clear();
    started = false;
}

void drawRightShadowText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Colour colour)
{
    drawShadowedText (g, text, box, colour, juce::Justification::centredRight, false);
}

/** A small rounded read-out box with a text, as the mouse and the label pop-ups draw it. */
void drawReadoutBox (juce::Graphics& g, juce::Rectangle<float> box, float corner, juce::Colour glass, juce::Colour tint)
{
    g.setColour (glass);
    g.fillRoundedRectangle (box, corner);
    g.setColour (tint);
    g.fillRoundedRectangle (box, corner);
    g.setColour (white.withAlpha ((juce::uint8) 0x8c));
    // The half-pixel inset keeps the outline inside the filled box, and the corner shrinks by the
    // same half so both curves stay parallel.
    g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, std::max (box.getWidth() - 1.0f, 0.0f), box.getHeight() - 1.0f,
                            corner - 0.5f, 0.8f);
}

} // namespace

juce::String dynamicsNowText (double delaySamples, double sampleRate)
{
    // 24 samples at 48000 Hz give 0.50 ms; the floor of 1 keeps an unset rate of 0 from dividing
    // by zero.
    const double ms = 1000.0 * delaySamples / std::max (sampleRate, 1.0);
    return translate ("сейчас ") + signedText (delaySamples, std::abs (delaySamples) < 10.0 ? 1 : 0) + translate (" смп · ")
           + signedText (ms, 2) + translate (" мс");
}

juce::String dynamicsMouseText (double seconds, double delaySamples, double sampleRate)
{
    return formatDecimal (seconds, 2) + translate (" с · ") + formatDecimal (delaySamples, std::abs (delaySamples) < 10.0 ? 1 : 0)
           + translate (" смп · ") + formatDecimal (1000.0 * delaySamples / std::max (sampleRate, 1.0), 2) + translate (" мс");
}

double curveValueAt (const std::vector<float>& times, const std::vector<float>& values, double t) noexcept
{
    // Using the shorter of the two lengths keeps every index below valid in both vectors.
    const size_t n = std::min (times.size(), values.size());
    if (n == 0)
        return 0.0;
    if (t <= times[0])
        return values[0];
    if (n == 1 || t >= times[n - 1])
        return values[n - 1];
    // Finds the first point later than t by binary search, so the times must ascend. With times 0,
    // 1, 2 and values 10, 20, 40, t = 1.5 gives index 2 and the result 20 + 20 * 0.5 = 30.
    const auto upper = (size_t) (std::upper_bound (times.begin(), times.begin() + (std::ptrdiff_t) n, (float) t) - times.begin());
    // Rounding t to float can lift it onto the last time, and upper_bound then returns n; the
    // clamp keeps both i - 1 and i inside the curve.
    const size_t i = std::clamp<size_t> (upper, 1, n - 1);
    const double t0 = times[i - 1], t1 = times[i];
    // Two points at the same time would divide by zero below.
    if (!(t1 > t0))
        return values[i - 1];
    return values[i - 1] + (values[i] - values[i - 1]) * (t - t0) / (t1 - t0);
}

std::pair<double, double> dynamicsDelayRange (const TrackState& track, bool lrView)
{
    double lowest = 0.0, highest = 0.0;
    // Lets the first finite value replace the starting zeros, so a range far from zero is not
    // stretched to include it. With no finite value the zeros stay and the result is -4 to 4.
    bool any = false;
    for (const auto& e : driftEntries (track, lrView))
        if (e.valid)
            for (float d : *e.delays)
            {
                const double v = d + e.shift;
                if (!std::isfinite (v))
                    continue;
                lowest = any ? std::min (lowest, v) : v;
                highest = any ? std::max (highest, v) : v;
                any = true;
            }
    // Delays from 0 to 50 get a margin of 6 and show as -6 to 56; delays from 10 to 12 take the
    // other branch and show as 7 to 15. Either way the range is at least 8 samples wide, so yOf in
    // the painter can divide by it.
    if (highest - lowest >= 8.0)
    {
        const double margin = std::max (0.12 * (highest - lowest), 1.0);
        return { lowest - margin, highest + margin };
    }
    const double middle = 0.5 * (lowest + highest);
    return { middle - 4.0, middle + 4.0 };
}

std::vector<DriftLabel> layoutDriftLabels (const TrackState& track, const DynamicsInputs& in, const juce::Font& font)
{
    const auto axis = TimeAxis::forRow (track.rows, in.viewStart, in.viewEnd, in.width);
    const auto xOf = [&axis] (double t) { return (float) ((t - axis.s0) * axis.plotWidth() / (axis.s1 - axis.s0)) + 94.0f; };
    std::vector<DriftLabel> labels;
    int nextFree = 8;
    for (const auto& r : track.rows)
    {
        const double a = std::max (r.startSeconds, axis.s0), b = std::min (r.startSeconds + r.lengthSeconds, axis.s1);
        // Objects wholly outside the view get no label; the others are measured by their visible
        // part only.
        if (!(b > a))
            continue;
        DriftLabel label;
        label.x = (int) xOf (a);
        // At least one pixel, so the mouse can still hit the label of a very short object.
        label.width = std::max ((int) xOf (b) - label.x, 1);
        const auto verdict = driftVerdictText (in.lrView ? r.lrVerdict : r.delayVerdict);
        label.text = r.name + (verdict.isNotEmpty() ? translate (" — ") + verdict : juce::String());
        const int tw = (int) font.getStringWidthFloat (label.text);
        // A text 60 px wide needs a span of 74 px. If it is drawn at x = 100, the next label may
        // start at 174; a label that is left out does not move nextFree, so it takes no room from
        // later ones.
        label.drawn = label.width >= tw + 14 && label.x >= nextFree;
        if (label.drawn)
            nextFree = label.x + tw + 14;
        // Labels that do not fit are stored as well, because the hover pop-up searches this list
        // for them.
        labels.push_back (label);
    }
    return labels;
}

// Centres each text on its quarter of the span. With plotRight 494 the plot is 400 px wide, the
// middle tick falls at x = 294, and a label 46 px wide starts at 271. The caller must pass s1
// greater than s0.
std::vector<TimeLabel> layoutTimeLabels (double s0, double s1, int plotRight, const juce::Font& font)
{
    std::vector<TimeLabel> labels;
    const int plotWidth = plotRight - 94;
    int previousRight = 86;
    for (int k = 0; k <= 4; ++k)
    {
        const double t = s0 + k * (s1 - s0) / 4.0;
        const int x = (int) ((float) ((t - s0) * plotWidth / (s1 - s0)) + 94.0f);
        const auto text = clockTimeText (t);
        const int width = (int) std::ceil (font.getStringWidthFloat (text)) + 6;
        int left = x - width / 2;
        // The label of the last tick would run past the plot, so it is pulled back to end at
        // plotRight: 448 instead of 471 in the same example.
        if (left + width > plotRight)
            left = plotRight - width;
        // Keeps 6 px between neighbours by dropping the later label; previousRight moves only for
        // labels that are kept.
        if (left < previousRight + 6)
            continue;
        labels.push_back ({ left, width, text });
        previousRight = left + width;
    }
    return labels;
}

void paintDynamicsPanel (juce::Graphics& g, const TrackState& track, const DynamicsInputs& in)
{
    // The background covers the real size, while the plot is laid out for at least 130 by 114.
    // That leaves plotW at 20 or more and plotH at 24 or more, so the scales never collapse or
    // turn negative.
    const int w = in.width, wide = std::max (in.width, 130), tall = std::max (in.height, 114);
    // The plot runs from x = 94 to wide - 16 and from y = 64 to bottom. These margins recur as
    // plain numbers in the layout functions and the hover code, so change them together.
    const int bottom = tall - 26, plotW = wide - 110, plotH = tall - 90;
    g.setColour (spectrumBackground (in.colours));
    g.fillRect (0, 0, w, in.height);
    if (w < 56)
        return;

    g.setColour (black.withAlpha ((juce::uint8) 0x8c));
    g.fillRoundedRectangle (8.0f, 2.0f, (float) (w - 16), 22.0f, 6.0f);
    g.setColour (black.withAlpha ((juce::uint8) 0x38));
    g.fillRoundedRectangle (8.0f, 64.0f, (float) (w - 16), (float) plotH, 6.0f);
    drawDriftIcon (g, 0.0f, 0.95f);
    drawDriftIcon (g, 4.0f, 0.55f);
    g.setFont (spectrumFont (16.0f));
    const auto title = (in.lrView ? translate ("L/R · ") : juce::String()) + translate ("Динамика");
    g.setColour (black.withAlpha ((juce::uint8) 0xb8));
    g.drawText (title, juce::Rectangle<float> (36.0f, 3.0f, (float) (w - 48), 20.0f), juce::Justification::centredLeft, false);
    g.setColour (warm);
    g.drawText (title, juce::Rectangle<float> (36.0f, 2.0f, (float) (w - 48), 20.0f), juce::Justification::centredLeft, false);

    const auto font = spectrumFont (14.0f);
    g.setFont (font);
    // Leaves before the axis is built, so everything below can count on at least one row.
    if (track.rows.empty())
    {
        const int m = (tall - 90) / 2 + 56;
        const auto text = translate ("Объектов на дорожке нет");
        g.setColour (black.withAlpha ((juce::uint8) 0xb8));
        g.drawText (text, juce::Rectangle<float> (94.0f, (float) m + 1.0f, (float) plotW, 18.0f), juce::Justification::centred, false);
        g.setColour (juce::Colour (0xffd3d3d3u).withAlpha ((juce::uint8) 0xd9));
        g.drawText (text, juce::Rectangle<float> (94.0f, (float) m, (float) plotW, 18.0f), juce::Justification::centred, false);
        return;
    }

    const auto axis = TimeAxis::forRow (track.rows, in.viewStart, in.viewEnd, in.width);
    const double s0 = axis.s0, s1 = axis.s1;
    const auto [d0, d1] = dynamicsDelayRange (track, in.lrView);
    const auto xOf = [&] (double t) { return (float) ((t - s0) * plotW / (s1 - s0)) + 94.0f; };
    // The y axis points down, so d0 lands on bottom and d1 on 64. For a height of 160 and a range
    // of -4 to 4, zero falls at 134 - 35 = 99.
    const auto yOf = [&] (double d) { return (float) bottom - (float) ((d - d0) / (d1 - d0) * plotH); };

    drawShadowedText (g, translate ("задержка, смп"), juce::Rectangle<float> (8.0f, 66.0f, 78.0f, 16.0f), textColour,
                      juce::Justification::centredLeft, false);
    if (d0 <= 0.0 && 0.0 <= d1)
    {
        g.setColour (white.withAlpha ((juce::uint8) 0x1a));
        g.fillRect (94, (int) yOf (0.0), plotW, 1);
    }
    for (int k = 0; k <= 4; ++k)
    {
        const double d = d0 + k * (d1 - d0) / 4.0;
        const int y = (int) yOf (d);
        // Skips the grid lines and numbers near the top, where the axis caption stands.
        if (y <= 81)
            continue;
        if (wide - 16 > 94)
        {
            g.setColour (white.withAlpha ((juce::uint8) 0x0f));
            g.fillRect (94, y, plotW, 1);
        }
        g.setColour (textColour);
        g.drawText (formatDecimal (d, 1), juce::Rectangle<int> (8, y - 8, 76, 16), juce::Justification::centredRight, true);
    }

    for (int k = 0; k <= 4; ++k)
        if (bottom > 64)
        {
            g.setColour (white.withAlpha ((juce::uint8) 0x0f));
            g.fillRect ((int) xOf (s0 + k * (s1 - s0) / 4.0), 64, 1, bottom - 64);
        }
    g.setColour (textColour);
    for (const auto& label : layoutTimeLabels (s0, s1, wide - 16, font))
        g.drawText (label.text, juce::Rectangle<int> (label.x, tall - 24, label.width, 18), juce::Justification::centredLeft, true);

    const auto labels = layoutDriftLabels (track, in, font);
    for (const auto& label : labels)
        if (label.drawn)
            drawShadowedText (g, label.text, juce::Rectangle<float> ((float) label.x, 24.0f, (float) label.width, 36.0f), white,
                              juce::Justification::centredLeft, false);

    const auto entries = driftEntries (track, in.lrView);
    {
        // The clip holds for the curves and the shading only; it ends with this block, so the
        // pop-ups and read-outs can reach outside the plot.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (94, 66, plotW, tall - 94);
        std::vector<const DriftEntry*> sorted;
        for (const auto& e : entries)
            if (e.valid)
                sorted.push_back (&e);
        // Time order puts the pieces of one object next to each other, which the joining below
        // relies on. The pointers lead into entries, so that vector must not change while sorted
        // is in use.
        std::sort (sorted.begin(), sorted.end(),
                   [] (const DriftEntry* a, const DriftEntry* b) { return a->row->startSeconds < b->row->startSeconds; });

        // The glued pieces of one object carry its name and continue its line.
        const auto glued = translate (" · склеено");
        juce::Path path;
        bool started = false;
        juce::String previousKey;
        double previousTime = 0.0;
        for (const auto* e : sorted)
        {
            // Cuts the name at the glue mark, so "Bass · склеено 2" and "Bass" share the key
            // "Bass". Neighbours with equal keys are drawn as one line, even when neither carries
            // the mark.
            const auto key = e->row->name.contains (glued) ? e->row->name.upToFirstOccurrenceOf (glued, false, false) : e->row->name;
            if (key != previousKey)
                flushDriftPath (g, path, started);
            previousKey = key;
            for (size_t k = 0; k < e->times->size(); ++k)
            {
                const double t = (*e->times)[k];
                // A step back of more than 1 ms means the next piece overlaps the last one; a new
                // line starts there instead of a stroke running backwards.
                if (started && previousTime - t > 0.001)
                    flushDriftPath (g, path, started);
                const juce::Point<float> point (xOf (t), yOf ((*e->delays)[k] + e->shift));
                if (started)
                    path.lineTo (point);
                else
                {
                    path.startNewSubPath (point);
                    started = true;
                }
                previousTime = t;
            }
        }
        // The last line has no following key change to draw it.
        flushDriftPath (g, path, started);

        // Shades the parts of the view not covered by rangeList, whose sample positions become
        // seconds here. It comes after the curves, so it darkens them too.
        if (track.liveFlagB && s0 < s1 && track.sampleRate > 0.0)
        {
            std::vector<std::pair<double, double>> heard;
            for (const auto& [a, b] : track.rangeList)
                heard.push_back ({ a / track.sampleRate, b / track.sampleRate });
            // The sweep below needs the ranges ordered by start. In a view of 0 to 10 s, ranges 2
            // to 4 and 3 to 6 leave the gaps 0 to 2 and 6 to 10.
            std::sort (heard.begin(), heard.end());
            std::vector<std::pair<double, double>> gaps;
            double cursor = s0;
            for (const auto& [a, b] : heard)
            {
                const double from = std::max (a, s0), to = std::min (b, s1);
                if (!(to > from))
                    continue;
                if (cursor < from)
                    gaps.push_back ({ cursor, from });
                // Taking the maximum stops a short range inside a longer one from moving the
                // cursor back and opening a false gap.
                cursor = std::max (cursor, to);
            }
            // Closes the view after the last range; with no range at all this is the whole plot.
            if (cursor < s1)
                gaps.push_back ({ cursor, s1 });
            g.setColour (black.withAlpha ((juce::uint8) 0x7a));
            for (const auto& [a, b] : gaps)
                if (xOf (b) - xOf (a) >= 0.5f)
                    g.fillRect (xOf (a), 64.0f, xOf (b) - xOf (a), (float) plotH);
        }
    }

    if (in.hoverX >= 0)
        for (const auto& label : labels)
            if (!label.drawn && label.x <= in.hoverX && in.hoverX < label.x + label.width)
            {
                const float e = std::min (font.getStringWidthFloat (label.text) + 22.0f, (float) (w - 16));
                // The pop-up follows the mouse at 8 px but stops 8 px before the right edge: in a
                // panel 400 px wide, a box of 100 px goes no further than x = 292. A box that
                // leaves no such room starts at 8.
                const float px = std::min (w - e < 17.0f ? 8.0f : w - e - 8.0f, (float) in.hoverX + 8.0f);
                drawReadoutBox (g, { px, 24.0f, e, 22.0f }, 6.0f, juce::Colour (0x47d9f3ffu), juce::Colour (0x381a2a3au));
                drawShadowedText (g, label.text, { px + 8.0f, 24.0f, e - 16.0f, 22.0f }, white, juce::Justification::centredLeft, false);
                break;
            }

    const double play = in.playheadSeconds;
    // Stays empty when no play-head text is drawn, and dynamicsMouseBox then leaves its box where
    // it is.
    juce::Rectangle<int> nowText;
    if (play >= 0.0 && play >= s0 - 0.001 && play <= s1 + 0.001)
    {
        const float x = xOf (std::clamp (play, s0, s1));
        if (bottom > 64)
        {
            g.setColour (white.withAlpha ((juce::uint8) 0x8c));
            g.fillRect ((float) (int) x, 64.0f, 1.0f, (float) (bottom - 64));
        }
        // Where objects overlap, the first in row order supplies the value, here and under the
        // mouse.
        for (const auto& e : entries)
            if (e.valid && e.contains (play))
            {
                const double now = e.shift + curveValueAt (*e.times, *e.delays, play);
                g.setFont (font);
                const auto nowLine = dynamicsNowText (now, track.sampleRate);
                // The curve may run through the read-out's corner: the text stands on a ground of its own.
                fillLabelBacking (g, { (float) wide - 226.0f, 65.0f, 206.0f, 12.0f }, font.getStringWidthFloat (nowLine),
                                  juce::Justification::centredRight, labelBacking (in.colours));
                drawRightShadowText (g, nowLine, { (float) wide - 226.0f, 65.0f, 206.0f, 12.0f }, white);
                const int nowWidth = std::min (206, (int) std::ceil (font.getStringWidthFloat (nowLine)));
                // The rectangle covers the text itself, right-aligned to wide - 20, and not the
                // whole 206 px field, so the mouse box moves only when it would really touch the
                // words.
                nowText = { wide - 20 - nowWidth, 65, nowWidth, 12 };
                g.setColour (in.colours.accent);
                g.fillEllipse (x - 3.5f, yOf (now) - 3.5f, 7.0f, 7.0f);
                break;
            }
    }

    if (93 < in.hoverX && in.hoverX <= wide - 16)
    {
        if (bottom > 64)
        {
            g.setColour (white.withAlpha ((juce::uint8) 0x59));
            g.fillRect (in.hoverX, 64, 1, bottom - 64);
        }
        // The inverse of xOf: with plotW 400, hoverX 294 is the middle of the view.
        const double th = s0 + (s1 - s0) * (in.hoverX - 94) / plotW;
        for (const auto& e : entries)
            if (e.valid && e.contains (th))
            {
                const double dh = e.shift + curveValueAt (*e.times, *e.delays, th);
                g.setColour (in.colours.accent);
                g.fillEllipse ((float) in.hoverX - 3.0f, yOf (dh) - 3.0f, 6.0f, 6.0f);
                const auto text = dynamicsMouseText (th, dh, track.sampleRate);
                const int tw = (int) font.getStringWidthFloat (text);
                const int bw = tw + 14;
                // Near the right edge the box slides left to end with the plot.
                const int bx = std::min (wide - 16 - bw, in.hoverX + 8);
                const auto box = dynamicsMouseBox ({ bx, 68, bw, 18 }, nowText);
                drawReadoutBox (g, box.toFloat(), 5.0f, juce::Colour (0x42d9f3ffu), juce::Colour (0x331a2a3au));
                g.setColour (textColour);
                g.setFont (font);
                g.drawText (text, juce::Rectangle<int> (box.getX() + 7, box.getY(), tw + 4, 18), juce::Justification::centredLeft, true);
                break;
            }
    }
}

juce::Rectangle<int> dynamicsMouseBox (juce::Rectangle<int> box, juce::Rectangle<int> nowText)
{
    // The 2 px on either side also count a near miss as an overlap.
    if (nowText.isEmpty() || !box.intersects (nowText.expanded (2, 0)))
        return box;
    // Only y changes: a read-out at y 65 with height 12 sends the box from 68 to 80.
    return box.withY (nowText.getBottom() + 3);
}

} // namespace kvn
