/*
 * Converts between pixels and frequencies or times for the two graph modes, and works out which
 * edge the mouse reaches and what a wheel step does to the time view. It keeps no state: the
 * caller passes the view and the anchor in and stores what comes back. Both axes are built by
 * forRow from the row width, so hit testing agrees with drawing only if both use the same width
 * and indent.
 */
#include "editor/rows/SpectrumGeometry.h"

#include "editor/rows/SpectrumHelpers.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

FrequencyAxis FrequencyAxis::forRow (int rowWidth, int indent) noexcept
{
    // Left plus width is rowWidth - 22 for any indent: a row of 1000 with indent 20 gives 86 + 892
    // = 978.
    return { (double) indent + 66.0, (double) rowWidth - indent - 88.0 };
}

float FrequencyAxis::xOf (double hz) const noexcept
{
    // Logarithmic, with 15 Hz at left; a frequency below 15 Hz lands left of the axis, and 0 must
    // not be passed.
    return (float) (left + std::log (hz / 15.0) * width / spectrumAxisLog);
}

double FrequencyAxis::fractionAt (double x) const noexcept
{
    // A row too narrow for its margins has a tiny or negative width, which would divide by zero or
    // turn the axis round.
    const double w = width < 2.0 ? 1.0 : width;
    const double fraction = (x - left) / std::max (w, 1.0);
    return std::isfinite (fraction) ? std::clamp (fraction, 0.0, 1.0) : 0.0;
}

int edgeAt (double mouseX, double lowerHz, double upperHz, const FrequencyAxis& axis, int rowWidth) noexcept
{
    // An edge that is off has no frequency to place, so it waits at the axis start, where it can
    // still be picked up.
    const double xl = lowerHz > 0.0 ? axis.xOf (lowerHz) : axis.left;
    const double xu = std::min ((double) axis.xOf (upperHz), (double) rowWidth - 22.0);
    const double dl = std::abs (mouseX - xl), du = std::abs (mouseX - xu);
    // With edges at 100 and 110 and the mouse at 105 both are 5 px away, and the lower one is
    // taken.
    if (dl <= du && dl <= 8.0)
        return 1;
    return du <= 8.0 ? 2 : 0;
}

TimeExtent objectExtent (const std::vector<ObjectRow>& rows) noexcept
{
    TimeExtent extent;
    // The first object sets both ends, so the zeros of an empty extent never mix in; any stays
    // false without objects.
    for (const auto& r : rows)
    {
        const double end = r.startSeconds + r.lengthSeconds;
        extent.lo = extent.any ? std::min (extent.lo, r.startSeconds) : r.startSeconds;
        extent.hi = extent.any ? std::max (extent.hi, end) : end;
        extent.any = true;
    }
    return extent;
}

TimeAxis TimeAxis::forRow (const std::vector<ObjectRow>& rows, double viewStart, double viewEnd, int rowWidth) noexcept
{
    TimeAxis axis;
    // The floor of 130 keeps the plot at least 20 px wide, so dividing by plotWidth is never a
    // division by zero.
    axis.right = std::max (rowWidth, 130) - 16;
    if (viewStart < viewEnd)
    {
        axis.s0 = viewStart;
        axis.s1 = viewEnd;
        return axis;
    }
    const auto extent = objectExtent (rows);
    axis.s0 = extent.lo;
    // Objects without length still get one second, so the axis has a span to divide by.
    axis.s1 = extent.hi > extent.lo ? extent.hi : extent.lo + 1.0;
    return axis;
}

double TimeAxis::timeAt (double x) const noexcept
{
    return s0 + (s1 - s0) * (x - left) / plotWidth();
}

DynamicsView wheelDynamicsView (const std::vector<ObjectRow>& rows, double viewStart, double viewEnd, double anchorTime,
                                double anchorFraction, double mouseX, int rowWidth, double deltaY, bool shift) noexcept
{
    DynamicsView view{ viewStart, viewEnd, anchorTime, false };
    const auto extent = objectExtent (rows);
    if (!extent.any || !(extent.hi > extent.lo) || !std::isfinite (deltaY))
        return view;
    const double lo = extent.lo, hi = extent.hi;
    // No view has been set yet, so the step starts from the whole extent.
    if (!(view.viewStart < view.viewEnd))
    {
        view.viewStart = lo;
        view.viewEnd = hi;
    }

    if (shift)
    {
        // Positive deltaY moves towards earlier times: a view of 20 to 30 s with deltaY 1 becomes
        // 17.5 to 27.5 s. At either end the view is slid back with its span kept, and cut only if
        // it is longer than the extent.
        const double step = deltaY * (view.viewEnd - view.viewStart) * -0.25;
        view.viewStart += step;
        view.viewEnd += step;
        if (view.viewStart < lo)
        {
            view.viewEnd += lo - view.viewStart;
            view.viewStart = lo;
        }
        if (view.viewEnd > hi)
        {
            view.viewStart -= view.viewEnd - hi;
            view.viewEnd = hi;
            view.viewStart = std::max (view.viewStart, lo);
        }
        view.changed = true;
        return view;
    }

    const double span = view.viewEnd - view.viewStart;
    double anchor = anchorTime;
    // Written as a negation so that NaN also counts as no anchor.
    if (!(anchor >= 0.0))
    {
        const int right = std::max (rowWidth, 130) - 16;
        const double fraction = std::clamp ((mouseX - 94.0) / (right - 94.0), 0.0, 1.0);
        anchor = view.viewStart + span * fraction;
    }
    double newSpan = span * (deltaY > 0.0 ? 0.8 : 1.25);
    newSpan = newSpan < 0.5 ? 0.5 : std::min (newSpan, hi - lo);

    // The anchor keeps its fraction: zooming in on 10 s around 4 s at fraction 0.25 gives a span
    // of 8 s from 2 to 10 s.
    view.viewStart = anchor - anchorFraction * newSpan;
    view.viewEnd = view.viewStart + newSpan;
    if (view.viewStart < lo)
    {
        view.viewEnd += lo - view.viewStart;
        view.viewStart = lo;
        if (view.viewEnd > hi)
        {
            // Only a 0.5 s span wider than the extent can reach before its start.
            view.viewStart -= view.viewEnd - hi;
            view.viewEnd = hi;
        }
    }
    else if (view.viewEnd > hi)
    {
        // The view is slid, not shortened, so zooming near the end keeps the new span.
        view.viewStart -= view.viewEnd - hi;
        view.viewEnd = hi;
    }
    view.anchorTime = anchor;
    view.changed = true;
    return view;
}

} // namespace kvn
