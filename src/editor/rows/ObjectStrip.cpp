/*
 * Turns pointer and wheel input on a track's object strip into a visible span, a hover lens and
 * outgoing callbacks. Wheel gestures only set zoomTarget and start the timer; each tick then runs
 * animationStep, which moves viewStart and viewEnd closer and reports the span through
 * onViewRange. A drag writes the span directly, measured from what mouseDown stored. mouseUp reads
 * the dragged flag to tell a finished drag from a click or a menu request.
 */
#include "editor/rows/ObjectStrip.h"

#include "editor/texts/ObjectStatus.h"
#include "platform/os/Clock.h"
#include "shell/Guard.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
double nowSeconds()
{
    return os::highResolutionMilliseconds() * 0.001;
}
} // namespace

std::map<const void*, double>& thumbnailFirstSeen()
{
    static std::map<const void*, double> firstSeen;
    return firstSeen;
}

ObjectStrip::ObjectStrip() = default;

ObjectStrip::~ObjectStrip()
{
    stopTimer();
}

void ObjectStrip::startAnimation()
{
    // animationStep moves by fixed fractions per tick, not by elapsed time, so another interval
    // would also change how fast zoom and hover run.
    startTimer (16);
}

void ObjectStrip::zoomAt (float x, double factor)
{
    const auto e = extent();
    if (!e.hasObjects)
        return;
    // During a running animation the next notch builds on its target, so quick notches add up: two
    // of factor 0.5 on an 8 s view aim at 2 s, however little of the first has been shown.
    const auto base = zoomAnimating && zoomTarget.valid() ? zoomTarget : spanShown();
    zoomTarget = zoomSpan (base, track.rows, e, x, factor, mouseTimelineWidth (getWidth()));
    zoomAnimating = true;
    startAnimation();
}

void ObjectStrip::panBy (float x, double delta)
{
    const auto e = extent();
    if (!e.hasObjects)
        return;
    // A view of the whole extent has no room to pan, so it is first zoomed around x. zoomAt sets
    // zoomTarget and zoomAnimating, which makes the pan below start from the zoomed span: 10 s of
    // objects become a 4 s target, then a delta of 0.5 asks for 0.7 s earlier.
    if (!zoomAnimating && spanShown().length() >= 0.999 * e.length())
        zoomAt (x, 0.4);
    const auto base = zoomAnimating && zoomTarget.valid() ? zoomTarget : spanShown();
    zoomTarget = panSpan (base, e, delta);
    zoomAnimating = true;
    startAnimation();
}

bool ObjectStrip::anyThumbnailFading (double now) const
{
    const auto& seen = thumbnailFirstSeen();
    return std::any_of (seen.begin(), seen.end(), [now] (const auto& entry) { return now - entry.second < 0.6; });
}

bool ObjectStrip::animationStep (double now)
{
    const bool fading = anyThumbnailFading (now);
    if (zoomAnimating)
    {
        const auto e = extent();
        const auto step = stepZoom (spanShown(), zoomTarget);
        if (step.arrived)
            zoomAnimating = false;
        if (step.arrived && coversExtent (step.span, e))
        {
            // A zoom out that reaches the whole extent goes back to showing
            // the whole extent, so that objects added later stay in view.
            viewStart = 0.0;
            // An end before the start makes view() invalid, so spanShown() takes the current
            // extent at every call. The callback still gets real times, not this marker.
            viewEnd = -1.0;
            if (onViewRange)
                onViewRange (e.start, e.end);
        }
        else
        {
            viewStart = step.span.start;
            viewEnd = step.span.end;
            if (onViewRange)
                onViewRange (step.span.start, step.span.end);
        }
    }
    if (hoverAmount != hoverTarget)
    {
        const float gap = hoverTarget - hoverAmount;
        // Covers 28 % of the gap per tick (0, 0.28, 0.48 towards 1) and takes the target once
        // within 0.02. Without that snap the exact comparisons with hoverTarget would keep the
        // timer running long after the change stops showing.
        hoverAmount = std::abs (gap) < 0.02f ? hoverTarget : hoverAmount + gap * 0.28f;
    }
    repaint();
    return fading || zoomAnimating || hoverAmount != hoverTarget;
}

void ObjectStrip::timerCallback()
{
    if (!animationStep (nowSeconds()))
        stopTimer();
}

void ObjectStrip::mouseMove (const juce::MouseEvent& e)
{
    guarded ("ObjectStrip::mouseMove",
             [&]
             {
                 // No inverse lens is needed: the lens leaves its own centre in place, and that
                 // centre is the pointer.
                 const auto t = timeAtX (e.x, spanShown(), mouseTimelineWidth (getWidth()));
                 const int index = hitObject (track.rows, t);
                 if (index != hoveredIndex)
                 {
                     hoveredIndex = index;
                     repaint();
                 }
                 hoverX = (float) e.x;
                 hoverTarget = index >= 0 ? 1.0f : 0.0f;
                 // startTimer on a running timer restarts its countdown, so a dense stream of
                 // moves could hold back the ticks.
                 if (!isTimerRunning())
                     startAnimation();
                 repaint();
                 setTooltip (index >= 0 ? objectStatusText (track, track.rows[(size_t) index], index + 1).detail : juce::String());
             });
}

