#pragma once

#include "engine/core/ObjectRow.h"

#include <vector>

namespace kvn
{

/** The spectrum plot's frequency axis in a row of a given width: left x =
    indent + 66, width = row width - indent - 88, 15 Hz at the left end and
    16 kHz at the right end. */
struct FrequencyAxis
{
    double left = 0.0;
    double width = 0.0;

    static FrequencyAxis forRow (int rowWidth, int indent) noexcept;
    /** x of a frequency above 0, stored as the painter stores it (float). */
    float xOf (double hz) const noexcept;
    /** Fraction 0..1 of the axis at x (a width below 2 counts as 1). */
    double fractionAt (double x) const noexcept;
};

/** The band edge within reach of the mouse x: 1 lower, 2 upper, 0 none (8 px;
    at equal distance the lower edge). The lower edge sits at the axis start
    when off, the upper edge at most at rowWidth - 22. */
int edgeAt (double mouseX, double lowerHz, double upperHz, const FrequencyAxis& axis, int rowWidth) noexcept;

/** Time extent of a track's objects: smallest start to largest end, s. */
struct TimeExtent
{
    double lo = 0.0;
    double hi = 0.0;
    bool any = false;
};
TimeExtent objectExtent (const std::vector<ObjectRow>& rows) noexcept;

/** The dynamics panel's time axis: x from 94 to max (width, 130) - 16 over
    (s0, s1): the view when its start lies below its end, else the objects'
    extent (one second when it is empty). */
struct TimeAxis
{
    double s0 = 0.0;
    double s1 = 1.0;
    int left = 94;
    int right = 114;

    static TimeAxis forRow (const std::vector<ObjectRow>& rows, double viewStart, double viewEnd, int rowWidth) noexcept;
    int plotWidth() const noexcept { return right - left; }
    /** The time under x (no clamping). */
    double timeAt (double x) const noexcept;
};

/** The dynamics view after one wheel step. */
struct DynamicsView
{
    double viewStart = 0.0;
    double viewEnd = -1.0;
    double anchorTime = -1.0;
    bool changed = false;
};

/** One wheel step over the dynamics panel: with shift held the view pans by
    a quarter span per unit of deltaY, kept inside the extent; otherwise it
    zooms (x 0.8 in, x 1.25 out, at least 0.5 s, at most the extent) around
    the anchor time held at the anchor fraction; without an anchor the time
    under the mouse becomes it. No objects, or an empty extent: unchanged. */
DynamicsView wheelDynamicsView (const std::vector<ObjectRow>& rows, double viewStart, double viewEnd, double anchorTime,
                                double anchorFraction, double mouseX, int rowWidth, double deltaY, bool shift) noexcept;

} // namespace kvn
