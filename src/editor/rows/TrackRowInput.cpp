/*
 * Turns mouse events into the row's requests and eases its edge glow and selection highlight. A
 * press is either in an edge zone or on the body; mouseDown records which in pressEdge,
 * pressEdgeLeft and pressPending, and mouseUp reads and clears them to decide what the release
 * means. Hovering only sets a target and starts the 16 ms timer, which moves the shown values and
 * stops once both have arrived.
 */
#include "editor/rows/TrackRow.h"

#include "shell/Guard.h"

#include <cmath>

namespace kvn
{

namespace
{
bool plainClick (const juce::ModifierKeys& mods) noexcept
{
    return !mods.isShiftDown() && !mods.isCtrlDown() && !mods.isRightButtonDown();
}

/** One 16 ms easing step; returns true while the value still moves. */
bool easeStep (float& shown, float target) noexcept
{
    if (shown == target)
        return false;
    // The snap ends the easing, which would otherwise creep on in ever smaller steps and keep the
    // timer running. From 0 to 1 the values are 0.22, 0.39, 0.53 and so on, with the snap on the
    // 14th step; that step already returns false.
    if (std::abs (target - shown) < 0.04f)
        shown = target;
    else
        shown += 0.22f * (target - shown);
    return shown != target;
}
} // namespace

juce::Rectangle<int> TrackRow::shownReadoutBounds() const
{
    return delayTablo.isVisible() ? delayTablo.getBounds() : juce::Rectangle<int>();
}

// One test serves the cursor, the menu press, the drag and the flash, so they agree on where the
// cell is.
bool TrackRow::isOverRoleCell (juce::Point<int> p) const
{
    return onRoleCell (track, columns(), p, shownReadoutBounds());
}

void TrackRow::mouseMove (const juce::MouseEvent& e)
{
    guarded ("TrackRow::mouseMove",
             [&]
             {
                 if (pointerInside != 1.0f)
                 {
                     pointerInside = 1.0f;
                     repaint();
                 }
                 if (inEdgeZone (e.x, getWidth()))
                 {
                     // Compared with the target, not the eased value, so the cursor and the timer
                     // are set once on entering the zone and not on each move.
                     if (edgeHoverTarget != 1.0f)
                     {
                         edgeHoverTarget = 1.0f;
                         setMouseCursor (juce::MouseCursor::PointingHandCursor);
                         startTimer (16);
                     }
                     // Keeps the role-cell test below from replacing the zone's cursor.
                     return;
                 }
                 if (edgeHoverTarget != 0.0f)
                 {
                     edgeHoverTarget = 0.0f;
                     setMouseCursor (juce::MouseCursor::NormalCursor);
                     startTimer (16);
                 }
                 setMouseCursor (isOverRoleCell (e.getPosition()) ? juce::MouseCursor::PointingHandCursor
                                                                  : juce::MouseCursor::NormalCursor);
             });
}

void TrackRow::mouseExit (const juce::MouseEvent&)
{
    guarded ("TrackRow::mouseExit",
             [&]
             {
                 // No further move arrives once the mouse has left, so the glow has to be sent
                 // back here.
                 if (edgeHoverTarget != 0.0f)
                 {
                     edgeHoverTarget = 0.0f;
                     setMouseCursor (juce::MouseCursor::NormalCursor);
                     startTimer (16);
                 }
                 if (pointerInside != 0.0f)
                 {
                     pointerInside = 0.0f;
                     repaint();
                 }
             });
}

void TrackRow::mouseDown (const juce::MouseEvent& e)
{
    guarded ("TrackRow::mouseDown",
             [&]
             {
                 // Kept for a right press too, so that mouseDrag starts no row drag and mouseUp no
                 // flash; only pressEdgeLeft allows the toggle.
                 pressEdge = edgeZoneOf (e.getMouseDownX(), getWidth());
                 pressEdgeLeft = false;
                 if (pressEdge >= 0)
                 {
                     // The palette opens at the press; the processing toggle waits for a
                     // release in the same zone, so a stray press never switches a track.
                     if (e.mods.isRightButtonDown())
                     {
                         if (onPaletteClick)
                             onPaletteClick (true);
                     }
                     else
                         pressEdgeLeft = true;
                     return;
                 }

                 pressPending = false;
                 // A plain press on a selected row waits for the release, so a drag can start with
                 // the selection untouched. A right press on a highlighted row sends no selection
                 // click either, and the menu opens over the selection as it stands. Every other
                 // press selects at once.
                 if (plainClick (e.mods) && selectedTarget > 0.0f)
                     pressPending = true;
                 else if (!(e.mods.isRightButtonDown() && highlightShown > 0.0f))
                 {
                     if (onSelectClick)
                         onSelectClick (e.mods);
                 }

                 const bool wantsMenu = e.mods.isRightButtonDown() || (plainClick (e.mods) && isOverRoleCell (e.getMouseDownPosition()));
                 // Without a menu, because none was asked for or because the track is hidden or
                 // not analysed, the press asks for focus, except on a group's reference row.
                 if (!wantsMenu || !track.analysed || track.settings.hidden)
                 {
                     if (!isGroupReferenceRow (track) && onFocusRequest)
                         onFocusRequest();
                     return;
                 }
                 showRowMenu();
             });
}

void TrackRow::mouseDrag (const juce::MouseEvent& e)
{
    guarded ("TrackRow::mouseDrag",
             [&]
             {
                 if (e.mods.isRightButtonDown() || pressEdge >= 0 || e.mods.isShiftDown() || e.mods.isCtrlDown()
                     || isOverRoleCell (e.getMouseDownPosition()))
                     return;
                 // The distance is rounded before the test: an offset of (5, 6) is 7.8 px and
                 // counts as 8, while (5, 5) is 7.1 px and does not.
                 if (juce::roundToInt (e.getOffsetFromDragStart().toFloat().getDistanceFromOrigin()) >= 8 && onRowDrag)
                     onRowDrag (e, 1);
             });
}

void TrackRow::mouseUp (const juce::MouseEvent& e)
{
    guarded ("TrackRow::mouseUp",
             [&]
             {
                 const bool dragged = e.mouseWasDraggedSinceMouseDown();
                 if (pressPending && !dragged && onSelectClick)
                     onSelectClick (e.mods);
                 pressPending = false;

                 // Sent on each release, even when no drag step came before, so the receiver must
                 // accept an end without a start.
                 if (onRowDrag)
                     onRowDrag (e, 2);

                 if (pressEdge >= 0)
                 {
                     const bool sameZone = edgeZoneOf (e.x, getWidth()) == pressEdge && e.y >= 0 && e.y < getHeight();
                     const bool toggle = pressEdgeLeft && sameZone && !dragged && e.eventComponent == this;
                     // Cleared before the callback, so whatever the toggle sets off finds the
                     // press finished.
                     pressEdge = -1;
                     pressEdgeLeft = false;
                     if (toggle)
                         lamp.onClick();
                     return;
                 }

                 // The role cell is left out because a plain press there has already gone to the
                 // menu.
                 if (plainClick (e.mods) && !dragged && !isOverRoleCell (e.getMouseDownPosition()) && e.eventComponent == this && onFlash)
                     onFlash();
             });
}

juce::String TrackRow::getTooltip()
{
    // tipArea is written by paint, so until the glyph has been painted the row's own tooltip is
    // used.
    if (tipArea.getWidth() > 0 && tipArea.getHeight() > 0 && tipText.isNotEmpty() && tipArea.contains (getMouseXYRelative()))
        return tipText;
    return juce::SettableTooltipClient::getTooltip();
}

juce::Rectangle<int> TrackRow::tipFreeArea() const
{
    // A hidden child still has bounds from the last layout, so its edge must count as 0.
    const int rainbowRight = rainbowButton.isVisible() ? rainbowButton.getRight() : 0;
    const int readoutRight = delayTablo.isVisible() ? delayTablo.getRight() : 0;
    return trackRowTipFreeArea (getWidth(), getHeight(), rainbowRight, readoutRight, columns(), groupButtonMargin);
}

void TrackRow::timerCallback()
{
    // Each step has its own statement: joined in one || expression, the highlight would stand
    // still while the edge moves.
    const bool edgeMoving = easeStep (edgeHoverShown, edgeHoverTarget);
    const float highlightBefore = highlightShown;
    const bool highlightMoving = easeStep (highlightShown, selectedTarget);
    const bool moving = edgeMoving || highlightMoving;
    if (highlightShown != highlightBefore && (highlightMoving || !moving))
        repaint();
    if (!moving)
        stopTimer();

    // The colour stripe and the edge glow live in these two strips.
    const int w = getWidth(), h = getHeight();
    // At width 300 the strips are 0 to 24 and 288 to 300. At width 10 both cover the whole row, as
    // rightX is held at 0 or above.
    const juce::Rectangle<int> left (0, 0, std::min (w, 24), h);
    const int rightX = std::max (w, 12) - 12;
    const juce::Rectangle<int> right (rightX, 0, w - rightX, h);
    if (!left.isEmpty())
        repaint (left);
    if (!right.isEmpty())
        repaint (right);
    // The last tick paints the whole row, so the snapped end values reach the screen.
    if (!moving)
        repaint();
}

void TrackRow::resized()
{
    // The layout depends on the column fields the frame writes, so a change in them shows only
    // after another call of resized.
    const auto layout = layoutTrackRow (getWidth(), getHeight(), columns());
    recalcIcon.setBounds (layout.recalcIcon);
    lamp.setBounds ({});
    lamp.setVisible (false);
    delayTablo.setBounds (layout.delayTablo);
    rainbowButton.setBounds (layout.rainbowButton);
    soloButton.setBounds (layout.soloButton);
    soloButton.setVisible (soloShown);
}

} // namespace kvn
