#pragma once

#include "engine/core/TrackState.h"

#include <vector>

namespace kvn
{

// The object strip's timeline: where each object's box lies for a visible
// span, the magnifier lens around the pointer, hit tests, and the spans that
// a drag, a zoom and a pan ask for. Pure functions of values; message thread.

/** A span of the timeline, seconds; start >= end means none. */
struct StripSpan
{
    double start = 0.0;
    double end = -1.0;

    bool valid() const noexcept { return start < end; }
    double length() const noexcept { return end - start; }
};

/** The time the track's objects cover: from the earliest start to the latest
    end (at least 1 s wide). hasObjects false for a track without objects,
    whose extent is only a placeholder that no gesture may move through. */
struct StripExtent
{
    double start = 1.0e300;
    double end = 1.0e300;
    bool hasObjects = false;

    double length() const noexcept { return end - start; }
};

StripExtent stripExtent (const std::vector<ObjectRow>& rows);

/** The view when it is a span, else the whole extent. */
StripSpan spanInEffect (const StripSpan& view, const StripExtent& extent) noexcept;

/** Left margin and the two right-hand margins of the drawable timeline, px. */
inline constexpr int stripLeftMargin = 22;

/** Width of the timeline in paint: max(w, 31) - 30. */
double paintTimelineWidth (int width) noexcept;
/** Width of the timeline the mouse handlers use: 1 for strips under 32 px, else w - 30. */
double mouseTimelineWidth (int width) noexcept;

/** The time at x in a span drawn over a timeline of width W. */
double timeAtX (double x, const StripSpan& span, double timelineWidth) noexcept;
/** The x of a time in a span (no lens). */
double xOfTime (double seconds, const StripSpan& span, double timelineWidth) noexcept;

/** An object's box across the strip, px, without the lens. */
struct StripBox
{
    float left = 0.0f;
    float width = 0.0f;
};
StripBox objectBox (const ObjectRow& row, const StripSpan& span, double timelineWidth) noexcept;

/** Top and height of every box for a strip of height h. */
inline constexpr float stripBoxTop = 4.0f;
float stripBoxHeight (int height) noexcept;

/** The first object (in row order) whose span holds the time; -1 none. */
int hitObject (const std::vector<ObjectRow>& rows, double seconds) noexcept;

/** The magnifier around the pointer: screen x within 72 px of hoverX move
    outward, by a strength eased from hoverAmount. */
struct StripLens
{
    static constexpr float radius = 72.0f;

    float hoverX = -1.0f;
    float k = 0.0f;

    /** The lens of a pointer position and eased strength 0..1. */
    static StripLens of (float hoverX, float hoverAmount) noexcept;

    bool active() const noexcept { return hoverX >= 0.0f && k > 0.001f; }
    /** Screen x through the lens (x itself while inactive). */
    float apply (float x) const noexcept;
    /** The unlensed x of a lensed screen x. */
    float inverse (float x) const noexcept;
};

/** A box with its left and right edges through the lens, at least 6 px wide. */
StripBox lensedBox (const StripBox& box, const StripLens& lens) noexcept;

/** A span moved inside the extent with its length kept: pushed right when it
    starts before the extent, then left when it ends after it. */
StripSpan keepInsideExtent (StripSpan span, const StripExtent& extent) noexcept;

/** The span a drag of dx px asks for, from the span in effect at the press;
    the press span itself for a strip without objects. */
StripSpan dragSpan (const StripSpan& pressSpan, const StripExtent& extent, double dxPixels, double timelineWidth) noexcept;

/** The shortest span a zoom reaches: the span in which the shortest object
    of positive length is 90 px wide, at most 2 s, at least 0.05 s, and never
    more than the extent (so a tiny extent gives a well-formed limit). */
double minimumZoomSpan (const std::vector<ObjectRow>& rows, const StripExtent& extent, double timelineWidth) noexcept;

/** The target of a zoom by factor around screen x from the base span; the
    base itself for a strip without objects. */
StripSpan zoomSpan (const StripSpan& base, const std::vector<ObjectRow>& rows, const StripExtent& extent, double x, double factor,
                    double timelineWidth) noexcept;

/** The target of a pan by a wheel delta from the base span (a positive
    delta moves the view earlier); the base itself without objects. */
StripSpan panSpan (const StripSpan& base, const StripExtent& extent, double delta) noexcept;

/** One 16 ms step of the zoom animation: both ends move a quarter of the way
    to the target and take it once the gap is under 0.2 % of its length. */
struct ZoomStep
{
    StripSpan span;
    bool arrived = false;
};
ZoomStep stepZoom (const StripSpan& current, const StripSpan& target) noexcept;

/** The span covers the whole extent (within 1e-9 s at either end). */
bool coversExtent (const StripSpan& span, const StripExtent& extent) noexcept;

/** What the wheel does: zoom (by factor) or pan (by delta). */
struct WheelGesture
{
    bool zoom = true;
    double delta = 0.0;
    double factor = 1.0;
};
WheelGesture wheelGesture (float deltaX, float deltaY, bool shift, bool ctrl) noexcept;

} // namespace kvn
