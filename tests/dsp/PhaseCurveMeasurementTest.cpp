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

constexpr double rate = 48000.0;
constexpr double degree = std::numbers::pi / 180.0;

double binHz (size_t k)
{
    return (double) k * rate / 8192.0;
}

/** A measure of noise against its all-pass, optionally delayed too. */
PhaseMeasure allPassMeasure (int frames, double delaySamples = 0.0, uint32_t seed = 21)
{
    const auto x = testing::noise (samplesForFrames (frames), seed);
    auto y = testing::firstOrderAllPass (x, -0.7);
    if (delaySamples != 0.0)
        y = testing::delayed (y, delaySamples);
    return measureOf (x, y);
}

TEST (PhaseCurveMeasurement, FitSettingsDifferOnlyInTheMidMagnitude)
{
    const auto strict = strictPhaseFitSettings();
    const auto loose = loosePhaseFitSettings();
    EXPECT_EQ (strict.midMagnitude, 0.2);
    EXPECT_EQ (loose.midMagnitude, 0.15);
    EXPECT_EQ (strict.smoothBins, loose.smoothBins);
    EXPECT_EQ (strict.highHz, 16000.0);
}

TEST (PhaseCurveMeasurement, StrictFitStandsWithoutEnoughHalvesOrAWinningLooseBand)
{
    // 23 frames: 16 in half 0, 7 in half 1.
    const auto thin = allPassMeasure (23);
    ASSERT_EQ (thin.halfFrames[1], 7);
    // Clean coherent material: the loose fit cannot beat the strict one.
    const auto clean = allPassMeasure (64);

    for (const auto* m : { &thin, &clean })
    {
        const auto measured = measurePhaseCurve (*m, rate);
        const auto strict = fitPhaseCurve (*m, rate, strictPhaseFitSettings());
        ASSERT_TRUE (strict.valid);
        EXPECT_EQ (measured.phase, strict.phase);
        EXPECT_EQ (measured.looseBands, 0);
        EXPECT_EQ (measured.bandTopHz, strict.bandTopHz);
    }
}

TEST (PhaseCurveMeasurement, LooseFitTakesTheBandsWhereItWinsOnTheOtherHalf)
{
    // Weak but steady evidence of 120 degrees from 250 Hz to 1 kHz: the
    // strict fit scales it down to 90 degrees, the loose fit keeps it whole,
    // and both halves carry the same relation, so the loose fit wins there.
    PhaseMeasure m;
    m.frames = 48;
    m.blocks = 3;
    m.halfFrames = { 24, 24 };
    const double coherence = 0.195; // coherence weight 0.15
    for (size_t k = 0; k < 4097; ++k)
    {
        const double phase = binHz (k) >= 250.0 && binHz (k) <= 1000.0 ? 120.0 * degree : 0.0;
        const auto x = std::polar (std::sqrt (coherence), phase);
        m.autoFirst[k] = m.autoSecond[k] = 1.0;
        m.cross[k] = x;
        m.blockPhasors[k] = 3.0 * std::polar (1.0, phase);
        for (size_t h = 0; h < 2; ++h)
        {
            m.halfCross[h][k] = 0.5 * x;
            m.halfAutoFirst[h][k] = m.halfAutoSecond[h][k] = 0.5;
        }
    }

    const auto strict = fitPhaseCurve (m, rate, strictPhaseFitSettings());
    const auto measured = measurePhaseCurve (m, rate);
    const auto at = [] (const PhaseCurve& c, double hz) { return c.phase[(size_t) std::lround (hz / binHz (1))] / degree; };

    ASSERT_TRUE (strict.valid);
    EXPECT_NEAR (at (strict, 600.0), 90.0, 0.5);
    EXPECT_GT (measured.looseBands, 0);
    EXPECT_NEAR (at (measured, 600.0), 120.0, 0.5);
    EXPECT_NEAR (measured.maxPhase / degree, 120.0, 0.5);
    EXPECT_EQ (at (measured, 5000.0), 0.0);
    // Everything but the phases and their summary stays the strict fit's.
    EXPECT_EQ (measured.gainDb, strict.gainDb);
    EXPECT_EQ (measured.usableBins, strict.usableBins);
    EXPECT_EQ (measured.profile, strict.profile);
}

