#include "dsp/SpecAccum.h"

#include "dsp/BinProducts.h"
#include "dsp/CpuDispatch.h"
#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KVN_SPEC_ACCUM_AVX2 1
#endif

namespace kvn
{

namespace
{
/** The highest coherence a bin counts with under the one-source weighting. */
constexpr double oneSourceCoherenceAtMost = 0.999;

/** The periodic Hann window of n points. Every pair window builds several
    accumulators: the window of the usual frame size is computed once. */
std::vector<double> hannWindow (size_t n)
{
    const auto compute = [] (size_t length)
    {
        std::vector<double> w (length);
        for (size_t i = 0; i < length; ++i)
            w[i] = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) length);
        return w;
    };
    static const auto usual = compute ((size_t) std::max (SpecSettings{}.fftSize, 1));
    return n == usual.size() ? usual : compute (n);
}
} // namespace

SpecAccum::SpecAccum (const SpecSettings& settingsToUse)
    : settings (settingsToUse)
{
    frameSize = std::max (settings.fftSize, 1);
    transformSize = 2 * frameSize;
    hop = std::max (frameSize / 2, 1);

    const auto n = (size_t) frameSize;
    window = hannWindow (n);

    sxx.assign (n + 1, 0.0);
    syy.assign (n + 1, 0.0);
    sxy.assign (n + 1, {});
    scratchX.reserve (2 * n + 3); // room to start the frame on a cache line
    scratchX.assign (2 * n, {});
}

namespace
{
double rmsOf (const float* s, size_t n)
{
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += (double) s[i] * (double) s[i];
    return std::sqrt (sum / (double) n);
}

/** The RMS of x, y and of their float sum and difference (the values a frame
    of x + y and x - y written out as floats would have), in one pass. Each
    sum adds its squares in sample order, as a pass of its own would. */
struct FrameLevels
{
    double x = 0.0, y = 0.0, sum = 0.0, difference = 0.0;
};

FrameLevels frameLevels (const float* x, const float* y, size_t n)
{
    double sx = 0.0, sy = 0.0, ss = 0.0, sd = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const auto a = (double) x[i], b = (double) y[i];
        const auto s = (double) (x[i] + y[i]), d = (double) (x[i] - y[i]);
        sx += a * a;
        sy += b * b;
        ss += s * s;
        sd += d * d;
    }
    const auto count = (double) n;
    return { std::sqrt (sx / count), std::sqrt (sy / count), std::sqrt (ss / count), std::sqrt (sd / count) };
}

#if KVN_SPEC_ACCUM_AVX2
/** frameLevels of four frames of n samples (a multiple of 4) starting `hop`
    apart, one frame a lane: each lane adds its squares in sample order with
    the same roundings as frameLevels, so the levels are the same to the bit.
    The sums of one frame form a chain of dependent adds; four frames side
    by side run four times as many at once. */
__attribute__ ((target ("avx2"))) void fourFrameLevelsAvx2 (const float* x, const float* y, size_t n, size_t hop, FrameLevels* out)
{
    __m256d sx = _mm256_setzero_pd(), sy = _mm256_setzero_pd(), ss = _mm256_setzero_pd(), sd = _mm256_setzero_pd();
    for (size_t i = 0; i < n; i += 4)
    {
        __m128 x0 = _mm_loadu_ps (x + i), x1 = _mm_loadu_ps (x + hop + i), x2 = _mm_loadu_ps (x + 2 * hop + i),
               x3 = _mm_loadu_ps (x + 3 * hop + i);
        __m128 y0 = _mm_loadu_ps (y + i), y1 = _mm_loadu_ps (y + hop + i), y2 = _mm_loadu_ps (y + 2 * hop + i),
               y3 = _mm_loadu_ps (y + 3 * hop + i);
        // Sample i + t of the four frames in xs[t], ys[t].
        _MM_TRANSPOSE4_PS (x0, x1, x2, x3);
        _MM_TRANSPOSE4_PS (y0, y1, y2, y3);
        const __m128 xs[4] = { x0, x1, x2, x3 }, ys[4] = { y0, y1, y2, y3 };
        for (int t = 0; t < 4; ++t)
        {
            const __m256d a = _mm256_cvtps_pd (xs[t]), b = _mm256_cvtps_pd (ys[t]);
            const __m256d sum = _mm256_cvtps_pd (_mm_add_ps (xs[t], ys[t]));
            const __m256d difference = _mm256_cvtps_pd (_mm_sub_ps (xs[t], ys[t]));
            sx = _mm256_add_pd (sx, _mm256_mul_pd (a, a));
            sy = _mm256_add_pd (sy, _mm256_mul_pd (b, b));
            ss = _mm256_add_pd (ss, _mm256_mul_pd (sum, sum));
            sd = _mm256_add_pd (sd, _mm256_mul_pd (difference, difference));
        }
    }
    alignas (32) double lx[4], ly[4], ls[4], ld[4];
    _mm256_store_pd (lx, sx);
    _mm256_store_pd (ly, sy);
    _mm256_store_pd (ls, ss);
    _mm256_store_pd (ld, sd);
    const auto count = (double) n;
    for (int j = 0; j < 4; ++j)
        out[j] = { std::sqrt (lx[j] / count), std::sqrt (ly[j] / count), std::sqrt (ls[j] / count), std::sqrt (ld[j] / count) };
}
#endif

