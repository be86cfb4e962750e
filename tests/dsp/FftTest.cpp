#include "dsp/Fft.h"

#include <gtest/gtest.h>

#include <cmath>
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

TEST (Fft, RoundTripAtTheLargestSizeRestoresTheSignalTimesLength)
{
    const size_t n = 262144;
    const auto input = randomSignal (n, 7);
    auto data = input;
    fftInPlace (data, false);
    fftInPlace (data, true);
    double worst = 0.0;
    for (size_t i = 0; i < n; ++i)
        worst = std::max (worst, std::abs (data[i] / (double) n - input[i]));
    // Twiddles by recurrence drift a little over the long stages.
    EXPECT_LT (worst, 1e-9);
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
