/*
 * Convolves a stream with a long filter by multiplying spectra. setFilter turns each 256-tap
 * partition into a spectrum; process gathers input while handing out the previous block's results,
 * and each full partition runs processBlock, which transforms the last 512 inputs, sums the
 * partition products and transforms back. forward and inverse share the scratch buffer half. Until
 * setFilter is called, partitions is 0 and the output is silence. directFir computes the same kind
 * of sum directly, without state or delay.
 */
#include "render/PartitionedConvolver.h"

#include <algorithm>
#include <cmath>

namespace kvn
{
namespace
{
using Complex = std::complex<double>;

/** (a.re b.re - a.im b.im) + i (a.re b.im + a.im b.re): the product as the
    compiler forms it, without its check for a product of infinities (the
    signals here are finite), which costs a branch per product. */
inline Complex times (const Complex& a, const Complex& b) noexcept
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}
} // namespace

PartitionedConvolver::PartitionedConvolver()
    : filterSpectra ((size_t) (maxPartitions * bins))
    , inputSpectra ((size_t) (maxPartitions * bins))
    , window ((size_t) fftSize, 0.0)
    , outputBlock ((size_t) partition, 0.0f)
    , half ((size_t) (fftSize / 2 + 1))
    , accumulator ((size_t) bins)
    , twiddles ((size_t) bins)
    , halfTwiddles ((size_t) (fftSize / 4))
    , halfTwiddlesInverse ((size_t) (fftSize / 4))
    , bitReversed ((size_t) (fftSize / 2))
    , timeScratch ((size_t) fftSize)
{
    constexpr double pi = 3.141592653589793;
    constexpr int n2 = fftSize / 2;
    for (int k = 0; k < bins; ++k)
        twiddles[(size_t) k] = std::polar (1.0, -2.0 * pi * k / fftSize);
    for (int k = 0; k < n2 / 2; ++k)
    {
        halfTwiddles[(size_t) k] = std::polar (1.0, -2.0 * pi * k / n2);
        halfTwiddlesInverse[(size_t) k] = std::conj (halfTwiddles[(size_t) k]);
    }
    int bitsCount = 0;
    while ((1 << bitsCount) < n2)
        ++bitsCount;
    // With 256 points there are 8 bits, so index 1 maps to 128 and index 3 to 192.
    for (int i = 0; i < n2; ++i)
    {
        int r = 0;
        for (int b = 0; b < bitsCount; ++b)
            r |= ((i >> b) & 1) << (bitsCount - 1 - b);
        bitReversed[(size_t) i] = r;
    }
}

void PartitionedConvolver::transformHalf (Complex* data, bool inverseDirection) noexcept
{
    constexpr int n2 = fftSize / 2;
    // Swapping only when j > i handles each pair once; a second swap would undo the first.
    for (int i = 0; i < n2; ++i)
        if (const auto j = bitReversed[(size_t) i]; j > i)
            std::swap (data[i], data[j]);
    const auto* w = inverseDirection ? halfTwiddlesInverse.data() : halfTwiddles.data();
    for (int length = 2; length <= n2; length <<= 1)
    {
        const int halfLength = length / 2;
        // The table is laid out for 256 points, so shorter stages step through it: at length 8 the
        // stride is 32, and k = 1 takes entry 32, e^(-i 2 pi / 8).
        const int stride = n2 / length;
        for (int start = 0; start < n2; start += length)
            for (int k = 0; k < halfLength; ++k)
            {
                const auto a = data[start + k];
                const auto b = times (data[start + k + halfLength], w[(size_t) (k * stride)]);
                data[start + k] = a + b;
                data[start + k + halfLength] = a - b;
            }
    }
}

void PartitionedConvolver::inverse (const Complex* spectrum, double* real) noexcept
{
    // The even and odd samples as one complex signal of half the length.
    constexpr int n2 = fftSize / 2;
    for (int k = 0; k < n2; ++k)
    {
        const auto a = spectrum[k];
        const auto b = std::conj (spectrum[n2 - k]);
        const auto even = 0.5 * (a + b);
        const auto odd = times (0.5 * (a - b), std::conj (twiddles[(size_t) k]));
        half[(size_t) k] = even + Complex (0.0, 1.0) * odd;
    }
    transformHalf (half.data(), true);
    // The factors 0.5 in even and odd supply the other half of 1/fftSize, so 1/256 is enough here.
    constexpr double scale = 1.0 / n2;
    for (int n = 0; n < n2; ++n)
    {
        real[2 * n] = half[(size_t) n].real() * scale;
        real[2 * n + 1] = half[(size_t) n].imag() * scale;
    }
}

