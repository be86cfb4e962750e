/*
 * Converts between pixels and seconds on the object strip and works out the spans that drag, pan
 * and zoom lead to, from arguments alone. Each gesture shifts or resizes a base span and passes it
 * through keepInsideExtent; stepZoom then eases the shown span towards a target. The conversions
 * divide by the span length or the timeline width, so neither may be zero.
 */
#include "editor/rows/ObjectStripGeometry.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

StripExtent stripExtent (const std::vector<ObjectRow>& rows)
{
    StripExtent e;
    if (rows.empty())
        return e;
    e.hasObjects = true;
    e.start = rows.front().startSeconds;
    e.end = rows.front().startSeconds + rows.front().lengthSeconds;
    for (const auto& r : rows)
    {
        e.start = std::min (e.start, r.startSeconds);
        e.end = std::max (e.end, r.startSeconds + r.lengthSeconds);
    }
    // A lone object of zero length at 3 s gives 3 to 4 s, so a track with objects has no empty
    // extent to divide by.
    if (e.end <= e.start)
        e.end = e.start + 1.0;
    return e;
}

StripSpan spanInEffect (const StripSpan& view, const StripExtent& extent) noexcept
{
    return view.valid() ? view : StripSpan{ extent.start, extent.end };
}

double paintTimelineWidth (int width) noexcept
{
    return (double) (std::max (width, 31) - 30);
}

// Equals paintTimelineWidth at every width (31 gives 1, 32 gives 2, 530 gives 500). If they
// drifted apart, the time under the pointer would no longer be the time drawn there.
double mouseTimelineWidth (int width) noexcept
{
    return width < 32 ? 1.0 : (double) (width - 30);
}

double timeAtX (double x, const StripSpan& span, double timelineWidth) noexcept
{
    return (x - stripLeftMargin) * span.length() / timelineWidth + span.start;
}

double xOfTime (double seconds, const StripSpan& span, double timelineWidth) noexcept
{
    return (seconds - span.start) / span.length() * timelineWidth + stripLeftMargin;
}

StripBox objectBox (const ObjectRow& row, const StripSpan& span, double timelineWidth) noexcept
{
    StripBox b;
    b.left = (float) xOfTime (row.startSeconds, span, timelineWidth);
    // Takes 2 px off as a gap before an adjoining box and keeps short objects at 6 px: with 10 s
    // over 500 px, 1 s is 48 px wide and 0.1 s is 6.
    b.width = std::max ((float) row.lengthSeconds / (float) span.length() * (float) timelineWidth - 2.0f, 6.0f);
    return b;
}

float stripBoxHeight (int height) noexcept
{
    return (float) std::max (height, 26) - 8.0f;
}

int hitObject (const std::vector<ObjectRow>& rows, double seconds) noexcept
{
    // Both ends count, so a time where two objects meet goes to the earlier row.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].startSeconds <= seconds && seconds <= rows[i].startSeconds + rows[i].lengthSeconds)
            return (int) i;
    return -1;
}

StripLens StripLens::of (float hoverX, float hoverAmount) noexcept
{
    StripLens lens;
    lens.hoverX = hoverX;
    lens.k = 1.5f * hoverAmount * hoverAmount * (3.0f - 2.0f * hoverAmount);
    return lens;
}

float StripLens::apply (float x) const noexcept
{
    if (!active())
        return x;
    const float u = (x - hoverX) / radius;
    if (std::abs (u) >= 1.0f)
        return x;
    // The centre and the rim stay put and x between them moves outward: at k = 1.5, 36 px from the
    // pointer becomes about 51 px. At the rim the factor is 1, so nothing jumps at the radius.
    return hoverX + u * radius * (1.0f + k) / (1.0f + k * std::abs (u));
}

float StripLens::inverse (float x) const noexcept
{
    if (!active())
        return x;
    const float v = (x - hoverX) / radius;
    if (std::abs (v) >= 1.0f)
        return x;
    // This is apply solved for u, so the two must change together. The divisor stays above 1
    // because v is inside the radius here.
    return hoverX + v * radius / (1.0f + k - k * std::abs (v));
}

StripBox lensedBox (const StripBox& box, const StripLens& lens) noexcept
{
    const float left = lens.apply (box.left);
    const float right = lens.apply (box.left + box.width);
    return { left, std::max (right - left, 6.0f) };
}

