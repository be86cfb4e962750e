/*
 * Sums the squares of each frame, in groups of four through AVX2 lanes where the processor and
 * frame length allow, the rest one by one, with both paths adding a frame's samples in the same
 * order.
 */
#include "dsp/FrameEnergies.h"

#include "dsp/CpuDispatch.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KVN_FRAME_ENERGIES_AVX2 1
#endif

namespace kvn
{
namespace
{
double squareSum (const float* s, std::size_t n)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double v = s[i];
        sum += v * v;
    }
    return sum;
}

#if KVN_FRAME_ENERGIES_AVX2
/** squareSum of four frames `hop` apart, one a lane (n a multiple of 4). */
__attribute__ ((target ("avx2"))) void fourSquareSumsAvx2 (const float* s, std::size_t n, std::size_t hop, double* out)
{
    __m256d sum = _mm256_setzero_pd();
    for (std::size_t i = 0; i < n; i += 4)
    {
        __m128 a = _mm_loadu_ps (s + i), b = _mm_loadu_ps (s + hop + i), c = _mm_loadu_ps (s + 2 * hop + i),
               d = _mm_loadu_ps (s + 3 * hop + i);
        // Sample i + t of the four frames in the t-th vector.
        _MM_TRANSPOSE4_PS (a, b, c, d);
        const __m128 samples[4] = { a, b, c, d };
        for (const __m128 v : samples)
        {
            // A float's square needs at most 48 bits, so it is exact in a double and only the
            // additions round, as in squareSum.
            const __m256d wide = _mm256_cvtps_pd (v);
            sum = _mm256_add_pd (sum, _mm256_mul_pd (wide, wide));
        }
    }
    _mm256_storeu_pd (out, sum);
}
#endif
} // namespace

void frameSquareSums (const float* signal, std::size_t frameLength, std::size_t hop, std::size_t frames, double* out)
{
    std::size_t f = 0;
#if KVN_FRAME_ENERGIES_AVX2
    // The vector loop steps four samples, so a frame of 10 would wrongly sum 12.
    if (frameLength % 4 == 0 && processorHasAvx2())
        for (; f + 4 <= frames; f += 4)
            fourSquareSumsAvx2 (signal + f * hop, frameLength, hop, out + f);
#endif
    // Of 10 frames the groups take 0 to 7 and leave f at 8; where they are skipped, f is still 0.
    for (; f < frames; ++f)
        out[f] = squareSum (signal + f * hop, frameLength);
}

} // namespace kvn
