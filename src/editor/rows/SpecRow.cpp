/*
 * Holds the state and mouse handling of one graph row, and decides when its curves are prepared.
 * In spectrum mode a press picks a band edge, a drag writes a held frequency, and the release
 * turns that into settings through commitSettings. In dynamics mode a press seeks and stores the
 * time and fraction that later wheel zooms turn around. prepareCurves fills the caches, either
 * directly or from the async update, which then repaints. The lamp's brightness is eased by the
 * timer on the row's own clock.
 */
#include "editor/rows/SpecRow.h"

#include "editor/rows/SpectrumGeometry.h"
#include "shell/Guard.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

SpecRow::SpecRow (int kind, RestingReadout::Scheduler scheduler, Clock rowClock)
    : dynamicsMode (kind >= 2)
    , lrView (kind == 1 || kind == 3)
    , clock (std::move (rowClock))
    , readout (std::move (scheduler), [this] { repaint(); })
{
    subKind = kind;
    // The member is tested, since rowClock has been moved from. The default counter runs in
    // milliseconds, so 0.001 makes it seconds.
    if (!clock)
        clock = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };
}

SpecRow::~SpecRow()
{
    // The timer and the pending update both call back into this row, so both end before its
    // members go.
    stopTimer();
    cancelPendingUpdate();
}

double SpecRow::now() const
{
    return clock();
}

void SpecRow::showTrack (const TrackState& state)
{
    // The caller may pass the row's own track, which then needs no copy.
    if (&state != &track)
        track = state;
    setTooltip (translate (dynamicsMode ? "Динамика" : "Фаза по частотам"));
    if (analysisHold != lastHold)
    {
        // A pass starting or ending shows new values: they jump instead of easing.
        lastHold = analysisHold;
        // An empty key differs from a non-empty curve key, so the next easeShownValues call copies
        // the new bands at once.
        shownBandPhaseKey = {};
    }
    if (!brightnessInitialised)
    {
        // The first brightness is taken as it stands, without a transition, so brightnessTarget
        // has to be filled in before the first track is shown.
        brightness = brightnessStart = brightnessTarget;
        brightnessInitialised = true;
    }
    // A row on screen prepares what its next paint needs at once; the others
    // on a later message-loop turn, one row at a time, so that a first
    // refresh of many tracks does not stall the window.
    if (!dynamicsMode && !analysisHold)
    {
        if (isShowing())
            prepareCurves();
        else
            triggerAsyncUpdate();
    }
    repaint();
}

void SpecRow::brightnessTargetChanged()
{
    if (!brightnessInitialised)
    {
        brightness = brightnessStart = brightnessTarget;
        brightnessInitialised = true;
        repaint();
        return;
    }
    // The transition starts from the brightness on screen, so a target that changes midway causes
    // no jump.
    brightnessStart = brightness;
    brightnessStartedAt = now();
    startTimer (16);
}

void SpecRow::stepLamp()
{
    // A cubic ease-out over 0.7 s: after 0.35 s t is 0.5 and eased is 1 - 0.125 = 0.875, so most
    // of the change comes early.
    const double t = std::clamp ((now() - brightnessStartedAt) / 0.7, 0.0, 1.0);
    const double eased = 1.0 - std::pow (1.0 - t, 3.0);
    brightness = (float) (brightnessStart + (brightnessTarget - brightnessStart) * eased);
    if (t >= 1.0)
    {
        // Ends on the exact target. Stopping the timer also makes lampMoving false and paint's
        // pulse 0.
        brightness = brightnessTarget;
        stopTimer();
    }
    repaint();
}

void SpecRow::timerCallback()
{
    stepLamp();
}

void SpecRow::dropDrawingCache()
{
    shownBandPhaseKey = {};
    repaint();
}

void SpecRow::hideReadoutOnScroll()
{
    // Read before listScrolled, which takes the read-out away; otherwise the repaint that clears
    // it would be missed.
    const bool wasShown = readout.readoutShown();
    readout.listScrolled();
    if (wasShown)
        repaint();
}

BandEdges SpecRow::currentBandEdges() const
{
    // A held value of -1 means none, and the settings' edge is used. A lower value of 0 does count
    // as held: it is the edge switched off.
    return bandEdgesOf (track, lrView, static_cast<const ara::ARAPlaybackRegion*> (shownObject), playheadSeconds, dragLower, dragUpper);
}

juce::Rectangle<int> SpecRow::tipFreeArea() const
{
    return { getWidth() / 2, 26, getWidth() / 2 - 48, 58 };
}

void SpecRow::prepareCurves()
{
    // The inputs match those of paint, so the curves prepared here are the ones paint looks up.
    // Paint passes false as the last argument and, when something is pending, triggers the update
    // that ends here.
    SpectrumInputs in{ &track, trackKey, lrView, shownObject, playheadSeconds, trimPreview, currentBandEdges() };
    resolveSpectrumFrame (in, caches, true);
}

void SpecRow::handleAsyncUpdate()
{
    prepareCurves();
    repaint();
}

int SpecRow::edgeUnderMouse (double x) const
{
    // Tests against the edges as shown, so an edge is found where it is drawn, not where the
    // settings alone would put it.
    const auto edges = currentBandEdges();
    return edgeAt (x, edges.lowerHz, edges.upperHz, FrequencyAxis::forRow (getWidth(), columnIndent), getWidth());
}

