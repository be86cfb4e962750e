#pragma once

#include "dsp/PhaseMeasure.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kvn
{

/** A phase correction per frequency bin for the second signal of a
    `PhaseMeasure`, with the figures that say whether it is worth applying.

    Applying it rotates bin k of the second signal by `phase`[k]; a valid curve
    raises the level of first + corrected second over first + second. Built
    once and shared read-only as std::shared_ptr<const PhaseCurve>; copies are
    deep. Angles in radians unless a name says degrees.
*/
struct PhaseCurve
{
    static constexpr int bandCount = 6; ///< report bands 15-80-200-500-1000-2000-16000 Hz

    /** 4097 corrections in [-pi, pi], bin k at k * sampleRate / 8192 Hz; bins 0 and 4096 are 0. */
    std::vector<double> phase;
    double sampleRate = 48000.0;                     ///< rate the bins refer to, Hz
    bool valid = false;                              ///< the correction is worth applying
    double meanCoherence = 0.0;                      ///< mean magnitude-squared coherence of the evaluated bins
    double maxPhase = 0.0;                           ///< largest |phase| over bins 1..4095
    int32_t usableBins = 0;                          ///< bins whose smoothed phasor is clear
    double gainDb = 0.0;                             ///< level gain of the summed signals over the corrected bins, dB
    double maxPhaseHz = 0.0;                         ///< frequency of `maxPhase`
    double correctedBins = 0.0;                      ///< bins with |phase| > 1e-9 (a weight sum before tapering)
    double rotationSum = 0.0;                        ///< sum of |phase| over those bins
    std::array<double, bandCount> bandGainDb{};      ///< gain per report band, dB
    std::array<double, bandCount> bandPhaseBefore{}; ///< phase of the band's cross sum, degrees
    std::array<double, bandCount> bandPhaseAfter{};  ///< the same after the correction, degrees
    std::array<double, bandCount> bandCoherence{};   ///< coherence of the band sums
    std::vector<float> profile;   ///< 48 mean usable weights over 15 Hz..16 kHz in equal ratios; empty after too few frames
    double coherentLimitHz = 0.0; ///< upper frequency of coherent material, 0 when none
    double bandTopHz = 0.0;       ///< upper edge of the highest kept octave band, 0 when none
    int32_t looseBands = 0;       ///< octave bands taken from the loose fit
};

/** How `fitPhaseCurve` weighs the evidence of a measure. */
struct PhaseFitSettings
{
    int32_t smoothBins = 15;    ///< smoothing window; half-width smoothBins / 2
    double lowHz = 15.0;        ///< lowest corrected frequency
    double highHz = 16000.0;    ///< highest corrected frequency
    double highFadeHz = 4000.0; ///< width of the fade-out below highHz
    double cohOffset = 0.15;    ///< coherence weight = clamp((C - offset) / scale)
    double cohScale = 0.3;
    double steadyOffset = 0.5; ///< steadiness weight = clamp((Q - offset) / scale)
    double steadyScale = 0.3;
    double edgeMagnitude = 0.3; ///< phasor magnitude that is full evidence below 125 Hz and above 2 kHz
    double midMagnitude = 0.2;  ///< the same between 250 Hz and 1 kHz (0.15 in the loose fit)
};

/** The report bands' edges in Hz. */
inline constexpr std::array<double, PhaseCurve::bandCount + 1> phaseReportBandEdges{ 15.0, 80.0, 200.0, 500.0, 1000.0, 2000.0, 16000.0 };

/** Scales a phase (radians, in [-pi, pi]) by `factor`. Up to 170 degrees, or
    for a factor outside (0, 1), this is theta * clamp(factor); nearer to
    +-180 degrees the result moves smoothly toward the phase of the blend of
    the unit phasors 1 and e^(i*theta), which stays small for a small factor
    where plain scaling would give a large rotation of either sign. */
double softScalePhase (double theta, double factor);

/** Fits the correction curve of a measure at `sampleRate`. Pure function;
    fewer than 4 frames, spectra of the wrong size or a rate that is not
    positive give an invalid curve of 4097 zero phases and zero figures. */
PhaseCurve fitPhaseCurve (const PhaseMeasure& measure, double sampleRate, const PhaseFitSettings& settings);

/** What a fit reads of a measure before it weighs the smoothed phasors
    against `edgeMagnitude` and `midMagnitude`: per bin the coherence, the
    steadiness and the magnitude and angle of the smoothed weighted phasor.
    Settings that differ in those two fields alone (the strict and the loose
    fit) read the same evidence, which is then made once for both. */
struct PhaseFitEvidence
{
    PhaseFitSettings settings; ///< the settings it was made under
    double rate = 0.0;         ///< the rate it was made at
    bool fits = false;         ///< the measure can be fitted (frames, spectra, rate)
    std::vector<double> coherence, steadiness;
    std::vector<double> magnitude; ///< |smoothed phasor| of the bins a fit weighs, else 0
    std::vector<double> theta;     ///< its angle where the magnitude reaches 1e-9, else 0

    /** True when a fit under `s` reads this evidence. */
    bool servesSettings (const PhaseFitSettings& s) const noexcept;
};

/** The evidence of `measure` that fits under `settings` read. Pure function. */
PhaseFitEvidence phaseFitEvidence (const PhaseMeasure& measure, double sampleRate, const PhaseFitSettings& settings);

/** fitPhaseCurve, from `evidence` made of the same measure: the same curve
    to the bit. Evidence that does not serve the settings or the rate is
    made afresh. Pure function. */
PhaseCurve fitPhaseCurve (const PhaseMeasure& measure, double sampleRate, const PhaseFitSettings& settings,
                          const PhaseFitEvidence& evidence);

} // namespace kvn
