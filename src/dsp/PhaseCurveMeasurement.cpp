/*
 * Turns a phase measure into a correction curve, and can re-aim that curve at a time shift or fade
 * it out toward chosen frequencies. The measured curve starts as a strict fit; a loose fit
 * replaces it in octave bands where cross-checking between the two halves of the measure supports
 * it. The shifted variant rotates a copy of the measure, runs the same measurement on it and then
 * fades the result. All functions work on local copies and share no state.
 */
#include "dsp/PhaseCurveMeasurement.h"

#include "dsp/PhaseMath.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace kvn
{

using phasemath::clamp01;
using phasemath::clampIndex;
using phasemath::wrapPhase;

namespace
{
constexpr int binCount = PhaseMeasure::binCount;
constexpr int topBin = binCount - 2;

/** Level gain of applying c to the measure m over bins lo..hi, dB. */
double gainOn (const PhaseCurve& c, const PhaseMeasure& m, int lo, int hi)
{
    double corrected = 0.0, plain = 0.0, level = 0.0;
    for (int k = lo; k <= hi; ++k)
    {
        const auto i = (size_t) k;
        // An invalid curve counts as zero phase, so its gain comes out as 0 dB.
        const double phase = c.valid && i < c.phase.size() ? c.phase[i] : 0.0;
        corrected += std::real (m.cross[i] * std::polar (1.0, -phase));
        plain += m.cross[i].real();
        level += m.autoFirst[i] + m.autoSecond[i];
    }
    // The power of a sum is both auto powers plus twice the real part of the cross sum; rotation
    // changes the cross part alone.
    const double lc = 2.0 * corrected + level;
    const double lu = 2.0 * plain + level;
    return lc > 0.0 && lu > 0.0 ? 10.0 * std::log10 (lc / lu) : 0.0;
}

void recomputeMaxPhase (PhaseCurve& c, size_t lastBin)
{
    c.maxPhase = 0.0;
    c.maxPhaseHz = 0.0;
    for (size_t k = 1; k <= lastBin && k < c.phase.size(); ++k)
    {
        if (std::abs (c.phase[k]) > c.maxPhase)
        {
            c.maxPhase = std::abs (c.phase[k]);
            c.maxPhaseHz = (double) k * c.sampleRate / PhaseMeasure::fftSize;
        }
    }
}

PhaseCurve invalidCurve (double sampleRate)
{
    PhaseCurve c;
    c.phase.assign ((size_t) binCount, 0.0);
    c.sampleRate = sampleRate;
    return c;
}
} // namespace

PhaseFitSettings strictPhaseFitSettings()
{
    return {};
}

PhaseFitSettings loosePhaseFitSettings()
{
    PhaseFitSettings s;
    // Only the two magnitude fields may differ from the strict settings, or the evidence made once
    // for both fits no longer serves this one.
    s.midMagnitude = 0.15;
    return s;
}

PhaseCurve measurePhaseCurve (const PhaseMeasure& m, double rate)
{
    const auto strict = strictPhaseFitSettings();
    const auto loose = loosePhaseFitSettings();

    // The strict and the loose fit of a measure read the same evidence.
    const auto evidence = phaseFitEvidence (m, rate, strict);
    auto result = fitPhaseCurve (m, rate, strict, evidence);
    if (!result.valid || m.halfFrames[0] < 8 || m.halfFrames[1] < 8)
        return result;

    const auto looseCurve = fitPhaseCurve (m, rate, loose, evidence);
    if (!looseCurve.valid)
        return result;

    const auto half0 = m.halfMeasure (0);
    const auto half1 = m.halfMeasure (1);
    const auto evidence0 = phaseFitEvidence (half0, rate, strict);
    const auto evidence1 = phaseFitEvidence (half1, rate, strict);
    const auto strict0 = fitPhaseCurve (half0, rate, strict, evidence0);
    const auto loose0 = fitPhaseCurve (half0, rate, loose, evidence0);
    const auto strict1 = fitPhaseCurve (half1, rate, strict, evidence1);
    const auto loose1 = fitPhaseCurve (half1, rate, loose, evidence1);

    // Each loose fit must beat its strict twin on the half it was not fitted on.
    std::vector<double> weight ((size_t) binCount, 0.0);
    int accepted = 0;
    const double binsPerHz = PhaseMeasure::fftSize / rate;
    // Octave bands start at 15 Hz. At 48 kHz the first spans 2.56 to 5.12 bins, so bins 3..5, and
    // the next takes 6..10. The last starts at 15360 Hz and may be cut at topBin.
    for (double e = 15.0; e < 16000.0;)
    {
        int lo = clampIndex (std::ceil (e * binsPerHz), 0, binCount);
        if (lo < 2)
            lo = 1;
        // Doubled before the skip below, so an empty band still advances the loop; e is now the
        // band's upper edge.
        e *= 2.0;
        const int hi = clampIndex (std::floor (e * binsPerHz), 0, topBin);
        if (hi < lo)
            continue;

        if (gainOn (loose0, half1, lo, hi) >= gainOn (strict0, half1, lo, hi) + 0.05
            && gainOn (loose1, half0, lo, hi) >= gainOn (strict1, half0, lo, hi) + 0.05)
        {
            std::fill (weight.begin() + lo, weight.begin() + hi + 1, 1.0);
            ++accepted;
        }
    }

    if (accepted == 0)
        return result;

    for (int k = 1; k <= topBin; ++k)
    {
        // A moving average tapers the accepted bands' edges. If only bins 6..10 are accepted, bin
        // 5 averages bins 3..7 and gets 2/5 = 0.4.
        const int r = k < 24 ? 2 : k / 8;
        const int lo = std::max (k - r, 0);
        const int hi = std::min (k + r, binCount - 1);
        double sum = 0.0;
        for (int j = lo; j <= hi; ++j)
            sum += weight[(size_t) j];
        const double w = sum / (hi - lo + 1);

        if (w > 0.0)
        {
            auto& p = result.phase[(size_t) k];
            // Blends along the shorter way round the circle: from 3.0 toward -3.0 at weight 0.4
            // gives about 3.11, not 0.6.
            p = wrapPhase (p + w * wrapPhase (looseCurve.phase[(size_t) k] - p));
        }
    }

    recomputeMaxPhase (result, (size_t) topBin);
    result.bandTopHz = std::max (looseCurve.bandTopHz, result.bandTopHz);
    result.looseBands = accepted;
    return result;
}

PhaseCurve measurePhaseCurveAtShift (const PhaseMeasure& m, double shift, double rate)
{
    if (shift == 0.0)
        return measurePhaseCurve (m, rate);
    if (!std::isfinite (shift) || !m.hasFullSpectra())
        return invalidCurve (rate);

    auto shifted = m;
    for (size_t k = 0; k < (size_t) binCount; ++k)
    {
        // A shift of one sample turns bin 2048 by a quarter turn. All cross terms must turn alike,
        // while the auto powers do not depend on phase.
        const auto rotation = std::polar (1.0, -2.0 * std::numbers::pi * (double) k * shift / PhaseMeasure::fftSize);
        shifted.cross[k] *= rotation;
        shifted.blockCross[k] *= rotation;
        shifted.blockPhasors[k] *= rotation;
        shifted.halfCross[0][k] *= rotation;
        shifted.halfCross[1][k] *= rotation;
    }

    const auto measured = measurePhaseCurve (shifted, rate);
    if (!measured.valid)
        return measured;

    // At this frequency the shift amounts to half a turn: 24 samples at 48 kHz give 1000 Hz. The
    // early return for 0 keeps the divisor nonzero.
    const double ambiguousHz = rate / (2.0 * std::abs (shift));
    auto result = fadePhaseCurve (measured, ambiguousHz, 0.0);
    result.coherentLimitHz = std::min (ambiguousHz, measured.coherentLimitHz);
    result.bandTopHz = std::min (ambiguousHz, measured.bandTopHz);

    // The fade has already recomputed maxPhase, so this judges what is left after it.
    if (result.maxPhase < std::numbers::pi / 180.0)
    {
        result.valid = false;
        std::fill (result.phase.begin(), result.phase.end(), 0.0);
    }
    return result;
}

PhaseCurve fadePhaseCurve (const PhaseCurve& c, double upperHz, double lowerHz)
{
    auto result = c;
    if (!c.valid)
        return result;

    // With upperHz 3000, the weight at 2500 Hz is 500 / 1000 = 0.5.
    const auto weight = [upperHz, lowerHz] (double f)
    {
        // An edge beyond every frequency (a vanishing shift) fades nothing.
        const double upper = std::isinf (upperHz) ? (upperHz > 0.0 ? 1.0 : 0.0)
                             : upperHz > 0.0      ? clamp01 ((upperHz - f) / (upperHz / 3.0))
                                                  : 0.0;
        const double lower = lowerHz > 0.0 ? clamp01 ((f - lowerHz) / (0.5 * lowerHz)) : 1.0;
        return upper * lower;
    };

    for (size_t k = 1; k < result.phase.size(); ++k)
    {
        const double f = (double) k * c.sampleRate / PhaseMeasure::fftSize;
        result.phase[k] = wrapPhase (softScalePhase (c.phase[k], weight (f)));
    }
    recomputeMaxPhase (result, result.phase.size() - 1);

    for (size_t b = 0; b < (size_t) PhaseCurve::bandCount; ++b)
    {
        // The report is scaled, not measured again, by one weight at the band's geometric centre.
        // With upperHz 1000 and no low fade, the 500-1000 Hz band is weighed at 707 Hz and keeps
        // about 0.88 of its gain.
        const double g = weight (std::sqrt (phaseReportBandEdges[b] * phaseReportBandEdges[b + 1]));
        result.bandPhaseAfter[b] = c.bandPhaseBefore[b] + (c.bandPhaseAfter[b] - c.bandPhaseBefore[b]) * g;
        result.bandGainDb[b] = c.bandGainDb[b] * g;
    }
    return result;
}

} // namespace kvn
