/*
 * Drives SpecRow with synthetic mouse and wheel events, then checks its state and the settings,
 * seeks and view ranges it reports. Kinds 0 and 1 are spectrum views whose band edges can be
 * dragged or reset; kind 2 is the dynamics view, where clicks seek and the wheel zooms or pans.
 * Scheduler and clock come from a harness, so waits and fades advance when a test calls
 * runScheduled or adds to seconds. An edge gesture needs press, drag and release in that order,
 * and yields one settings message.
 */
#include "SpectrumTestSupport.h"

#include "editor/rows/SpecRow.h"
#include "editor/rows/SpectrumGeometry.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using namespace spectrumtest;

// The number n becomes the region key, so rows of one track get different numbers to stay distinct
// objects.
ObjectRow objectAt (double start, double length, std::uintptr_t n)
{
    ObjectRow r;
    r.name = "take.wav";
    r.startSeconds = start;
    r.lengthSeconds = length;
    r.region = key<ara::ARAPlaybackRegion> (n);
    return r;
}

/** A spectrum row of 800 x 160 px with a counting settings callback. */
struct SpectrumRowFixture : ::testing::Test
{
    // Declared before row, whose initialiser takes the scheduler and clock from it; members are
    // built in declaration order.
    RowHarness harness;
    SpecRow row{ 0, harness.scheduler(), harness.clock() };
    std::vector<TrackSettings> sent;
    // Built for the row's width, so xOf gives the pixel at which the row has its own edge markers.
    FrequencyAxis axis = FrequencyAxis::forRow (800, 22);

    void SetUp() override
    {
        row.setSize (800, 160);
        row.onSettingsChange = [this] (const TrackSettings& s) { sent.push_back (s); };
        row.showTrack (row.track);
    }
    void press (float x) { row.mouseDown (mouseAt (row, x, 40.0f)); }
    void dragTo (float x) { row.mouseDrag (mouseAt (row, x, 40.0f)); }
    void release (float x) { row.mouseUp (mouseAt (row, x, 40.0f)); }
};
} // namespace

TEST_F (SpectrumRowFixture, UpperEdgeDragGivesAFineLimitCodeAndAPressAloneSendsNothing)
{
    // With no object rows and an automatic limit the upper edge falls back to about 1500 Hz.
    const auto edges = row.currentBandEdges();
    ASSERT_NEAR (edges.upperHz, 1500.09, 0.01);
    const float xu = axis.xOf (edges.upperHz);

    // Three pixels beside a marker still counts as on it. Edge numbers are 2 for upper, 1 for
    // lower and 0 for none.
    row.mouseMove (mouseAt (row, xu - 3.0f, 40.0f));
    EXPECT_EQ (row.hoveredEdge(), 2);
    press (xu);
    EXPECT_EQ (row.draggedEdge(), 2);
    release (xu);
    EXPECT_TRUE (sent.empty()); // no empty undo step
    EXPECT_EQ (row.draggedEdge(), 0);

    press (xu);
    dragTo (axis.xOf (1000.0));
    // During the drag the dragged value overrides the edge from the settings; after the release it
    // is back at -1, meaning no drag.
    EXPECT_NEAR (row.dragUpperHz(), 1000.0, 0.01);
    EXPECT_NEAR (row.currentBandEdges().upperHz, 1000.0, 0.01);
    release (axis.xOf (1000.0));
    ASSERT_EQ (sent.size(), 1u);
    // Limits are stored as codes. On the fine scale 200 Hz is 1000 and 20 kHz is capped at 10999,
    // which puts 1000 Hz at 4495.
    EXPECT_EQ (sent[0].spectralLimit, 4495);
    EXPECT_EQ (row.track.settings.spectralLimit, 4495); // shown until the engine's state arrives
    EXPECT_EQ (row.dragUpperHz(), -1.0);

    // Below twice the lower edge (or 200 Hz) it stops there; beyond the right end at 16 kHz.
    row.track.settings.lowerEdgeHz = 300.0f;
    // The release above stored code 4495, so the marker now sits near 1000 Hz and this press grabs
    // it. With the lower edge at 300 Hz, the request for 400 Hz is raised to 2 x 300 = 600.
    press (axis.xOf (1000.0));
    dragTo (axis.xOf (400.0));
    EXPECT_EQ (row.dragUpperHz(), 600.0);
    dragTo (900.0f);
    EXPECT_EQ (row.dragUpperHz(), 16000.0);
    release (900.0f);
    EXPECT_EQ (sent.back().spectralLimit, fineLimitCodeForHz (16000.0));
}

