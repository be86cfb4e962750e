#pragma once

#include "editor/rows/SpectrumHelpers.h"
#include "editor/rows/SpectrumPaintCaches.h"
#include "editor/shell/EditorServices.h"
#include "editor/shell/TooltipPlacement.h"
#include "editor/texts/RestingReadout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kvn
{

/** The graph row under a track row. In spectrum mode it shows the track's
    spectral phase correction over a logarithmic frequency axis with the
    corrected band, whose lower and upper edges the user drags (a finished
    drag sends the settings with the new lower edge or limit code; a press
    without a move sends nothing). In dynamics mode it shows the delay of
    every object over time; a click seeks the host there and the wheel zooms
    (Shift: pans) the time axis. Either mode shows the main result or, in
    the L/R view, the in-file L/R result of stereo files.

    The frame fills the fields of SpecRowView on every tick and calls
    showTrack; the row works only on those copies and sends edits through
    its callbacks. Painting never designs a filter or re-measures a curve:
    those are prepared when the track arrives or, for a view paint has not
    met yet, on the next message-loop turn. Message thread. */
class SpecRow
    : public SpecRowView
    , public juce::SettableTooltipClient
    , public TipFree
    , private juce::Timer
    , private juce::AsyncUpdater
{
public:
    /** Clock in seconds; the row's timer and its easing use the same one. */
    using Clock = std::function<double()>;

    /** A row of the given mode and view. kind: 0 spectrum, 1 spectrum L/R,
        2 dynamics, 3 dynamics L/R. */
    explicit SpecRow (int kind, RestingReadout::Scheduler scheduler = messageLoopScheduler(), Clock clock = {});
    ~SpecRow() override;

    bool isDynamics() const noexcept { return dynamicsMode; }
    bool isLrView() const noexcept { return lrView; }

    // SpecRowView
    void showTrack (const TrackState& state) override;
    void brightnessTargetChanged() override;
    void dropDrawingCache() override;

    /** The window scrolled: the resting read-out goes and its wait is cancelled. */
    void hideReadoutOnScroll() override;

    /** The band edges shown: the held drag values, else the settings' edges. */
    BandEdges currentBandEdges() const;

    /** The area kept free of tooltips, row coordinates. */
    juce::Rectangle<int> tipFreeArea() const override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;

    // State the painter and the tests read.

    int hoverX() const noexcept { return readout.hoverX(); }
    bool readoutShown() const noexcept { return readout.readoutShown(); }
    int hoverGeneration() const noexcept { return readout.hoverGeneration(); }
    int draggedEdge() const noexcept { return dragged; }
    int hoveredEdge() const noexcept { return hovered; }
    double dragLowerHz() const noexcept { return dragLower; }
    double dragUpperHz() const noexcept { return dragUpper; }
    double zoomAnchorTime() const noexcept { return anchorTime; }
    double zoomAnchorFraction() const noexcept { return anchorFraction; }
    /** The lamp transition runs (its timer ticks). */
    bool lampMoving() const noexcept { return isTimerRunning(); }
    /** One step of the lamp transition at the row's clock (what the timer runs). */
    void stepLamp();
    /** Seconds on the row's clock. */
    double now() const;

    /** Prepares what paint needs for the current state (curves at the shown
        trim, the filter's display curve); what the async update runs. */
    void prepareCurves();

    /** The painter's eased state (stage one writes it). */
    PhaseScale shownScale;
    double shownScaleTime = -1.0;
    std::vector<float> shownBandPhase;
    juce::String shownBandPhaseKey;
    double shownBandPhaseTime = -1.0;
    std::vector<double> shownCurve;
    juce::String shownCurveKey;
    double shownCurveTime = -1.0;

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;
    int edgeUnderMouse (double x) const;
    void commitSettings (const TrackSettings& edited);
    void setHovered (int edge);

    bool dynamicsMode = false;
    bool lrView = false;
    Clock clock;
    RestingReadout readout;
    SpectrumPaintCaches caches;
    bool lastHold = false;

    int dragged = 0;
    int hovered = 0;
    double dragLower = -1.0, dragUpper = -1.0;
    double anchorTime = -1.0, anchorFraction = 0.5;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpecRow)
};

} // namespace kvn