void ObjectStrip::mouseExit (const juce::MouseEvent&)
{
    guarded ("ObjectStrip::mouseExit",
             [&]
             {
                 if (hoveredIndex != -1)
                 {
                     hoveredIndex = -1;
                     repaint();
                 }
                 // hoverX keeps its value so that the lens fades out where it stood; a negative
                 // one would switch it off at once.
                 hoverTarget = 0.0f;
                 if (!isTimerRunning())
                     startAnimation();
             });
}

void ObjectStrip::mouseDown (const juce::MouseEvent& e)
{
    guarded ("ObjectStrip::mouseDown",
             [&]
             {
                 dragged = false;
                 pressX = e.x;
                 // mouseDrag applies the whole distance since the press to this copy. Applied to
                 // the moving view, the same pixels would count again at each event.
                 pressSpan = spanShown();
             });
}

void ObjectStrip::mouseDrag (const juce::MouseEvent& e)
{
    guarded ("ObjectStrip::mouseDrag",
             [&]
             {
                 if (std::abs (e.x - pressX) < 5)
                     return;
                 dragged = true;
                 const auto e0 = extent();
                 if (!e0.hasObjects)
                     return;
                 const auto span = dragSpan (pressSpan, e0, e.x - pressX, mouseTimelineWidth (getWidth()));
                 if (onViewRange)
                     onViewRange (span.start, span.end);
                 viewStart = span.start;
                 viewEnd = span.end;
                 repaint();
             });
}

bool ObjectStrip::buildObjectMenu (float x, juce::PopupMenu& menu, const void*& key) const
{
    const auto t = timeAtX (x, spanShown(), mouseTimelineWidth (getWidth()));
    const int index = hitObject (track.rows, t);
    if (index < 0 || track.rows.size() < 2 || !onApplyToTrack)
        return false;
    // The menu answers later, when an index might name another row, so the object is identified by
    // its region pointer. key and menu are written only when the result is true.
    key = track.rows[(size_t) index].region;
    menu.addItem (applyToAllItem, translate ("Применить настройки этого объекта ко всем объектам дорожки"));
    return true;
}

void ObjectStrip::mouseUp (const juce::MouseEvent& e)
{
    guarded ("ObjectStrip::mouseUp",
             [&]
             {
                 if (dragged)
                 {
                     dragged = false;
                     return;
                 }
                 if (e.mods.isPopupMenu())
                 {
                     juce::PopupMenu menu;
                     const void* key = nullptr;
                     if (!buildObjectMenu ((float) e.x, menu, key))
                         return;
                     // showMenuAsync returns at once and the strip may be deleted while the menu
                     // is open; the safe pointer is then null. A dismissed menu gives 0, which is
                     // not applyToAllItem.
                     juce::Component::SafePointer<ObjectStrip> safe (this);
                     menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                                         [safe, key] (int result)
                                         {
                                             guarded ("ObjectStrip menu",
                                                      [&]
                                                      {
                                                          if (result == applyToAllItem && safe != nullptr && safe->onApplyToTrack)
                                                              safe->onApplyToTrack (key);
                                                      });
                                         });
                     return;
                 }
                 if (!e.mods.isLeftButtonDown())
                     return;
                 const auto span = spanShown();
                 const auto t = timeAtX (e.x, span, mouseTimelineWidth (getWidth()));
                 const int index = hitObject (track.rows, t);
                 // A strip without objects has no span to clamp a time to.
                 if (!extent().hasObjects)
                     return;
                 // The margins lie outside the span: with 0 to 10 s over 500 px, x = 12 gives -0.2
                 // s, which becomes 0. The hit test above has used the unclamped time.
                 const double clamped = std::clamp (t, span.start, span.end);
                 if (onObjectClick)
                     onObjectClick (index >= 0 ? (const void*) track.rows[(size_t) index].region : nullptr, clamped);
                 if (onSeek)
                     onSeek (clamped);
             });
}

void ObjectStrip::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    guarded ("ObjectStrip::mouseWheelMove",
             [&]
             {
                 const auto gesture = wheelGesture (wheel.deltaX, wheel.deltaY, e.mods.isShiftDown(), e.mods.isCtrlDown());
                 if (gesture.zoom)
                     zoomAt ((float) e.x, gesture.factor);
                 else
                     panBy ((float) e.x, gesture.delta);
             });
}

} // namespace kvn