void SpecRow::setHovered (int edge)
{
    if (edge == hovered)
        return;
    hovered = edge;
    setMouseCursor (edge != 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void SpecRow::mouseMove (const juce::MouseEvent& e)
{
    guarded ("SpecRow::mouseMove",
             [&]
             {
                 setHovered (dynamicsMode ? 0 : edgeUnderMouse (e.position.x));
                 // Taken before mouseMoved, which can change it, so that a read-out that was on
                 // screen gets cleared.
                 const bool wasShown = readout.readoutShown();
                 readout.mouseMoved (e.x);
                 if (wasShown || hovered != 0)
                     repaint();
             });
}

void SpecRow::mouseExit (const juce::MouseEvent&)
{
    guarded ("SpecRow::mouseExit",
             [&]
             {
                 hovered = 0;
                 readout.mouseLeft();
             });
}

void SpecRow::mouseDown (const juce::MouseEvent& e)
{
    guarded ("SpecRow::mouseDown",
             [&]
             {
                 if (!dynamicsMode)
                 {
                     dragged = edgeUnderMouse (e.position.x);
                     // Without a following drag both values stay -1, so mouseUp finds the settings
                     // unchanged and sends nothing.
                     dragLower = dragUpper = -1.0;
                     return;
                 }
                 const auto axis = TimeAxis::forRow (track.rows, viewStart, viewEnd, getWidth());
                 if (!onSeek || track.rows.empty() || e.x < axis.left || e.x > axis.right)
                     return;
                 // In a row 1000 px wide the plot runs from 94 to 984, so a click at 539 is
                 // fraction 0.5; over a view of 0 to 60 s it seeks to 30 s.
                 const double fraction = (e.x - axis.left) / (double) axis.plotWidth();
                 const double time = axis.s0 + (axis.s1 - axis.s0) * fraction;
                 // Both are kept so that a later zoom holds this time at the same place in the
                 // plot.
                 anchorTime = time;
                 anchorFraction = fraction;
                 onSeek (time);
             });
}

void SpecRow::mouseDrag (const juce::MouseEvent& e)
{
    guarded ("SpecRow::mouseDrag",
             [&]
             {
                 if (dynamicsMode || dragged == 0)
                     return;
                 // The two -1 values ask for the stored edges; draggedEdgeHz weighs the held ones
                 // against them itself.
                 const auto settingsEdges =
                     bandEdgesOf (track, lrView, static_cast<const ara::ARAPlaybackRegion*> (shownObject), playheadSeconds, -1.0, -1.0);
                 const double fraction = FrequencyAxis::forRow (getWidth(), columnIndent).fractionAt (e.position.x);
                 const double hz = draggedEdgeHz (dragged, fraction, settingsEdges, dragLower, dragUpper);
                 (dragged == 1 ? dragLower : dragUpper) = hz;
                 readout.mouseMoved (e.x);
                 // Moves that arrive before the message loop turns share one update, so fast
                 // dragging does not prepare curves for each event.
                 triggerAsyncUpdate();
                 repaint();
             });
}

void SpecRow::commitSettings (const TrackSettings& edited)
{
    // The drag ends before the callback runs, so anything that reads the edges from there already
    // gets the settings' values.
    dragged = 0;
    dragLower = dragUpper = -1.0;
    // Only a real change goes out: a press without a move must not leave an empty undo step.
    if (edited != track.settings)
    {
        // The row's own copy changes first, so the new edge shows without waiting for the next
        // showTrack.
        track.settings = edited;
        if (onSettingsChange)
            onSettingsChange (edited);
        triggerAsyncUpdate();
    }
    repaint();
}

void SpecRow::mouseUp (const juce::MouseEvent&)
{
    guarded ("SpecRow::mouseUp",
             [&]
             {
                 if (dynamicsMode || dragged == 0)
                     return;
                 commitSettings (settingsAfterEdgeDrag (track.settings, lrView, dragged, dragLower, dragUpper));
             });
}

void SpecRow::mouseDoubleClick (const juce::MouseEvent& e)
{
    guarded ("SpecRow::mouseDoubleClick",
             [&]
             {
                 if (dynamicsMode)
                     return;
                 const int edge = edgeUnderMouse (e.position.x);
                 if (edge == 0)
                     return;
                 // Resetting an edge that is already at its default leaves the settings equal, so
                 // nothing is sent.
                 commitSettings (settingsAfterEdgeReset (track.settings, lrView, edge));
             });
}

void SpecRow::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    guarded ("SpecRow::mouseWheelMove",
             [&]
             {
                 if (!dynamicsMode)
                 {
                     // The base class passes the wheel on to the parent, so a scrolling view
                     // around the row can use it.
                     juce::Component::mouseWheelMove (e, wheel);
                     return;
                 }
                 const auto view = wheelDynamicsView (track.rows, viewStart, viewEnd, anchorTime, anchorFraction, e.position.x, getWidth(),
                                                      wheel.deltaY, e.mods.isShiftDown());
                 if (!view.changed)
                     return;
                 viewStart = view.viewStart;
                 viewEnd = view.viewEnd;
                 // When there was no anchor, the first zoom step picks one from the mouse
                 // position; keeping it makes the following steps turn around the same time.
                 anchorTime = view.anchorTime;
                 if (onViewRange)
                     onViewRange (viewStart, viewEnd);
                 repaint();
             });
}

} // namespace kvn
