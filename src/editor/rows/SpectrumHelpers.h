#pragma once

#include "dsp/PhaseCurve.h"
#include "engine/core/TrackState.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace kvn
{

/** The spectrum row's frequency axis: 15 Hz to 16 kHz on one logarithmic
    scale; ratio and natural log of 16000 / 15. */
inline constexpr double spectrumAxisRatio = 1066.6666666666667;
inline constexpr double spectrumAxisLog = 6.972293800119708;
/** Points of the display curve of a correction filter. */
inline constexpr int displayCurvePoints = 192;

/** Frequency in Hz at the fraction 0..1 of the axis. */
double axisFrequency (double fraction) noexcept;

/** The upper edge in Hz that a spectral limit code stands for, before the
    16 kHz cap: fine codes 1000..10999 as 200 x 100^((code - 1000) / 9999),
    coarse codes as 200 x 100^((min (code, 100) - 1) / 99). */
double limitCodeHz (int code) noexcept;

/** The fine limit code of a dragged upper edge: 1000 at 200 Hz or below,
    10999 above 20000 Hz. */
int fineLimitCodeForHz (double hz) noexcept;

/** The fine code an automatic limit shows for a measured limit frequency
    (never below 1500 Hz, never above 20000 Hz). */
int automaticLimitCodeForHz (double limitHz) noexcept;

/** The band edges a spectrum row shows, Hz (lower 0 = off). */
struct BandEdges
{
    double lowerHz = 0.0;
    double upperHz = 0.0;
};

/** The edges of the corrected band of a track's main (or, lrView, in-file
    L/R) result: a drag value when one is held (lower 0 or more, upper above
    0), else the settings' lower edge and the upper edge of the limit code;
    an automatic or empty code shows the picked row's measured limit (else
    the largest over the rows). The upper edge is capped at 16 kHz. */
BandEdges bandEdgesOf (const TrackState& track, bool lrView, const ara::ARAPlaybackRegion* selectedObject, double playheadSeconds,
                       double dragLowerHz, double dragUpperHz);

/** What a finished band-edge drag writes into a copy of the settings: the
    fine limit code of a dragged upper edge (above 0), or the lower edge
    rounded to whole Hz (0 or more). Which is 1 (lower) or 2 (upper). */
TrackSettings settingsAfterEdgeDrag (const TrackSettings& settings, bool lrView, int which, double dragLowerHz, double dragUpperHz);

/** What a double click on an edge writes: lower edge off, or the upper edge automatic. */
TrackSettings settingsAfterEdgeReset (const TrackSettings& settings, bool lrView, int which);

/** The edge value a drag to the axis fraction 0..1 gives: the lower edge is
    off below 20 Hz and stays at or below half the upper edge; the upper edge
    stays at or above twice the lower edge and 200 Hz, at or below 16 kHz. */
double draggedEdgeHz (int which, double fraction, const BandEdges& settingsEdges, double dragLowerHz, double dragUpperHz) noexcept;

/** The phase response in degrees of the correction filter designed for the
    curve and strength, at the centres of 192 log bands, the filter's latency
    removed. Kept in a process-wide cache keyed by the curve's phases, the
    strength and the rate (emptied whole past 512 entries); an invalid
    curve, no strength or no bins give zeros without touching the cache.
    Designs a filter on a miss: never call it from paint. Any thread. */
std::vector<float> cachedDisplayCurve (const PhaseCurve& curve, double strength);

/** The cache's value for the curve without computing; null on a miss. */
std::unique_ptr<std::vector<float>> findCachedDisplayCurve (const PhaseCurve& curve, double strength);

/** Entries of the display-curve cache (tests). */
std::size_t displayCurveCacheSize();
/** Empties the display-curve cache (tests). */
void clearDisplayCurveCache();

/** Band phases (degrees) unwrapped into a drawable curve: jumps above 150
    degrees taken the short way, the whole curve moved by the whole turn
    that keeps it nearest 0, and, for a limit above 0, everything above two
    thirds of the limit replaced by the last value before it, eased to 0 at
    the limit. Non-finite inputs count as 0. */
std::vector<double> unwrapBandPhases (const std::vector<float>& bandPhases, double limitHz);

/** The eased display curve made continuous (each step the short way round)
    and moved by the whole turn that keeps it, and its right end, nearest 0;
    equal costs keep the lower turn. */
std::vector<double> unwrapDisplayCurve (const std::vector<double>& shown);

/** Where the painted curve is drawn for a value: as it is within -150..150,
    beyond that bent smoothly to at most 165 degrees and reflected back. */
double foldPhase (double degrees) noexcept;

/** One step of the easing of a shown list toward its target (degrees):
    a new key, size or a time of -1 copies the target (time -2: settled);
    otherwise each value moves by 1 - exp(-dt / 0.065) of the short way to
    its target (dt the time since the last step, 1/60 s after a settled
    state, at most 0.1 s) and snaps within 0.15 degrees. wrap keeps values
    in -180..180. Returns true while a value moves (time = now). */
template <typename T>
bool easeShownValues (std::vector<T>& shown, juce::String& shownKey, double& shownTime, const std::vector<T>& target,
                      const juce::String& key, double nowSeconds, bool wrap);

/** The phase axis range the plot aims for, degrees. */
struct PhaseScale
{
    float top = 180.0f;
    float bottom = -180.0f;
};

/** The target range: -180..180, widened in steps of 90 degrees with 8 %
    headroom only by the band fallback (no painted curve, band phases
    present), its values tilted by the linear phase of the extra shift. */
PhaseScale phaseScaleTarget (bool hasPaintedCurve, const std::vector<float>& bandPhases, double limitHz, double extraShiftSamples,
                             double sampleRate);

/** One easing step of the shown range toward the target; time -1 or below
    0 jumps. Returns true while an end is more than 0.01 degrees off. */
bool easePhaseScale (PhaseScale& shown, double& shownTime, const PhaseScale& target, double nowSeconds);

/** A degree label of the phase axis: its value and the top of its box. */
struct DegreeLabel
{
    int value = 0;
    int boxTop = 0;
};

/** The labels drawn on a plot of height plotHeight: 0, the two ends and
    their halves, each skipped when its box comes within 13 px of one
    already placed. */
std::vector<DegreeLabel> degreeLabels (double top, double bottom, int plotHeight);

/** The text of a degree label: "+" for values above 0, the value and "°". */
juce::String degreeLabelText (int value);

/** Sum of ((i mod 97) + 1) x phase(i): a cheap fingerprint of a curve's values. */
double curveChecksum (const PhaseCurve& curve) noexcept;

/** A shared copy of a curve. */
std::shared_ptr<const PhaseCurve> sharePhaseCurve (const PhaseCurve& curve);

} // namespace kvn