StripSpan keepInsideExtent (StripSpan span, const StripExtent& extent) noexcept
{
    if (span.start < extent.start)
    {
        const double d = extent.start - span.start;
        span.start += d;
        span.end += d;
    }
    // Runs second, so a span longer than the extent ends inside it but starts outside: -2 to 10 in
    // 0 to 10 comes back unchanged. zoomSpan and panSpan therefore clamp the start afterwards.
    if (span.end > extent.end)
    {
        const double d = span.end - extent.end;
        span.start -= d;
        span.end -= d;
    }
    return span;
}

StripSpan dragSpan (const StripSpan& pressSpan, const StripExtent& extent, double dxPixels, double timelineWidth) noexcept
{
    if (!extent.hasObjects)
        return pressSpan;
    const double d = dxPixels * pressSpan.length() / timelineWidth;
    return keepInsideExtent ({ pressSpan.start - d, pressSpan.end - d }, extent);
}

double minimumZoomSpan (const std::vector<ObjectRow>& rows, const StripExtent& extent, double timelineWidth) noexcept
{
    double shortest = extent.length();
    for (const auto& r : rows)
        if (r.lengthSeconds > 0.0)
            shortest = std::min (shortest, r.lengthSeconds);
    const double m = std::min (timelineWidth * shortest / 90.0, 2.0);
    // The floor of 0.05 s may exceed a tiny extent; the extent then wins, so
    // the clamp below never gets a lower bound above its upper one.
    return std::min (std::clamp (m, 0.05, std::max (extent.length(), 0.05)), extent.length());
}

StripSpan zoomSpan (const StripSpan& base, const std::vector<ObjectRow>& rows, const StripExtent& extent, double x, double factor,
                    double timelineWidth) noexcept
{
    if (!extent.hasObjects || !base.valid())
        return base;
    const double span = base.length();
    const double m = minimumZoomSpan (rows, extent, timelineWidth);
    const double t = std::clamp ((x - stripLeftMargin) / timelineWidth, 0.0, 1.0) * span + base.start;
    const double length = std::clamp (factor * span, m, extent.length());
    StripSpan out;
    // Keeps t at the same fraction of the view: 0 to 10 s zoomed by 0.4 around 2.5 s gives 1.5 to
    // 5.5 s, with 2.5 s still a quarter in.
    out.start = t - (t - base.start) * length / span;
    out.end = out.start + length;
    out = keepInsideExtent (out, extent);
    out.start = std::max (out.start, extent.start);
    return out;
}

StripSpan panSpan (const StripSpan& base, const StripExtent& extent, double delta) noexcept
{
    if (!extent.hasObjects || !base.valid())
        return base;
    const double move = base.length() * delta * -0.35;
    auto out = keepInsideExtent ({ base.start + move, base.end + move }, extent);
    out.start = std::max (out.start, extent.start);
    return out;
}

ZoomStep stepZoom (const StripSpan& current, const StripSpan& target) noexcept
{
    ZoomStep s;
    s.span.start = current.start + (target.start - current.start) * 0.25;
    s.span.end = current.end + (target.end - current.end) * 0.25;
    if (std::abs (s.span.start - target.start) + std::abs (s.span.end - target.end) < 0.002 * target.length())
    {
        // Taking the target exactly lets coversExtent, with its tiny tolerance, recognise a full
        // zoom out.
        s.span = target;
        s.arrived = true;
    }
    return s;
}

bool coversExtent (const StripSpan& span, const StripExtent& extent) noexcept
{
    return span.start <= extent.start + 1.0e-9 && span.end >= extent.end - 1.0e-9;
}

WheelGesture wheelGesture (float deltaX, float deltaY, bool shift, bool ctrl) noexcept
{
    WheelGesture g;
    g.delta = deltaY != 0.0f ? deltaY : deltaX;
    // Vertical movement zooms and purely horizontal movement pans; ctrl turns the latter into a
    // zoom, and shift always pans.
    g.zoom = !shift && (deltaY != 0.0f || deltaX == 0.0f || ctrl);
    // The exponential makes opposite deltas cancel and keeps the factor positive: 0.5 gives about
    // 0.45, -0.5 about 2.23.
    g.factor = std::exp (-1.6 * g.delta);
    return g;
}

} // namespace kvn