TEST_F (SpectrumRowFixture, LowerEdgeDragsTurnOffAtTheLeftEndAndStopAtHalfTheUpperEdge)
{
    row.track.settings.lowerEdgeHz = 100.0f;
    const float xl = axis.xOf (100.0);
    press (xl + 2.0f);
    ASSERT_EQ (row.draggedEdge(), 1);
    dragTo (60.0f);
    EXPECT_EQ (row.dragLowerHz(), 0.0);
    release (60.0f);
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].lowerEdgeHz, 0.0f);

    // Off, the lower edge sits at the axis start.
    press ((float) axis.left);
    ASSERT_EQ (row.draggedEdge(), 1);
    // The upper edge is still the automatic 1500.09 Hz, so the request for 5000 Hz stops at about
    // 750 Hz.
    dragTo (axis.xOf (5000.0));
    EXPECT_NEAR (row.dragLowerHz(), 0.5 * row.currentBandEdges().upperHz, 1e-9);
    dragTo (axis.xOf (123.6));
    // The stored lower edge is in whole hertz: 123.6 becomes 124.
    release (axis.xOf (123.6));
    EXPECT_EQ (sent.back().lowerEdgeHz, 124.0f);

    // The L/R view writes the L/R fields.
    SpecRow lr (1, harness.scheduler(), harness.clock());
    lr.setSize (800, 160);
    TrackSettings got;
    lr.onSettingsChange = [&got] (const TrackSettings& s) { got = s; };
    lr.mouseDown (mouseAt (lr, (float) axis.left, 40.0f));
    lr.mouseDrag (mouseAt (lr, axis.xOf (123.6), 40.0f));
    lr.mouseUp (mouseAt (lr, axis.xOf (123.6), 40.0f));
    // The first check also proves that the callback ran; the plain field has to keep its default
    // of 0.
    EXPECT_EQ (got.lrLowerEdgeHz, 124.0f);
    EXPECT_EQ (got.lowerEdgeHz, 0.0f);
}

TEST_F (SpectrumRowFixture, DoubleClicksResetAnEdgeAndNothingElse)
{
    row.track.settings.spectralLimit = 4000;
    row.track.settings.lowerEdgeHz = 200.0f;
    // x 300 is out of reach of both markers, so nothing is reset.
    row.mouseDoubleClick (mouseAt (row, 300.0f, 40.0f));
    EXPECT_TRUE (sent.empty());
    // A reset upper edge gets code 101; a reset lower edge gets 0 Hz, which is off.
    row.mouseDoubleClick (mouseAt (row, axis.xOf (row.currentBandEdges().upperHz), 40.0f));
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].spectralLimit, 101);
    row.mouseDoubleClick (mouseAt (row, axis.xOf (200.0), 40.0f));
    ASSERT_EQ (sent.size(), 2u);
    EXPECT_EQ (sent[1].lowerEdgeHz, 0.0f);

    // Exactly between two markers within reach the lower edge wins.
    const float a = axis.xOf (1000.0);
    // Here both markers share one pixel, 5 px from the click. With the lower marker at 900 Hz the
    // upper one is nearer and wins; at 20 px neither is within reach.
    EXPECT_EQ (edgeAt (a + 5.0, 1000.0, 1000.0, axis, 800), 1);
    EXPECT_EQ (edgeAt (a + 5.0, 900.0, 1000.0, axis, 800), 2);
    EXPECT_EQ (edgeAt (a + 20.0, 1000.0, 16000.0, axis, 800), 0);
}

TEST_F (SpectrumRowFixture, RestingReadoutShowsAfterTheWaitUnlessTheListScrolled)
{
    row.mouseMove (mouseAt (row, 300.0f, 40.0f));
    ASSERT_EQ (harness.scheduled.size(), 1u);
    EXPECT_EQ (harness.scheduled[0].first, 450);
    harness.runScheduled();
    EXPECT_TRUE (row.readoutShown());
    EXPECT_EQ (row.hoverX(), 300);

    row.mouseMove (mouseAt (row, 310.0f, 40.0f));
    EXPECT_FALSE (row.readoutShown());
    // The move to 310 has left a callback waiting. Scrolling must void it, or the readout would
    // appear although the list has moved under the mouse.
    row.hideReadoutOnScroll();
    harness.runScheduled();
    EXPECT_FALSE (row.readoutShown());

    row.mouseExit (mouseAt (row, 310.0f, 40.0f));
    EXPECT_EQ (row.hoverX(), -1);
    EXPECT_EQ (row.tipFreeArea(), juce::Rectangle<int> (400, 26, 352, 58));
}

TEST_F (SpectrumRowFixture, LampTransitionEasesOutOverSevenTenthsOfASecond)
{
    // Start and target must be in place before brightnessTargetChanged, which begins the fade at
    // the harness clock's present time.
    row.brightnessInitialised = true;
    row.brightness = row.brightnessStart = 1.0f;
    row.brightnessTarget = 0.0f;
    row.brightnessTargetChanged();
    EXPECT_TRUE (row.lampMoving());
    // Half of 0.7 s leaves (1 - 0.5) cubed = 0.125 of the way to go. The next step, at 0.85 s, is
    // past the end and must land exactly on 0.
    harness.seconds += 0.35;
    row.stepLamp();
    EXPECT_NEAR (row.brightness, 0.125f, 1e-5);
    harness.seconds += 0.5;
    row.stepLamp();
    EXPECT_EQ (row.brightness, 0.0f);
    EXPECT_FALSE (row.lampMoving());
}