/** frameLevels of every frame of n samples, `hop` apart, that fits in `count`. */
std::vector<FrameLevels> levelsOfFrames (const float* x, const float* y, size_t count, size_t n, size_t hop)
{
    std::vector<FrameLevels> levels;
    if (count < n)
        return levels;
    levels.resize ((count - n) / hop + 1);
    size_t f = 0;
#if KVN_SPEC_ACCUM_AVX2
    if (n % 4 == 0 && processorHasAvx2())
        for (; f + 4 <= levels.size(); f += 4)
            fourFrameLevelsAvx2 (x + f * hop, y + f * hop, n, hop, levels.data() + f);
#endif
    for (; f < levels.size(); ++f)
        levels[f] = frameLevels (x + f * hop, y + f * hop, n);
    return levels;
}

} // namespace

void SpecAccum::addSignals (const float* x, const float* y, size_t count)
{
    addFrames (x, y, count, nullptr);
}

void SpecAccum::addSignalsWithSumAndDifference (const float* x, const float* y, size_t count, SpecAccum& sumAndDifference)
{
    if (sumAndDifference.frameSize != frameSize || sumAndDifference.hop != hop || sumAndDifference.window != window)
    {
        // Other frames cannot share the transforms; the sums are measured on their own.
        addFrames (x, y, count, nullptr);
        if (x == nullptr || y == nullptr)
            return;
        std::vector<float> sum (count), difference (count);
        for (size_t i = 0; i < count; ++i)
        {
            sum[i] = x[i] + y[i];
            difference[i] = x[i] - y[i];
        }
        sumAndDifference.addSignals (sum.data(), difference.data(), count);
        return;
    }
    addFrames (x, y, count, &sumAndDifference);
}

void SpecAccum::addFrames (const float* x, const float* y, size_t count, SpecAccum* sumAndDifference)
{
    if (x == nullptr || y == nullptr)
        return;

    const auto n = (size_t) frameSize;
    const auto length = (size_t) transformSize;
    // The frame starts on a cache line (within the first four values), where
    // the transform reads and writes it fastest.
    scratchX.resize (length + 3);
    auto* frameData = firstOnACacheLine (scratchX.data());
    const auto allLevels = sumAndDifference != nullptr ? levelsOfFrames (x, y, count, n, (size_t) hop) : std::vector<FrameLevels>();

    for (size_t start = 0, frame = 0; start + n <= count; start += (size_t) hop, ++frame)
    {
        bool loud = false, sumsLoud = false;
        if (sumAndDifference != nullptr)
        {
            const auto& levels = allLevels[frame];
            loud = levels.x >= settings.minRms && levels.y >= settings.minRms;
            sumsLoud = levels.sum >= sumAndDifference->settings.minRms && levels.difference >= sumAndDifference->settings.minRms;
        }
        else
        {
            loud = rmsOf (x + start, n) >= settings.minRms && rmsOf (y + start, n) >= settings.minRms;
        }
        if (!loud && !sumsLoud)
            continue;

        // Both real frames go through one complex transform as x + i*y; by
        // linearity the spectra of x + y and x - y are X + Y and X - Y.
        // The zero padding is the upper half, which the transform does not read.
        for (size_t i = 0; i < n; ++i)
            frameData[i] = { (double) x[start + i] * window[i], (double) y[start + i] * window[i] };
        forwardFftOfLowerHalf (frameData, length);

        const binproducts::SpectraSums own{ sxy.data(), sxx.data(), syy.data() };
        const binproducts::SpectraSums sums =
            sumsLoud ? binproducts::SpectraSums{ sumAndDifference->sxy.data(), sumAndDifference->sxx.data(), sumAndDifference->syy.data() }
                     : binproducts::SpectraSums{};
        binproducts::addSplitSpectra (frameData, n, loud ? &own : nullptr, sumsLoud ? &sums : nullptr);

        if (loud)
            ++frames;
        if (sumsLoud)
            ++sumAndDifference->frames;
    }
}

void SpecAccum::merge (const SpecAccum& other)
{
    if (other.frames <= 0 || other.sxx.empty() || other.syy.empty())
        return;

    // Mismatched sizes are never merged; only whole-bin agreement is defined.
    if (other.sxx.size() != sxx.size() || other.syy.size() != syy.size() || other.sxy.size() != sxy.size())
        return;

    double sumX = 0.0, sumY = 0.0;
    for (auto v : other.sxx)
        sumX += v;
    for (auto v : other.syy)
        sumY += v;

    if (sumX <= 0.0 || sumY <= 0.0)
        return;

    const double c = (double) other.frames / std::sqrt (sumX * sumY);

    for (size_t k = 0; k < sxx.size(); ++k)
    {
        sxy[k] += c * other.sxy[k];
        sxx[k] += c * other.sxx[k];
        syy[k] += c * other.syy[k];
    }

    frames += other.frames;
}

