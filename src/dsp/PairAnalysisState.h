#pragma once

#include "dsp/EnvelopeCompare.h"
#include "dsp/LagScan.h"
#include "dsp/RobustResult.h"
#include "dsp/SpecAccum.h"
#include "dsp/TrackWindowFeatures.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvn
{

/** A stretch of material to analyse, in samples. */
struct AnalysisWindow
{
    int64_t windowStart = 0;
    int64_t windowLength = 0;
};

/** The windows of [start, end): none below one minimum length, the whole range
    up to five, one centred window of five minimum lengths up to ten, else up
    to 60 evenly spread windows of five minimum lengths, the first at the start
    and the last ending at the end. */
std::vector<AnalysisWindow> chooseAnalysisWindows (int64_t start, int64_t end, double minimumLength);

/** What one window of a pair contributes to a `PairAnalysisState`, measured
    on its own so that the windows of a pair can be measured on several
    threads and then added in their order: the result is the same whatever
    thread measured which window. */
struct PairWindowMeasurement
{
    SpecAccum window;           ///< spectra of the window's frames
    SpecAccum sumAndDifference; ///< x + y against x - y
    EnvelopeLagWindow envelopeLags;
    EnvCompareResult envelopes;
    GccPeak peak;            ///< the window's own correlation peak
    bool hasSignals = false; ///< both signals were given
};

/** Measures one window of two signals of `count` samples. Any thread;
    allocates. */
PairWindowMeasurement measurePairWindow (const float* x, const float* y, size_t count, double sampleRate);

/** measurePairWindow with what each signal gives alone already measured
    (measureTrackWindowFeatures of x and of y, `count` samples each): the
    same measurement. Any thread; allocates. */
PairWindowMeasurement measurePairWindow (const float* x, const float* y, size_t count, double sampleRate, const TrackWindowFeatures& fx,
                                         const TrackWindowFeatures& fy);

/** Everything a pair measurement collects window by window: spectra of all,
    even and odd windows and of the mid/side pair, each window's peak, two
    envelope lag scans and envelope comparison counters.

    Every window added to one state must have the same sample rate. A state
    belongs to one thread at a time.
*/
struct PairAnalysisState
{
    PairAnalysisState();

    /** Adds one window of two signals of `count` samples; returns the window's
        own correlation peak. Allocates two temporary accumulators. */
    GccPeak addWindow (const float* x, const float* y, size_t count, double sampleRate);

    /** Adds a window measured by measurePairWindow at the same rate, exactly
        as addWindow would have added it; returns its peak. */
    GccPeak addMeasuredWindow (const PairWindowMeasurement& measured, double sampleRate);

    /** Evaluates the scans, measures the pair into `out` and fills its
        envelope block. */
    void finish (RobustResult& out, double sampleRate) const;

    SpecAccum allWindows;
    SpecAccum evenWindows;
    SpecAccum oddWindows;
    SpecAccum midSide;                ///< x + y against x - y
    std::vector<GccPeak> windowPeaks; ///< in order of adding
    LagScan scan20;                   ///< envelope lag votes within +-20 ms
    LagScan scan60;                   ///< envelope lag votes within +-60 ms
    int32_t envWindows = 0;
    int32_t envConfidentWindows = 0;
    int32_t envWeakWindows = 0;
    int32_t maxBandsAgreeing = 0;
    double sumEnvCorrelation = 0.0;
    double maxEnvPeakRatio = 0.0;
    double sumEnvLagWeighted = 0.0;
    double sumEnvWeight = 0.0;
};

/** Deletes a state made with new; a null pointer is ignored. */
void deletePairAnalysisState (PairAnalysisState* state);

} // namespace kvn
