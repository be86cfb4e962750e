#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvn
{

/** Cross-spectral statistics of two time-aligned signals over 8192-sample
    frames: the raw material of every phase curve.

    Every spectrum has 4097 bins, bin k at k * rate / 8192 Hz. The cross
    spectrum is X * conj(Y) (first times the conjugate of the second), so a
    second signal lagging by d samples shows a phase of +2*pi*k*d/8192. Frames
    are grouped into blocks of 16; the unit phasor of each finished block
    tells how steady the phase is, and the blocks alternate between two
    halves (even blocks in half 0, odd in half 1) for cross-validation.

    Filled by one thread, then shared read-only as
    std::shared_ptr<const PhaseMeasure>. The document archive stores the
    members in this order and with these types.
*/
struct PhaseMeasure
{
    static constexpr int fftSize = 8192;
    static constexpr int binCount = fftSize / 2 + 1;
    static constexpr int hop = 2048;
    static constexpr int blockLength = 16;

    /** Every spectrum sized to 4097 zero bins, every counter 0. */
    PhaseMeasure();

    /** Adds every full 8192-sample frame (hop 2048) of two arrays of `count`
        samples. Frames whose first signal is silent (mean square below 1e-9)
        are skipped and not counted; fewer than 8192 samples add nothing.
        Blocks and halves continue across calls. Allocates two scratch
        buffers per call. */
    void addFrames (const float* first, const float* second, int64_t count);

    /** As addFrames of `first` with seconds[i] into *measures[i], for `n`
        second signals of `count` samples each: every frame of the first
        signal is transformed once for all of them. Each measure ends exactly
        as if addFrames had been called on it alone; a measure without full
        spectra is left unchanged. Allocates scratch buffers per call. */
    static void addFramesOfOneFirst (const float* first, const float* const* seconds, PhaseMeasure* const* measures, std::size_t n,
                                     int64_t count);

    /** A new measure holding only half 0 or 1 in its main sums, with the full
        block phasors and block count; any other `half` gives an empty
        measure. */
    PhaseMeasure halfMeasure (int half) const;

    /** True when every spectrum has 4097 bins (a restored measure may not). */
    bool hasFullSpectra() const;

    std::vector<std::complex<double>> cross;        ///< sum of X * conj(Y) over used frames
    std::vector<double> autoFirst;                  ///< sum of |X|^2
    std::vector<double> autoSecond;                 ///< sum of |Y|^2
    int32_t frames = 0;                             ///< used frames
    std::vector<std::complex<double>> blockCross;   ///< cross sum of the block being filled
    std::vector<std::complex<double>> blockPhasors; ///< sum of the unit phasors of completed blocks
    int32_t blockFrames = 0;                        ///< frames in the block being filled, 0..15
    int32_t blocks = 0;                             ///< completed blocks
    std::array<std::vector<std::complex<double>>, 2> halfCross;
    std::array<std::vector<double>, 2> halfAutoFirst;
    std::array<std::vector<double>, 2> halfAutoSecond;
    std::array<int32_t, 2> halfFrames{};
};

} // namespace kvn
