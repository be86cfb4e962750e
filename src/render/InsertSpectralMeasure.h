#pragma once

#include "dsp/PairAnalysisState.h"
#include "dsp/PhaseFir.h"
#include "dsp/PhaseMeasure.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvn
{

/** The running measurement of a live capture: one entry per measured five
    seconds. Owned by the insert's thread. */
struct InsertHistory
{
    std::vector<double> shifts;           ///< the insert's shift (the measured lag negated), samples
    std::vector<std::int32_t> polarities; ///< +1 or -1
    std::vector<bool> confident;          ///< the running result's verdict was 2

    void clear();
    void add (double shift, std::int32_t polarity, bool isConfident);
};

/** The stability shown for a running measurement: 0 with no entries, 1 with
    fewer than four or when the last four disagree, 2 when the last four are
    all confident, of one polarity and within 1.0 sample of each other. */
std::int32_t insertStability (const InsertHistory& history);

/** The 64-tap fractional-delay kernel that delays a signal by the fractional
    part of lagSamples around tap 31: a Kaiser-windowed sinc (beta 8), or the
    unit impulse at tap 31 when the fraction is exactly 0. Any thread. */
std::array<double, 64> insertDelayKernel (double lagSamples);

/** The windows of the spectral measurement over a capture of `count` samples
    with windows of `windowLength` samples: one window over everything up to
    one length, one centred window when the capture holds one length but not
    two, else up to 12 evenly spread windows. Any thread. */
std::vector<AnalysisWindow> insertSpectralWindows (std::int64_t count, std::int64_t windowLength);

/** A spectral window moved to where the delay kernel has material for it:
    delaying the second channel by lagSamples reads from window start -
    floor(lag) - 32, so a window that would read before the capture starts
    late enough not to, keeping its end. A window left empty has length 0. */
AnalysisWindow insertKernelFrame (const AnalysisWindow& window, double lagSamples);

/** The result of one finishing analysis of a capture. */
struct InsertPassResult
{
    RobustResult result;  ///< the measurement, its lag replaced by the insert's shift
    bool aligned = false; ///< the measurement is accepted
    std::int32_t windows = 0;
    PhaseCurve curve;                            ///< measured phase correction
    std::shared_ptr<PhaseFir> fir;               ///< designed from curve; null when it is not valid
    std::shared_ptr<const PhaseMeasure> measure; ///< the statistics behind curve
    const char* verdictText = "";                ///< Russian, UTF-8
};

/** The Russian verdict text of a finished capture and whether it is
    accepted: verdict 2 with the weak flag clear, or weak with a lag spread of
    at most 2.0 samples. */
struct InsertVerdict
{
    bool aligned = false;
    const char* text = "";
};
InsertVerdict insertVerdict (const RobustResult& result);

/** The insert's filter for a curve and its correction band (Hz, 0 = no
    edge; no upper edge means 16 kHz once a lower one is set): the curve
    faded to the band when either edge is set. Null for an invalid curve.
    Analysis and message threads. */
std::shared_ptr<PhaseFir> insertBandFilter (const PhaseCurve& curve, double lowerEdgeHz, double upperEdgeHz);

/** Trims that are the same value, NaN equal to NaN (a restored chunk can
    hold one, and it must not look like a new change on every turn). */
bool sameInsertTrim (float a, float b);

} // namespace kvn
