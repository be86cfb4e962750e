/*
 * Paints the row in either mode. Dynamics mode fills a DynamicsInputs and hands it over. Spectrum
 * mode resolves the frame from the caches, eases the curve, the bands and the degree scale by one
 * step each, gathers the result in a SpectrumPicture, and draws the plot and then the texts over
 * it. Painting therefore changes the shown members: each paint is one animation step and asks for
 * another while something still moves. Curves that are not ready are left to the async update.
 */
#include "editor/rows/DynamicsPanel.h"
#include "editor/rows/SpecRow.h"
#include "editor/rows/SpectrumPlot.h"
#include "editor/rows/SpectrumTexts.h"
#include "editor/rows/SpectrumTheme.h"

#include <cmath>

namespace kvn
{

void SpecRow::paint (juce::Graphics& g)
{
    // The layout counts on at least 160 px, while the background fill below uses the real height.
    const int w = getWidth(), h = std::max (getHeight(), 160);
    const auto colours = spectrumColours();
    if (dynamicsMode)
    {
        DynamicsInputs in;
        in.lrView = lrView;
        in.hoverX = hoverX();
        in.width = w;
        in.height = h;
        in.viewStart = viewStart;
        in.viewEnd = viewEnd;
        in.playheadSeconds = playheadSeconds;
        in.colours = colours;
        paintDynamicsPanel (g, track, in);
        return;
    }

    g.setColour (spectrumBackground (colours));
    g.fillRect (0, 0, w, getHeight());
    if (analysisHold)
        return;

    const double nowSeconds = now();
    const auto edges = currentBandEdges();
    SpectrumInputs in{ &track, trackKey, lrView, shownObject, playheadSeconds, trimPreview, edges };
    auto frame = resolveSpectrumFrame (in, caches, false);
    if (frame.displayPending || frame.shiftPending)
        triggerAsyncUpdate(); // prepared off the paint path, then painted again

    // Three cases follow. A target that is ready is eased towards; while one is pending, the last
    // curve of the same key stands; otherwise the time is set to -1, so the next target appears at
    // once instead of easing.
    bool moving = false;
    std::vector<double> painted;
    if (!frame.displayTarget.empty())
    {
        moving =
            easeShownValues (shownCurve, shownCurveKey, shownCurveTime, frame.displayTarget, frame.curveKey, nowSeconds, false) || moving;
        painted = unwrapDisplayCurve (shownCurve);
    }
    else if (frame.displayPending && shownCurveKey == frame.curveKey && !shownCurve.empty())
        painted = unwrapDisplayCurve (shownCurve); // the last curve of this object stands until the new one is ready
    else
        shownCurveTime = -1.0;

    if (!frame.shown.phaseBands0.empty())
    {
        // The call stands before the || so that it runs even when the curve is already moving; the
        // other way round the bands would stop easing.
        moving = easeShownValues (shownBandPhase, shownBandPhaseKey, shownBandPhaseTime, frame.shown.phaseBands0, frame.curveKey,
                                  nowSeconds, true)
                 || moving;
        // From here on the eased bands replace the target, so the scale is measured on what is
        // drawn.
        frame.shown.phaseBands0 = shownBandPhase;
    }

    // A display curve still being prepared draws nothing for a frame rather than the band fallback.
    const bool curvePending = painted.empty() && frame.displayPending;
    // A pending curve counts as painted, so the scale does not swing to the range of the bands for
    // a moment. A negative curveLimit falls back to the object's own limit.
    const auto target =
        phaseScaleTarget (!painted.empty() || curvePending, frame.shown.phaseBands0,
                          frame.curveLimit >= 0.0 ? frame.curveLimit : frame.shown.coherentLimitHz0, frame.extraShift, track.sampleRate);
    moving = easePhaseScale (shownScale, shownScaleTime, target, nowSeconds) || moving;

    SpectrumPicture p;
    p.width = w;
    p.height = h;
    p.indent = columnIndent;
    p.roleColumnX = roleColumnX;
    p.roleColumnWidth = roleColumnWidth;
    // The bands were last read for the scale above, so they can be moved; the other frame fields
    // stay in use.
    p.shown = std::move (frame.shown);
    p.realRow = frame.picked != nullptr;
    if (frame.picked != nullptr)
    {
        p.pickedName = frame.picked->name;
        p.pickedShift = lrView ? frame.picked->lrResult.lag : frame.picked->shownShift;
        p.pickedKey = frame.picked->region;
    }
    p.objectRowCount = (int) track.rows.size();
    p.sampleRate = track.sampleRate;
    p.lrView = lrView;
    p.selectedObject = shownObject;
    p.extraShift = frame.extraShift;
    p.curveLimit = frame.curveLimit;
    p.painted = std::move (painted);
    p.curvePending = curvePending;
    p.edges = edges;
    p.scale = shownScale;
    p.lamp = brightness;
    p.nowSeconds = nowSeconds;
    // Half a sine wave over the 0.7 s lamp transition: 0 at the start, 1 after 0.35 s and 0 again
    // at the end.
    p.pulse = isTimerRunning()
                  ? std::sin (juce::MathConstants<double>::pi * std::clamp ((nowSeconds - brightnessStartedAt) / 0.7, 0.0, 1.0))
                  : 0.0;
    p.lampOff = track.settings.spectrumOff;
    p.limitCode = frame.limitCode;
    p.isReference = track.alignment.isReference;
    p.hoveredEdge = hovered;
    p.draggedEdge = dragged;
    p.hoverX = hoverX();
    p.readoutShown = readoutShown();
    p.accent = colours.accent;
    p.labelBacking = labelBacking (colours);

    paintSpectrumPlot (g, p);
    paintSpectrumTexts (g, p);

    // Nothing needs a timer: a picture still moving asks for the next frame.
    if (moving)
        repaint();
}

} // namespace kvn