BandBins bandBins (const SpecAccum& accum, double sampleRate, double lowHz, double highHz)
{
    const double twoN = (double) accum.transformSize;
    BandBins bins;
    const double low = std::floor (lowHz * twoN / sampleRate);
    bins.lowBin = low < 2.0 ? 1 : (int) std::min (low, (double) accum.frameSize);
    const double high = std::ceil (highHz * twoN / sampleRate);
    bins.highBin = (int) std::max (-1.0, std::min ((double) accum.frameSize - 1.0, high));
    return bins;
}

GccPeak SpecAccum::findCorrelationPeak (double sampleRate, double lowHz, double highHz, double minLag, double maxLag,
                                        int interpolationOverride, CorrelationWeighting weighting) const
{
    GccPeak peak;
    peak.frames = frames;

    if (frames == 0)
        return peak;

    if (!(sampleRate > 0.0) || sxx.size() != (size_t) frameSize + 1)
        return GccPeak();

    const int interp = interpolationOverride > 0 ? interpolationOverride : std::max (settings.interpolation, 1);
    const auto length = (size_t) transformSize * (size_t) interp;
    // Only bins below N are set and the correlation is real: the Hermitian
    // half spectrum goes through the real-output inverse.
    // A buffer of the calling thread, kept between searches: a search at full
    // interpolation needs 2 MiB, and fresh pages for every search cost more
    // than the transform. The correlation is written over the spectrum, and
    // the inverse reads only the bins up to the band's top: those are the
    // ones cleared.
    thread_local std::vector<std::complex<double>> c;
    c.resize (length / 2 + 1);

    const auto bins = bandBins (*this, sampleRate, lowHz, highHz);
    const auto setBins = (size_t) std::max (bins.highBin + 1, 0);
    std::fill (c.begin(), c.begin() + (std::ptrdiff_t) setBins, std::complex<double>());
    double weighted = 0.0, total = 0.0;

    for (int k = bins.lowBin; k <= bins.highBin; ++k)
    {
        const double px = sxx[(size_t) k], py = syy[(size_t) k];
        if (!(px > 0.0 && py > 0.0))
            continue;

        const double p = px * py;
        const double magnitude = std::abs (sxy[(size_t) k]);
        const double coherence = magnitude * magnitude / p;
        // A bin both signals hold all but alone would weigh without bound
        // for one source: 30 dB of clean signal over the noise is as much as
        // any bin counts.
        const double capped = std::min (coherence, oneSourceCoherenceAtMost);
        const double weight = weighting == CorrelationWeighting::oneSource ? capped / (1.0 - capped) : coherence;
        const auto h = magnitude > 0.0 ? weight * sxy[(size_t) k] / magnitude : std::complex<double>();
        c[(size_t) k] = h;
        weighted += coherence * std::sqrt (p);
        total += std::sqrt (p);
    }

    peak.similarity = total > 0.0 ? weighted / total : 0.0;

    const auto* correlation = reinterpret_cast<double*> (c.data());
    inverseFftRealOutputOfLowBins (c.data(), setBins, length, reinterpret_cast<double*> (c.data()));
    const double scale = 1.0 / (double) length;

    const auto valueAt = [&] (long long j)
    {
        const auto len = (long long) length;
        const auto index = (size_t) (j >= 0 && j < len ? j : (j < 0 && j >= -len ? j + len : ((j % len) + len) % len));
        return correlation[index] * scale;
    };

    const long long range = (long long) interp * (long long) std::ceil (settings.maxLagMs * 0.001 * sampleRate);
    const double lowest = minLag * interp, highest = maxLag * interp;

    double best = -1.0, sum = 0.0;
    long long count = 0, g = 0;

    for (long long j = -range; j <= range; ++j)
    {
        const double v = std::abs (valueAt (j));
        sum += v;
        ++count;

        if (v > best && (double) j >= lowest && (double) j <= highest)
        {
            best = v;
            g = j;
        }
    }

    // An allowed range that holds no lag of the search has no peak at all:
    // answering a lag there would be a measurement of nothing.
    if (best < 0.0)
        return GccPeak();

    const double a = std::abs (valueAt (g - 1));
    const double b = std::abs (valueAt (g + 1));
    const double h = a - 2.0 * best + b;
    double d = 0.0;
    if (h != 0.0)
    {
        d = (a - b) * 0.5 / h;
        if (std::abs (d) > 0.5)
            d = 0.0;
    }

    peak.lag = ((double) g + d) / interp;
    peak.polarity = valueAt (g) >= 0.0 ? 1 : -1;
    peak.sharpness = best / (sum / (double) (count < 2 ? 1 : count) + 1e-30);
    return peak;
}

} // namespace kvn