TEST (DynamicsRow, ClicksSeekTheTimeDrawnUnderTheMouse)
{
    RowHarness harness;
    SpecRow row (2, harness.scheduler(), harness.clock());
    row.setSize (600, 160);
    // The extent is 10 to 16 s, and a row 600 px wide plots it over 490 px, from x 94 to 584.
    row.track.rows = { objectAt (10.0, 2.0, 1), objectAt (12.0, 4.0, 2) };

    row.mouseDown (mouseAt (row, 300.0f, 100.0f));
    EXPECT_EQ (row.zoomAnchorTime(), -1.0); // no seek callback: nothing

    std::vector<double> seeks;
    row.onSeek = [&seeks] (double t) { seeks.push_back (t); };
    row.mouseDown (mouseAt (row, 94.0f, 100.0f));
    row.mouseDown (mouseAt (row, 584.0f, 100.0f));
    // x 50 lies left of the plot, so it neither seeks nor moves the anchor, which stays at the
    // right end from the click before.
    row.mouseDown (mouseAt (row, 50.0f, 100.0f));
    ASSERT_EQ (seeks.size(), 2u);
    EXPECT_DOUBLE_EQ (seeks[0], 10.0);
    EXPECT_DOUBLE_EQ (seeks[1], 16.0);
    EXPECT_EQ (row.zoomAnchorFraction(), 1.0);

    // A double click does nothing in dynamics mode.
    row.mouseDoubleClick (mouseAt (row, 300.0f, 100.0f));
    EXPECT_EQ (seeks.size(), 2u);
}

TEST (DynamicsRow, WheelZoomsAroundTheTimeUnderTheMouseAndShiftPans)
{
    RowHarness harness;
    SpecRow row (2, harness.scheduler(), harness.clock());
    row.setSize (600, 160);
    row.track.rows = { objectAt (10.0, 2.0, 1), objectAt (12.0, 4.0, 2) };
    std::vector<std::pair<double, double>> ranges;
    row.onViewRange = [&ranges] (double a, double b) { ranges.push_back ({ a, b }); };
    juce::MouseWheelDetails up{};
    up.deltaY = 1.0f;

    // Without a click the time under the mouse moves to the middle.
    const float x = 94.0f + 490.0f * 0.55f;
    // x is 55 percent into the plot, so its time is 10 + 0.55 x 6 = 13.3 s. One wheel step shrinks
    // the span from 6 s to 0.8 x 6 = 4.8 s, 2.4 s to each side.
    row.mouseWheelMove (mouseAt (row, x, 100.0f), up);
    ASSERT_EQ (ranges.size(), 1u);
    EXPECT_NEAR (ranges[0].first, 13.3 - 2.4, 1e-6);
    EXPECT_NEAR (ranges[0].second, 13.3 + 2.4, 1e-6);
    EXPECT_NEAR (row.zoomAnchorTime(), 13.3, 1e-6);

    // Shift pans; at the extent's left end it does not move further left.
    row.viewStart = 10.0;
    row.viewEnd = 12.0;
    row.mouseWheelMove (mouseAt (row, x, 100.0f, juce::ModifierKeys::shiftModifier), up);
    EXPECT_EQ (row.viewStart, 10.0);
    EXPECT_EQ (row.viewEnd, 12.0);
    juce::MouseWheelDetails down{};
    down.deltaY = -1.0f;
    // The opposite direction pans right by 0.5 s, a quarter of the 2 s span.
    row.mouseWheelMove (mouseAt (row, x, 100.0f, juce::ModifierKeys::shiftModifier), down);
    EXPECT_EQ (row.viewStart, 10.5);
    EXPECT_EQ (row.viewEnd, 12.5);

    // A 0.3 s extent zoomed in shows the 0.5 s that end at its end.
    SpecRow shortRow (2, harness.scheduler(), harness.clock());
    shortRow.setSize (600, 160);
    shortRow.track.rows = { objectAt (5.0, 0.3, 1) };
    shortRow.mouseWheelMove (mouseAt (shortRow, 300.0f, 100.0f), up);
    // The view may start before the object does: 5.3 - 0.5 = 4.8 s, while the object begins at 5
    // s.
    EXPECT_NEAR (shortRow.viewEnd, 5.3, 1e-9);
    EXPECT_NEAR (shortRow.viewStart, 4.8, 1e-9);

    // No objects: nothing.
    SpecRow empty (2, harness.scheduler(), harness.clock());
    empty.setSize (600, 160);
    empty.mouseWheelMove (mouseAt (empty, 300.0f, 100.0f), up);
    EXPECT_EQ (empty.viewEnd, -1.0);
}

} // namespace kvn
