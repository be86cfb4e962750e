#pragma once

#include "dsp/PhaseCurve.h"
#include "dsp/PhaseMeasure.h"
#include "editor/rows/SpectrumHelpers.h"
#include "editor/shell/WindowState.h"
#include "engine/core/TrackState.h"

#include <array>
#include <memory>
#include <vector>

namespace kvn
{

/** The two small caches of a spectrum row's painter: curves re-measured at
    a shown trim (4 entries) and display curves of faded corrections (6
    entries), each overwritten in turn. An entry holds the measure or curve
    it was made from, so the address it is keyed by cannot be reused by a
    later analysis while the entry lives: a re-analysis always misses and
    never shows a stale curve. Message thread. */
struct SpectrumPaintCaches
{
    struct ShiftEntry
    {
        std::shared_ptr<const PhaseMeasure> measure;
        double trim = 1.0e9, strength = -1.0, sampleRate = 0.0;
        double curveLimit = 0.0;
        std::shared_ptr<const PhaseCurve> curve;
        std::vector<float> bandPhases;
    };
    struct FadeEntry
    {
        std::shared_ptr<const PhaseCurve> curve;
        double checksum = -1.0, lowerHz = -1.0, upperHz = -1.0, strength = -1.0;
        std::vector<float> values;
    };

    std::array<ShiftEntry, 4> shift;
    std::array<FadeEntry, 6> fade;
    int nextShift = 0, nextFade = 0;

    const ShiftEntry* findShift (const PhaseMeasure* measure, double trim, double strength, double sampleRate) const noexcept;
    /** Re-measures the curve at the trim and stores it in the next slot. */
    const ShiftEntry& addShift (const std::shared_ptr<const PhaseMeasure>& measure, double trim, double strength, double sampleRate);

    const FadeEntry* findFade (const PhaseCurve* curve, double checksum, double lowerHz, double upperHz, double strength) const noexcept;
    /** Fades the curve to the band, builds its display curve and stores it in the next slot. */
    const FadeEntry& addFade (const std::shared_ptr<const PhaseCurve>& curve, double checksum, double lowerHz, double upperHz,
                              double strength);
};

/** What the row's painter reads of the row and the window. */
struct SpectrumInputs
{
    const TrackState* track = nullptr;
    const void* trackKey = nullptr;
    bool lrView = false;
    const void* selectedObject = nullptr;
    double playheadSeconds = -1.0;
    PendingWheelTrim trimPreview;
    BandEdges edges;
};

/** The values the painter's first stage prepares for the plot and the texts. */
struct SpectrumFrame
{
    /** The row chosen before the L/R copy; null when the placeholder is shown. */
    const ObjectRow* picked = nullptr;
    /** The row drawn (its main block holds what the view shows). */
    ObjectRow shown;
    /** Shown trim, the trim the curve was measured at, extra shift (samples). */
    double trim = 0.0, measuredAt = 0.0, extraShift = 0.0;
    /** Limit of a re-measured curve, Hz; -1 none. */
    double curveLimit = -1.0;
    /** The track's (L/R) limit code. */
    int limitCode = 0;
    /** The correction is in force (present, state 1, a limit code, band phases). */
    bool corrected = false;
    /** The display curve to ease toward (degrees); empty: none to draw. */
    std::vector<double> displayTarget;
    /** The display curve exists but is not prepared yet. */
    bool displayPending = false;
    /** A re-measured curve at the shown trim is not prepared yet. */
    bool shiftPending = false;
    /** Identity of what is shown: view, object name and start. */
    juce::String curveKey;
    BandEdges edges;
};

/** The first stage of the spectrum row's paint: the row to show, its trim,
    the curve at that trim and the display curve, from the caches. With
    prepare set, misses are computed and stored (never from paint); without
    it a miss is only flagged. */
SpectrumFrame resolveSpectrumFrame (const SpectrumInputs& in, SpectrumPaintCaches& caches, bool prepare);

/** A row of default values standing in when no object row has a result. */
ObjectRow placeholderObjectRow();

} // namespace kvn
