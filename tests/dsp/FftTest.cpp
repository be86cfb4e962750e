#include "dsp/Fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

namespace kvn
{
namespace
{
using Complex = std::complex<double>;

std::vector<Complex> naiveDft (const std::vector<Complex>& in, bool inverse)
{
    const auto n = in.size();
    std::vector<Complex> out (n);
    const double sign = inverse ? 1.0 : -1.0;
    for (size_t k = 0; k < n; ++k)
        for (size_t t = 0; t < n; ++t)
            out[k] += in[t] * std::polar (1.0, sign * 2.0 * M_PI * (double) ((t * k) % n) / (double) n);
    return out;
}

std::vector<Complex> randomSignal (size_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<double> dist;
    std::vector<Complex> v (n);
    for (auto& c : v)
        c = { dist (rng), dist (rng) };
    return v;
}

TEST (Fft, MatchesTheDirectTransformInBothDirectionsWithoutScaling)
{
    for (size_t n : { 2u, 4u, 8u, 64u, 512u })
    {
        for (bool inverse : { false, true })
        {
            const auto input = randomSignal (n, (unsigned) n);
            auto data = input;
            fftInPlace (data, inverse);
            const auto expected = naiveDft (input, inverse);
            for (size_t k = 0; k < n; ++k)
                EXPECT_NEAR (std::abs (data[k] - expected[k]), 0.0, 1e-9 * (double) n) << n << " bin " << k;
        }
    }
}

/** A radix-2 transform in long double with every twiddle taken directly:
    about three decimal digits more than the transform under test. */
std::vector<std::complex<long double>> preciseDft (const std::vector<Complex>& in, bool inverse)
{
    const auto n = in.size();
    std::vector<std::complex<long double>> a (in.begin(), in.end());
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j &= ~bit;
        j |= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    const long double sign = inverse ? 1.0L : -1.0L;
    for (size_t m = 2; m <= n; m <<= 1)
        for (size_t k = 0; k < m / 2; ++k)
        {
            const long double angle = sign * 2.0L * 3.141592653589793238462643383279502884L * (long double) k / (long double) m;
            const std::complex<long double> w (std::cos (angle), std::sin (angle));
            for (size_t block = 0; block < n; block += m)
            {
                const auto t = w * a[block + k + m / 2];
                a[block + k + m / 2] = a[block + k] - t;
                a[block + k] += t;
            }
        }
    return a;
}

TEST (Fft, EveryBinOfTheFrameAndPeakSearchLengthsIsWithinOneInATrillion)
{
    // Each length takes its own plan of passes (odd powers of two end with a
    // radix-2 step; 2^18 runs its first passes by columns).
    for (size_t n : { 16384u, 32768u, 65536u, 131072u, 262144u, 524288u })
    {
        for (bool inverse : { false, true })
        {
            const auto input = randomSignal (n, (unsigned) n + 3);
            auto data = input;
            fftInPlace (data, inverse);
            const auto expected = preciseDft (input, inverse);
            double worst = 0.0;
            for (size_t k = 0; k < n; ++k)
            {
                const std::complex<long double> d ((long double) data[k].real(), (long double) data[k].imag());
                worst = std::max (worst, (double) (std::abs (d - expected[k]) / std::abs (expected[k])));
            }
            EXPECT_LT (worst, 1e-12) << n << (inverse ? " inverse" : " forward");
        }
    }
}

TEST (Fft, RealOutputInverseEqualsTheRealPartOfTheFullInverse)
{
    for (size_t n : { 4u, 8u, 32u, 1024u, 262144u })
    {
        // A Hermitian spectrum: real DC and Nyquist, mirrored conjugates between.
        auto full = randomSignal (n, (unsigned) n);
        full[0] = full[0].real();
        full[n / 2] = full[n / 2].real();
        for (size_t k = 1; k < n / 2; ++k)
            full[n - k] = std::conj (full[k]);

        std::vector<Complex> half (full.begin(), full.begin() + (long) (n / 2 + 1));
        auto inPlace = half;
        std::vector<double> out (n);
        inverseFftRealOutput (half.data(), n, out.data());
        // The output may also go over the spectrum's own memory.
        inverseFftRealOutput (inPlace.data(), n, reinterpret_cast<double*> (inPlace.data()));
        auto expected = full;
        fftInPlace (expected, true);
        for (size_t i = 0; i < n; ++i)
        {
            EXPECT_NEAR (out[i], expected[i].real(), 1e-11 * std::sqrt ((double) n)) << n << " sample " << i;
            EXPECT_EQ (reinterpret_cast<const double*> (inPlace.data())[i], out[i]) << n << " sample " << i;
        }
    }
}

TEST (Fft, RealOutputInverseGivesTheBitsOfItsPackingWrittenOut)
{
    // Bins k and L/2 - k become E + i*O with std::complex arithmetic, then one
    // inverse transform of L/2 points; however the packing is vectorised,
    // every bin meets the same roundings.
    for (size_t n : { 8u, 32u, 64u, 1024u, 262144u })
    {
        const size_t half = n / 2;
        const auto spectrum = randomSignal (half + 1, (unsigned) n + 3);
        auto packed = spectrum;
        const auto turn = [n] (size_t k)
        {
            const double angle = 2.0 * M_PI * (double) k / (double) n;
            return Complex (std::cos (angle), std::sin (angle));
        };
        const auto pack = [&] (Complex c, Complex mirror, size_t k)
        {
            const auto odd = (c - std::conj (mirror)) * turn (k);
            return c + std::conj (mirror) + Complex (-odd.imag(), odd.real());
        };
        for (size_t k = 0; 2 * k <= half; ++k)
        {
            const size_t j = half - k;
            packed[k] = pack (spectrum[k], spectrum[j], k);
            if (j != k && j < half)
                packed[j] = pack (spectrum[j], spectrum[k], j);
        }
        fftInPlace (packed.data(), half, true);

        auto input = spectrum;
        std::vector<double> out (n);
        inverseFftRealOutput (input.data(), n, out.data());
        EXPECT_EQ (0, std::memcmp (out.data(), packed.data(), n * sizeof (double))) << n;
    }
}

TEST (Fft, RealOutputInverseOfLowBinsGivesTheValuesOfTheWholeInverse)
{
    // The peak search's band: bins 0..bins-1 set, the rest zero. The bins
    // above may hold anything (the last correlation): none of them is read.
    struct Case
    {
        size_t length, bins;
    };
    for (const auto [n, bins] : { Case{ 262144, 2732 }, Case{ 262144, 1 }, Case{ 262144, 16384 }, Case{ 262144, 16385 },
                                  Case{ 131072, 3000 }, Case{ 16384, 2732 }, Case{ 64, 3 }, Case{ 16, 2 }, Case{ 262144, 0 } })
    {
        auto spectrum = randomSignal (n / 2 + 1, (unsigned) (n + bins));
        std::fill (spectrum.begin() + (long) bins, spectrum.end(), Complex());
        std::vector<double> expected (n);
        auto whole = spectrum;
        inverseFftRealOutput (whole.data(), n, expected.data());

        auto dirty = spectrum;
        std::fill (dirty.begin() + (long) bins, dirty.end(), Complex (1e3, -7.0));
        inverseFftRealOutputOfLowBins (dirty.data(), bins, n, reinterpret_cast<double*> (dirty.data()));
        const auto* got = reinterpret_cast<const double*> (dirty.data());
        size_t differing = 0;
        for (size_t i = 0; i < n; ++i)
            differing += got[i] == expected[i] ? 0 : 1; // == : a zero of either sign is the same value
        EXPECT_EQ (differing, 0u) << n << " with " << bins << " bins";
    }
}

TEST (Fft, ForwardTransformOfTheLowerHalfGivesTheBitsOfTheZeroPaddedOne)
{
    // The frames of the accumulators are zero-padded to twice their length;
    // whatever the upper half holds (the last frame's spectrum), it is read
    // as the zeros it stands for. Every plan of passes is taken: the
    // fused, the tiled and the in-place ones and the smallest lengths.
    for (size_t n : { 2u, 4u, 8u, 16u, 32u, 1024u, 8192u, 16384u, 65536u, 131072u, 262144u, 1048576u, 2097152u })
    {
        auto padded = randomSignal (n, (unsigned) n + 21);
        std::fill (padded.begin() + (long) (n / 2), padded.end(), Complex());
        auto dirty = padded;
        std::fill (dirty.begin() + (long) (n / 2), dirty.end(), Complex (-3.5, 1e6));
        fftInPlace (padded, false);
        forwardFftOfLowerHalf (dirty.data(), n);
        EXPECT_EQ (0, std::memcmp (padded.data(), dirty.data(), n * sizeof (Complex))) << n;
    }
}

TEST (Fft, TwoRealSignalsComeApartFromOneComplexTransform)
{
    const size_t n = 4096;
    const auto x = randomSignal (n, 11), y = randomSignal (n, 12);
    std::vector<Complex> z (n), xs (n), ys (n);
    for (size_t i = 0; i < n; ++i)
    {
        z[i] = { x[i].real(), y[i].real() };
        xs[i] = x[i].real();
        ys[i] = y[i].real();
    }
    fftInPlace (z, false);
    fftInPlace (xs, false);
    fftInPlace (ys, false);
    for (size_t k = 0; k < n; ++k)
    {
        Complex a, b;
        splitTwoRealSpectra (z.data(), n, k, a, b);
        EXPECT_NEAR (std::abs (a - xs[k]), 0.0, 1e-10) << k;
        EXPECT_NEAR (std::abs (b - ys[k]), 0.0, 1e-10) << k;
    }
}

TEST (Fft, WhereTheDataLieInMemoryChangesNoBit)
{
    // Long transforms copy the data in tiles through the cache: whether the
    // data start on a cache line or not, every value meets the same
    // operations.
    for (size_t n : { 65536u, 131072u, 262144u, 524288u })
    {
        for (bool inverse : { false, true })
        {
            const auto input = randomSignal (n, (unsigned) n + 11);
            auto aligned = input;
            fftInPlace (aligned, inverse);
            std::vector<Complex> shifted (n + 1);
            std::copy (input.begin(), input.end(), shifted.begin() + 1);
            fftInPlace (shifted.data() + 1, n, inverse);
            EXPECT_EQ (0, std::memcmp (aligned.data(), shifted.data() + 1, n * sizeof (Complex)))
                << n << (inverse ? " inverse" : " forward");
        }
    }
}

TEST (Fft, ShortTransformsGiveTheSameBitsOnACacheLineAndOffIt)
{
    // Data that do not start on a cache line go through the passes by two
    // scratch buffers that do, data on a line between themselves and one:
    // each value meets the same operations either way, in every transform
    // and at every offset a std::vector can give.
    for (size_t n : { 8u, 16u, 32u, 64u, 1024u, 4096u, 8192u, 16384u, 32768u })
    {
        const auto input = randomSignal (n, (unsigned) n + 31);
        std::vector<Complex> memory (n + 8);
        auto* onALine = memory.data();
        while ((reinterpret_cast<std::uintptr_t> (onALine) & 63) != 0)
            ++onALine;
        const auto transformAt = [&] (Complex* at, int which)
        {
            std::copy (input.begin(), input.end(), at);
            if (which == 0)
                fftInPlace (at, n, false);
            else if (which == 1)
                fftInPlace (at, n, true);
            else if (which == 2)
                forwardFftOfLowerHalf (at, n);
            else
                inverseFftRealOutput (at, n, reinterpret_cast<double*> (at));
            return std::vector<Complex> (at, at + n / (which == 3 ? 2 : 1));
        };
        for (int which = 0; which < 4; ++which)
        {
            const auto expected = transformAt (onALine, which);
            for (size_t offset = 1; offset < 4; ++offset)
            {
                const auto got = transformAt (onALine + offset, which);
                EXPECT_EQ (0, std::memcmp (expected.data(), got.data(), expected.size() * sizeof (Complex)))
                    << n << " points, transform " << which << ", " << offset << " values past a line";
            }
        }
    }
}

#if defined(__SSE2__) || defined(_M_X64)
/** The self-sorting transform one radix-4 pass at a time (one radix-2 step
    last for odd powers of two), each butterfly written out with the
    operations and twiddles of the fast passes. However the fast passes are
    fused, tiled or laid out in memory, each value meets the same roundings,
    so the two agree to the bit. */
std::vector<Complex> passByPass (std::vector<Complex> x, bool inverse)
{
    const auto mul = [inverse] (Complex a, Complex w)
    {
        const double wi = inverse ? -w.imag() : w.imag();
        return Complex (a.real() * w.real() - a.imag() * wi, a.imag() * w.real() + a.real() * wi);
    };
    const auto twiddle = [] (size_t k, size_t n)
    {
        const double angle = 2.0 * M_PI * (double) (k % n) / (double) n;
        return Complex (std::cos (angle), -std::sin (angle));
    };
    std::vector<Complex> y (x.size());
    size_t n = x.size(), s = 1;
    for (; n >= 4; n /= 4, s *= 4)
    {
        const size_t quarter = n / 4;
        for (size_t p = 0; p < quarter; ++p)
            for (size_t q = 0; q < s; ++q)
            {
                const auto a = x[q + s * p], b = x[q + s * (p + quarter)], c = x[q + s * (p + 2 * quarter)],
                           d = x[q + s * (p + 3 * quarter)];
                const Complex apc (a.real() + c.real(), a.imag() + c.imag()), amc (a.real() - c.real(), a.imag() - c.imag());
                const Complex bpd (b.real() + d.real(), b.imag() + d.imag()), bmd (b.real() - d.real(), b.imag() - d.imag());
                const Complex jbmd = inverse ? Complex (-bmd.imag(), bmd.real()) : Complex (bmd.imag(), -bmd.real());
                auto* out = y.data() + q + 4 * s * p;
                out[0] = { apc.real() + bpd.real(), apc.imag() + bpd.imag() };
                out[s] = mul ({ amc.real() + jbmd.real(), amc.imag() + jbmd.imag() }, twiddle (p, n));
                out[2 * s] = mul ({ apc.real() - bpd.real(), apc.imag() - bpd.imag() }, twiddle (2 * p, n));
                out[3 * s] = mul ({ amc.real() - jbmd.real(), amc.imag() - jbmd.imag() }, twiddle (3 * p, n));
            }
        std::swap (x, y);
    }
    if (n == 2)
    {
        for (size_t q = 0; q < s; ++q)
        {
            const auto a = x[q], b = x[q + s];
            y[q] = { a.real() + b.real(), a.imag() + b.imag() };
            y[q + s] = { a.real() - b.real(), a.imag() - b.imag() };
        }
        std::swap (x, y);
    }
    return x;
}

TEST (Fft, EveryLengthUpToTwoToTheTwentyGivesTheBitsOfPlainSinglePasses)
{
    for (size_t n = 2; n <= ((size_t) 1 << 20); n *= 2)
    {
        for (bool inverse : { false, true })
        {
            const auto input = randomSignal (n, (unsigned) n + 5);
            auto data = input;
            fftInPlace (data, inverse);
            const auto expected = passByPass (input, inverse);
            EXPECT_EQ (0, std::memcmp (data.data(), expected.data(), n * sizeof (Complex))) << n << (inverse ? " inverse" : " forward");
        }
    }
}
#endif

TEST (Fft, RoundTripAtTheLargestSizesRestoresTheSignalTimesLength)
{
    // Beyond 2^20 points the transform runs in place: both ways are checked.
    for (size_t n : { 262144u, 2097152u })
    {
        const auto input = randomSignal (n, 7);
        auto data = input;
        fftInPlace (data, false);
        fftInPlace (data, true);
        double worst = 0.0;
        for (size_t i = 0; i < n; ++i)
            worst = std::max (worst, std::abs (data[i] / (double) n - input[i]));
        EXPECT_LT (worst, 1e-12) << n;
    }

    // A tone of the in-place length lands in its bin.
    const size_t n = 2097152;
    std::vector<Complex> tone (n);
    for (size_t i = 0; i < n; ++i)
        tone[i] = std::polar (1.0, 2.0 * M_PI * 12345.0 * (double) i / (double) n);
    fftInPlace (tone, false);
    EXPECT_NEAR (tone[12345].real(), (double) n, 1e-9 * (double) n);
    EXPECT_NEAR (std::abs (tone[12346]), 0.0, 1e-9 * (double) n);
}

TEST (Fft, ToneLandsInItsBinAndOtherLengthsAreUntouched)
{
    const size_t n = 16384;
    std::vector<Complex> data (n);
    for (size_t i = 0; i < n; ++i)
        data[i] = std::cos (2.0 * M_PI * 100.0 * (double) i / (double) n);
    fftInPlace (data, false);
    EXPECT_NEAR (data[100].real(), n / 2.0, 1e-6);
    EXPECT_NEAR (data[n - 100].real(), n / 2.0, 1e-6);
    EXPECT_NEAR (std::abs (data[101]), 0.0, 1e-6);

    std::vector<Complex> one{ { 3.0, -1.0 } };
    fftInPlace (one, false);
    EXPECT_EQ (one[0], Complex (3.0, -1.0));
    std::vector<Complex> notAPowerOfTwo (12, Complex (1.0, 2.0));
    fftInPlace (notAPowerOfTwo, false);
    EXPECT_EQ (notAPowerOfTwo, std::vector<Complex> (12, Complex (1.0, 2.0)));
    std::vector<Complex> none;
    fftInPlace (none, true);
    EXPECT_TRUE (none.empty());
}

} // namespace
} // namespace kvn
