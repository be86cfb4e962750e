#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvn
{

/** Settings of a spectral accumulator. Every accumulator is built with these
    defaults; a band search changes `lowHz`/`highHz` on a copy. */
struct SpecSettings
{
    int32_t fftSize = 8192;     ///< frame length N in samples
    double lowHz = 80.0;        ///< lower band edge passed to the peak search
    double highHz = 8000.0;     ///< upper band edge passed to the peak search
    double maxLagMs = 20.0;     ///< largest lag the peak search considers, ms
    int32_t interpolation = 16; ///< upsampling factor of the correlation
    double minRms = 1e-4;       ///< a frame counts only when both signals reach this RMS
};

/** A correlation peak: the time offset of the second signal against the first.

    Lags are in samples, positive when the second signal is later:
    y(t) ~ x(t - lag). 40 bytes with zeroed padding, because the same layout
    is the head of a stored `RobustResult`. `frames` 0 means nothing was
    measured, and then lag is 0 and polarity +1.
*/
struct GccPeak
{
    double lag = 0.0;     ///< samples, fractional
    int32_t polarity = 1; ///< +1, or -1 when the correlation at the peak is negative
    uint8_t padding0[4]{};
    double similarity = 0.0; ///< power-weighted mean coherence over the band, 0..1
    double sharpness = 0.0;  ///< peak over the mean absolute correlation within the lag range
    int32_t frames = 0;      ///< frames behind the peak; 0 means unmeasured
    uint8_t padding1[4]{};
};

static_assert (sizeof (GccPeak) == 40);

/** The first 40 bytes of a `RobustResult`, as the grouping reads a pair. */
using PairResult = GccPeak;

/** How a correlation search weighs each frequency of the cross-spectrum.
    `coherence`: the phase of each bin weighted by its coherence, which
    favours what both signals share whatever else either holds.
    `oneSource`: weighted by coherence / (1 - coherence), the weighting of
    least variance for one source that both signals hear, each with its own
    independent noise (a DI and its amplifier's microphone: all the
    microphone adds, the room and the other instruments, the DI does not
    hold). Where other sources are shared too, it favours whichever the two
    share most cleanly, so it suits only a pair of one source. */
enum class CorrelationWeighting
{
    coherence,
    oneSource
};

/** Accumulated auto and cross spectra of a pair of float signals.

    Half-overlapping periodic Hann frames of N samples, zero-padded to 2N, are
    transformed; bins 0..N of |X|^2, |Y|^2 and conj(X)*Y are summed. Bin k lies
    at k * rate / (2N) Hz. Filled by one thread; once filled, any number of
    threads may call the const peak search at the same time.
*/
struct SpecAccum
{
    explicit SpecAccum (const SpecSettings& settingsToUse = {});

    /** Adds the frames of one stretch of two signals of `count` samples each.
        Frames in which either signal's RMS is below `minRms` are skipped. Both
        frames go through one complex transform. */
    void addSignals (const float* x, const float* y, size_t count);

    /** addSignals, and the frames of x + y against x - y added to
        `sumAndDifference` as its own addSignals would add them (frames where
        the float sum or difference is below its `minRms` skipped), from the
        same transforms: the spectra of the sum and difference are X + Y and
        X - Y. */
    void addSignalsWithSumAndDifference (const float* x, const float* y, size_t count, SpecAccum& sumAndDifference);

    /** Adds another accumulator of the same frame size, scaled so that it
        weighs in proportion to its frame count whatever its loudness. An
        accumulator without frames or without energy changes nothing. */
    void merge (const SpecAccum& other);

    /** Coherence-weighted cross-correlation of the accumulated spectra over
        [lowHz, highHz], upsampled by zero padding, and its strongest peak whose
        lag lies in [minLag, maxLag] samples and within +-maxLagMs. Pass -1e9
        and 1e9 for any lag. `interpolationOverride` <= 0 uses the settings'.
        Returns an unmeasured peak (frames 0) when there are no frames or no
        lag of the range lies within +-maxLagMs. Uses buffers of the calling
        thread, allocated on its first search of a length. The similarity is
        the coherence mean whatever the weighting. */
    GccPeak findCorrelationPeak (double sampleRate, double lowHz, double highHz, double minLag, double maxLag,
                                 int interpolationOverride = 0,
                                 CorrelationWeighting weighting = CorrelationWeighting::coherence) const;

    SpecSettings settings;
    int32_t frameSize = 0;     ///< N
    int32_t transformSize = 0; ///< 2N
    int32_t hop = 0;           ///< N / 2
    int32_t frames = 0;        ///< frames accumulated, merged counts included
    std::vector<double> window;
    std::vector<double> sxx;
    std::vector<double> syy;
    std::vector<std::complex<double>> sxy;
    /** One frame of x + i*y, zero-padded to 2N, from the first of its
        values that starts on a cache line (within the first four). */
    std::vector<std::complex<double>> scratchX;

private:
    void addFrames (const float* x, const float* y, size_t count, SpecAccum* sumAndDifference);
};

/** Band bins [lowBin, highBin] of a transform of `transformSize` points for
    [lowHz, highHz] at `sampleRate`: DC and the Nyquist bin never take part. */
struct BandBins
{
    int lowBin = 1;
    int highBin = 0;
};

BandBins bandBins (const SpecAccum& accum, double sampleRate, double lowHz, double highHz);

} // namespace kvn
