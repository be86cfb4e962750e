#include "dsp/BinProducts.h"

#include "dsp/FrameBandTransform.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KVN_BIN_PRODUCTS_AVX2 1
#endif

namespace kvn::binproducts
{
namespace
{
using Complex = std::complex<double>;

std::complex<double>* addUpperTrianglePlain (const Complex* v, int channels, Complex* sums)
{
    for (int a = 0; a < channels; ++a)
    {
        const auto va = v[a];
        for (int b = a; b < channels; ++b)
            *sums++ += binmath::conjTimes (va, v[b]);
    }
    return sums;
}

void addConjTimesEachPlain (const Complex* a, int count, Complex b, Complex* sums)
{
    for (int i = 0; i < count; ++i)
        sums[i] += binmath::conjTimes (a[i], b);
}

#if KVN_BIN_PRODUCTS_AVX2
bool hasAvx2()
{
    static const bool available = __builtin_cpu_supports ("avx2");
    return available;
}

// Two complex values a vector. Multiplies and adds only (never fused):
// conj(a) * b is (ar br + ai bi, ar bi - ai br), and ar bi - ai br is
// ar bi + (-ai) br exactly, so both lanes of a product are one add of two
// rounded products, as in conjTimes.
#define KVN_AVX2 __attribute__ ((target ("avx2")))

KVN_AVX2 Complex* addUpperTriangleAvx2 (const Complex* v, int channels, Complex* sums)
{
    const auto* values = reinterpret_cast<const double*> (v);
    auto* s = reinterpret_cast<double*> (sums);
    const __m256d oddSigns = _mm256_set_pd (-0.0, 0.0, -0.0, 0.0);
    for (int a = 0; a < channels; ++a)
    {
        const double ar = values[2 * a], ai = values[2 * a + 1];
        const __m256d real = _mm256_set1_pd (ar);
        const __m256d imag = _mm256_xor_pd (_mm256_set1_pd (ai), oddSigns); // (ai, -ai, ai, -ai)
        int b = a;
        for (; b + 2 <= channels; b += 2, s += 4)
        {
            const __m256d vb = _mm256_loadu_pd (values + 2 * b);
            const __m256d swapped = _mm256_permute_pd (vb, 0x5); // (bi, br) of each
            const __m256d product = _mm256_add_pd (_mm256_mul_pd (real, vb), _mm256_mul_pd (imag, swapped));
            _mm256_storeu_pd (s, _mm256_add_pd (_mm256_loadu_pd (s), product));
        }
        if (b < channels)
        {
            const __m128d vb = _mm_loadu_pd (values + 2 * b);
            const __m128d swapped = _mm_shuffle_pd (vb, vb, 0x1);
            const __m128d product =
                _mm_add_pd (_mm_mul_pd (_mm256_castpd256_pd128 (real), vb), _mm_mul_pd (_mm256_castpd256_pd128 (imag), swapped));
            _mm_storeu_pd (s, _mm_add_pd (_mm_loadu_pd (s), product));
            s += 2;
        }
    }
    return reinterpret_cast<Complex*> (s);
}

KVN_AVX2 void addConjTimesEachAvx2 (const Complex* a, int count, Complex b, Complex* sums)
{
    // conj(a) * b = (ar br + ai bi, ar bi - ai br): with a's parts as
    // (ar, ar) and (ai, ai) against (br, bi) and (bi, -br).
    const auto* values = reinterpret_cast<const double*> (a);
    auto* s = reinterpret_cast<double*> (sums);
    const __m256d straight = _mm256_set_pd (b.imag(), b.real(), b.imag(), b.real());
    const __m256d crossed = _mm256_set_pd (-b.real(), b.imag(), -b.real(), b.imag());
    int i = 0;
    for (; i + 2 <= count; i += 2)
    {
        const __m256d va = _mm256_loadu_pd (values + 2 * i);
        const __m256d real = _mm256_movedup_pd (va);      // (ar, ar) of each
        const __m256d imag = _mm256_permute_pd (va, 0xf); // (ai, ai) of each
        const __m256d product = _mm256_add_pd (_mm256_mul_pd (real, straight), _mm256_mul_pd (imag, crossed));
        _mm256_storeu_pd (s + 2 * i, _mm256_add_pd (_mm256_loadu_pd (s + 2 * i), product));
    }
    for (; i < count; ++i)
        sums[i] += binmath::conjTimes (a[i], b);
}
#endif
} // namespace

std::complex<double>* addUpperTriangle (const std::complex<double>* v, int channels, std::complex<double>* sums)
{
#if KVN_BIN_PRODUCTS_AVX2
    if (hasAvx2())
        return addUpperTriangleAvx2 (v, channels, sums);
#endif
    return addUpperTrianglePlain (v, channels, sums);
}

void addConjTimesEach (const std::complex<double>* a, int count, std::complex<double> b, std::complex<double>* sums)
{
#if KVN_BIN_PRODUCTS_AVX2
    if (hasAvx2())
    {
        addConjTimesEachAvx2 (a, count, b, sums);
        return;
    }
#endif
    addConjTimesEachPlain (a, count, b, sums);
}

} // namespace kvn::binproducts
