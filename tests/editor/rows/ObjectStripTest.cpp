/*
 * Checks the object strip in three layers. The geometry tests call free functions that turn times
 * into pixels and back, and that zoom, pan and drag a span inside the extent of the objects. The
 * interaction tests send mouse events to a real ObjectStrip, run its animation by hand and read
 * its fields and callbacks. The paint tests draw into an image and count pixels of a given colour
 * in small rectangles. Most positions rest on one mapping: x = 22 + (time - span start) / span
 * length * W. The table behind thumbnailFirstSeen() outlives a single strip, so tests that depend
 * on a fade set or erase their entry before painting.
 */
#include "editor/rows/ObjectStrip.h"
#include "editor/rows/ObjectStripMarks.h"

#include "editor/rows/RowsTestSupport.h"
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvn
{
namespace
{
using test::fakeKey;
using test::mouseOn;
using test::objectRow;

/** A strip of w x 42 px over objects; W = w - 30. */
struct StripFixture
{
    ObjectStrip strip;
    int selects = 0, seeks = 0, ranges = 0;
    // A non-null start value that is never dereferenced: it tells a click that reported no object
    // (nullptr) from a callback that never ran.
    const void* lastObject = reinterpret_cast<const void*> (1);
    double lastTime = -1.0, rangeStart = 0.0, rangeEnd = 0.0;

    // The default width gives W = 800, so the ten seconds of threeObjects() lie at 80 px per
    // second.
    explicit StripFixture (std::vector<ObjectRow> rows, int width = 830)
    {
        strip.track.rows = std::move (rows);
        strip.setSize (width, 42);
        // The callbacks capture this, so a copied or moved fixture would go on counting into the
        // old one.
        strip.onObjectClick = [this] (const void* o, double t)
        {
            ++selects;
            lastObject = o;
            lastTime = t;
        };
        strip.onSeek = [this] (double) { ++seeks; };
        strip.onViewRange = [this] (double s, double e)
        {
            ++ranges;
            rangeStart = s;
            rangeEnd = e;
        };
    }

    /** Runs the animation until it stops (at most 400 steps). */
    void settle()
    {
        // The bound turns an animation that never ends into a failed check after settle() instead
        // of a hanging test.
        for (int i = 0; i < 400 && strip.animationStep (1.0e9); ++i)
        {
        }
    }
};

std::vector<ObjectRow> threeObjects()
{
    // The gaps lie at 2..4 s and 6..8 s. At the default width x = 422 is 5 s, the middle of the
    // second object, and x = 262 is 3 s, in the first gap; many tests below use these two points.
    return { objectRow (0.0, 2.0, "a.wav", 1), objectRow (4.0, 2.0, "b.wav", 2), objectRow (8.0, 2.0, "c.wav", 3) };
}

/** A pixel of the waveform's light edge over the strip's dark panel. */
bool lightEdge (juce::Colour c)
{
    return c.getAlpha() > 80 && c.getBrightness() > 0.6f;
}

/** A thumbnail of n peaks: a plain tone of level 0.8. */
std::vector<float> peaks (int n, float level = 0.8f)
{
    return std::vector<float> ((size_t) n, level);
}
} // namespace

TEST (ObjectStripGeometry, TimelineBoxesAndHitsOverTheSpan)
{
    const auto rows = threeObjects();
    const auto extent = stripExtent (rows);
    EXPECT_TRUE (extent.hasObjects);
    EXPECT_DOUBLE_EQ (extent.start, 0.0);
    EXPECT_DOUBLE_EQ (extent.end, 10.0);

    // An empty view stands for the whole extent, so the span becomes 0..10 s.
    const StripSpan span = spanInEffect ({}, extent);
    EXPECT_DOUBLE_EQ (span.length(), 10.0);
    const double W = paintTimelineWidth (830);
    EXPECT_DOUBLE_EQ (W, 800.0);
    // 20 - 30 would be negative. The floor of 1 px keeps the width usable as a divisor for a strip
    // narrower than its margins.
    EXPECT_DOUBLE_EQ (mouseTimelineWidth (20), 1.0);
    EXPECT_DOUBLE_EQ (paintTimelineWidth (20), 1.0);

    const auto box = objectBox (rows[1], span, W);
    // 4 s at 80 px/s is 320 px after the 22 px margin. The 2 s of length give 160 px, less 2 px
    // that part neighbouring boxes.
    EXPECT_FLOAT_EQ (box.left, 22.0f + 320.0f);
    EXPECT_FLOAT_EQ (box.width, 160.0f - 2.0f);
    EXPECT_FLOAT_EQ (objectBox (objectRow (1.0, 0.001), span, W).width, 6.0f) << "boxes are at least 6 px";
    // The left edge of the box above maps back to the start time of its object: (342 - 22) / 80 =
    // 4.
    EXPECT_DOUBLE_EQ (timeAtX (342.0, span, W), 4.0);

    EXPECT_EQ (hitObject (rows, 5.0), 1);
    EXPECT_EQ (hitObject (rows, 3.0), -1) << "a gap hits nothing";
    EXPECT_EQ (hitObject (rows, 2.0), 0) << "ends belong to the object";

    // A view of its own is the span in effect; start >= end is the whole extent.
    EXPECT_DOUBLE_EQ (spanInEffect ({ 2.0, 4.0 }, extent).start, 2.0);
    EXPECT_DOUBLE_EQ (spanInEffect ({ 4.0, 4.0 }, extent).length(), 10.0);

    // Objects of length 0 only: the extent is one second wide.
    const auto point = stripExtent ({ objectRow (3.0, 0.0) });
    // Without this width an extent of one point in time would have length 0, and mapping times to
    // pixels would divide by it.
    EXPECT_DOUBLE_EQ (point.length(), 1.0);
}

TEST (ObjectStripGeometry, LensMovesPointsOutwardWithinItsRadiusAndInvertsExactly)
{
    // A negative centre or an amount of 0 switches the lens off, and apply() then returns its
    // input.
    EXPECT_FALSE (StripLens::of (-1.0f, 1.0f).active()) << "the pointer never came";
    EXPECT_FALSE (StripLens::of (100.0f, 0.0f).active());
    EXPECT_FLOAT_EQ (StripLens::of (100.0f, 0.0f).apply (130.0f), 130.0f);

    const auto lens = StripLens::of (400.0f, 1.0f);
    EXPECT_FLOAT_EQ (lens.k, 1.5f);
    // 436 is half of the 72 px radius away from the centre. With k = 1.5 the distance becomes 0.5
    // * 72 * 2.5 / 1.75 = 51.4 px, so the point moves from 436 to about 451.4.
    EXPECT_NEAR (lens.apply (436.0f), 400.0f + 0.5f * 72.0f * 2.5f / 1.75f, 1e-4);
    EXPECT_FLOAT_EQ (lens.apply (400.0f), 400.0f);
    EXPECT_FLOAT_EQ (lens.apply (472.0f), 472.0f) << "the rim stays";
    EXPECT_FLOAT_EQ (lens.apply (300.0f), 300.0f);
    float previous = -1.0f;
    // The range starts and ends outside the rims at 328 and 472, so order and inverse are checked
    // across both of them as well as inside. A lens that folded two points onto one would have no
    // inverse, and hits under the pointer could not be resolved.
    for (float x = 320.0f; x < 480.0f; x += 0.5f)
    {
        const float moved = lens.apply (x);
        EXPECT_GT (moved, previous) << "the lens keeps the order of points";
        EXPECT_NEAR (lens.inverse (moved), x, 1e-3);
        previous = moved;
    }

    // Box edges go through the lens one by one; the width keeps its floor.
    const auto wide = lensedBox ({ 390.0f, 20.0f }, lens);
    EXPECT_LT (wide.left, 390.0f);
    EXPECT_GT (wide.width, 20.0f);
}

TEST (ObjectStripGeometry, ZoomStopsAtTheShortestObjectAndTheExtent)
{
    const auto rows = threeObjects();
    const auto extent = stripExtent (rows);
    const double W = 800.0;
    // The shortest object is 2 s: 90 px of it would be a span of 17.8 s, so the 2 s cap holds.
    EXPECT_DOUBLE_EQ (minimumZoomSpan (rows, extent, W), 2.0);
    // A zero-length object does not count as the shortest.
    auto withPoint = rows;
    withPoint.push_back (objectRow (9.0, 0.0));
    EXPECT_DOUBLE_EQ (minimumZoomSpan (withPoint, extent, W), 2.0);
    // Short objects: 0.09 s objects give 800 px * 0.09 / 90 = 0.8 s.
    EXPECT_NEAR (minimumZoomSpan ({ objectRow (0.0, 0.09), objectRow (9.91, 0.09) }, extent, W), 0.8, 1e-12);
    // Very short ones stop at 0.05 s.
    EXPECT_DOUBLE_EQ (minimumZoomSpan ({ objectRow (0.0, 0.001), objectRow (9.0, 1.0) }, extent, W), 0.05);

    StripSpan span{ extent.start, extent.end };
    // x = 422 is the middle of the extent. The length goes 10, 5, 2.5 and then stops at 2 instead
    // of 1.25; the remaining rounds show that the limit holds without drift.
    for (int i = 0; i < 20; ++i)
        span = zoomSpan (span, rows, extent, 422.0, 0.5, W);
    EXPECT_NEAR (span.length(), 2.0, 1e-9);
    EXPECT_GE (span.start, extent.start);
    EXPECT_LE (span.end, extent.end + 1e-9);
    for (int i = 0; i < 20; ++i)
        span = zoomSpan (span, rows, extent, 422.0, 3.0, W);
    // Exact equality matters: zooming out has to land on the very ends of the extent, not merely
    // near them.
    EXPECT_DOUBLE_EQ (span.start, extent.start);
    EXPECT_DOUBLE_EQ (span.end, extent.end);

    // The time under the pointer stays where it is.
    const auto half = zoomSpan ({ 0.0, 10.0 }, rows, extent, 222.0, 0.5, W);
    EXPECT_NEAR (timeAtX (222.0, half, W), 2.5, 1e-9);
}

TEST (ObjectStripGeometry, ATinyExtentGivesAWellFormedZoomLimit)
{
    // One object of 10 ms: the 0.05 s floor lies above the extent; the
    // limit is the extent itself, and every zoom keeps the whole of it.
    const std::vector<ObjectRow> rows{ objectRow (5.0, 0.01) };
    const auto extent = stripExtent (rows);
    const double m = minimumZoomSpan (rows, extent, 800.0);
    EXPECT_NEAR (m, 0.01, 1e-12);
    // The least and the greatest span are equal here, so zooming in, standing still and zooming
    // out all have to return the extent. A limit above the extent would leave no valid range to
    // clamp to.
    for (double factor : { 0.2, 1.0, 5.0 })
    {
        const auto span = zoomSpan ({ extent.start, extent.end }, rows, extent, 300.0, factor, 800.0);
        EXPECT_TRUE (std::isfinite (span.start) && std::isfinite (span.end));
        EXPECT_NEAR (span.start, extent.start, 1e-12);
        EXPECT_NEAR (span.end, extent.end, 1e-12);
    }
}

TEST (ObjectStripGeometry, PanAndDragKeepTheSpanInsideTheExtent)
{
    const StripExtent extent{ 0.0, 10.0, true };
    auto panned = panSpan ({ 4.0, 6.0 }, extent, 1.0);
    EXPECT_NEAR (panned.start, 4.0 - 0.7, 1e-12) << "a positive delta moves the view earlier";
    EXPECT_NEAR (panned.length(), 2.0, 1e-12);
    // The move would pass the start of the extent. The view is shifted back to 0..2 and keeps its
    // 2 s; cutting it at the edge would have zoomed in by accident.
    panned = panSpan ({ 0.5, 2.5 }, extent, 2.0);
    EXPECT_DOUBLE_EQ (panned.start, 0.0);
    EXPECT_DOUBLE_EQ (panned.end, 2.0);
    panned = panSpan ({ 8.0, 10.0 }, extent, -3.0);
    EXPECT_DOUBLE_EQ (panned.end, 10.0);

    // A drag of 80 px over an 800 px timeline showing 2 s moves it by 0.2 s.
    const auto dragged = dragSpan ({ 4.0, 6.0 }, extent, 80.0, 800.0);
    EXPECT_NEAR (dragged.start, 3.8, 1e-12);
    EXPECT_NEAR (dragged.end, 5.8, 1e-12);
    // 400 px of 800 is half of the 2 s view, so the start would go to -1 s; it is held at 0.
    EXPECT_DOUBLE_EQ (dragSpan ({ 0.0, 2.0 }, extent, 400.0, 800.0).start, 0.0);
}

TEST (ObjectStripGeometry, AStripWithoutObjectsIgnoresDragZoomAndPan)
{
    const auto extent = stripExtent ({});
    EXPECT_FALSE (extent.hasObjects);
    const StripSpan none{};
    const StripSpan view{ 1.0, 3.0 };
    // Both a missing view and a view of its own have to come back unchanged, since without objects
    // there is no extent to clamp to.
    for (const auto& base : { none, view })
    {
        EXPECT_EQ (zoomSpan (base, {}, extent, 200.0, 0.5, 800.0).start, base.start);
        EXPECT_EQ (panSpan (base, extent, 1.0).start, base.start);
        EXPECT_EQ (dragSpan (base, extent, 50.0, 800.0).start, base.start);
    }

    StripFixture f ({});
    // A plain wheel turn asks for a zoom and the same turn with shift for a pan, so both paths
    // meet the empty strip.
    f.strip.mouseWheelMove (mouseOn (f.strip, 300, 20), juce::MouseWheelDetails{ 0.0f, 1.0f, false, false, false });
    f.strip.mouseWheelMove (mouseOn (f.strip, 300, 20, juce::ModifierKeys::shiftModifier),
                            juce::MouseWheelDetails{ 0.0f, 1.0f, false, false, false });
    f.strip.mouseDown (mouseOn (f.strip, 300, 20));
    f.strip.mouseDrag (mouseOn (f.strip, 380, 20));
    EXPECT_FALSE (f.strip.zoomAnimating);
    // A start of 0 with an end of -1 is the stored form of having no view of its own. It has to
    // survive the gestures, and onViewRange has to stay silent.
    EXPECT_EQ (f.strip.viewStart, 0.0);
    EXPECT_EQ (f.strip.viewEnd, -1.0);
    EXPECT_EQ (f.ranges, 0);
    f.strip.mouseUp (mouseOn (f.strip, 300, 20, test::leftButton));
    EXPECT_EQ (f.selects + f.seeks, 0) << "nothing to select or seek to";

    juce::Image image (juce::Image::ARGB, 400, 42, true);
    juce::Graphics g (image);
    f.strip.paint (g);
    EXPECT_EQ (test::countPixels (image, image.getBounds(), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);
}

TEST (ObjectStripGeometry, WheelZoomsUnlessShiftOrAPlainSidewaysTurnPans)
{
    struct Case
    {
        float dx, dy;
        bool shift, ctrl, zoom;
        double delta;
    };
    // The delta is the vertical turn unless that is 0, and then the sideways one: 0.2 with -0.4
    // gives -0.4. Shift makes a vertical turn pan, ctrl makes a sideways turn zoom, and no
    // movement at all counts as a zoom of 0.
    const Case cases[] = {
        { 0.0f, 0.5f, false, false, true, 0.5 }, { 0.3f, 0.0f, false, false, false, 0.3 }, { 0.3f, 0.0f, false, true, true, 0.3 },
        { 0.0f, 0.5f, true, false, false, 0.5 }, { 0.0f, 0.0f, false, false, true, 0.0 },  { 0.2f, -0.4f, false, false, true, -0.4 },
    };
    for (const auto& c : cases)
    {
        const auto g = wheelGesture (c.dx, c.dy, c.shift, c.ctrl);
        EXPECT_EQ (g.zoom, c.zoom) << c.dx << " " << c.dy << " " << c.shift << c.ctrl;
        EXPECT_FLOAT_EQ ((float) g.delta, (float) c.delta);
    }
    EXPECT_LT (wheelGesture (0.0f, 1.0f, false, false).factor, 1.0) << "wheel up zooms in";
}

TEST (ObjectStrip, ClickSelectsAndSeeksWhileADragOnlyPans)
{
    StripFixture f (threeObjects());
    // x = 22 + 5 s * 80 px/s lies on the second object.
    f.strip.mouseDown (mouseOn (f.strip, 422, 20));
    f.strip.mouseDrag (mouseOn (f.strip, 425, 20));
    f.strip.mouseUp (mouseOn (f.strip, 425, 20, test::leftButton));
    EXPECT_EQ (f.selects, 1);
    EXPECT_EQ (f.seeks, 1);
    EXPECT_EQ (f.lastObject, fakeKey<ara::ARAPlaybackRegion> (2)) << "a press that moved under 5 px is a click";
    // The time comes from the release at 425, not from the press at 422: 403 / 80 = 5.0375 s.
    EXPECT_NEAR (f.lastTime, (425.0 - 22.0) / 80.0, 1e-9);

    // Between objects: no object, the time still seeks.
    f.strip.mouseDown (mouseOn (f.strip, 262, 20));
    f.strip.mouseUp (mouseOn (f.strip, 262, 20, test::leftButton));
    // The click callback also runs in a gap, with nullptr, so the receiver has to accept a click
    // without an object.
    EXPECT_EQ (f.lastObject, nullptr);
    EXPECT_EQ (f.seeks, 2);

    // Past the right end the time is clamped to the visible span.
    f.strip.mouseDown (mouseOn (f.strip, 828, 20));
    f.strip.mouseUp (mouseOn (f.strip, 828, 20, test::leftButton));
    // x = 828 would be 10.075 s, beyond the last object.
    EXPECT_DOUBLE_EQ (f.lastTime, 10.0);

    // Zoomed to 4..6 s, a drag of 80 px moves the view 0.2 s earlier and never selects.
    f.strip.viewStart = 4.0;
    f.strip.viewEnd = 6.0;
    f.strip.mouseDown (mouseOn (f.strip, 400, 20));
    f.strip.mouseDrag (mouseOn (f.strip, 480, 20));
    EXPECT_TRUE (f.strip.dragged);
    EXPECT_NEAR (f.strip.viewStart, 3.8, 1e-9);
    EXPECT_EQ (f.ranges, 1);
    f.strip.mouseUp (mouseOn (f.strip, 480, 20, test::leftButton));
    // The count is still the three clicks made before the drag. The release also clears dragged,
    // or the next click would be taken for the end of a drag.
    EXPECT_EQ (f.selects, 3);
    EXPECT_EQ (f.seeks, 3);
    EXPECT_FALSE (f.strip.dragged);
}

TEST (ObjectStrip, ApplyToAllIsOfferedOnAnObjectOfATrackWithTwoOrMore)
{
    StripFixture f (threeObjects());
    const void* key = nullptr;
    juce::PopupMenu menu;
    EXPECT_FALSE (f.strip.buildObjectMenu (422.0f, menu, key)) << "no callback installed";
    const void* applied = nullptr;
    f.strip.onApplyToTrack = [&applied] (const void* k) { applied = k; };
    // The offer needs three things: an installed callback, an object under x and a second object
    // on the track. key receives the region of the object that was hit, and the gap and
    // single-object cases below each take away one condition.
    EXPECT_TRUE (f.strip.buildObjectMenu (422.0f, menu, key));
    EXPECT_EQ (key, fakeKey<ara::ARAPlaybackRegion> (2));
    juce::PopupMenu::MenuItemIterator items (menu);
    ASSERT_TRUE (items.next());
    EXPECT_EQ (items.getItem().itemID, ObjectStrip::applyToAllItem);
    // The literal holds Cyrillic text as UTF-8 bytes, which juce::String does not take through its
    // plain char constructor; fromUTF8 decodes them.
    EXPECT_EQ (items.getItem().text, juce::String::fromUTF8 ("Применить настройки этого объекта ко всем объектам дорожки"));

    juce::PopupMenu gap;
    EXPECT_FALSE (f.strip.buildObjectMenu (262.0f, gap, key)) << "between objects";
    StripFixture single ({ objectRow (0.0, 2.0) });
    single.strip.onApplyToTrack = [] (const void*) {};
    juce::PopupMenu one;
    // x = 300 lies at about 0.7 s on the 2 s object, so the refusal comes from the number of
    // objects and not from a miss.
    EXPECT_FALSE (single.strip.buildObjectMenu (300.0f, one, key)) << "a single object has nothing to copy to";
}

TEST (ObjectStrip, WheelZoomAnimatesToItsTargetAndAZoomOutEndsOnTheWholeExtent)
{
    StripFixture f (threeObjects());
    f.strip.zoomAt (422.0f, 0.5);
    EXPECT_TRUE (f.strip.zoomAnimating);
    // zoomAt() sets the target at once, while viewStart and viewEnd reach it through the animation
    // steps that settle() runs.
    EXPECT_NEAR (f.strip.zoomTarget.length(), 5.0, 1e-9);
    f.settle();
    EXPECT_FALSE (f.strip.zoomAnimating);
    EXPECT_NEAR (f.strip.viewEnd - f.strip.viewStart, 5.0, 1e-9);
    EXPECT_NEAR (f.rangeEnd - f.rangeStart, 5.0, 1e-9);

    // Ten times 5 s is capped at the 10 s extent. The view then returns to its unset form of 0 and
    // -1, so it can follow objects added later, whereas onViewRange reports the real times 0 and
    // 10.
    f.strip.zoomAt (422.0f, 10.0);
    f.settle();
    EXPECT_EQ (f.strip.viewStart, 0.0) << "back to showing the whole extent";
    EXPECT_EQ (f.strip.viewEnd, -1.0);
    EXPECT_DOUBLE_EQ (f.rangeStart, 0.0);
    EXPECT_DOUBLE_EQ (f.rangeEnd, 10.0);

    // Panning the whole extent first zooms in to 0.4 of it around the pointer.
    f.strip.panBy (422.0f, -0.5);
    EXPECT_NEAR (f.strip.zoomTarget.length(), 4.0, 1e-9);
    f.settle();
    EXPECT_NEAR (f.strip.viewEnd - f.strip.viewStart, 4.0, 1e-9);
}

TEST (ObjectStrip, LensFollowsThePointerOverObjectsAndRelaxesInGaps)
{
    StripFixture f (threeObjects());
    f.strip.mouseMove (mouseOn (f.strip, 422, 20));
    EXPECT_EQ (f.strip.hoveredIndex, 1);
    // hoverTarget changes with the mouse event, while hoverAmount follows it during the animation
    // and so needs settle() before it is read.
    EXPECT_EQ (f.strip.hoverTarget, 1.0f);
    EXPECT_TRUE (f.strip.getTooltip().isNotEmpty());
    f.settle();
    EXPECT_EQ (f.strip.hoverAmount, 1.0f);
    f.strip.mouseMove (mouseOn (f.strip, 262, 20));
    EXPECT_EQ (f.strip.hoverTarget, 0.0f) << "a gap relaxes the lens though the pointer is over the strip";
    EXPECT_TRUE (f.strip.getTooltip().isEmpty());
    f.strip.mouseExit (mouseOn (f.strip, 262, 20));
    f.settle();
    EXPECT_EQ (f.strip.hoverAmount, 0.0f);
    // Resetting hoverX to -1 on exit would switch the lens off at once, as a negative centre is
    // inactive, and the boxes would jump back.
    EXPECT_EQ (f.strip.hoverX, 262.0f) << "the lens shrinks in place";
}

TEST (ObjectStripMarks, VerdictMovedAndMixedKinds)
{
    TrackState t;
    auto o = objectRow (0.0, 1.0);
    // One row is changed step by step from here on, so each check also rests on the fields set
    // before it. Moving or removing a step changes the meaning of the later ones.
    o.hasResult = true;
    o.objectResult.windows = 4;
    EXPECT_EQ (objectVerdict (t, o), ObjectVerdict::undetermined) << "no phase result yet";
    o.phaseState0 = 2;
    o.coherence0 = 0.5;
    EXPECT_EQ (objectVerdict (t, o), ObjectVerdict::noneNeeded);
    o.phaseState0 = 1;
    EXPECT_EQ (objectVerdict (t, o), ObjectVerdict::applied);
    o.coherence0 = 0.2;
    EXPECT_EQ (objectVerdict (t, o), ObjectVerdict::undetermined) << "a figure under 0.3 decides nothing";

    t.settings.dynamicShift = true;
    o.ownShift = true;
    // With a dynamic shift and a shift of the object's own, the size of the shift decides: 0.4
    // needs nothing and 3.0 counts as applied. The coherence of 0.2 left from the step before no
    // longer matters.
    o.shownShift = 0.4;
    EXPECT_EQ (objectVerdict (t, o), ObjectVerdict::noneNeeded);
    o.shownShift = 3.0;
    EXPECT_EQ (objectVerdict (t, o), ObjectVerdict::applied);
    o.ownShift = false;
    o.objectResult.verdict = 2;
    // verdict = 2 alone would not do: the weak flag overrides it.
    o.objectResult.weak = 1;
    EXPECT_EQ (objectVerdict (t, o), ObjectVerdict::undetermined) << "a weak result is blocked";
    o.objectResult.windows = 0;
    EXPECT_EQ (objectVerdict (t, o), ObjectVerdict::undetermined) << "an unmeasured mono object";
    // The object's own result is still unmeasured and weak, so the verdict below can come only
    // from the L/R result.
    o.channels = 2;
    o.lrResult.verdict = 2;
    o.lrResult.weak = 0;
    o.lrResult.lag = 1.5;
    EXPECT_EQ (objectVerdict (t, o), ObjectVerdict::applied) << "a stereo object falls back on its L/R result";

    TrackState member;
    member.alignment.inGroup = true;
    member.shiftMeasured = true;
    auto m = objectRow (0.0, 1.0);
    m.hasResult = true;
    m.shownShift = 0.5;
    EXPECT_TRUE (objectMoved (member, m));
    // A shift this close to 0 does not count as a move, so rounding leftovers do not mark an
    // object.
    m.shownShift = 0.005;
    EXPECT_FALSE (objectMoved (member, m));
    // shownShift stays at 0.005, so the L/R state alone makes the object count as moved.
    m.channels = 2;
    m.lrState = 3;
    EXPECT_TRUE (objectMoved (member, m)) << "an applied L/R shift moves it";
    member.settings.bypass = true;
    EXPECT_FALSE (objectMoved (member, m)) << "a bypassed track moves nothing";

    std::vector<ObjectRow> rows (5, objectRow (0.0, 1.0));
    rows[0].channels = rows[1].channels = 2;
    EXPECT_TRUE (markedAsOtherKind (rows, rows[0])) << "two stereo among three mono: the stereo ones";
    EXPECT_FALSE (markedAsOtherKind (rows, rows[2]));
    // Dropping one mono row leaves two of each kind. Without a rule for the tie, either both kinds
    // or neither would be marked.
    rows.pop_back();
    EXPECT_TRUE (markedAsOtherKind (rows, rows[2])) << "a tie marks the mono objects";
    EXPECT_FALSE (markedAsOtherKind (rows, rows[0]));
    EXPECT_FALSE (markedAsOtherKind ({ rows[2], rows[3] }, rows[2])) << "one kind: no marks";
}

TEST (ObjectStripMarks, NarrowObjectsCountInTheirSixteenPixelBucket)
{
    TrackState t;
    t.alignment.inGroup = true;
    t.shiftMeasured = true;
    // 100 s over 800 px: a 0.5 s object is 4 px, under the 9 px of a dot.
    for (int i = 0; i < 3; ++i)
    {
        // At 8 px per second the starts lie at 80, 84.8 and 89.6 px. With the 3 px added they give
        // 83, 87.8 and 92.6, which all fall into bucket 5, covering 80 up to 96.
        auto o = objectRow (10.0 + 0.6 * i, 0.5, "n.wav", (std::uintptr_t) i + 1);
        o.hasResult = true;
        // The first object alone is shifted, which gives one moved out of three in total.
        o.shownShift = i == 0 ? 2.0 : 0.0;
        t.rows.push_back (o);
    }
    auto pending = objectRow (50.0, 0.5);
    // This object is as narrow as the others and would fill a bucket of its own, but work still
    // pending on it keeps it out of the bars.
    pending.inPassWork = true;
    t.rows.push_back (pending);
    t.rows.push_back (objectRow (90.0, 10.0)); // wide: it gets a dot, no bar
    const auto bars = narrowObjectBars (t, { 0.0, 100.0 }, 800.0);
    ASSERT_EQ (bars.size(), 1u);
    EXPECT_EQ (bars[0].bucket, 5) << "(3 px + 80 px) / 16";
    EXPECT_EQ (bars[0].total, 3);
    EXPECT_EQ (bars[0].moved, 1);
    // A span without length has no scale from seconds to pixels, so there are no buckets to fill.
    EXPECT_TRUE (narrowObjectBars (t, {}, 800.0).empty());
}

TEST (ObjectStripPaint, ThumbnailsMarksAndThePlayHeadShowInThePicture)
{
    StripFixture f ({ objectRow (0.0, 4.0, "kick.wav", 1), objectRow (5.0, 4.0, "snare.wav", 2) }, 430);
    auto& rows = f.strip.track.rows;
    rows[0].thumbPeaks = peaks (64);
    // Seen long ago: drawn at full strength, no fade-in.
    thumbnailFirstSeen()[rows[0].region] = os::highResolutionMilliseconds() * 0.001 - 5.0;
    // Only the second object gets a result. The first one therefore shows the mark for a missing
    // result, and the same picture covers both states.
    rows[1].hasResult = true;
    rows[1].objectResult.windows = 3;
    rows[1].shownShift = 1.0;
    f.strip.track.analysed = true;
    f.strip.track.alignment.inGroup = true;
    f.strip.track.shiftMeasured = true;
    f.strip.stripPlayhead = 8.5;

    juce::Image image (juce::Image::ARGB, 430, 42, true);
    {
        juce::Graphics g (image);
        f.strip.paint (g);
    }
    // W = 400 over 9 s: the first box spans x 22..199, the second 244..421.
    // Right of the name labels, the envelope's light upper edge lies at y = 8.
    const int waveInFirst = test::countPixels (image, { 120, 5, 70, 7 }, lightEdge);
    const int waveInSecond = test::countPixels (image, { 330, 5, 55, 7 }, lightEdge);
    EXPECT_GT (waveInFirst, 50) << "the envelope's light edge";
    EXPECT_EQ (waveInSecond, 0) << "no thumbnail, no waveform";

    // The first object has no result: its amber dot at (left + width - 8, 6), 5 px.
    const auto amber = [] (juce::Colour c) { return test::near (c, 0xffe2b340, 40) && c.getAlpha() > 150; };
    EXPECT_GT (test::countPixels (image, { 188, 5, 8, 8 }, amber), 6);
    // The second was moved: a green dot centred 9 px inside its right edge at y = H - 12 = 30.
    const auto green = [] (juce::Colour c) { return test::near (c, 0xff5fd38a, 40) && c.getAlpha() > 150; };
    EXPECT_GT (test::countPixels (image, { 407, 26, 9, 9 }, green), 10);
    EXPECT_EQ (test::countPixels (image, { 170, 26, 25, 9 }, green), 0) << "the unmoved first object's dot is brown";

    // The play head at 8.5 s: x = 22 + 8.5 / 9 * 400.
    const int px = (int) std::lround (22.0 + 8.5 / 9.0 * 400.0);
    const auto white = [] (juce::Colour c) { return c.getAlpha() > 150 && c.getBrightness() > 0.8f; };
    EXPECT_GE (test::countPixels (image, { px - 1, 6, 3, 30 }, white), 25);

    f.strip.stripPlayhead = -1.0;
    // A fresh image is needed, because painting over the first one would leave the old play head
    // visible.
    juce::Image none (juce::Image::ARGB, 430, 42, true);
    {
        juce::Graphics g (none);
        f.strip.paint (g);
    }
    EXPECT_LT (test::countPixels (none, { px - 1, 6, 3, 30 }, white), 3) << "a negative time is never drawn";
}

TEST (ObjectStripPaint, TheUnheardPartOfAThumbnailIsDimmed)
{
    // One object of 8 s over 400 px; heard from 0 to 4 s while the heard view is on.
    StripFixture f ({ objectRow (0.0, 8.0, "room.wav", 11) }, 430);
    auto& row = f.strip.track.rows[0];
    // Without a name there is no label, so the counted area can start at x = 40 without picking up
    // light text pixels.
    row.name = "";
    row.thumbPeaks = peaks (64);
    thumbnailFirstSeen()[row.region] = os::highResolutionMilliseconds() * 0.001 - 5.0;
    f.strip.track.liveFlagB = true;
    f.strip.track.sampleRate = 48000.0;
    // The range is given in samples: 4 * 48000 is 4 s, half of the object and so 200 of its 400
    // px.
    f.strip.track.rangeList = { { 0, 4 * 48000 } };
    juce::Image image (juce::Image::ARGB, 430, 42, true);
    {
        juce::Graphics g (image);
        f.strip.paint (g);
    }
    // x 22..222 is heard, 222..420 is not.
    const int heard = test::countPixels (image, { 40, 5, 160, 7 }, lightEdge);
    const int unheard = test::countPixels (image, { 240, 5, 160, 7 }, lightEdge);
    EXPECT_GT (heard, 100);
    EXPECT_EQ (unheard, 0) << "drawn at 22 % only";
}

TEST (ObjectStripPaint, ANewThumbnailFadesInAndOneThatGoesAwayForgetsItsFade)
{
    StripFixture f ({ objectRow (0.0, 4.0, "kick.wav", 7) }, 430);
    auto& row = f.strip.track.rows[0];
    row.thumbPeaks = peaks (32);
    // The table is shared by the whole program, and an entry left under this key would make the
    // thumbnail look seen before and skip its fade.
    thumbnailFirstSeen().erase (row.region);
    juce::Image image (juce::Image::ARGB, 430, 42, true);
    {
        juce::Graphics g (image);
        f.strip.paint (g);
    }
    ASSERT_EQ (thumbnailFirstSeen().count (row.region), 1u);
    EXPECT_TRUE (f.strip.isTimerRunning()) << "the fade-in runs the timer";
    EXPECT_EQ (test::countPixels (image, { 120, 5, 70, 7 }, lightEdge), 0) << "at its first paint the thumbnail is still invisible";

    // Painting without peaks removes the entry, so a thumbnail that comes back later fades in
    // again. The image is not cleared for this second paint, as only the table is checked after
    // it.
    row.thumbPeaks.clear();
    {
        juce::Graphics g (image);
        f.strip.paint (g);
    }
    EXPECT_EQ (thumbnailFirstSeen().count (row.region), 0u);
    f.strip.stopTimer();
}

TEST (ObjectStripPaint, OnlyTheVisiblePartOfAThumbnailIsSampled)
{
    ObjectRow row = objectRow (0.0, 1.0);
    row.thumbPeaks = peaks (100000);
    juce::Image image (juce::Image::ARGB, 600, 42, true);
    juce::Graphics g (image);
    int calls = 0;
    // The callback counts how often the drawing asks for a position, which shows the work done
    // without measuring time.
    const auto count = [&calls] (float x)
    {
        ++calls;
        return x / 200000.0f;
    };
    // A box 200 000 px wide, of which the 600 px of the image are visible.
    drawObjectThumbnail (g, { -1000.0f, 4.0f, 200000.0f, 34.0f }, row, juce::Colour (0xff5468c8u), 1.0f, false, count);
    // About two calls for each of the 600 visible columns give some 1200, with a small margin for
    // the ends. Sampling the whole box at that rate would take about 400 000.
    EXPECT_GT (calls, 2 * 590);
    EXPECT_LT (calls, 2 * 620);
}

TEST (ObjectStripPaint, ASelectedObjectGetsALighterThickerOutline)
{
    ObjectRow row = objectRow (0.0, 1.0);
    const auto outline = [&row] (bool selected)
    {
        juce::Image image (juce::Image::ARGB, 100, 42, true);
        juce::Graphics g (image);
        drawObjectThumbnail (g, { 10.0f, 4.0f, 80.0f, 34.0f }, row, juce::Colour (0xff5468c8u), 0.0f, selected, nullptr);
        return image;
    };
    const auto plain = outline (false), chosen = outline (true);
    const auto edge = [] (const juce::Image& im)
    {
        int alpha = 0;
        // The rows 1 to 7 surround the outline's top edge at y = 4. Summing alpha instead of
        // counting pixels also catches the partly covered rows by which a 1.6 px line differs from
        // a 0.8 px one.
        for (int y = 1; y < 8; ++y)
            for (int x = 40; x < 60; ++x)
                alpha += im.getPixelAt (x, y).getAlpha();
        return alpha;
    };
    EXPECT_GT (edge (chosen), edge (plain)) << "1.6 px against 0.8 px";
    const auto top = chosen.getPixelAt (50, 4);
    // 0xc8 is the blue of the base colour itself, so a higher value can only come from mixing in
    // something lighter.
    EXPECT_GT (top.getBlue(), 0xc8) << "the base colour moved toward white";
}

} // namespace kvn
