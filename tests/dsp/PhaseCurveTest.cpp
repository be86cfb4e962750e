/*
 * Checks how fitPhaseCurve turns a phase measure into a correction per bin, and when it refuses
 * to. Measures come from two sources: syntheticMeasure sets coherence, phase and steadiness bin by
 * bin for exact expectations, and noise sent through a known all-pass or delay stands in for real
 * material. A refused fit is invalid with all phases at zero, though some of its figures may
 * remain. The last test requires a fit from prepared evidence to equal the direct fit, even when
 * the evidence was made under other settings or another rate.
 */
#include "dsp/PhaseCurve.h"

#include "dsp/PhasePairs.h"
#include "dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>

namespace kvn
{
namespace
{

using testing::measureOf;
using testing::samplesForFrames;
using testing::wrappedDifference;

constexpr double rate = 48000.0;
// Curve phases are in radians, so tests multiply or divide by this. The band phases of a curve are
// already in degrees and are compared directly.
constexpr double degree = std::numbers::pi / 180.0;

// Bins are 48000 / 8192 = 5.86 Hz apart, so bin 4096 is 24 kHz. The result holds only at the rate
// above, not in tests that fit at another one.
double binHz (int k)
{
    return k * rate / 8192.0;
}

/** A measure built bin by bin: equal unit levels, the given coherence and
    phase, and fully steady block phasors. */
template <typename PhaseOfHz>
PhaseMeasure syntheticMeasure (PhaseOfHz phaseOf, double coherence = 1.0, int frames = 48, int blocks = 3)
{
    PhaseMeasure m;
    m.frames = frames;
    m.blocks = blocks;
    for (int k = 0; k < PhaseMeasure::binCount; ++k)
    {
        const auto phasor = std::polar (1.0, phaseOf (binHz (k)));
        m.autoFirst[(size_t) k] = 1.0;
        m.autoSecond[(size_t) k] = 1.0;
        // Coherence is the squared cross magnitude over the product of the levels, hence the root:
        // 0.16 becomes a magnitude of 0.4.
        m.cross[(size_t) k] = std::sqrt (coherence) * phasor;
        // The sum of one unit phasor per block, all pointing the same way. Its length equals the
        // block count, which means fully steady.
        m.blockPhasors[(size_t) k] = (double) blocks * phasor;
    }
    return m;
}

TEST (PhaseCurve, SoftScaling)
{
    struct Case
    {
        double thetaDegrees;
        double factor;
        double expectDegrees;
        double tolerance;
    };
    // For 178 degrees by 0.25, plain scaling gives 44.5 and the angle of 0.75 + 0.25 * e^(i*178)
    // is about 1.0. The expected 5.52 is 0.104 * 44.5 + 0.896 * 1.0, where 0.896 is a smoothstep
    // at 0.8 of the way from 170 to 180 degrees. At 175 by 0.5 both ways give 87.5, so the mix
    // does not matter.
    const Case cases[] = {
        { 178.0, 0.25, 5.52, 0.01 },                               // toward the phasor blend, not 44.5
        { -178.0, 0.25, -5.52, 0.01 }, { 175.0, 0.5, 87.5, 1e-9 }, // the blend of 1 and e^(i*175) is exactly half of it
        { 160.0, 0.25, 40.0, 1e-9 },                               // below 170 degrees: plain multiplication
        { 179.0, 0.0, 0.0, 0.0 },      { 179.0, 1.0, 179.0, 1e-9 }, { 179.0, 1.5, 179.0, 1e-9 }, // factors are clamped to 1
        { 90.0, -2.0, 0.0, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (softScalePhase (c.thetaDegrees * degree, c.factor) / degree, c.expectDegrees, c.tolerance)
            << c.thetaDegrees << " x " << c.factor;
}

TEST (PhaseCurve, DefaultCurveIsEmpty)
{
    const PhaseCurve c;
    // A curve that was never fitted has no bins at all, unlike a failed fit, which returns 4097
    // zeros.
    EXPECT_TRUE (c.phase.empty());
    EXPECT_EQ (c.sampleRate, 48000.0);
    EXPECT_FALSE (c.valid);
    EXPECT_TRUE (c.profile.empty());
}

TEST (PhaseCurve, TooFewFramesOrNoRateGiveAnEmptyInvalidCurve)
{
    // Fully coherent, with a radian to correct below 3 kHz, so only the frame count or the rate
    // can be the cause of the refusal.
    const auto coherent = syntheticMeasure ([] (double f) { return f < 3000 ? 1.0 : 0.0; });
    auto three = coherent;
    three.frames = 3;
    // NaN needs its own case because it is neither above nor below zero, and a plain test for rate
    // <= 0 would let it through.
    for (const auto& [m, r] : { std::pair (three, rate), std::pair (coherent, 0.0), std::pair (coherent, -rate),
                                std::pair (coherent, std::numeric_limits<double>::quiet_NaN()) })
    {
        const auto c = fitPhaseCurve (m, r, {});
        EXPECT_FALSE (c.valid);
        ASSERT_EQ (c.phase.size(), 4097u);
        for (double p : c.phase)
            EXPECT_EQ (p, 0.0);
        EXPECT_TRUE (c.profile.empty());
        EXPECT_EQ (c.coherentLimitHz, 0.0);
        EXPECT_EQ (c.maxPhase, 0.0);
    }
}

TEST (PhaseCurve, IdenticalSignalsNeedNoCorrection)
{
    const auto x = testing::noise (samplesForFrames (24), 11);
    const auto c = fitPhaseCurve (measureOf (x, x), rate, {});
    // Invalid here means that there is nothing worth applying, not that the measurement failed:
    // the coherence checked below is 1.
    EXPECT_FALSE (c.valid);
    EXPECT_EQ (c.gainDb, 0.0);
    for (double p : c.phase)
        EXPECT_EQ (p, 0.0);
    for (int b = 0; b < PhaseCurve::bandCount; ++b)
    {
        EXPECT_EQ (c.bandPhaseBefore[(size_t) b], 0.0);
        EXPECT_EQ (c.bandGainDb[(size_t) b], 0.0);
        EXPECT_NEAR (c.bandCoherence[(size_t) b], 1.0, 1e-9);
    }
    EXPECT_GT (c.meanCoherence, 0.99);
    EXPECT_NEAR (c.coherentLimitHz, 16000.0, 1e-6); // coherent over the whole profile range
}

TEST (PhaseCurve, KnownPhaseShiftsAreMeasured)
{
    struct Case
    {
        const char* name;
        double allPass; ///< first-order all-pass coefficient, 0 for none
        double delay;   ///< samples
    };
    const Case cases[] = {
        { "all-pass -0.7", -0.7, 0.0 },
        { "all-pass 0.5", 0.5, 0.0 },
        { "two samples late", 0.0, 2.0 },
    };

    const auto x = testing::noise (samplesForFrames (64), 12);
    for (const auto& c : cases)
    {
        // A delay takes precedence over the all-pass; no case sets both.
        auto y = c.delay != 0.0 ? testing::delayed (x, c.delay) : testing::firstOrderAllPass (x, c.allPass);
        const auto curve = fitPhaseCurve (measureOf (x, y), rate, {});
        ASSERT_TRUE (curve.valid) << c.name;
        EXPECT_GT (curve.gainDb, 0.1) << c.name;
        EXPECT_GT (curve.usableBins, 1000) << c.name;
        EXPECT_GT (curve.meanCoherence, 0.9) << c.name;

        int compared = 0;
        for (int k = 1; k < 4096; ++k)
        {
            // A late second signal needs a positive phase that grows with frequency. Two samples
            // at bin 1024 (6 kHz) give 2 * pi * 1024 * 2 / 8192, a quarter turn, and at 11 kHz the
            // phase is still below half a turn.
            const double expected =
                c.delay != 0.0 ? 2.0 * std::numbers::pi * k * c.delay / 8192.0 : testing::allPassCorrection (c.allPass, k);
            // Where the correction is large enough to be kept and away from
            // the fades at both ends.
            if (binHz (k) < 100.0 || binHz (k) > 11000.0 || std::abs (expected) < 25.0 * degree)
                continue;
            // Compared modulo a full turn, so values on either side of 180 degrees do not count as
            // far apart.
            EXPECT_NEAR (wrappedDifference (curve.phase[(size_t) k], expected), 0.0, 3.0 * degree) << c.name << " bin " << k;
            ++compared;
        }
        // Ensures that the skip above has left enough bins; otherwise the loop could pass without
        // comparing anything.
        EXPECT_GT (compared, 300) << c.name;
        // The first and last bins of a real signal's spectrum are real and cannot carry a phase
        // shift, so both stay at zero.
        EXPECT_EQ (curve.phase[0], 0.0);
        EXPECT_EQ (curve.phase[4096], 0.0);
        EXPECT_EQ (curve.profile.size(), 48u);
    }
}

TEST (PhaseCurve, SteadinessCountsFromThreeBlocks)
{
    // Block phasors that cancel out: unsteady once there are three blocks.
    auto unsteady = syntheticMeasure ([] (double f) { return f > 200 && f < 4000 ? 1.2 : 0.0; });
    std::fill (unsteady.blockPhasors.begin(), unsteady.blockPhasors.end(), std::complex<double>());

    auto twoBlocks = unsteady;
    // The evidence is otherwise identical, including the cancelled phasors, so the change of
    // outcome comes from the block count alone.
    twoBlocks.blocks = 2;
    const auto trusted = fitPhaseCurve (twoBlocks, rate, {});
    EXPECT_TRUE (trusted.valid);
    // Bin 300 is 1758 Hz, inside the shifted range.
    EXPECT_NEAR (trusted.phase[300], 1.2, 1e-9);
    EXPECT_FLOAT_EQ (trusted.profile[20], 1.0f);

    const auto doubted = fitPhaseCurve (unsteady, rate, {});
    EXPECT_FALSE (doubted.valid);
    EXPECT_FLOAT_EQ (doubted.profile[20], 0.0f);
}

TEST (PhaseCurve, CorrectedRegionEndsInRampsAndSlopeLimits)
{
    const auto m = syntheticMeasure ([] (double f) { return f >= 200 && f <= 800 ? 90.0 * degree : 0.0; });
    const auto c = fitPhaseCurve (m, rate, {});
    ASSERT_TRUE (c.valid);
    EXPECT_NEAR (c.phase[(size_t) std::lround (500 / binHz (1))], 90.0 * degree, 1e-9);
    EXPECT_NEAR (c.maxPhase, 90.0 * degree, 1e-9);

    // The scan relies on bins outside the ramps being exactly zero; any residue there would move
    // these ends.
    int lowestCorrected = 0, highestCorrected = 0;
    for (int k = 1; k < 4096; ++k)
    {
        if (c.phase[(size_t) k] == 0.0)
            continue;
        if (lowestCorrected == 0)
            lowestCorrected = k;
        highestCorrected = k;
    }
    // The correction must run on for at least half an octave beyond the region (down to 141 Hz, up
    // to 1131 Hz) and be gone within two octaves (50 Hz and 3200 Hz). At 120 degrees per octave,
    // 90 degrees take three quarters of an octave to fade.
    EXPECT_LE (binHz (lowestCorrected), 200.0 / std::sqrt (2.0));
    EXPECT_GT (binHz (lowestCorrected), 200.0 / 4.0);
    EXPECT_GE (binHz (highestCorrected), 800.0 * std::sqrt (2.0));
    EXPECT_LT (binHz (highestCorrected), 800.0 * 4.0);

    // Nothing steps faster than 120 degrees per octave outside the region
    // (which the 15-bin smoothing widens by 7 bins on either side).
    for (int k = 1; k < 4095; ++k)
    {
        if (binHz (k + 1) >= 200.0 - 8 * binHz (1) && binHz (k) <= 800.0 + 8 * binHz (1))
            continue;
        // The allowance shrinks with frequency, because neighbouring bins lie closer together in
        // octaves the higher they are.
        const double limit = std::abs (std::log2 (binHz (k + 1) / binHz (k))) * 120.0 * degree;
        EXPECT_LE (std::abs (c.phase[(size_t) k + 1] - c.phase[(size_t) k]), limit + 1e-12) << k;
    }

    double rotation = 0.0, count = 0.0;
    for (int k = 1; k < 4096; ++k)
        if (std::abs (c.phase[(size_t) k]) > 1e-9)
        {
            rotation += std::abs (c.phase[(size_t) k]);
            count += 1.0;
        }
    EXPECT_DOUBLE_EQ (c.correctedBins, count);
    EXPECT_NEAR (c.rotationSum, rotation, 1e-9);
    EXPECT_GT (c.bandGainDb[2], 0.5);            // 200..500 Hz gains most
    EXPECT_NEAR (c.bandPhaseAfter[2], 0.0, 5.0); // and is brought near zero phase
    EXPECT_NEAR (c.bandPhaseBefore[2], 90.0, 1e-6);
    EXPECT_EQ (c.bandTopHz, 960.0);
}

TEST (PhaseCurve, InvalidCurveKeepsTheFiguresOfTheRejectedFit)
{
    // Barely coherent bins: the correction raises the level but no bin's
    // smoothed phasor is clear, so the curve is not worth applying.
    const auto m = syntheticMeasure ([] (double f) { return f > 100 && f < 8000 ? 170.0 * degree : 0.0; }, 0.16);
    const auto c = fitPhaseCurve (m, rate, {});
    EXPECT_FALSE (c.valid);
    // A gain in level alone does not make a curve valid: with no usable bin it is rejected even
    // though the gain below is positive.
    EXPECT_EQ (c.usableBins, 0);
    EXPECT_GT (c.gainDb, 0.05);
    EXPECT_GT (c.maxPhase, 0.0);
    EXPECT_GT (c.bandGainDb[3], 0.0);
    for (double p : c.phase)
        EXPECT_EQ (p, 0.0);
}

TEST (PhaseCurve, ProfileStaysInsideTheSpectrumAtLowRates)
{
    // The phase is the same at every frequency, so it does not matter that the measure is built
    // with the spacing of 48 kHz and fitted at 16 kHz.
    const auto m = syntheticMeasure ([] (double) { return 0.5; });
    const auto c = fitPhaseCurve (m, 16000.0, {});
    ASSERT_EQ (c.profile.size(), 48u);
    // At this rate the spectrum ends at 8 kHz, so the upper profile bands have no bins. They must
    // read as zero instead of reaching past the last bin.
    EXPECT_FLOAT_EQ (c.profile[47], 0.0f); // 15.6..16 kHz lies above 8 kHz
    EXPECT_FLOAT_EQ (c.profile[30], 1.0f);
}

/** Every figure of two curves, to the bit. */
void expectSameCurve (const PhaseCurve& a, const PhaseCurve& b)
{
    const auto figures = [] (const PhaseCurve& c)
    {
        // The comparison is exact and covers just the fields listed here, so a field added to
        // PhaseCurve goes unchecked until it is added to this list. A NaN in any figure makes even
        // identical curves differ.
        return std::tie (c.phase, c.profile, c.valid, c.sampleRate, c.meanCoherence, c.maxPhase, c.usableBins, c.gainDb, c.maxPhaseHz,
                         c.correctedBins, c.rotationSum, c.bandGainDb, c.bandPhaseBefore, c.bandPhaseAfter, c.bandCoherence,
                         c.coherentLimitHz, c.bandTopHz, c.looseBands);
    };
    EXPECT_TRUE (figures (a) == figures (b));
}

TEST (PhaseCurve, FitFromEvidenceIsTheFitOfTheMeasure)
{
    const auto x = testing::noise (samplesForFrames (40), 7);
    const auto noisy = measureOf (x, testing::firstOrderAllPass (x, -0.6));
    // The set covers a wavy phase at low coherence, a sloping one with only two blocks, real
    // noise, and a measure with three frames, for which both ways must return the same empty
    // curve.
    const auto measures = { syntheticMeasure ([] (double f) { return std::sin (f / 300.0); }, 0.4),
                            syntheticMeasure ([] (double f) { return 0.002 * f; }, 0.9, 48, 2), noisy,
                            syntheticMeasure ([] (double) { return 1.0; }, 1.0, 3) };
    PhaseFitSettings loose;
    loose.midMagnitude = 0.1;
    loose.edgeMagnitude = 0.5;
    PhaseFitSettings otherWeights;
    otherWeights.cohOffset = 0.3;
    PhaseFitSettings otherSmoothing;
    otherSmoothing.smoothBins = 5;
    PhaseFitSettings otherBand;
    otherBand.lowHz = 5.0;
    otherBand.highHz = 20000.0;
    struct Case
    {
        const char* what;
        PhaseFitSettings madeUnder, fitUnder;
        double madeAt, fitAt;
    };
    // The evidence is made with the first settings and rate and used with the second. Where they
    // differ, nothing of the first may show in the result.
    const Case cases[] = {
        { "the same settings", {}, {}, rate, rate },
        { "other magnitude thresholds", {}, loose, rate, rate },
        { "other weights", {}, otherWeights, rate, rate },
        { "other smoothing", otherSmoothing, {}, rate, rate },
        { "another band", {}, otherBand, rate, rate },
        { "another rate", {}, {}, rate, 44100.0 },
        { "a low rate", loose, {}, 8000.0, 8000.0 },
        { "no rate", {}, {}, 0.0, 0.0 },
    };
    for (const auto& m : measures)
        for (const auto& c : cases)
        {
            // Names the case in a failure message, since the check itself sits in a helper shared
            // by all of them.
            SCOPED_TRACE (c.what);
            const auto evidence = phaseFitEvidence (m, c.madeAt, c.madeUnder);
            expectSameCurve (fitPhaseCurve (m, c.fitAt, c.fitUnder, evidence), fitPhaseCurve (m, c.fitAt, c.fitUnder));
        }
}

} // namespace
} // namespace kvn
