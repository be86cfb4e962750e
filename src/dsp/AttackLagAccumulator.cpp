#include "dsp/AttackLagAccumulator.h"

#include "dsp/Biquad.h"
#include "dsp/Fft.h"
#include "dsp/PowerDecibels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace kvn
{

namespace
{
constexpr int farLag = 31; // samples: an attack lag this far from zero counts on its side

int64_t roundedSamples (double seconds, double rate)
{
    return (int64_t) std::llround (seconds * rate);
}

Biquad highPass2k (double rate)
{
    return highPassBiquad (rate, 2000.0);
}

/** Normalised onset shape of one envelope over [start, start + length):
    0 at the level before the attack, 1 at its 80th percentile after it,
    lightly smoothed and made monotonic so that only the rise is compared. */
std::vector<double> onsetProfile (const std::vector<float>& env, int64_t attack, int64_t start, int64_t length, double rate)
{
    const int64_t lead = roundedSamples (0.06, rate);

    std::vector<float> before (env.begin() + (attack - lead), env.begin() + (attack - lead + roundedSamples (0.03, rate)));
    double baseline = 0.0;
    if (!before.empty())
    {
        std::nth_element (before.begin(), before.begin() + (ptrdiff_t) (before.size() / 2), before.end());
        baseline = before[before.size() / 2];
    }

    std::vector<float> after (env.begin() + (attack + roundedSamples (0.01, rate)), env.begin() + (attack + lead));
    double top = baseline;
    if (!after.empty())
    {
        const auto at = (size_t) std::floor (0.8 * (double) after.size());
        std::nth_element (after.begin(), after.begin() + (ptrdiff_t) at, after.end());
        top = after[at];
    }

    const double scale = std::max (top - baseline, 1e-6);
    const auto m = std::max<int64_t> (1, (int64_t) (0.001 * rate));

    std::vector<double> level ((size_t) length);
    for (int64_t i = 0; i < length; ++i)
        level[(size_t) i] = std::clamp ((env[(size_t) (start + i)] - baseline) / scale, 0.0, 1.2);

    std::vector<double> profile ((size_t) length);
    double running = 0.0, highest = -1e9;
    for (int64_t i = 0; i < length; ++i)
    {
        running += level[(size_t) i];
        if (i >= m)
            running -= level[(size_t) (i - m)];
        highest = std::max (highest, running / (double) m);
        profile[(size_t) i] = highest;
    }
    return profile;
}

/** c[i] += (a[m] - b[m + stride * i])^2 for m = 0, 1, ... in that order.
    A stride fixed at compile time (`FixedStride`) lets the lag loop run on vectors. */
template <size_t FixedStride>
inline void addSquaredDifferences (const double* __restrict a, const double* __restrict b, size_t terms, size_t strideIfVariable,
                                   size_t lags, double* __restrict c)
{
    const size_t stride = FixedStride != 0 ? FixedStride : strideIfVariable;
    size_t m = 0;
    for (; m + 4 <= terms; m += 4)
    {
        const double a0 = a[m], a1 = a[m + 1], a2 = a[m + 2], a3 = a[m + 3];
        const double* b0 = b + m;
        for (size_t i = 0; i < lags; ++i)
        {
            const size_t o = stride * i;
            const double d0 = a0 - b0[o], d1 = a1 - b0[o + 1], d2 = a2 - b0[o + 2], d3 = a3 - b0[o + 3];
            double v = c[i];
            v += d0 * d0;
            v += d1 * d1;
            v += d2 * d2;
            v += d3 * d3;
            c[i] = v;
        }
    }
    for (; m < terms; ++m)
        for (size_t i = 0; i < lags; ++i)
        {
            const double d = a[m] - b[m + stride * i];
            c[i] += d * d;
        }
}

/** cost[i] = sum over m < terms of (a[m] - b[m + i])^2 for i < lags, as
    sum a^2 + sum b^2 - 2 sum a b: the sums of squares from running sums, the
    cross terms of all lags at once from one transform of a + i*b (a circular
    correlation whose length holds every product, so none wraps). The same
    sums to rounding (about 1e-12 of the profile energy) at a small part of
    the cost of one sum per lag; a cost that rounding takes below zero is 0. */
void unitStrideCosts (const std::vector<double>& a, const std::vector<double>& b, size_t terms, size_t lags, std::vector<double>& cost)
{
    size_t length = 4;
    while (length < b.size())
        length <<= 1;

    thread_local std::vector<std::complex<double>> z;
    z.assign (length, {});
    for (size_t m = 0; m < terms; ++m)
        z[m].real (a[m]);
    for (size_t t = 0; t < b.size(); ++t)
        z[t].imag (b[t]);
    fftInPlace (z.data(), length, false);

    // conj (A[k]) B[k] for k <= length / 2; its inverse is sum over m of a[m] b[m + i].
    thread_local std::vector<std::complex<double>> cross;
    cross.resize (length / 2 + 1);
    for (size_t k = 0; k <= length / 2; ++k)
    {
        std::complex<double> x, y;
        splitTwoRealSpectra (z.data(), length, k, x, y);
        cross[k] = std::conj (x) * y;
    }
    thread_local std::vector<double> products;
    products.resize (length);
    inverseFftRealOutput (cross.data(), length, products.data());
    const double scale = 1.0 / (double) length;

    double energyA = 0.0;
    for (size_t m = 0; m < terms; ++m)
        energyA += a[m] * a[m];
    thread_local std::vector<double> squares;
    squares.assign (lags + terms + 1, 0.0);
    for (size_t t = 0; t < lags + terms && t < b.size(); ++t)
        squares[t + 1] = squares[t] + b[t] * b[t];

    for (size_t i = 0; i < lags; ++i)
    {
        const double energyB = squares[i + terms] - squares[i];
        cost[i] = std::max (0.0, energyA + energyB - 2.0 * products[i] * scale);
    }
}

/** cost[i] = sum over k = maxLag, maxLag + 2, ... below maxLag + 2 * lead of
    (px[k] - py[k + lagOfIndex (i)])^2, every sum taken in that order of k.

    With an even lag step only every other sample of py takes part, and the
    sums of neighbouring lags read neighbouring samples of that half. At the
    usual step of 2 they are neighbouring lags of one correlation
    (unitStrideCosts); at larger steps the lags become the inner loop, which
    the compiler vectorises, each lag's sum adding its terms in the order of k. */
void onsetCosts (const std::vector<double>& px, const std::vector<double>& py, int64_t maxLag, int64_t lead,
                 const AttackLagAccumulator& acc, std::vector<double>& cost)
{
    const auto lags = (size_t) acc.tableSize;
    std::fill (cost.begin(), cost.end(), 0.0);

    if (acc.lagStep % 2 != 0)
    {
        for (size_t i = 0; i < lags; ++i)
        {
            const int64_t d = acc.lagOfIndex ((int) i);
            double c = 0.0;
            for (int64_t k = maxLag; k < maxLag + 2 * lead; k += 2)
            {
                const double diff = px[(size_t) k] - py[(size_t) (k + d)];
                c += diff * diff;
            }
            cost[i] = c;
        }
        return;
    }

    const auto terms = (size_t) lead;
    const auto stride = (size_t) (acc.lagStep / 2);
    const int64_t firstLag = acc.lagOfIndex (0);
    std::vector<double> a (terms), b (terms + stride * lags + 4);
    for (size_t m = 0; m < terms; ++m)
        a[m] = px[(size_t) maxLag + 2 * m];
    for (size_t t = 0; t < b.size(); ++t)
    {
        const auto at = maxLag + firstLag + 2 * (int64_t) t;
        b[t] = at >= 0 && at < (int64_t) py.size() ? py[(size_t) at] : 0.0;
    }

    if (stride == 1)
        unitStrideCosts (a, b, terms, lags, cost);
    else
        addSquaredDifferences<0> (a.data(), b.data(), terms, stride, lags, cost.data());
}

int indexOfSmallest (const std::vector<double>& v)
{
    return (int) (std::min_element (v.begin(), v.end()) - v.begin());
}

double medianOf (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}
} // namespace

AttackLagDecision AttackLagAccumulator::head() const
{
    AttackLagDecision d;
    d.valid = valid;
    d.sure = sure;
    d.attacks = attacks;
    d.laterCount = laterCount;
    d.earlierCount = earlierCount;
    d.lag = lag;
    d.cost = cost;
    d.oppositeCost = oppositeCost;
    return d;
}

namespace
{
bool usableRate (double rate)
{
    return rate > 0.0 && std::isfinite (rate);
}

/** The smoothed high-band level of one signal, sample by sample, from a
    ring of the last prefix sums of its filtered power: the same prefix sums,
    in the same order, as a whole prefix array would hold, so the levels are
    the same to the bit, without the array. */
struct HighBandFollower
{
    HighBandFollower (double rate, int smoothing, float* levelOut, size_t length)
        : first (highPass2k (rate))
        , second (highPass2k (rate))
        , half ((size_t) std::max (smoothing / 2, 0))
        , n (length)
        , level (levelOut)
    {
        // Room for the sums a level reads and for those of a run of samples
        // taken before its levels are written.
        size_t size = 2;
        while (size < 2 * half + 2 + runLength)
            size <<= 1;
        ring.assign (size, 0.0);
        mask = size - 1;
    }

    /** Takes sample i (in order) and writes every level it completes. */
    void add (size_t i, float sample)
    {
        const double v = second.process (first.process (sample));
        total += v * v;
        ring[(i + 1) & mask] = total;
        writeUpTo (i + 1);
    }

    /** add of samples [from, to) of `samples` (at most runLength of them):
        the filters and the sum run in registers, which they cannot where a
        level's write might reach their state, and the levels the run
        completes are written after it. */
    void addRun (const float* samples, size_t from, size_t to)
    {
        Biquad f = first, s = second;
        double sum = total;
        for (size_t i = from; i < to; ++i)
        {
            const double v = s.process (f.process (samples[i]));
            sum += v * v;
            ring[(i + 1) & mask] = sum;
        }
        first = f;
        second = s;
        total = sum;
        writeUpTo (to);
    }

    /** Writes every level that the samples before `to` complete. */
    void writeUpTo (size_t to)
    {
        for (; next < n && next + half <= to; ++next)
            write (next, next + half);
    }

    /** Writes the levels whose window reaches the end. */
    void finish()
    {
        for (; next < n; ++next)
            write (next, n);
        flush();
    }

    /** Level j is written in dB with the ones before it (they come in order,
        so the pending powers are those of levels [next - pending, next)). */
    void write (size_t j, size_t hi)
    {
        const size_t lo = j - std::min (j, half);
        const double mean = (ring[hi & mask] - ring[lo & mask]) / (double) std::max<size_t> (hi - lo, 1);
        powers[pending++] = mean + 1e-14;
        if (pending == powers.size())
            flush (j + 1);
    }

    void flush (size_t end)
    {
        powerToDecibels (powers.data(), level + (end - pending), pending);
        pending = 0;
    }

    void flush() { flush (next); }

    static constexpr size_t runLength = 256;

    Biquad first, second;
    size_t half, n, mask = 0, next = 0;
    float* level;
    std::vector<double> ring;
    std::array<double, 256> powers {};
    size_t pending = 0;
    double total = 0.0;
};

/** highBandEnvelope of two signals: their filters run side by side, which
    overlaps the two recursions, and each computes exactly what it would on
    its own. */
void highBandEnvelopes (const float* x, const float* y, size_t n, double rate, int smoothing, std::vector<float>& ex,
                        std::vector<float>& ey)
{
    if (x == nullptr || y == nullptr || n == 0 || !usableRate (rate))
    {
        ex = highBandEnvelope (x, n, rate, smoothing);
        ey = highBandEnvelope (y, n, rate, smoothing);
        return;
    }

    ex.resize (n);
    ey.resize (n);
    HighBandFollower fx (rate, smoothing, ex.data(), n), fy (rate, smoothing, ey.data(), n);
    for (size_t i = 0; i < n; ++i)
    {
        fx.add (i, x[i]);
        fy.add (i, y[i]);
    }
    fx.finish();
    fy.finish();
}
} // namespace

std::vector<float> highBandEnvelope (const float* signal, size_t n, double rate, int smoothing)
{
    std::vector<float> level (n);
    if (signal == nullptr || n == 0 || !usableRate (rate))
        return level;

    HighBandFollower follower (rate, smoothing, level.data(), n);
    for (size_t i = 0; i < n; i += HighBandFollower::runLength)
        follower.addRun (signal, i, std::min (n, i + HighBandFollower::runLength));
    follower.finish();
    return level;
}

std::vector<float> highBandEnvelope (const float* signal, size_t n, double rate, int smoothing, const Biquad& otherStage, size_t otherBlock,
                                     std::vector<double>& otherLevels)
{
    otherLevels.clear();
#if defined(__SSE2__)
    if (signal == nullptr || n == 0 || !usableRate (rate) || otherBlock == 0)
        return highBandEnvelope (signal, n, rate, smoothing);

    std::vector<float> level (n);
    otherLevels.assign (n / otherBlock, 0.0);
    HighBandFollower follower (rate, smoothing, level.data(), n);
    BiquadPair firstStage (follower.first, otherStage), secondStage (follower.second, otherStage);
    // Lane 0 the envelope's running sum of squares, lane 1 the other band's
    // sum over its block; each adds its squares as its own loop would.
    __m128d sums = _mm_setzero_pd();
    size_t inBlock = 0, block = 0;
    for (size_t i = 0; i < n; i += HighBandFollower::runLength)
    {
        const size_t to = std::min (n, i + HighBandFollower::runLength);
        for (size_t t = i; t < to; ++t)
        {
            const __m128d v = secondStage.process (firstStage.process (_mm_set1_pd ((double) signal[t])));
            sums = _mm_add_pd (sums, _mm_mul_pd (v, v));
            follower.ring[(t + 1) & follower.mask] = _mm_cvtsd_f64 (sums);
            if (++inBlock == otherBlock)
            {
                if (block < otherLevels.size())
                    otherLevels[block] = _mm_cvtsd_f64 (_mm_unpackhi_pd (sums, sums)) / (double) otherBlock;
                ++block;
                inBlock = 0;
                sums = _mm_move_sd (_mm_setzero_pd(), sums);
            }
        }
        follower.writeUpTo (to);
    }
    follower.finish();
    return level;
#else
    (void) otherStage;
    (void) otherBlock;
    return highBandEnvelope (signal, n, rate, smoothing);
#endif
}

bool attackCheckMeasures (size_t length, double rate)
{
    // At least one second of material is needed.
    return rate > 0.0 && std::isfinite (rate) && std::floor (rate) <= (double) length;
}

int attackEnvelopeSmoothing (double rate)
{
    return (int) std::max<int64_t> (8, roundedSamples (0.002, rate));
}

void accumulateAttackLags (AttackLagAccumulator& acc, const float* x, const float* y, size_t length, double rate)
{
    if (x == nullptr || y == nullptr || !attackCheckMeasures (length, rate))
        return;

    std::vector<float> ex, ey;
    highBandEnvelopes (x, y, length, rate, attackEnvelopeSmoothing (rate), ex, ey);
    accumulateAttackLagsFromLevels (acc, ex, ey, length, rate);
}

void accumulateAttackLagsFromLevels (AttackLagAccumulator& acc, const std::vector<float>& ex, const std::vector<float>& ey, size_t length,
                                     double rate)
{
    if (!attackCheckMeasures (length, rate) || ex.size() < length || ey.size() < length)
        return;
    acc.valid = 1;

    acc.lagStep = std::max (acc.lagStep, 1);
    if (acc.costTable.empty() || acc.sampleRate != rate)
    {
        acc.maxLag = (int32_t) std::ceil (0.02 * rate);
        acc.tableSize = 2 * (acc.maxLag / acc.lagStep) + 1;
        acc.costTable.assign ((size_t) acc.tableSize, 0.0);
        acc.sampleRate = rate;
    }

    const int64_t lead = roundedSamples (0.06, rate);
    const int64_t far = roundedSamples (0.04, rate);
    const int64_t nearby = roundedSamples (0.01, rate);
    const int64_t maxLag = acc.maxLag;
    const auto n = (int64_t) length;

    // Some 2 MB at five seconds for every pair window: kept by the thread
    // instead of taken fresh from the system (and cleared) each time.
    thread_local std::vector<double> sum;
    sum.resize ((size_t) n + 1);
    sum[0] = 0.0;
    for (int64_t i = 0; i < n; ++i)
        sum[(size_t) i + 1] = sum[(size_t) i] + 0.5 * ((double) ex[(size_t) i] + (double) ey[(size_t) i]);
    const auto levelSum = [&] (int64_t from, int64_t to) { return sum[(size_t) to] - sum[(size_t) from]; };
    const double spanLength = (double) std::max<int64_t> (far - nearby, 1);

    const int64_t margin = nearby + maxLag + lead;
    int64_t searchStep = (int64_t) (0.005 * rate);
    if (searchStep < 2)
        searchStep = 1;
    const int64_t holdOff = std::max<int64_t> (roundedSamples (0.15, rate), 1);

    const int halfTable = acc.maxLag / acc.lagStep;
    std::vector<double> cost ((size_t) acc.tableSize);

    for (int64_t p = margin; p + margin < n;)
    {
        // Mean level 10..40 ms after minus the mean 10..40 ms before.
        const double rise = levelSum (p + nearby, p + far) / spanLength - levelSum (p - far, p - nearby) / spanLength;
        if (rise <= 10.0)
        {
            p += searchStep;
            continue;
        }

        const int64_t stretchStart = p - lead - maxLag;
        const int64_t stretchLength = 2 * (lead + maxLag);
        const auto px = onsetProfile (ex, p, stretchStart, stretchLength, rate);
        const auto py = onsetProfile (ey, p, stretchStart, stretchLength, rate);

        onsetCosts (px, py, maxLag, lead, acc, cost);

        const double atZero = cost[(size_t) halfTable];
        if (atZero > 1e-9)
        {
            const int b = indexOfSmallest (cost);
            double lag = acc.lagOfIndex (b);
            if (lag >= farLag)
                ++acc.laterCount;
            else if (lag <= -farLag)
                ++acc.earlierCount;

            if (b > 0 && b < acc.tableSize - 1)
            {
                const double below = cost[(size_t) b - 1], at = cost[(size_t) b], above = cost[(size_t) b + 1];
                const double curvature = below - 2.0 * at + above;
                if (curvature > 1e-12)
                    lag += acc.lagStep * std::clamp ((below - above) * 0.5 / curvature, -0.5, 0.5);
            }

            acc.attackLags.push_back (lag);
            acc.attackDepths.push_back (1.0 - cost[(size_t) b] / atZero);
            acc.attackPositions.push_back (p);
            for (size_t i = 0; i < cost.size(); ++i)
                acc.costTable[i] += cost[i] / atZero;
            ++acc.attacks;
        }

        p += holdOff;
    }
}

void mergeAttackLags (AttackLagAccumulator& acc, const AttackLagAccumulator& part)
{
    if (part.valid == 0)
        return;
    acc.valid = 1;
    if (part.costTable.empty())
        return;

    if (acc.costTable.empty() || acc.sampleRate != part.sampleRate || acc.costTable.size() != part.costTable.size())
    {
        // As a stretch at another rate would: the table starts again at that rate.
        acc.maxLag = part.maxLag;
        acc.lagStep = part.lagStep;
        acc.tableSize = part.tableSize;
        acc.sampleRate = part.sampleRate;
        acc.costTable.assign (part.costTable.size(), 0.0);
    }

    acc.attacks += part.attacks;
    acc.laterCount += part.laterCount;
    acc.earlierCount += part.earlierCount;
    for (size_t i = 0; i < acc.costTable.size(); ++i)
        acc.costTable[i] += part.costTable[i];
    acc.attackPositions.insert (acc.attackPositions.end(), part.attackPositions.begin(), part.attackPositions.end());
    acc.attackLags.insert (acc.attackLags.end(), part.attackLags.begin(), part.attackLags.end());
    acc.attackDepths.insert (acc.attackDepths.end(), part.attackDepths.begin(), part.attackDepths.end());
}

AttackLagDecision decideAttackLag (const AttackLagAccumulator& acc)
{
    auto d = acc.head();
    if (acc.attacks <= 0 || acc.costTable.empty())
        return d;

    const int b = indexOfSmallest (acc.costTable);
    d.lag = acc.lagOfIndex (b);
    d.cost = acc.costTable[(size_t) b] / acc.attacks;

    double opposite = -1.0;
    for (int i = 0; i < (int) acc.costTable.size(); ++i)
    {
        const int lag = acc.lagOfIndex (i);
        const bool otherSide = (d.lag > 0 && lag <= -farLag) || (d.lag < 0 && lag >= farLag);
        if (otherSide && (opposite < 0.0 || acc.costTable[(size_t) i] < opposite))
            opposite = acc.costTable[(size_t) i];
    }
    d.oppositeCost = opposite < 0.0 ? d.cost : opposite / acc.attacks;

    const int sameSide = d.lag > 0 ? acc.laterCount : acc.earlierCount;
    const int otherSide = d.lag > 0 ? acc.earlierCount : acc.laterCount;
    d.sure = sameSide >= 4 && acc.attacks >= 5 && std::abs (d.lag) >= 30.0 && sameSide >= 3 * otherSide && d.cost < 0.95
             && d.oppositeCost >= 1.25 * d.cost;
    return d;
}

AttackLagStats attackLagStats (const AttackLagAccumulator& acc, const AttackLagDecision& decision)
{
    AttackLagStats s;
    s.total = (int32_t) acc.attackLags.size();
    if (acc.attackLags.empty() || !decision.valid)
        return s;
    s.ok = 1;

    std::vector<double> used;
    for (const double lag : acc.attackLags)
        if (!decision.sure || (decision.lag > 0 ? lag > 0.0 : lag < 0.0))
            used.push_back (lag);
    if (used.empty())
        return s;

    s.used = (int32_t) used.size();
    s.median = medianOf (used);
    std::vector<double> deviations;
    deviations.reserve (used.size());
    for (const double lag : used)
        deviations.push_back (std::abs (lag - s.median));
    s.mad = medianOf (std::move (deviations));

    const double reach = std::max (2.5 * s.mad, 30.0);
    int near = 0;
    for (const double lag : acc.attackLags)
        if (std::abs (lag - s.median) <= reach)
            ++near;
    s.share = (double) near / s.total;

    s.sure = std::abs (s.median) >= 30.0 && s.share >= 0.6
             && ((s.used >= 6 && decision.sure && s.mad <= 60.0)
                 || (s.used >= 4 && s.used == s.total && s.mad <= 40.0 && decision.oppositeCost >= 1.25 * decision.cost));
    return s;
}

} // namespace kvn
