#include "dsp/PhaseMeasure.h"

#include "dsp/CpuDispatch.h"
#include "dsp/Fft.h"
#include "dsp/FrameEnergies.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KVN_PHASE_MEASURE_AVX2 1
#endif

namespace kvn
{

namespace
{
const std::vector<double>& periodicHann()
{
    static const std::vector<double> window = []
    {
        std::vector<double> w ((size_t) PhaseMeasure::fftSize);
        for (size_t n = 0; n < w.size(); ++n)
            w[n] = 0.5 - 0.5 * std::cos (2.0 * std::numbers::pi * (double) n / (double) PhaseMeasure::fftSize);
        return w;
    }();
    return window;
}

// Mean square of 1e-9 over a frame: quieter frames carry no usable phase.
constexpr double silentFrameEnergy = 8.192e-6;

/** Adds bin k of a frame's spectra x and y to the sums of a measure and of
    its half h. */
inline void addBin (PhaseMeasure& m, std::size_t h, const std::complex<double>* x, const std::complex<double>* y, std::size_t k)
{
    const auto c = x[k] * std::conj (y[k]);
    const double ax = std::norm (x[k]);
    const double ay = std::norm (y[k]);
    m.cross[k] += c;
    m.blockCross[k] += c;
    m.halfCross[h][k] += c;
    m.autoFirst[k] += ax;
    m.halfAutoFirst[h][k] += ax;
    m.autoSecond[k] += ay;
    m.halfAutoSecond[h][k] += ay;
}

void addBinsPlain (PhaseMeasure& m, std::size_t h, const std::complex<double>* x, const std::complex<double>* y)
{
    for (std::size_t k = 0; k < (std::size_t) PhaseMeasure::binCount; ++k)
        addBin (m, h, x, y, k);
}

#if KVN_PHASE_MEASURE_AVX2
__attribute__ ((target ("avx2"))) inline void addTo (double* to, __m256d v)
{
    _mm256_storeu_pd (to, _mm256_add_pd (_mm256_loadu_pd (to), v));
}

__attribute__ ((target ("avx2"))) inline void addTo (double* to, __m128d v)
{
    _mm_storeu_pd (to, _mm_add_pd (_mm_loadu_pd (to), v));
}

/** addBinsPlain two bins at a time, every value rounded as there: x conj(y)
    is (xr yr + xi yi, xi yr - xr yi), each part one add of two rounded
    products (no product is fused), as the complex product rounds them. */
__attribute__ ((target ("avx2"))) void addBinsAvx2 (PhaseMeasure& m, std::size_t h, const std::complex<double>* x,
                                                    const std::complex<double>* y)
{
    const auto* xs = reinterpret_cast<const double*> (x);
    const auto* ys = reinterpret_cast<const double*> (y);
    auto* cross = reinterpret_cast<double*> (m.cross.data());
    auto* blockCross = reinterpret_cast<double*> (m.blockCross.data());
    auto* halfCross = reinterpret_cast<double*> (m.halfCross[h].data());
    const __m256d oddSigns = _mm256_set_pd (-0.0, 0.0, -0.0, 0.0);
    std::size_t k = 0;
    for (; k + 2 <= (std::size_t) PhaseMeasure::binCount; k += 2)
    {
        const __m256d a = _mm256_loadu_pd (xs + 2 * k), b = _mm256_loadu_pd (ys + 2 * k);
        const __m256d straight = _mm256_mul_pd (a, b);                         // (xr yr, xi yi) of each
        const __m256d crossed = _mm256_mul_pd (_mm256_permute_pd (a, 0x5), b); // (xi yr, xr yi) of each
        // (xr yr, xi yr) + (xi yi, -xr yi)
        const __m256d c =
            _mm256_add_pd (_mm256_unpacklo_pd (straight, crossed), _mm256_xor_pd (_mm256_unpackhi_pd (straight, crossed), oddSigns));
        addTo (cross + 2 * k, c);
        addTo (blockCross + 2 * k, c);
        addTo (halfCross + 2 * k, c);
        // (|x_k|^2, |y_k|^2, |x_k+1|^2, |y_k+1|^2), reordered to the two bins of each.
        const __m256d powers = _mm256_permute4x64_pd (_mm256_hadd_pd (_mm256_mul_pd (a, a), _mm256_mul_pd (b, b)), 0xd8);
        const __m128d first = _mm256_castpd256_pd128 (powers), second = _mm256_extractf128_pd (powers, 1);
        addTo (m.autoFirst.data() + k, first);
        addTo (m.halfAutoFirst[h].data() + k, first);
        addTo (m.autoSecond.data() + k, second);
        addTo (m.halfAutoSecond[h].data() + k, second);
    }
    for (; k < (std::size_t) PhaseMeasure::binCount; ++k)
        addBin (m, h, x, y, k);
}
#endif

/** Adds bins 0..4096 of a frame's spectra x and y to the sums of a measure
    and of its half h. */
void addBins (PhaseMeasure& m, std::size_t h, const std::complex<double>* x, const std::complex<double>* y)
{
#if KVN_PHASE_MEASURE_AVX2
    if (processorHasAvx2())
    {
        addBinsAvx2 (m, h, x, y);
        return;
    }
#endif
    addBinsPlain (m, h, x, y);
}
} // namespace

PhaseMeasure::PhaseMeasure()
    : cross ((size_t) binCount)
    , autoFirst ((size_t) binCount)
    , autoSecond ((size_t) binCount)
    , blockCross ((size_t) binCount)
    , blockPhasors ((size_t) binCount)
{
    for (int h = 0; h < 2; ++h)
    {
        halfCross[(size_t) h].assign ((size_t) binCount, {});
        halfAutoFirst[(size_t) h].assign ((size_t) binCount, 0.0);
        halfAutoSecond[(size_t) h].assign ((size_t) binCount, 0.0);
    }
}

bool PhaseMeasure::hasFullSpectra() const
{
    const auto full = [] (const auto& v) { return v.size() == (size_t) binCount; };
    return full (cross) && full (autoFirst) && full (autoSecond) && full (blockCross) && full (blockPhasors) && full (halfCross[0])
           && full (halfCross[1]) && full (halfAutoFirst[0]) && full (halfAutoFirst[1]) && full (halfAutoSecond[0])
           && full (halfAutoSecond[1]);
}

void PhaseMeasure::addFrames (const float* first, const float* second, int64_t count)
{
    PhaseMeasure* self = this;
    addFramesOfOneFirst (first, &second, &self, 1, count);
}

void PhaseMeasure::addFramesOfOneFirst (const float* first, const float* const* seconds, PhaseMeasure* const* measures, std::size_t n,
                                        int64_t count)
{
    if (first == nullptr || seconds == nullptr || measures == nullptr || count < fftSize)
        return;
    std::vector<std::size_t> used;
    for (std::size_t i = 0; i < n; ++i)
        if (seconds[i] != nullptr && measures[i] != nullptr && measures[i]->hasFullSpectra())
            used.push_back (i);
    if (used.empty())
        return;

    const auto& window = periodicHann();
    // Each frame starts on a cache line (within the first four values),
    // where its transform runs fastest.
    std::vector<std::complex<double>> xFrames ((size_t) fftSize + 3), yFrames ((size_t) fftSize + 3);
    auto* const x = firstOnACacheLine (xFrames.data());
    auto* const y = firstOnACacheLine (yFrames.data());

    std::vector<double> energies ((size_t) ((count - fftSize) / hop + 1));
    frameSquareSums (first, (size_t) fftSize, (size_t) hop, energies.size(), energies.data());
    for (int64_t offset = 0, frame = 0; offset + fftSize <= count; offset += hop, ++frame)
    {
        // Only the reference (first) signal's level decides whether a frame
        // counts; a quiet second signal is part of what the statistics show.
        if (energies[(size_t) frame] < silentFrameEnergy)
            continue;

        const float* a = first + offset;
        for (size_t k = 0; k < (size_t) fftSize; ++k)
            x[k] = (double) a[k] * window[k];

        fftInPlace (x, (size_t) fftSize, false);

        for (const auto i : used)
        {
            auto& m = *measures[i];
            const float* b = seconds[i] + offset;
            for (size_t k = 0; k < (size_t) fftSize; ++k)
                y[k] = (double) b[k] * window[k];
            fftInPlace (y, (size_t) fftSize, false);

            const auto h = (size_t) (m.blocks % 2);
            addBins (m, h, x, y);

            ++m.frames;
            ++m.halfFrames[h];
            ++m.blockFrames;

            if (m.blockFrames == blockLength)
            {
                for (size_t k = 0; k < (size_t) binCount; ++k)
                {
                    const double mag = std::abs (m.blockCross[k]);
                    if (mag > 0.0)
                        m.blockPhasors[k] += m.blockCross[k] / mag;
                    m.blockCross[k] = {};
                }
                m.blockFrames = 0;
                ++m.blocks;
            }
        }
    }
}

PhaseMeasure PhaseMeasure::halfMeasure (int half) const
{
    PhaseMeasure m;
    if ((half != 0 && half != 1) || !hasFullSpectra())
        return m;

    const auto h = (size_t) half;
    m.cross = halfCross[h];
    m.autoFirst = halfAutoFirst[h];
    m.autoSecond = halfAutoSecond[h];
    m.frames = halfFrames[h];
    m.blockPhasors = blockPhasors;
    m.blocks = blocks;
    return m;
}

} // namespace kvn