TEST (PhaseCurveMeasurement, ShiftRemovesTheLagAndFadesAboveTheAmbiguousFrequency)
{
    const auto m = allPassMeasure (48, 12.0);
    for (const double shift : { 12.0, -12.0 })
    {
        const auto c = measurePhaseCurveAtShift (m, shift, rate);
        ASSERT_TRUE (c.valid) << shift;
        EXPECT_LE (c.coherentLimitHz, 2000.0) << shift;
        EXPECT_LE (c.bandTopHz, 2000.0) << shift;
        for (size_t k = 1; k < c.phase.size(); ++k)
        {
            if (binHz (k) >= 2000.0)
            {
                EXPECT_NEAR (c.phase[k], 0.0, 1e-12) << shift << " bin " << k;
            }
        }
    }

    // Advanced by its own lag, the second signal shows only the all-pass.
    const auto c = measurePhaseCurveAtShift (m, 12.0, rate);
    for (size_t k = 1; k < 4096; ++k)
    {
        const double f = binHz (k);
        const double expected = testing::allPassCorrection (-0.7, (int) k);
        if (f > 300.0 && f < 1333.0 && std::abs (expected) > 25.0 * degree)
        {
            EXPECT_NEAR (testing::wrappedDifference (c.phase[k], expected), 0.0, 3.0 * degree) << k;
        }
    }

    EXPECT_EQ (measurePhaseCurveAtShift (m, 0.0, rate).phase, measurePhaseCurve (m, rate).phase);
    EXPECT_FALSE (measurePhaseCurveAtShift (m, std::numeric_limits<double>::quiet_NaN(), rate).valid);
}

TEST (PhaseCurveMeasurement, TinyCorrectionAtAShiftIsInvalid)
{
    // Nothing but a lag: once it is removed, less than a degree is left.
    const auto x = testing::noise (samplesForFrames (48), 22);
    const auto m = measureOf (x, testing::delayed (x, 12.0));
    const auto c = measurePhaseCurveAtShift (m, 12.0, rate);
    EXPECT_FALSE (c.valid);
    for (double p : c.phase)
        EXPECT_EQ (p, 0.0);
}

TEST (PhaseCurveMeasurement, FadeWeightsThePhasePerBin)
{
    PhaseCurve c;
    c.valid = true;
    c.sampleRate = rate;
    c.phase.assign (4097, 60.0 * degree);
    c.phase[0] = 0.0;
    c.bandPhaseBefore.fill (10.0);
    c.bandPhaseAfter.fill (70.0);
    c.bandGainDb.fill (2.0);
    c.gainDb = 1.5;

    const auto phaseAt = [] (const PhaseCurve& curve, double hz) { return curve.phase[(size_t) std::lround (hz / binHz (1))]; };

    // Full from 1.5 * lower up to 2/3 * upper, nothing at or past the edges.
    const auto faded = fadePhaseCurve (c, 3000.0, 100.0);
    EXPECT_NEAR (phaseAt (faded, 1000.0), 60.0 * degree, 1e-12);
    EXPECT_NEAR (phaseAt (faded, 3200.0), 0.0, 1e-12);
    EXPECT_NEAR (phaseAt (faded, 60.0), 0.0, 1e-12);
    EXPECT_NEAR (phaseAt (faded, 2500.0) / (60.0 * degree), (3000.0 - std::lround (2500.0 / binHz (1)) * binHz (1)) / 1000.0, 1e-9);
    EXPECT_NEAR (faded.maxPhase, 60.0 * degree, 1e-12);
    EXPECT_EQ (faded.gainDb, 1.5);
    // Band 3 (500..1000 Hz) lies in the full range; band 5 is centred at 5657 Hz.
    EXPECT_DOUBLE_EQ (faded.bandPhaseAfter[3], 70.0);
    EXPECT_DOUBLE_EQ (faded.bandPhaseAfter[5], 10.0);
    EXPECT_DOUBLE_EQ (faded.bandGainDb[5], 0.0);

    EXPECT_EQ (fadePhaseCurve (c, std::numeric_limits<double>::infinity(), 0.0).phase, c.phase);

    const auto noLowFade = fadePhaseCurve (c, 3000.0, 0.0);
    EXPECT_NEAR (phaseAt (noLowFade, 20.0), 60.0 * degree, 1e-12);

    for (const double upper : { 0.0, -5.0, std::numeric_limits<double>::quiet_NaN() })
    {
        const auto nothing = fadePhaseCurve (c, upper, 100.0);
        for (double p : nothing.phase)
            EXPECT_EQ (p, 0.0);
        for (double g : nothing.bandGainDb)
            EXPECT_EQ (g, 0.0);
        EXPECT_EQ (nothing.maxPhase, 0.0);
        EXPECT_TRUE (nothing.valid);
    }

    auto invalid = c;
    invalid.valid = false;
    EXPECT_EQ (fadePhaseCurve (invalid, 0.0, 0.0).phase, invalid.phase);
}

} // namespace
} // namespace kvn
