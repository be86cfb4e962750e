#include "dsp/PhaseFir.h"

#include "dsp/PhaseCurveMeasurement.h"
#include "dsp/PhasePairs.h"
#include "dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace kvn
{
namespace
{

using testing::measureOf;
using testing::samplesForFrames;
using testing::wrappedDifference;

constexpr double rate = 48000.0;
constexpr double degree = std::numbers::pi / 180.0;

PhaseCurve validFlatCurve (double phase)
{
    PhaseCurve c;
    c.valid = true;
    c.sampleRate = rate;
    c.phase.assign (4097, phase);
    c.phase[0] = c.phase[4096] = 0.0;
    return c;
}

TEST (PhaseFir, NoFilterWithoutAmountOrValidCurve)
{
    const auto c = validFlatCurve (0.3);
    for (const double amount : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN() })
        EXPECT_EQ (designPhaseFir (c, amount), nullptr) << amount;

    auto invalid = c;
    invalid.valid = false;
    EXPECT_EQ (designPhaseFir (invalid, 1.0), nullptr);
}

TEST (PhaseFir, ZeroTargetGivesAUnitImpulseAtTheCentre)
{
    const auto fir = designPhaseFir (validFlatCurve (0.0), 1.0);
    ASSERT_NE (fir, nullptr);
    ASSERT_EQ (fir->taps.size(), 2049u);
    for (size_t j = 0; j < fir->taps.size(); ++j)
        EXPECT_NEAR (fir->taps[j], j == 1024 ? 1.0 : 0.0, 1e-9) << j;

    const auto response = firSpectrum (*fir);
    ASSERT_EQ (response.size(), 4097u);
    for (size_t k = 0; k < response.size(); k += 97)
        EXPECT_NEAR (std::abs (response[k] - 1.0), 0.0, 1e-7) << k;

    // Any amount of a zero curve is still the identity; a curve with
    // fewer bins than a full spectrum is read as far as it goes.
    auto shortCurve = validFlatCurve (0.0);
    shortCurve.phase.resize (100);
    EXPECT_NEAR (designPhaseFir (shortCurve, 0.5)->taps[1024], 1.0f, 1e-9);
}

TEST (PhaseFir, TheKaiserWindowIsOneAtTheCentreAndStaysAboveZeroAtTheEnds)
{
    const auto& w = kaiserWindow();
    ASSERT_EQ (w.size(), (size_t) PhaseFir::tapCount);
    const struct
    {
        int tap;
        double value;
    } known[] = { { 0, 0.015135547812328643 }, { PhaseFir::tapCount - 1, 0.015135547812328643 }, { PhaseFir::centreTap, 1.0 } };
    for (const auto& k : known)
        EXPECT_NEAR (w[(size_t) k.tap], k.value, 1e-15) << k.tap;
    for (int j = 0; j < PhaseFir::centreTap; ++j)
    {
        ASSERT_EQ (w[(size_t) j], w[(size_t) (PhaseFir::tapCount - 1 - j)]) << j;
        ASSERT_LT (w[(size_t) j], w[(size_t) j + 1]) << j;
    }
}

TEST (PhaseFir, RepairFadesASingleJumpBackToZero)
{
    std::vector<double> t (4097, 0.0);
    for (size_t k = 0; k < t.size(); ++k)
        t[k] = 0.9 + 0.001 * (double) k;
    const auto before = t;
    const int jump = 100;

    repairPhaseBins (t, { jump }, 3);

    EXPECT_EQ (t[jump - 1], 0.0);
    EXPECT_EQ (t[jump], 0.0);
    EXPECT_NEAR (t[jump - 2], before[jump - 2] * 7.0 / 27.0, 1e-12);
    EXPECT_NEAR (t[jump + 1], before[jump + 1] * 7.0 / 27.0, 1e-12);
    EXPECT_NEAR (t[jump - 3], before[jump - 3] * 20.0 / 27.0, 1e-12);
    EXPECT_NEAR (t[jump + 2], before[jump + 2] * 20.0 / 27.0, 1e-12);
    EXPECT_DOUBLE_EQ (t[jump - 4], before[jump - 4]);
    EXPECT_DOUBLE_EQ (t[jump + 3], before[jump + 3]);
}

TEST (PhaseFir, RepairFadesToTheNearestWholeTurn)
{
    // Unwrapped, the phase around bin 200 lies near 2 turns: the repaired
    // bins go to zero modulo 2 pi, which reads back as 0.
    std::vector<double> t (4097, 0.0);
    for (size_t k = 1; k < t.size(); ++k)
        t[k] = std::remainder (t[k - 1] + 0.07, 2.0 * std::numbers::pi);
    repairPhaseBins (t, { 200 }, 3);
    EXPECT_NEAR (t[199], 0.0, 1e-12);
    EXPECT_NEAR (t[200], 0.0, 1e-12);
    EXPECT_NEAR (std::abs (wrappedDifference (t[201], 0.0)), 7.0 / 27.0 * std::abs (wrappedDifference (0.07 * 201, 0.0)), 0.05);
}

TEST (PhaseFir, ListedBinsFormClustersByDistance)
{
    struct Case
    {
        int second;
        bool oneCluster;
    };
    for (const auto c : { Case{ 107, true }, Case{ 108, false } })
    {
        std::vector<double> t (4097, 1.0);
        repairPhaseBins (t, { c.second, 100, 100 }, 3);
        // One cluster zeroes every bin between; two leave the middle alone.
        EXPECT_EQ (t[103] == 0.0, c.oneCluster) << c.second;
        EXPECT_EQ (t[99], 0.0);
        EXPECT_EQ (t[c.second], 0.0);
    }

    // Out-of-range and empty lists change nothing; bins 0 and 1 count as 2.
    std::vector<double> t (4097, 1.0);
    repairPhaseBins (t, {}, 3);
    repairPhaseBins (t, { -4, 5000 }, 3);
    EXPECT_EQ (t, std::vector<double> (4097, 1.0));
    repairPhaseBins (t, { 0 }, 3);
    EXPECT_EQ (t[0], 1.0);
    EXPECT_EQ (t[1], 0.0);
    EXPECT_EQ (t[2], 0.0);
}

TEST (PhaseFir, FilterFromAMeasuredCurveBringsThePhaseBack)
{
    struct Case
    {
        const char* name;
        double allPass;
        double amount;
    };
    const Case cases[] = {
        { "all-pass -0.7, full", -0.7, 1.0 },
        { "all-pass -0.4, full", -0.4, 1.0 },
        { "all-pass -0.7, half", -0.7, 0.5 },
    };

    const auto x = testing::noise (samplesForFrames (48), 31);
    for (const auto& c : cases)
    {
        const auto y = testing::firstOrderAllPass (x, c.allPass);
        const auto curve = measurePhaseCurve (measureOf (x, y), rate);
        ASSERT_TRUE (curve.valid) << c.name;
        const auto fir = designPhaseFir (curve, c.amount);
        ASSERT_NE (fir, nullptr) << c.name;

        const auto response = firSpectrum (*fir);
        const auto after = measureOf (x, testing::applyFir (*fir, y));
        int compared = 0;
        for (size_t k = 1; k < 4096; ++k)
        {
            const double hz = (double) k * rate / 8192.0;
            if (hz < 200.0 || hz > 10000.0 || std::abs (curve.phase[k]) < 20.0 * degree)
                continue;
            // The filter turns by the curve's correction at unit gain...
            EXPECT_NEAR (std::abs (response[k]), 1.0, 0.1) << c.name << " bin " << k;
            EXPECT_NEAR (wrappedDifference (std::arg (response[k]), c.amount * curve.phase[k]), 0.0, 5.0 * degree)
                << c.name << " bin " << k;
            // ...so the remaining phase is what the amount left over.
            const double remaining = std::arg (after.cross[k]);
            EXPECT_NEAR (wrappedDifference (remaining, (1.0 - c.amount) * curve.phase[k]), 0.0, 6.0 * degree) << c.name << " bin " << k;
            ++compared;
        }
        EXPECT_GT (compared, 300) << c.name;

        if (c.amount == 1.0)
        {
            // What is left to gain lies where the curve itself fades out
            // (near 16 kHz): a small part of what the filter took away.
            const auto refit = measurePhaseCurve (after, rate);
            EXPECT_LT (refit.valid ? refit.gainDb : 0.0, 0.2 * curve.gainDb) << c.name;
        }
    }
}

TEST (PhaseFir, LargeFlatRotationIsRepairedWhereTheFilterSags)
{
    // A rotation that flips sign at 1 kHz: the filter cannot follow the
    // step, so the bins around it are faded and the response stays whole.
    auto c = validFlatCurve (0.0);
    for (size_t k = 1; k < 4096; ++k)
        c.phase[k] = (double) k * rate / 8192.0 < 1000.0 ? 150.0 * degree : -150.0 * degree;
    const auto fir = designPhaseFir (c, 1.0);
    ASSERT_NE (fir, nullptr);
    const auto response = firSpectrum (*fir);
    for (size_t k = 2; k < 4096; ++k)
        EXPECT_GT (std::abs (response[k]), 0.5) << k;
    EXPECT_NEAR (std::abs (response[50]), 1.0, 0.05);
    EXPECT_NEAR (wrappedDifference (std::arg (response[50]), 150.0 * degree), 0.0, 5.0 * degree);
}

} // namespace
} // namespace kvn
