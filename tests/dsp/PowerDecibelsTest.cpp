/*
 * Holds powerToDecibels to the very float that 10 * log10 gives when computed in double and
 * rounded once. Large sets of powers go through it in a single call and are compared bit by bit,
 * first over a wide range, then where rounding is hardest to get right; zeros, negatives,
 * infinities, subnormals and NaN are checked apart.
 */
#include "dsp/PowerDecibels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace kvn
{
namespace
{
float libraryDecibels (double power)
{
    return (float) (10.0 * std::log10 (power));
}

// Comparing the bits tells 0.0 from -0.0, which == does not, and lets a NaN match only one with
// the same bits.
bool sameBits (float a, float b)
{
    std::uint32_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

// ASSERT_TRUE needs a void function and leaves only this helper, at the first mismatch.
void expectLibraryValues (const std::vector<double>& powers)
{
    std::vector<float> out (powers.size());
    powerToDecibels (powers.data(), out.data(), powers.size());
    for (size_t i = 0; i < powers.size(); ++i)
        ASSERT_TRUE (sameBits (out[i], libraryDecibels (powers[i])))
            << "power " << powers[i] << ": " << out[i] << " against " << libraryDecibels (powers[i]);
}
} // namespace

TEST (PowerDecibels, GivesTheLibraryFloatToTheBitOverTheWholeRange)
{
    // Powers spread over every exponent a level can take, and the mantissas
    // near the reduction's edges (sqrt 1/2, 1, sqrt 2), in runs of odd lengths.
    std::mt19937_64 random (41);
    std::uniform_real_distribution<double> exponent (-300.0, 300.0), mantissa (0.5, 2.0);
    std::vector<double> powers;
    // Levels of -300 to 300 dB, so powers from 1e-30 to 1e30.
    for (int i = 0; i < 200000; ++i)
        powers.push_back (std::pow (10.0, exponent (random) / 10.0));
    for (int i = 0; i < 100000; ++i)
        powers.push_back (mantissa (random) * std::ldexp (1.0, (int) (random() % 200) - 100));
    for (const double edge : { std::sqrt (0.5), 1.0, std::sqrt (2.0), 1e-14, 1.0 + 1e-14 })
        for (int step = -2000; step <= 2000; ++step)
            powers.push_back (edge * (1.0 + step * std::numeric_limits<double>::epsilon()));
    expectLibraryValues (powers);
}

TEST (PowerDecibels, LevelsHalfwayBetweenTwoFloatsGiveTheLibraryValues)
{
    // Powers whose level lies within a few double steps of the midpoint of
    // two floats: there the approximation alone rounds to either float, and
    // only the library's own value decides.
    std::mt19937_64 random (7);
    std::uniform_real_distribution<float> level (-140.0f, 30.0f);
    std::vector<double> powers;
    for (int i = 0; i < 20000; ++i)
    {
        const float below = level (random);
        // The midpoint is exact in double. For a level of -20 the next float up is 2^-19 away, so
        // the midpoint lies 2^-20 above -20; only the power computed from it is rounded.
        const double midpoint = 0.5 * ((double) below + (double) std::nextafter (below, 100.0f));
        powers.push_back (std::pow (10.0, midpoint / 10.0));
    }
    expectLibraryValues (powers);
}

TEST (PowerDecibels, PowersOutsideThePositiveNormalsGiveTheLibraryValues)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> powers { 0.0, -0.0, -1.0, inf, -inf, std::numeric_limits<double>::denorm_min(),
                                       std::numeric_limits<double>::min() / 3.0, std::numeric_limits<double>::max(),
                                       std::numeric_limits<double>::min(), 1.0 };
    std::vector<float> out (powers.size());
    powerToDecibels (powers.data(), out.data(), powers.size());
    // Negative powers give NaN, whose bits may differ between the two ways, so here two NaNs count
    // as equal.
    for (size_t i = 0; i < powers.size(); ++i)
        EXPECT_TRUE (sameBits (out[i], libraryDecibels (powers[i])) || (std::isnan (out[i]) && std::isnan (libraryDecibels (powers[i]))))
            << "power " << powers[i];
    const double nan = std::numeric_limits<double>::quiet_NaN();
    float nanOut = 0.0f;
    powerToDecibels (&nan, &nanOut, 1);
    EXPECT_TRUE (std::isnan (nanOut));
}

} // namespace kvn
