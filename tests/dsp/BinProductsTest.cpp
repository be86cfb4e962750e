/*
 * Holds the vectorisable sum loops of binproducts to bit-exact agreement with plain scalar code.
 * Each test starts two copies of the same random sums, adds to one through binproducts and to the
 * other through a scalar loop, then compares the bit patterns. The sums start non-zero, so
 * overwriting instead of adding shows as well. A tolerance would defeat the purpose, since a
 * difference in the last bit is what the tests look for.
 */
#include "dsp/BinProducts.h"

#include "dsp/Fft.h"
#include "dsp/FrameBandTransform.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <random>
#include <vector>

namespace kvn
{
namespace
{
using Complex = std::complex<double>;

/** Values over many decades and of both signs, so that any change of a
    rounding (a product fused with its sum, terms taken in another order)
    shows in the last bits. */
std::vector<Complex> spreadValues (std::size_t count, unsigned seed)
{
    // The fixed seed repeats the data from run to run. Tests give inputs and sums different seeds
    // so that they are not copies of each other.
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> mantissa (-1.0, 1.0);
    std::uniform_int_distribution<int> decade (-12, 12);
    std::vector<Complex> v (count);
    // The order in which mantissa and decade draw inside one product is left to the compiler, so
    // the values may differ between builds. Tests therefore compare two computations on the same
    // data and rely on no particular value.
    for (auto& c : v)
        c = { mantissa (rng) * std::pow (10.0, decade (rng)), mantissa (rng) * std::pow (10.0, decade (rng)) };
    return v;
}

void expectSameBits (const std::vector<Complex>& got, const std::vector<Complex>& expected)
{
    // The loop indexes both vectors by got's size, so a mismatch has to end the helper here.
    // ASSERT_EQ leaves this function only; the calling test goes on.
    ASSERT_EQ (got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        // Comparing bits tells 0.0 from -0.0, which == on doubles treats as equal.
        EXPECT_EQ (std::bit_cast<std::uint64_t> (got[i].real()), std::bit_cast<std::uint64_t> (expected[i].real())) << "sum " << i;
        EXPECT_EQ (std::bit_cast<std::uint64_t> (got[i].imag()), std::bit_cast<std::uint64_t> (expected[i].imag())) << "sum " << i;
    }
}

// Odd and even channel counts: the rows end on a pair and on a single value.
TEST (BinProducts, TriangleRoundsEachProductAndSumAsConjTimes)
{
    for (const int channels : { 1, 2, 3, 8, 13, 50 })
    {
        SCOPED_TRACE (channels);
        // One sum per pair a <= b, row after row: 3 channels give 6 sums in the order 00, 01, 02,
        // 11, 12, 22.
        const auto triangle = (std::size_t) (channels * (channels + 1) / 2);
        auto sums = spreadValues (triangle, 3);
        auto expected = sums;
        // Later frames add to the sums left by earlier ones, so the accumulation is tested too,
        // not just one product.
        for (unsigned frame = 0; frame < 3; ++frame)
        {
            const auto v = spreadValues ((std::size_t) channels, 10 + frame);
            auto* end = binproducts::addUpperTriangle (v.data(), channels, sums.data());
            // The returned pointer is one past the last sum, which lets a caller go on to the next
            // bin's triangle.
            EXPECT_EQ (end, sums.data() + triangle);
            auto* s = expected.data();
            for (int a = 0; a < channels; ++a)
                for (int b = a; b < channels; ++b)
                    *s++ += binmath::conjTimes (v[(std::size_t) a], v[(std::size_t) b]);
        }
        expectSameBits (sums, expected);
    }
}

TEST (BinProducts, EachRoundsAsConjTimes)
{
    for (const int count : { 1, 2, 7, 48 })
    {
        SCOPED_TRACE (count);
        auto sums = spreadValues ((std::size_t) count, 5);
        auto expected = sums;
        const auto a = spreadValues ((std::size_t) count, 6);
        const auto b = spreadValues (1, 7)[0];
        binproducts::addConjTimesEach (a.data(), count, b, sums.data());
        for (int i = 0; i < count; ++i)
            expected[(std::size_t) i] += binmath::conjTimes (a[(std::size_t) i], b);
        expectSameBits (sums, expected);
    }
}
/** The sums of one bin as SpecAccum has always added them. */
void addBinAsBefore (std::vector<Complex>& cross, std::vector<double>& first, std::vector<double>& second, std::size_t k, Complex x,
                     Complex y)
{
    // This is conj(x) * y: x = 1 + 2i and y = 3 + 4i add 11 - 2i. The order of the terms is part
    // of the expectation, so do not rearrange them.
    cross[k] += Complex (x.real() * y.real() + x.imag() * y.imag(), x.real() * y.imag() - x.imag() * y.real());
    first[k] += x.real() * x.real() + x.imag() * x.imag();
    second[k] += y.real() * y.real() + y.imag() * y.imag();
}

// Both sums, each alone, and the bins next to DC and Nyquist that the
// pairs of bins leave to a bin of its own.
TEST (BinProducts, SplitSpectraRoundAsSpecAccumsSums)
{
    for (const std::size_t n : { 2u, 4u, 16u, 8192u })
        for (const int which : { 1, 2, 3 })
        {
            SCOPED_TRACE (testing::Message() << n << " " << which);
            // Two real signals of length 2n share one complex spectrum of 2n values; splitting it
            // gives n + 1 bins, DC to Nyquist inclusive.
            const auto z = spreadValues (2 * n, 20);
            const auto startCross = spreadValues (n + 1, 21);
            std::vector<double> startPower (n + 1);
            for (std::size_t k = 0; k <= n; ++k)
                startPower[k] = std::abs (startCross[k]);
            auto cross = startCross, sumCross = startCross, expectedCross = startCross, expectedSumCross = startCross;
            auto first = startPower, second = startPower, sumFirst = startPower, sumSecond = startPower;
            auto expectedFirst = startPower, expectedSecond = startPower, expectedSumFirst = startPower, expectedSumSecond = startPower;
            const binproducts::SpectraSums pair{ cross.data(), first.data(), second.data() };
            const binproducts::SpectraSums sums{ sumCross.data(), sumFirst.data(), sumSecond.data() };
            binproducts::addSplitSpectra (z.data(), n, (which & 1) != 0 ? &pair : nullptr, (which & 2) != 0 ? &sums : nullptr);
            for (std::size_t k = 0; k <= n; ++k)
            {
                Complex x, y;
                splitTwoRealSpectra (z.data(), 2 * n, k, x, y);
                if ((which & 1) != 0)
                    addBinAsBefore (expectedCross, expectedFirst, expectedSecond, k, x, y);
                if ((which & 2) != 0)
                    addBinAsBefore (expectedSumCross, expectedSumFirst, expectedSumSecond, k, x + y, x - y);
            }
            expectSameBits (cross, expectedCross);
            expectSameBits (sumCross, expectedSumCross);
            // Packs two power arrays into one complex vector so that expectSameBits can check
            // both; a failure in the real part belongs to the first array, in the imaginary part
            // to the second.
            const auto asComplex = [] (const std::vector<double>& a, const std::vector<double>& b)
            {
                std::vector<Complex> v (a.size());
                for (std::size_t k = 0; k < a.size(); ++k)
                    v[k] = { a[k], b[k] };
                return v;
            };
            expectSameBits (asComplex (first, second), asComplex (expectedFirst, expectedSecond));
            expectSameBits (asComplex (sumFirst, sumSecond), asComplex (expectedSumFirst, expectedSumSecond));
        }
}
} // namespace
} // namespace kvn
