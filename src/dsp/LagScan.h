#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvn
{

/** The evaluated envelope lag scan. 40 bytes with zeroed padding: the 20 ms
    result is stored inside a `RobustResult`. */
struct LagScanResult
{
    uint8_t ok = 0;        ///< the scan had windows and scores
    uint8_t confident = 0; ///< zScore >= 3.5, share >= 0.35 and windows >= 3
    uint8_t padding0[6]{};
    double lag = 0.0;    ///< best lag in signal samples (positive: second signal later)
    double zScore = 0.0; ///< how far the best score stands out
    double share = 0.0;  ///< share of windows whose own lag lies within 17 samples of `lag`
    int32_t windows = 0; ///< windows in the scan
    uint8_t padding1[4]{};
};

static_assert (sizeof (LagScanResult) == 40);

/** Votes on a coarse lag from the attacks (differentiated log envelopes at one
    eighth of the sample rate) of the windows of a pair. One scan belongs to one
    sample rate: the first window sizes its grid. One thread at a time. */
struct LagScan
{
    /** Best lag of the summed scores with its standing and window agreement. */
    LagScanResult evaluate() const;

    int32_t halfWidth = 120;         ///< half width of the grid in envelope samples (8 signal samples each)
    std::vector<double> scores;      ///< summed correlation per lag, index halfWidth = lag 0
    std::vector<int32_t> windowLags; ///< each window's best lag, signal samples
    int32_t windows = 0;             ///< windows added
};

/** Adds one window of two signals of `count` samples to `scan`, within
    +-`halfRangeMs`. A window too short for the grid is not counted. */
void accumulateEnvelopeLags (LagScan& scan, const float* x, const float* y, size_t count, double sampleRate, double halfRangeMs);

/** One window's envelope correlations for a wide and a narrow scan, measured
    apart from the scans so that windows can be measured on any thread and
    added in order. */
struct EnvelopeLagWindow
{
    std::vector<double> correlation; ///< lags -reach..reach, envelope samples
    int reach = 0;
    bool wideFits = false;   ///< the window is long enough for the wide grid
    bool narrowFits = false; ///< ... and for the narrow one
};

/** The correlations that the window of `count` samples of x and y gives on
    the grids of +-`wideHalfRangeMs` and +-`narrowHalfRangeMs`. Any thread. */
EnvelopeLagWindow measureEnvelopeLags (const float* x, const float* y, size_t count, double sampleRate, double wideHalfRangeMs,
                                       double narrowHalfRangeMs);

/** measureEnvelopeLags from the normalisedDiffEnvelope of each signal of
    the window (both of `count` samples, so of one length): the same
    correlations. Envelopes of two lengths, which the signals alone cannot
    truncate and normalise as the window would, fit no grid. */
EnvelopeLagWindow measureEnvelopeLags (const std::vector<double>& normalisedX, const std::vector<double>& normalisedY, size_t count,
                                       double sampleRate, double wideHalfRangeMs, double narrowHalfRangeMs);

/** Adds a measured window to both scans as accumulateEnvelopeLags would. */
void addEnvelopeLags (LagScan& wide, double wideHalfRangeMs, LagScan& narrow, double narrowHalfRangeMs, const EnvelopeLagWindow& window,
                      double sampleRate);

/** The same window added to a wide and a narrow scan (`narrowHalfRangeMs`
    at most `wideHalfRangeMs`) as two calls would add it, from one pair of
    envelopes and one correlation per lag. */
void accumulateEnvelopeLags (LagScan& wide, double wideHalfRangeMs, LagScan& narrow, double narrowHalfRangeMs, const float* x,
                             const float* y, size_t count, double sampleRate);

/** The log envelope of |first difference| in blocks of 8 samples, with its
    local mean over 64 blocks removed (count / 8 values). */
std::vector<double> diffEnvelope (const float* signal, size_t count);

/** diffEnvelope through normaliseEnvelope: what a window of two signals of
    one length correlates of each. */
std::vector<double> normalisedDiffEnvelope (const float* signal, size_t count);

} // namespace kvn
