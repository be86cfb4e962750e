#include "dsp/LagScan.h"

#include "dsp/EnvelopeMath.h"
#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace kvn
{

std::vector<double> diffEnvelope (const float* signal, size_t count)
{
    const size_t blocks = count / 8;
    std::vector<double> v (blocks);
    if (blocks == 0 || signal == nullptr)
        return {};

    double previous = 0.0, total = 0.0;
    for (size_t k = 0; k < blocks; ++k)
    {
        double sum = 0.0;
        for (size_t i = 8 * k; i < 8 * k + 8; ++i)
        {
            sum += std::abs ((double) signal[i] - previous);
            previous = (double) signal[i];
        }
        v[k] = sum / 8.0;
        total += v[k];
    }

    // A floor relative to the material keeps silent blocks finite in the log.
    const double floor = total / (double) blocks * 1e-9;
    for (auto& value : v)
        value = std::log (value + floor + 1e-12);

    std::vector<double> prefix (blocks + 1, 0.0);
    for (size_t k = 0; k < blocks; ++k)
        prefix[k + 1] = prefix[k] + v[k];

    std::vector<double> e (blocks);
    for (size_t k = 0; k < blocks; ++k)
    {
        const size_t lo = k >= 32 ? k - 32 : 0;
        const size_t hi = std::min (k + 32, blocks);
        e[k] = v[k] - (prefix[hi] - prefix[lo]) / (double) (hi - lo);
    }
    return e;
}

std::vector<double> normalisedDiffEnvelope (const float* signal, size_t count)
{
    auto e = diffEnvelope (signal, count);
    normaliseEnvelope (e);
    return e;
}

namespace
{
/** Sizes the scan's grid for the rate on first use; the half width of this window. */
int prepareGrid (LagScan& scan, double sampleRate, double halfRangeMs)
{
    const double width = std::ceil (halfRangeMs * 0.001 * sampleRate * 0.125);
    scan.halfWidth = width < 5.0 ? 4 : (int32_t) std::min (width, 1.0e6);

    if (scan.scores.empty())
        scan.scores.assign ((size_t) (2 * scan.halfWidth + 1), 0.0);

    // The grid was sized by the first window; a window of another rate must not
    // write past it.
    return std::min (scan.halfWidth, (int) (scan.scores.size() - 1) / 2);
}

/** Adds the correlations of lags -half..half (read from `correlationAt`) to the scan. */
template <typename Correlation>
void addWindowScores (LagScan& scan, int half, Correlation&& correlationAt)
{
    double best = 0.0;
    int bestLag = 0;
    bool first = true;

    for (int i = -half; i <= half; ++i)
    {
        const double c = correlationAt (i);

        scan.scores[(size_t) (i + half)] += c;
        if (first || c > best)
        {
            best = c;
            bestLag = i;
            first = false;
        }
    }

    scan.windowLags.push_back (8 * bestLag);
    ++scan.windows;
}

/** envelopeCorrelationAt (a, b, i) for every i in [-reach, reach], all at
    once from one transform of a + i*b zero-padded to a power of two of at
    least twice the length (which depends only on the length, so every lag's
    value is the same whatever the reach) and one real-output inverse of the
    cross spectrum conj(A) * B. */
std::vector<double> envelopeCorrelations (const std::vector<double>& a, const std::vector<double>& b, int reach)
{
    std::vector<double> c ((size_t) (2 * reach + 1), 0.0);
    const auto n = std::min (a.size(), b.size());
    if (n == 0)
        return c;

    size_t length = 4;
    while (length < 2 * n)
        length <<= 1;
    // Every pair window transforms one of these (some 1.5 MB at five
    // seconds): kept by the thread instead of taken fresh from the system
    // and cleared each time. The transform's upper half is zero and never
    // read; the inverse writes its samples over the cross spectrum.
    thread_local std::vector<std::complex<double>> z, cross;
    z.resize (length);
    for (size_t j = 0; j < n; ++j)
        z[j] = { a[j], b[j] };
    std::fill (z.begin() + (std::ptrdiff_t) n, z.begin() + (std::ptrdiff_t) (length / 2), std::complex<double>());
    forwardFftOfLowerHalf (z.data(), length);

    cross.resize (length / 2 + 1);
    for (size_t k = 0; k <= length / 2; ++k)
    {
        std::complex<double> x, y;
        splitTwoRealSpectra (z.data(), length, k, x, y);
        cross[k] = std::conj (x) * y;
    }
    auto* r = reinterpret_cast<double*> (cross.data());
    inverseFftRealOutput (cross.data(), length, r);

    // Lags the envelopes cannot reach have no common samples: zero, as summed.
    const double scale = 1.0 / ((double) length * (double) n);
    for (int i = -reach; i <= reach; ++i)
        if ((size_t) std::abs (i) < n)
            c[(size_t) (i + reach)] = r[(size_t) ((i + (long long) length) % (long long) length)] * scale;
    return c;
}

/** Both signals' normalised difference envelopes of equal length (from
    their diffEnvelope); false when shorter than `minimumLength`. */
bool prepareEnvelopes (std::vector<double>& ex, std::vector<double>& ey, size_t minimumLength)
{
    const auto length = std::min (ex.size(), ey.size());
    if (length < minimumLength)
        return false;

    ex.resize (length);
    ey.resize (length);
    normaliseEnvelope (ex);
    normaliseEnvelope (ey);
    return true;
}
/** measureEnvelopeLags with the correlations taken only when a grid fits:
    `correlate (reach, into)` fills them, false when the envelopes are too
    short for any. */
template <typename Correlate>
EnvelopeLagWindow measureLags (Correlate&& correlate, size_t count, double sampleRate, double wideHalfRangeMs, double narrowHalfRangeMs)
{
    EnvelopeLagWindow w;
    LagScan wide, narrow;
    const int wideHalf = prepareGrid (wide, sampleRate, wideHalfRangeMs);
    const int narrowHalf = prepareGrid (narrow, sampleRate, narrowHalfRangeMs);
    w.wideFits = count / 8 >= (size_t) (4 * wide.halfWidth);
    w.narrowFits = count / 8 >= (size_t) (4 * narrow.halfWidth);

    if (!(w.wideFits || w.narrowFits))
    {
        w.wideFits = w.narrowFits = false;
        return w;
    }
    const int reach = std::max (w.wideFits ? wideHalf : 0, w.narrowFits ? narrowHalf : 0);
    if (!correlate (reach, w.correlation))
    {
        w.wideFits = w.narrowFits = false;
        return w;
    }
    w.reach = reach;
    return w;
}

} // namespace

void accumulateEnvelopeLags (LagScan& scan, const float* x, const float* y, size_t count, double sampleRate, double halfRangeMs)
{
    const int half = prepareGrid (scan, sampleRate, halfRangeMs);
    auto ex = diffEnvelope (x, count);
    auto ey = diffEnvelope (y, count);
    if (!prepareEnvelopes (ex, ey, (size_t) (4 * scan.halfWidth)))
        return;

    const auto correlation = envelopeCorrelations (ex, ey, half);
    addWindowScores (scan, half, [&] (int i) { return correlation[(size_t) (i + half)]; });
}

EnvelopeLagWindow measureEnvelopeLags (const float* x, const float* y, size_t count, double sampleRate, double wideHalfRangeMs,
                                       double narrowHalfRangeMs)
{
    const auto correlate = [x, y, count] (int reach, std::vector<double>& into)
    {
        auto ex = diffEnvelope (x, count);
        auto ey = diffEnvelope (y, count);
        if (!prepareEnvelopes (ex, ey, 1))
            return false;
        into = envelopeCorrelations (ex, ey, reach);
        return true;
    };
    return measureLags (correlate, count, sampleRate, wideHalfRangeMs, narrowHalfRangeMs);
}

EnvelopeLagWindow measureEnvelopeLags (const std::vector<double>& normalisedX, const std::vector<double>& normalisedY, size_t count,
                                       double sampleRate, double wideHalfRangeMs, double narrowHalfRangeMs)
{
    const auto correlate = [&normalisedX, &normalisedY] (int reach, std::vector<double>& into)
    {
        if (normalisedX.empty() || normalisedX.size() != normalisedY.size())
            return false;
        into = envelopeCorrelations (normalisedX, normalisedY, reach);
        return true;
    };
    return measureLags (correlate, count, sampleRate, wideHalfRangeMs, narrowHalfRangeMs);
}

void addEnvelopeLags (LagScan& wide, double wideHalfRangeMs, LagScan& narrow, double narrowHalfRangeMs, const EnvelopeLagWindow& w,
                      double sampleRate)
{
    // The narrow scan's lags are among the wide one's: each correlation was
    // computed once, from the same envelopes, so both scans get exactly the
    // values they would have computed on their own.
    const int wideHalf = prepareGrid (wide, sampleRate, wideHalfRangeMs);
    const int narrowHalf = prepareGrid (narrow, sampleRate, narrowHalfRangeMs);
    const auto at = [&w] (int i) { return std::abs (i) <= w.reach ? w.correlation[(size_t) (i + w.reach)] : 0.0; };

    if (w.wideFits)
        addWindowScores (wide, wideHalf, at);
    if (w.narrowFits)
        addWindowScores (narrow, narrowHalf, at);
}

void accumulateEnvelopeLags (LagScan& wide, double wideHalfRangeMs, LagScan& narrow, double narrowHalfRangeMs, const float* x,
                             const float* y, size_t count, double sampleRate)
{
    addEnvelopeLags (wide, wideHalfRangeMs, narrow, narrowHalfRangeMs,
                     measureEnvelopeLags (x, y, count, sampleRate, wideHalfRangeMs, narrowHalfRangeMs), sampleRate);
}

LagScanResult LagScan::evaluate() const
{
    LagScanResult result;
    if (windows == 0 || scores.empty())
        return result;

    result.ok = 1;
    result.windows = windows;

    const auto size = scores.size();
    const auto b = (size_t) (std::max_element (scores.begin(), scores.end()) - scores.begin());

    auto sorted = scores;
    std::nth_element (sorted.begin(), sorted.begin() + (long) (size / 2), sorted.end());
    const double median = sorted[size / 2];

    double mean = 0.0;
    for (auto s : scores)
        mean += s;
    mean /= (double) size;
    double variance = 0.0;
    for (auto s : scores)
        variance += (s - mean) * (s - mean);
    const double deviation = std::sqrt (variance / (double) size);

    double g = 0.0;
    if (b > 0 && b + 1 < size)
    {
        const double m = scores[b - 1] - 2.0 * scores[b] + scores[b + 1];
        if (m < 0.0)
            g = (scores[b - 1] - scores[b + 1]) * 0.5 / m;
    }

    // The grid's centre is its middle entry, whatever half width the last
    // window computed.
    const double centre = (double) ((size - 1) / 2);
    result.lag = ((double) b - centre + g) * 8.0;
    result.zScore = (scores[b] - median) / (deviation + 1e-12);

    int near = 0;
    for (auto w : windowLags)
        if (std::abs ((double) w - result.lag) <= 17.0)
            ++near;
    result.share = (double) near / (double) windows;
    result.confident = result.zScore >= 3.5 && result.share >= 0.35 && windows >= 3 ? 1 : 0;
    return result;
}

} // namespace kvn
