/*
 * Prepares the delay curves of one track's spans for playback. A first pass stretches each curve
 * over its span and flattens those that hardly move. A second pass walks the seams from left to
 * right and chooses, from the ranges on both sides and the size of the jump, whether to level both
 * curves, bend one or bend both. Since each join edits the curves in place, the next seam sees the
 * result of the previous one.
 */
#include "dsp/CurveSpan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kvn
{

namespace
{
constexpr double flatRange = 0.45; // samples: a curve that moves less than this plays flat

double rangeOf (const DelayCurve& c)
{
    if (c.empty())
        return 0.0;
    const auto first = c.delays.begin();
    const auto [lo, hi] = std::minmax_element (first, first + (ptrdiff_t) c.size());
    return *hi - *lo;
}

std::string number (double v)
{
    char text[64];
    std::snprintf (text, sizeof (text), "%f", v);
    return text;
}

void makeFlat (CurveSpan& span, double value)
{
    span.curve = makeFlatDelayCurve (span.start, span.end, value);
}

/** Bends c's end and n's start toward their own targets over `window`. */
void bendSeam (CurveSpan& c, double cTarget, CurveSpan& n, double nTarget, double window)
{
    c.curve.bendEdge (true, c.end, cTarget, window);
    n.curve.bendEdge (false, n.start, nTarget, window);
}
} // namespace

void applyDelayCurves (std::vector<CurveSpan>& spans, double sampleRate, std::vector<std::string>* lines)
{
    if (!(sampleRate > 0.0) || !std::isfinite (sampleRate))
        return;

    for (auto& span : spans)
    {
        if (span.curve.empty())
            continue;
        // Extending repeats the edge values, so it does not widen the range tested next.
        span.curve.extendTo (span.start, span.end);
        if (rangeOf (span.curve) <= flatRange)
            makeFlat (span, upperMedian (span.curve.delays));
    }

    const auto report = [lines] (std::string line)
    {
        if (lines != nullptr)
            lines->push_back (std::move (line));
    };

    for (size_t i = 0; i + 1 < spans.size(); ++i)
    {
        auto& c = spans[i];
        auto& n = spans[i + 1];

        // An empty curve has no edge value to meet, so its seams are passed over.
        if (c.curve.empty() || n.curve.empty() || c.noJoin || n.noJoin || c.polarity != n.polarity)
            continue;

        const double gap = n.start - c.end;
        // At 48000 Hz this joins spans up to 24000 samples apart or overlapping by up to 2400.
        if (gap > 0.5 * sampleRate || gap < -0.05 * sampleRate)
            continue;

        const double f = c.curve.valueAt (c.end);
        const double e = n.curve.valueAt (n.start);
        const double rc = rangeOf (c.curve);
        const double rn = rangeOf (n.curve);
        const double wc = std::max (c.end - c.start, 1.0);
        const double wn = std::max (n.end - n.start, 1.0);
        // The longer span pulls harder: 2.0 over 1000 samples and 2.4 over 3000 give 2.3.
        const double joined = (f * wc + e * wn) / (wc + wn);
        const double halfway = (f + e) / 2.0;
        const bool bothFlat = rc <= flatRange && rn <= flatRange;

        if (c.sameFile)
        {
            // Two pieces of one file: a flat pair plays at one level, and a
            // jump between varying curves is never larger than they move.
            if (bothFlat)
            {
                makeFlat (c, joined);
                makeFlat (n, joined);
                if (std::abs (f - e) > 0.05)
                    report ("same-file join " + std::to_string (i) + ": flat " + number (f) + " and " + number (e) + " -> "
                            + number (joined));
                continue;
            }

            const double jump = std::abs (f - e);
            // The larger movement of the two curves bounds the jump. Edges 1 and 5 with ranges 1
            // and 2 have a jump of 4 and a limit of 2, so they are bent to 2 and 4, centred on
            // halfway and in the same direction as before. A jump within the limit goes on to the
            // general cases below.
            const double limit = std::max ({ flatRange, rc, rn });
            if (jump > limit)
            {
                const double lo = halfway - limit / 2.0;
                const double hi = halfway + limit / 2.0;
                const double cEnd = e > f ? lo : hi;
                const double nStart = e > f ? hi : lo;
                bendSeam (c, cEnd, n, nStart, 0.22 * sampleRate);
                report ("same-file join " + std::to_string (i) + ": jump " + number (jump) + " limited to " + number (limit) + " ("
                        + number (c.curve.valueAt (c.end)) + " / " + number (n.curve.valueAt (n.start)) + ")");
                continue;
            }
        }

        if (bothFlat)
        {
            const double jump = std::abs (f - e);
            // Small differences are levelled completely, up to 15 samples are bridged by a ramp on
            // each side, and larger ones are left as a step.
            if (jump <= flatRange)
            {
                makeFlat (c, joined);
                makeFlat (n, joined);
            }
            else if (jump <= 15.0)
            {
                bendSeam (c, halfway, n, halfway, 0.22 * sampleRate);
            }
        }
        else if (rn <= flatRange)
        {
            // Only the varying curve is bent, to the flat neighbour's level, so the flat one stays
            // flat.
            c.curve.bendEdge (true, c.end, e, 0.08 * sampleRate);
        }
        else if (rc <= flatRange)
        {
            n.curve.bendEdge (false, n.start, f, 0.08 * sampleRate);
        }
        else
        {
            // Both curves vary, so each goes half the way and they meet in the middle.
            bendSeam (c, halfway, n, halfway, 0.08 * sampleRate);
        }
    }
}

} // namespace kvn
