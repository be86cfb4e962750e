#pragma once

#include <complex>
#include <cstdint>
#include <vector>

namespace kvn
{

/** Streaming convolution with a long filter (up to 2049 taps) by uniformly
    partitioned overlap-save FFT convolution in partitions of 256 samples:
    y[n] = sum_k taps[k] * x[n - k], delivered 256 samples late (push of
    x[n] returns y[n - 256]). The same output as the direct form within
    float rounding, at a small part of its cost.

    All memory, the transform's tables included, is taken by the
    constructor; setFilter, reset and process allocate nothing, so they may
    run on the audio thread. One thread at a time. */
class PartitionedConvolver
{
public:
    static constexpr int partition = 256;
    static constexpr int maxTaps = 2049;

    PartitionedConvolver();

    /** Loads a filter (taps beyond maxTaps are ignored) and clears the history. */
    void setFilter (const float* taps, int numTaps) noexcept;
    /** Clears the history (the filter stays). */
    void reset() noexcept;

    /** Pushes count input samples and writes the count outputs they release
        (each 256 samples late); in and out may be the same. */
    void process (const float* in, float* out, int count) noexcept;

    int latency() const noexcept { return partition; }

private:
    static constexpr int fftSize = 2 * partition;
    static constexpr int bins = partition + 1;
    static constexpr int maxPartitions = (maxTaps + partition - 1) / partition;

    using Complex = std::complex<double>;

    void forward (const double* real, Complex* spectrum) noexcept;
    /** The real signal of fftSize samples from its bins 0..partition (scaled by 1/fftSize). */
    void inverse (const Complex* spectrum, double* real) noexcept;
    /** An unscaled transform of fftSize / 2 points in place. */
    void transformHalf (Complex* data, bool inverseDirection) noexcept;
    void processBlock() noexcept;

    int partitions = 0;
    std::vector<Complex> filterSpectra; // maxPartitions x bins
    std::vector<Complex> inputSpectra;  // maxPartitions x bins, a ring
    int newestSpectrum = 0;
    std::vector<double> window;     // the last fftSize inputs
    std::vector<float> outputBlock; // outputs released over the next partition
    int fill = 0;
    std::vector<Complex> half;         // fftSize / 2 complex scratch
    std::vector<Complex> accumulator;  // bins
    std::vector<Complex> twiddles;     // e^(-i 2 pi k / fftSize), k < bins
    std::vector<Complex> halfTwiddles; // e^(-i 2 pi k / (fftSize / 2)), k < fftSize / 4
    std::vector<Complex> halfTwiddlesInverse; // their conjugates
    std::vector<int> bitReversed;      // fftSize / 2 indices
    std::vector<double> timeScratch;   // fftSize
};

/** The direct form the convolver matches, as the renderer's phase filter
    uses it: dest[i] = sum_{k=0..numTaps-1} taps[k] * x[i + numTaps - 1 - k]
    for i < count, accumulated in float; x holds count + numTaps - 1 values. */
void directFir (const float* taps, int numTaps, const float* x, int count, float* dest) noexcept;

} // namespace kvn