void PartitionedConvolver::forward (const double* real, Complex* spectrum) noexcept
{
    // A real transform of fftSize points from one complex transform of half the length.
    constexpr int n2 = fftSize / 2;
    for (int n = 0; n < n2; ++n)
        half[(size_t) n] = { real[2 * n], real[2 * n + 1] };
    transformHalf (half.data(), false);
    for (int k = 0; k <= n2; ++k)
    {
        // The half-length transform repeats after 256 bins, so k = 256 reads bin 0 and k = 0 is
        // its own mirror. This yields 257 bins from 256 values.
        const auto a = half[(size_t) (k == n2 ? 0 : k)];
        const auto b = std::conj (half[(size_t) (k == 0 ? 0 : n2 - k)]);
        const auto even = 0.5 * (a + b);
        const auto odd = Complex (0.0, -0.5) * (a - b);
        spectrum[k] = even + times (twiddles[(size_t) k], odd);
    }
}

void PartitionedConvolver::setFilter (const float* taps, int numTaps) noexcept
{
    numTaps = std::clamp (numTaps, 0, maxTaps);
    // Rounds up: 257 taps take 2 partitions and 2049 take 9. An empty filter still gets one
    // partition of zeros.
    partitions = std::max (1, (numTaps + partition - 1) / partition);
    for (int p = 0; p < partitions; ++p)
    {
        // The second half must stay zero: it keeps circular wrap-around out of the 256 outputs
        // that processBlock keeps. Clearing also pads a short last partition.
        std::fill (timeScratch.begin(), timeScratch.end(), 0.0);
        for (int j = 0; j < partition; ++j)
        {
            const auto k = p * partition + j;
            if (k < numTaps)
                timeScratch[(size_t) j] = (double) taps[k];
        }
        forward (timeScratch.data(), filterSpectra.data() + p * bins);
    }
    // Output already computed with the old filter must not be released after the change.
    reset();
}

void PartitionedConvolver::reset() noexcept
{
    std::fill (inputSpectra.begin(), inputSpectra.end(), Complex{});
    std::fill (window.begin(), window.end(), 0.0);
    std::fill (outputBlock.begin(), outputBlock.end(), 0.0f);
    newestSpectrum = 0;
    fill = 0;
}

void PartitionedConvolver::processBlock() noexcept
{
    newestSpectrum = (newestSpectrum + 1) % maxPartitions;
    forward (window.data(), inputSpectra.data() + newestSpectrum * bins);

    std::fill (accumulator.begin(), accumulator.end(), Complex{});
    for (int p = 0; p < partitions; ++p)
    {
        // Filter partition p meets the input from p blocks ago. Adding maxPartitions keeps the
        // index from going negative: newest 1 and p = 3 give slot 7 of 9.
        const auto* x = inputSpectra.data() + ((newestSpectrum - p + maxPartitions) % maxPartitions) * bins;
        const auto* h = filterSpectra.data() + p * bins;
        auto* sum = accumulator.data();
        for (int k = 0; k < bins; ++k)
            sum[k] += times (x[k], h[k]);
    }
    inverse (accumulator.data(), timeScratch.data());
    // Overlap-save: the second half holds the outputs of the newest partition.
    for (int j = 0; j < partition; ++j)
        outputBlock[(size_t) j] = (float) timeScratch[(size_t) (partition + j)];

    // The newest 256 inputs become the older half of the next window; process overwrites the other
    // half.
    std::copy (window.begin() + partition, window.end(), window.begin());
}

void PartitionedConvolver::process (const float* in, float* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        // The input is read before the output is written, which lets both share a buffer. The
        // output comes from the block finished earlier, so the first 256 samples after a reset are
        // zero.
        const auto x = in[i];
        out[i] = outputBlock[(size_t) fill];
        window[(size_t) (partition + fill)] = (double) x;
        if (++fill == partition)
        {
            processBlock();
            fill = 0;
        }
    }
}

void directFir (const float* taps, int numTaps, const float* x, int count, float* dest) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        float sum = 0.0f;
        // With 3 taps, output 0 reads x[2], x[1] and x[0], so x must start with numTaps - 1
        // samples of history.
        const float* newest = x + i + numTaps - 1;
        for (int k = 0; k < numTaps; ++k)
            sum += taps[k] * newest[-k];
        dest[i] = sum;
    }
}

} // namespace kvn
