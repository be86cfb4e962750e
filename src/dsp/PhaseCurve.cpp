/*
 * Turns the cross and auto spectra of two signals into a phase correction per bin that makes their
 * sum louder. Evidence comes first: bins are weighed by coherence and steadiness, and their
 * phasors are smoothed over neighbours. The fit scales each smoothed angle by the strength of its
 * evidence, drops octave bands that gain nothing, reports the gain and finally tapers the edges.
 * The evidence does not depend on the magnitude thresholds, so it can be computed once and reused
 * for fits that differ in those alone.
 */
#include "dsp/PhaseCurve.h"

#include "dsp/PhaseMath.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace kvn
{

using phasemath::clamp01;
using phasemath::clampIndex;
using phasemath::smoothstep;
using phasemath::wrapPhase;

namespace
{
constexpr int binCount = PhaseMeasure::binCount; // 4097
constexpr int topBin = binCount - 2;             // 4095: the highest bin a curve corrects
constexpr double degree = std::numbers::pi / 180.0;

/** Per-bin evidence of a measure: coherence, steadiness and weighted unit phasor. */
struct BinEvidence
{
    std::vector<double> coherence;
    std::vector<double> steadiness;
    std::vector<std::complex<double>> phasor;
};

// Bin 0 and the last bin keep a zero phasor, so they add nothing to a smoothing window that
// reaches them.
BinEvidence weighBins (const PhaseMeasure& m, const PhaseFitSettings& s)
{
    BinEvidence ev{ std::vector<double> (binCount, 0.0), std::vector<double> (binCount, 1.0),
                    std::vector<std::complex<double>> (binCount) };

    double floorLevel = 0.0;
    for (int k = 0; k < binCount; ++k)
        floorLevel = std::max (floorLevel, std::min (m.autoFirst[(size_t) k], m.autoSecond[(size_t) k]));
    // Bins more than 70 dB below the loudest shared bin count as silence; their coherence stays 0.
    floorLevel *= 1e-7;

    for (int k = 1; k <= topBin; ++k)
    {
        const auto i = (size_t) k;
        // With fewer than three blocks steadiness cannot be judged, and the starting value of 1
        // leaves the weight to coherence.
        if (m.blocks >= 3)
            ev.steadiness[i] = std::abs (m.blockPhasors[i]) / m.blocks;

        const double a = m.autoFirst[i], b = m.autoSecond[i];
        if (a <= 0.0 || b <= 0.0 || std::min (a, b) < floorLevel)
            continue;

        const double mag = std::abs (m.cross[i]);
        ev.coherence[i] = mag * mag / (a * b);
        if (mag == 0.0)
            continue;

        const double w =
            clamp01 ((ev.coherence[i] - s.cohOffset) / s.cohScale) * clamp01 ((ev.steadiness[i] - s.steadyOffset) / s.steadyScale);
        // Dividing by the magnitude keeps just the direction, so a loud bin cannot outvote its
        // quieter neighbours in the smoothing.
        ev.phasor[i] = w * m.cross[i] / mag;
    }
    return ev;
}

/** Sum of Re(X_k * e^(-i*phase_k)) and of Re(X_k) over bins lo..hi. */
struct BandSums
{
    double corrected = 0.0;
    double plain = 0.0;
    double level = 0.0; ///< sum of both auto spectra
};

// The power of two summed signals is both auto spectra plus twice the real part of the cross
// spectrum, so callers double `corrected` and `plain` before adding `level`.
BandSums sumBand (const PhaseMeasure& m, const std::vector<double>& phase, int lo, int hi)
{
    BandSums s;
    for (int k = lo; k <= hi; ++k)
    {
        const auto i = (size_t) k;
        s.corrected += std::real (m.cross[i] * std::polar (1.0, -phase[i]));
        s.plain += m.cross[i].real();
        s.level += m.autoFirst[i] + m.autoSecond[i];
    }
    return s;
}

// Runs again after the octave check, because the bin that held the maximum may have been cleared.
void updateMaxPhase (PhaseCurve& c, double rate)
{
    c.maxPhase = 0.0;
    c.maxPhaseHz = 0.0;
    for (int k = 1; k <= topBin; ++k)
    {
        if (std::abs (c.phase[(size_t) k]) > c.maxPhase)
        {
            c.maxPhase = std::abs (c.phase[(size_t) k]);
            c.maxPhaseHz = k * rate / PhaseMeasure::fftSize;
        }
    }
}

/** Keeps the correction of an octave band only where it really raises the
    level of the summed signals. */
void checkOctaveBands (PhaseCurve& c, const PhaseMeasure& m, double rate, const PhaseFitSettings& s)
{
    const double binsPerHz = PhaseMeasure::fftSize / rate;
    for (double e = 15.0; s.highHz > e;)
    {
        // The lower index may pass topBin while the upper one may not, so a band above the
        // spectrum ends up with lo > hi and is skipped, as is a band too narrow to hold a bin.
        int lo = clampIndex (std::ceil (e * binsPerHz), 0, binCount);
        if (lo < 2)
            lo = 1;
        e *= 2.0;
        const double top = std::min (e, s.highHz);
        const int hi = clampIndex (std::floor (top * binsPerHz), 0, topBin);
        if (lo > hi)
            continue;

        const auto sums = sumBand (m, c.phase, lo, hi);
        bool keep = false;
        if (sums.plain < sums.corrected)
        {
            const double lc = 2.0 * sums.corrected + sums.level;
            const double lu = 2.0 * sums.plain + sums.level;
            // The gain must reach 0.05 dB. A level of 10 with a plain sum of 3 and a corrected sum
            // of 4 gives 18 / 16, or 0.51 dB, and the band is kept.
            keep = lc > 0.0 && lu > 0.0 && 10.0 * std::log10 (std::max (lc, 1e-18) / std::max (lu, 1e-18)) >= 0.05;
        }

        if (keep)
            c.bandTopHz = top;
        else
            std::fill (c.phase.begin() + lo, c.phase.begin() + hi + 1, 0.0);
    }
}

/** The 48-band evidence profile and the coherent limit it gives. */
void computeProfile (PhaseCurve& c, const std::vector<double>& coherence, const std::vector<double>& steadiness, double rate,
                     const PhaseFitSettings& s)
{
    // The bands are evenly spaced in log frequency from 15 Hz to 16 kHz, each ending about 1.16
    // times above its start.
    const double ratio = 16000.0 / 15.0;
    const double binsPerHz = PhaseMeasure::fftSize / rate;
    c.profile.assign (48, 0.0f);

    for (int d = 0; d < 48; ++d)
    {
        const double lowEdge = 15.0 * std::pow (ratio, d / 48.0);
        const double highEdge = 15.0 * std::pow (ratio, (d + 1) / 48.0);
        // Bands above the highest bin (low sample rates) have no material.
        if (lowEdge * binsPerHz >= (double) (topBin + 1))
            continue;

        int lo = clampIndex (lowEdge * binsPerHz, 0, topBin);
        if (lo < 2)
            lo = 1;
        // Low bands can be narrower than a bin; they then read one bin, which neighbouring bands
        // may share, and the mean below has no zero divisor.
        const int hi = std::max (lo, clampIndex (highEdge * binsPerHz, 0, topBin));

        double sum = 0.0;
        for (int k = lo; k <= hi; ++k)
            sum += clamp01 ((coherence[(size_t) k] - s.cohOffset) / s.cohScale)
                   * clamp01 ((steadiness[(size_t) k] - s.steadyOffset) / s.steadyScale);
        c.profile[(size_t) d] = (float) (sum / (hi - lo + 1));

        // The highest band that passes sets the limit, even if weaker bands lie below it.
        if (c.profile[(size_t) d] >= 0.3f)
            c.coherentLimitHz = highEdge;
    }
}

/** Band report and total gain of the finished correction. */
void computeReport (PhaseCurve& c, const PhaseMeasure& m, double rate, const PhaseFitSettings& s)
{
    std::array<double, PhaseCurve::bandCount> level{}, plain{}, corrected{}, autoA{}, autoB{};
    std::array<std::complex<double>, PhaseCurve::bandCount> before{}, after{};
    double totalLevel = 0.0, totalCorrected = 0.0, totalPlain = 0.0;

    for (int k = 1; k <= topBin; ++k)
    {
        const auto i = (size_t) k;
        const double f = k * rate / PhaseMeasure::fftSize;
        const auto x = m.cross[i];
        const auto y = x * std::polar (1.0, -c.phase[i]);
        const double a = m.autoFirst[i], b = m.autoSecond[i];

        for (size_t band = 0; band < (size_t) PhaseCurve::bandCount; ++band)
        {
            // The upper edge is excluded, so a bin on a border counts in the band above it and in
            // no other.
            if (f >= phaseReportBandEdges[band] && f < phaseReportBandEdges[band + 1])
            {
                level[band] += a + b;
                plain[band] += 2.0 * x.real();
                corrected[band] += 2.0 * y.real();
                before[band] += x;
                after[band] += y;
                autoA[band] += a;
                autoB[band] += b;
                break;
            }
        }

        // The total covers just the bins that are corrected, so gainDb is not diluted by the
        // untouched rest of the spectrum.
        if (f >= s.lowHz && f <= s.highHz && c.phase[i] != 0.0)
        {
            totalLevel += a + b;
            totalCorrected += 2.0 * y.real();
            totalPlain += 2.0 * x.real();
        }
    }

    // Compares the summed power with and without the correction: a level of 2 whose cross term
    // rises from 0 to 2 gives 4 / 2, or 3 dB. The floors keep the logarithm defined when the
    // signals cancel.
    const auto gain = [] (double p, double withCorrection, double without)
    { return p > 0.0 ? 10.0 * std::log10 (std::max (p + withCorrection, 1e-12) / std::max (p + without, 1e-12)) : 0.0; };

    for (size_t band = 0; band < (size_t) PhaseCurve::bandCount; ++band)
    {
        c.bandPhaseBefore[band] = std::arg (before[band]) / degree;
        c.bandPhaseAfter[band] = std::arg (after[band]) / degree;
        // The cross spectrum is summed before its power is taken, so bins whose phases disagree
        // lower the coherence of their band.
        c.bandCoherence[band] = autoA[band] > 0.0 && autoB[band] > 0.0 ? std::norm (before[band]) / (autoA[band] * autoB[band]) : 0.0;
        c.bandGainDb[band] = gain (level[band], corrected[band], plain[band]);
    }
    c.gainDb = gain (totalLevel, totalCorrected, totalPlain);
}

/** Segments of consecutive non-zero phases within bins 1..4095. */
struct Segment
{
    int first = 0;
    int last = 0;
};

// Relies on uncorrected bins being exactly 0.0. Non-zero phases at bins 5, 6 and 9 give the
// segments 5..6 and 9..9.
std::vector<Segment> findSegments (const std::vector<double>& p)
{
    std::vector<Segment> segments;
    for (int k = 1; k <= topBin; ++k)
    {
        if (p[(size_t) k] == 0.0)
            continue;
        if (!segments.empty() && segments.back().last == k - 1)
            segments.back().last = k;
        else
            segments.push_back ({ k, k });
    }
    return segments;
}

/** Fades each corrected region out toward its neighbours over an interval
    that widens with the region's edge phase (at least half an octave), then
    limits every step outside the regions to 120 degrees per octave, so that
    the filter built from the curve never meets an abrupt phase edge. */
void taperEdges (PhaseCurve& c, double rate)
{
    auto& p = c.phase;
    // The segments must be found before the fades write into the gaps, as the regions could no
    // longer be told apart afterwards.
    const auto segments = findSegments (p);
    const auto freq = [rate] (int k) { return std::max (k * rate / PhaseMeasure::fftSize, 1e-6); };
    const double octavePhase = 2.0 * std::numbers::pi / 3.0;

    const auto lowerBound = [&] (size_t j) { return j == 0 ? 1 : segments[j - 1].last + 1; };
    const auto upperBound = [&] (size_t j) { return j + 1 == segments.size() ? topBin : segments[j + 1].first - 1; };

    for (size_t j = 0; j < segments.size(); ++j)
    {
        const int a = segments[j].first, z = segments[j].last;
        const int lower = lowerBound (j), upper = upperBound (j);

        const double pa = p[(size_t) a];
        // A 180 degree edge at 400 Hz needs 1.5 octaves and so fades out at about 141 Hz; edges
        // under 60 degrees still get half an octave.
        const double octavesBelow = std::max (std::abs (pa) / octavePhase, 0.5);
        const double fA = freq (a);
        const double fL = fA / std::exp2 (octavesBelow);
        for (int k = lower; k < a; ++k)
        {
            const double f = freq (k);
            if (f < fL)
            {
                p[(size_t) k] = 0.0;
                continue;
            }
            // The fade runs evenly in log frequency, from 0 at fL to the full edge phase at fA.
            const double t = clamp01 ((std::log (f) - std::log (fL)) / std::max (std::log (fA) - std::log (fL), 1e-9));
            p[(size_t) k] = smoothstep (t) * pa;
        }

        const double pz = p[(size_t) z];
        const double octavesAbove = std::max (std::abs (pz) / octavePhase, 0.5);
        const double fZ = freq (z);
        const double fH = fZ * std::exp2 (octavesAbove);
        for (int k = z + 1; k <= upper; ++k)
        {
            const double f = freq (k);
            if (f >= fH)
            {
                p[(size_t) k] = 0.0;
                continue;
            }
            const double t = clamp01 ((std::log (f) - std::log (fZ)) / std::max (std::log (fH) - std::log (fZ), 1e-9));
            p[(size_t) k] = (1.0 - smoothstep (t)) * pz;
        }
    }

    // The allowance follows the frequency ratio of the two bins: 120 degrees from bin 1 to 2, but
    // about 1.7 degrees from bin 100 to 101.
    const auto limit = [&] (int x, int y) { return std::abs (std::log2 (freq (x) / freq (y))) * octavePhase; };
    const auto restrictStep = [&] (int from, int to)
    {
        const double step = p[(size_t) to] - p[(size_t) from];
        const double lambda = limit (std::max (from, to), std::min (from, to));
        // Moves only the bin stepped to, so each pass has to walk outward from a region's edge.
        if (std::abs (step) > lambda)
            p[(size_t) to] = p[(size_t) from] + (step > 0.0 ? lambda : -lambda);
    };

    for (size_t j = 0; j < segments.size(); ++j)
    {
        const int a = segments[j].first, z = segments[j].last;
        const int lower = lowerBound (j), upper = upperBound (j);
        // Both walks stop before the neighbouring region, so the phases fitted inside the regions
        // are not changed.
        for (int k = z; k < upper; ++k)
            restrictStep (k, k + 1);
        for (int k = a; k > lower; --k)
            restrictStep (k, k - 1);
    }

    c.maxPhase = 0.0;
    c.maxPhaseHz = 0.0;
    // These totals replace the evidence-weighted ones of the fit with a plain count and phase sum
    // that include the tapered bins.
    c.correctedBins = 0.0;
    c.rotationSum = 0.0;
    for (int k = 1; k <= topBin; ++k)
    {
        const double v = std::abs (p[(size_t) k]);
        if (v > c.maxPhase)
        {
            c.maxPhase = v;
            c.maxPhaseHz = freq (k);
        }
        if (v > 1e-9)
        {
            c.correctedBins += 1.0;
            c.rotationSum += v;
        }
    }
}
} // namespace

// Scales an angle without a jump at half a turn. With factor 0.4, plain scaling would send +180
// and -180 degrees, the same direction, to +72 and -72; the blended angle is 0 for both.
double softScalePhase (double theta, double factor)
{
    constexpr double knee = 170.0 * degree;
    // Here the clamp turns a factor of 0 or less into 0 and leaves theta unchanged for a factor of
    // 1 or more.
    if (std::abs (theta) <= knee || factor <= 0.0 || factor >= 1.0)
        return theta * clamp01 (factor);

    const double blended = std::atan2 (factor * std::sin (theta), (1.0 - factor) + factor * std::cos (theta));
    // The blend starts at 0 at 170 degrees and reaches 1 at 180, so the curve has no step at the
    // knee.
    const double s = smoothstep (clamp01 ((std::abs (theta) - knee) / (10.0 * degree)));
    return (1.0 - s) * theta * factor + s * blended;
}

namespace
{
/** A bin a fit weighs: its frequency, its weight within the settings' band
    (0 outside it) and its smoothing window [lo, hi]. */
struct FitBin
{
    double hz = 0.0;
    double bandWeight = 0.0;
    int lo = 0, hi = 0;
};

FitBin fitBin (int k, double rate, const PhaseFitSettings& s, int half)
{
    const double f = k * rate / PhaseMeasure::fftSize;
    // The weight rises over the 15 Hz above lowHz and falls over the last highFadeHz below highHz:
    // with lowHz at 30, a bin at 37.5 Hz gets 0.5. The window is cut short at both ends of the
    // spectrum.
    return { f, clamp01 ((s.highHz - f) / s.highFadeHz) * clamp01 ((f - s.lowHz) / 15.0), std::max (k - half, 0),
             std::min (k + half, binCount - 1) };
}
} // namespace

// Compares the settings the evidence was computed from. The edge and middle magnitudes are left
// out because the fit reads them later; a setting newly used by phaseFitEvidence or weighBins must
// be added here, or evidence that no longer matches would be reused.
bool PhaseFitEvidence::servesSettings (const PhaseFitSettings& s) const noexcept
{
    return s.smoothBins == settings.smoothBins && s.lowHz == settings.lowHz && s.highHz == settings.highHz
           && s.highFadeHz == settings.highFadeHz && s.cohOffset == settings.cohOffset && s.cohScale == settings.cohScale
           && s.steadyOffset == settings.steadyOffset && s.steadyScale == settings.steadyScale;
}

PhaseFitEvidence phaseFitEvidence (const PhaseMeasure& m, double rate, const PhaseFitSettings& s)
{
    PhaseFitEvidence e;
    e.settings = s;
    e.rate = rate;
    // Unusable input leaves `fits` at its default and the vectors empty, so a reader has to test
    // the flag before indexing them.
    if (m.frames < 4 || !m.hasFullSpectra() || !(rate > 0.0) || !std::isfinite (rate))
        return e;
    e.fits = true;

    auto ev = weighBins (m, s);

    // Prefix sums of the weighted phasors make the smoothing window O(1) per bin.
    std::vector<std::complex<double>> prefix ((size_t) binCount + 1);
    for (size_t k = 0; k < (size_t) binCount; ++k)
        prefix[k + 1] = prefix[k] + ev.phasor[k];

    const int half = std::max (s.smoothBins, 0) / 2;
    e.magnitude.assign ((size_t) binCount, 0.0);
    e.theta.assign ((size_t) binCount, 0.0);
    for (int k = 1; k <= topBin; ++k)
    {
        const auto bin = fitBin (k, rate, s, half);
        if (bin.bandWeight <= 0.0)
            continue;

        // The window includes both ends: lo 3 and hi 5 give prefix[6] - prefix[3], the sum of bins
        // 3, 4 and 5.
        const auto sum = prefix[(size_t) bin.hi + 1] - prefix[(size_t) bin.lo];
        const double mag = std::abs (sum);
        e.magnitude[(size_t) k] = mag;
        // Phasors that cancel leave a tiny sum whose angle is rounding noise, so theta stays 0.
        if (mag >= 1e-9)
            e.theta[(size_t) k] = std::arg (sum);
    }
    e.coherence = std::move (ev.coherence);
    e.steadiness = std::move (ev.steadiness);
    return e;
}

namespace
{
/** The fit of m under s from evidence of m that serves s. */
PhaseCurve fitWithEvidence (const PhaseMeasure& m, double rate, const PhaseFitSettings& s, const PhaseFitEvidence& evidence)
{
    PhaseCurve c;
    c.phase.assign ((size_t) binCount, 0.0);
    c.sampleRate = rate;
    // Without usable evidence the caller still gets a curve of full length that corrects nothing.
    if (!evidence.fits)
        return c;

    // Must be derived as in phaseFitEvidence, because n below has to match the window the
    // magnitude was summed over.
    const int half = std::max (s.smoothBins, 0) / 2;
    double coherenceSum = 0.0;
    int evaluated = 0;

    for (int k = 1; k <= topBin; ++k)
    {
        const auto bin = fitBin (k, rate, s, half);
        const double f = bin.hz, fw = bin.bandWeight;
        if (fw <= 0.0)
            continue;

        const int n = bin.hi - bin.lo + 1;
        const double mag = evidence.magnitude[(size_t) k];
        if (mag < 1e-9)
            continue;

        // The demand moves from edgeMagnitude at 125 Hz to midMagnitude at 250 Hz, holds to 1 kHz
        // and reaches 0.3 at 2 kHz. With 0.6 and 0.4, it is 0.5 at 187.5 Hz and 0.35 at 1.5 kHz.
        const double required = s.edgeMagnitude - (s.edgeMagnitude - s.midMagnitude) * clamp01 ((f - 125.0) / 125.0)
                                + (0.3 - s.midMagnitude) * clamp01 ((f - 1000.0) / 1000.0);
        // mag / n is the mean length of the weighted phasors in the window, near 1 when they are
        // strong and point the same way.
        const double evidenceOfBin = clamp01 (mag / n / required);
        const double strength = fw * evidenceOfBin;
        const double theta = evidence.theta[(size_t) k];
        const double value = wrapPhase (softScalePhase (theta, strength));
        c.phase[(size_t) k] = value;

        c.correctedBins += evidenceOfBin * fw;
        c.rotationSum += strength * std::abs (theta);
        coherenceSum += evidence.coherence[(size_t) k];
        ++evaluated;
        if (mag / n > 0.05)
            ++c.usableBins;
        if (std::abs (value) > c.maxPhase)
        {
            c.maxPhase = std::abs (value);
            c.maxPhaseHz = f;
        }
    }

    // Has to come before the report, so that the gain and the validity below count just the bands
    // that were kept.
    checkOctaveBands (c, m, rate, s);
    updateMaxPhase (c, rate);
    computeProfile (c, evidence.coherence, evidence.steadiness, rate, s);
    c.meanCoherence = evaluated > 0 ? coherenceSum / evaluated : 0.0;

    if (c.bandTopHz > 0.0)
        c.coherentLimitHz = c.coherentLimitHz > 0.0 ? std::max (c.coherentLimitHz, c.bandTopHz) : c.bandTopHz;

    // Measured before the taper, so the report describes the fitted regions without their fades.
    computeReport (c, m, rate, s);

    c.valid = c.gainDb > 0.05 && c.usableBins > 0;
    if (!c.valid)
    {
        // A rejected curve is made flat, while its report and profile stay readable.
        std::fill (c.phase.begin(), c.phase.end(), 0.0);
        return c;
    }

    taperEdges (c, rate);
    return c;
}
} // namespace

PhaseCurve fitPhaseCurve (const PhaseMeasure& m, double rate, const PhaseFitSettings& s)
{
    return fitWithEvidence (m, rate, s, phaseFitEvidence (m, rate, s));
}

PhaseCurve fitPhaseCurve (const PhaseMeasure& m, double rate, const PhaseFitSettings& s, const PhaseFitEvidence& evidence)
{
    // Evidence for other settings or another rate is ignored and computed afresh. That it belongs
    // to the same measure cannot be seen here, so the caller has to see to it.
    if (evidence.servesSettings (s) && evidence.rate == rate)
        return fitWithEvidence (m, rate, s, evidence);
    return fitPhaseCurve (m, rate, s);
}

} // namespace kvn
