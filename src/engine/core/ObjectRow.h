#pragma once

#include "dsp/RobustResult.h"
#include "engine/core/AraForward.h"
#include "engine/core/SourceRecord.h"
#include "engine/core/TrackSettings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kvn
{

/** One piece of a glued object row: its object, start and length on the song
    timeline in seconds (as startSeconds and lengthSeconds of its own row). */
struct GluedPiece
{
    ara::ARAPlaybackRegion* region = nullptr;
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
};

/** The display-ready result of one object on its track, or of a run of pieces
    of one file that the regrouping glued into one row. The window never reads
    the engine's object records: everything it shows about an object comes from
    these rows inside TrackState::rows. A plain value record: copies share the
    curves and measurements (immutable) and copy everything else.

    The regrouping builds rows field by field; fillRowFromResult fills the two
    spectral blocks and the shared curves. Rows inside the engine's track map
    are touched only under the engine's main lock; the window works on copies. */
struct ObjectRow
{
    /** Number of phase bands of the phase display (15 Hz to 16 kHz, log-spaced). */
    static constexpr int phaseBandCount = 48;

    //==============================================================================
    // Place and shift

    /** The object's name; a glued row carries the glued suffix and its piece count. */
    juce::String name;
    /** The object's sourceId. */
    juce::String sourceId;
    /** Start on the song timeline, seconds; the sort key. */
    double startSeconds = 0.0;
    /** Length in seconds; for a glued row from the first piece's start to the last piece's end. */
    double lengthSeconds = 0.0;
    std::int32_t channels = 1;
    std::int64_t fileStart = 0;
    /** For a glued row the last piece's end. */
    std::int64_t fileEnd = 0;
    bool loaded = false;
    /** Copy of the object's refResult (weak cleared when the track aligns by a
        band and the object has its own delay). */
    RobustResult objectResult;
    bool refConfident = false;
    /** Shift in force, samples. */
    double shownShift = 0.0;
    /** Polarity in force, +1 or -1. */
    std::int32_t shownPolarity = 1;
    /** Trim in force, samples (see rowShownTrim). */
    float shownTrim = 0.0f;
    bool ownTrim = false;

    //==============================================================================
    // Spectral block of the first channel

    /** A correction curve is shown: amount above 0 and the curve valid. */
    bool curveShown0 = false;
    double coherence0 = 0.0;
    /** Largest correction phase scaled by the amount, degrees. */
    double maxPhaseDeg0 = 0.0;
    /** Typical rotation scaled by the amount, degrees. */
    double meanRotationDeg0 = 0.0;
    double maxPhaseHz0 = 0.0;
    double gainDb0 = 0.0;
    /** 48 band phases in degrees, scaled by the amount (see phaseBandDisplay). */
    std::vector<float> phaseBands0;
    /** The curve's six report bands: phase before and after, coherence, gain. */
    std::array<double, 6> bandPhaseBefore0{};
    std::array<double, 6> bandPhaseAfter0{};
    std::array<double, 6> bandCoherence0{};
    std::array<double, 6> bandGainDb0{};
    /** The alternative curve is shown (correction amount above 1). */
    bool altCurve0 = false;
    /** Display factor of the correction, 0..1. */
    double amount0 = 0.0;
    /** 0 no spectral measurement; 1 a correction curve applies; 2 measured, not
        worth applying; 3 measured with nothing usable. */
    std::int32_t phaseState0 = 0;
    /** Usable-weight profiles of the first and second channel's curves (48 entries or empty). */
    std::vector<float> profile0;
    std::vector<float> profile1;
    /** Coherent frequency limits of the channels, Hz. */
    double coherentLimitHz0 = 0.0;
    double coherentLimitHz1 = 0.0;

    //==============================================================================
    // Spectral block of the second channel

    std::vector<float> phaseBands1;
    std::array<double, 6> bandPhaseBefore1{};
    std::array<double, 6> bandPhaseAfter1{};
    std::array<double, 6> bandCoherence1{};
    bool altCurve1 = false;
    double amount1 = 0.0;
    bool curveShown1 = false;
    double maxPhaseDeg1 = 0.0;
    double coherence1 = 0.0;
    double maxPhaseHz1 = 0.0;
    std::int32_t phaseState1 = 0;

    //==============================================================================
    // L/R and curves

    /** Copy of the object's lrResult. */
    RobustResult lrResult;
    /** The object's L/R state is 3 (aligned). */
    bool lrAligned = false;
    /** The object's L/R state, 0..5. */
    std::int32_t lrState = 0;
    /** Own confident result, no delay curve, lag within 0.25 samples, polarity kept. */
    bool objectInPhase = false;
    /** The object follows a delay curve and has its own delay; the delay plot fields are filled only then. */
    bool hasDelayCurve = false;
    /** Smallest and largest delay of the curve, samples. */
    double delayCurveMin = 0.0;
    double delayCurveMax = 0.0;
    std::int64_t delayCurveKnots = 0;
    /** Thinned delay curve: knot times in seconds, delays minus objectDelay in samples. */
    std::vector<float> delayPlotTimes;
    std::vector<float> delayPlotValues;
    /** Thinned L/R curve: times in seconds, lags minus the L/R lag in samples. */
    std::vector<float> lrPlotTimes;
    std::vector<float> lrPlotValues;

    //==============================================================================
    // Shared curves and the rest

    /** The shown curves of the channels; null when none is valid. */
    std::shared_ptr<const PhaseCurve> phaseCurve0;
    std::shared_ptr<const PhaseCurve> phaseCurve1;
    /** The object's phase measurements (shared). */
    std::shared_ptr<const PhaseMeasure> measure0;
    std::shared_ptr<const PhaseMeasure> measure1;
    /** Sign the second channel's curve is shown with, -1 or +1. */
    std::int32_t curve1Sign = 1;
    double spectralShift0 = 0.0;
    double spectralShift1 = 0.0;
    std::vector<float> thumbPeaks;
    std::vector<float> thumbRms;
    bool ownDisagrees = false;
    bool valueFromFile = false;
    bool excludedFromFilePool = false;
    bool ownMismatch = false;
    bool fileEstimateKnown = false;
    double fileSimilarity = 0.0;
    double fileConfidence = 0.0;
    std::int32_t lrOrigin = 0;
    /** Lag of the object's lrMeasured, samples. */
    double lrMeasuredLag = 0.0;
    /** Number of pieces glued into the row; 1 for a plain row. */
    std::int32_t pieceCount = 1;
    juce::String delayVerdict;
    juce::String lrVerdict;
    /** The row's object (the first piece of a glued row); the key rows are matched by. */
    ara::ARAPlaybackRegion* region = nullptr;
    /** Set on the window's copies for objects the running analysis pass works on. */
    bool inPassWork = false;
    /** The row's pieces in timeline order, its own object first. */
    std::vector<GluedPiece> gluedPieces;
    bool samplesAccessible = false;
    bool waitingForAudio = false;
    /** Waiting for audio and the engine's wait for audio timed out. */
    bool audioWaitTimedOut = false;
    /** The object plays with a delay of its own (its record has an object
        delay), not with the track's value. */
    bool ownShift = false;
    /** The object was moved against its pair in editing and is left alone. */
    bool movedInEditing = false;

    //==============================================================================
    // Set by the regrouping from the object, and again when a live result
    // saved with the project is restored

    /** The row shows a result: the object was read and analysed (or the
        restored track result). */
    bool hasResult = false;
    /** lrResult is the L/R result in force: stereo with L/R state 2 or 3. */
    bool lrRowResultValid = false;
    /** That L/R state is 2 (in phase). */
    bool lrRowInPhase = false;
};

/** The band display of a phase curve: 48 floats, band k covering
    15 * (16000/15)^(k/48) .. 15 * (16000/15)^((k+1)/48) Hz; each band is the
    angle of the summed unit phasors of its bins, times factor, in degrees
    (0 where the phasors cancel). All zero when the curve has no bins or no
    positive sample rate. Bins beyond the curve's last bin read the last bin.
    Any thread; pure. */
std::vector<float> phaseBandDisplay (const PhaseCurve& curve, double factor);

/** Fills the row's two spectral blocks and its shared curves and measurements
    from the object record; leaves every other field alone. An unchanged shown
    curve keeps its shared object. Caller holds the engine's main lock when the
    row lives inside the engine. */
void fillRowFromResult (const SourceRecord& source, ObjectRow& row);

/** The object record behind a row: the record of the given track under the
    row's region; else the first record of the track whose name equals the
    row's name cut at gluedSuffix and whose start lies within 1 ms of the
    row's start; else null. Caller holds the engine's main lock. */
SourceRecord* findRowSource (std::map<ara::ARAPlaybackRegion*, SourceRecord>& objects, ara::ARARegionSequence* track, const ObjectRow& row,
                             const juce::String& gluedSuffix);
const SourceRecord* findRowSource (const std::map<ara::ARAPlaybackRegion*, SourceRecord>& objects, ara::ARARegionSequence* track,
                                   const ObjectRow& row, const juce::String& gluedSuffix);

/** Sorts rows by ascending startSeconds; rows with equal starts end in no particular order. */
void sortObjectRows (std::vector<ObjectRow>::iterator first, std::vector<ObjectRow>::iterator last);

/** The row carries a result graph: its first channel has a phase state of 1
    or 2 or band phases, or it is stereo and its second channel has. */
bool rowCarriesResultGraph (const ObjectRow& row) noexcept;

/** A hand trim limited to +-0.02 s of the track's rate (+-960 samples when
    the rate is not above 1000 Hz, or not a number). */
float clampHandTrim (float trimSamples, double trackSampleRate) noexcept;

/** The trim a row shows: the object's own trim when it has one, else the
    track's manual trim, limited by clampHandTrim; 0 with the track bypassed. */
float rowShownTrim (const SourceRecord& source, const TrackSettings& trackSettings, double trackSampleRate) noexcept;

/** The shift a row shows: 0 without an object delay; else objectDelay, plus
    spectralDelayAdd while the track's lamp and spectrum lamp are on and the
    object has a phase filter. */
double rowShownShift (const SourceRecord& source, const TrackSettings& trackSettings) noexcept;

} // namespace kvn
