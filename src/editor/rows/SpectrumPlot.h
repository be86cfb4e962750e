#pragma once

#include "editor/rows/SpectrumGeometry.h"
#include "editor/rows/SpectrumHelpers.h"
#include "engine/core/TrackState.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace kvn
{

/** Everything the plot and the texts of a spectrum row draw from, prepared
    by the row's paint from its copies and eased state. Message thread. */
struct SpectrumPicture
{
    int width = 0;
    /** The row height, at least 160 (a row that is opening shows the top of the full picture). */
    int height = 160;
    /** The rows' left indent (columnX[1]) and the role column (columnX[2], columnWidth[2]). */
    int indent = 22, roleColumnX = 0, roleColumnWidth = 0;

    /** The row shown and whether a real object row was picked. */
    ObjectRow shown;
    bool realRow = false;
    juce::String pickedName;
    double pickedShift = 0.0;
    const void* pickedKey = nullptr;
    int objectRowCount = 0;
    double sampleRate = 48000.0;
    bool lrView = false;
    const void* selectedObject = nullptr;

    /** Extra shift (samples), limit of a re-measured curve (Hz, -1 none) and the eased, unwrapped display curve. */
    double extraShift = 0.0;
    double curveLimit = -1.0;
    std::vector<double> painted;
    /** The display curve is being prepared: no curve this frame. */
    bool curvePending = false;
    BandEdges edges;
    PhaseScale scale;

    /** Lamp amount 0..1 and the pulse of a running lamp transition (0 none). */
    float lamp = 1.0f;
    double pulse = 0.0;
    double nowSeconds = 0.0;
    bool lampOff = false;
    int limitCode = 0;
    bool isReference = false;
    int hoveredEdge = 0, draggedEdge = 0;
    int hoverX = -1;
    bool readoutShown = false;
    juce::Colour accent{ 0xff7a96d6 };
    /** The ground behind the full-turn labels, which the curve may cross. */
    juce::Colour labelBacking{ 0xbf1e2434 };

    int plotHeight() const noexcept { return height - 28; }
    FrequencyAxis axis() const noexcept { return FrequencyAxis::forRow (width, indent); }
    double yOf (double degrees) const noexcept { return plotHeight() * (scale.top - degrees) / (scale.top - scale.bottom) + 8.0; }
    /** The correction of the view is in force (present, state 1, a limit code). */
    bool corrected() const noexcept { return shown.curveShown0 && shown.phaseState0 == 1 && limitCode != 0; }
    /** The limit the band fallback fades at: the re-measured curve's, else the row's. */
    double fallbackLimit() const noexcept { return curveLimit >= 0.0 ? curveLimit : shown.coherentLimitHz0; }
};

/** The plot: area, frequency grid, band with its fades, quality strip,
    phase grid and degree labels, the message when the correction is not in
    force, the phase curve (or the band fallback) and the band-edge markers
    with their labels. */
void paintSpectrumPlot (juce::Graphics& g, const SpectrumPicture& p);

/** One band-edge marker (which: 1 lower, 2 upper) at x, brighter when hovered or held. */
void paintBandEdgeMarker (juce::Graphics& g, float x, float height, bool highlighted);

/** A shadowed text: black 0xb8 one pixel lower, then the text. */
void drawShadowedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Colour colour,
                       juce::Justification justification, bool ellipsis);

/** The font the spectrum rows write in at a height. */
juce::Font spectrumFont (float height);

} // namespace kvn
