#include "dsp/BinProducts.h"

#include "dsp/Fft.h"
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

void addBin (const SpectraSums& to, std::size_t k, Complex x, Complex y)
{
    const double xr = x.real(), xi = x.imag();
    const double yr = y.real(), yi = y.imag();
    // conj(X) * Y
    to.cross[k] += Complex (xr * yr + xi * yi, xr * yi - xi * yr);
    to.first[k] += xr * xr + xi * xi;
    to.second[k] += yr * yr + yi * yi;
}

void addSplitBin (const Complex* z, std::size_t n, std::size_t k, const SpectraSums* pair, const SpectraSums* sumAndDifference)
{
    Complex bx, by;
    splitTwoRealSpectra (z, 2 * n, k, bx, by);
    if (pair != nullptr)
        addBin (*pair, k, bx, by);
    if (sumAndDifference != nullptr)
        addBin (*sumAndDifference, k, bx + by, bx - by);
}

void addSplitSpectraPlain (const Complex* z, std::size_t n, const SpectraSums* pair, const SpectraSums* sumAndDifference)
{
    for (std::size_t k = 0; k <= n; ++k)
        addSplitBin (z, n, k, pair, sumAndDifference);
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

/** addBin of bins k and k + 1, X and Y of both as (re, im, re, im). */
KVN_AVX2 void addTwoBins (const SpectraSums& to, std::size_t k, __m256d x, __m256d y)
{
    // conj(X) * Y = (xr yr + xi yi, xr yi - xi yr): the parts as horizontal
    // sums and differences of the lanes' products, each one add of two
    // rounded products as in addBin.
    const __m256d straight = _mm256_mul_pd (x, y);
    const __m256d crossed = _mm256_mul_pd (x, _mm256_permute_pd (y, 0x5));
    const __m256d cross = _mm256_blend_pd (_mm256_hadd_pd (straight, crossed), _mm256_hsub_pd (straight, crossed), 0xa);
    auto* c = reinterpret_cast<double*> (to.cross + k);
    _mm256_storeu_pd (c, _mm256_add_pd (_mm256_loadu_pd (c), cross));
    // (|X_k|^2, |Y_k|^2, |X_k+1|^2, |Y_k+1|^2), reordered to the two bins of each.
    const __m256d powers = _mm256_permute4x64_pd (_mm256_hadd_pd (_mm256_mul_pd (x, x), _mm256_mul_pd (y, y)), 0xd8);
    _mm_storeu_pd (to.first + k, _mm_add_pd (_mm_loadu_pd (to.first + k), _mm256_castpd256_pd128 (powers)));
    _mm_storeu_pd (to.second + k, _mm_add_pd (_mm_loadu_pd (to.second + k), _mm256_extractf128_pd (powers, 1)));
}

KVN_AVX2 void addSplitSpectraAvx2 (const Complex* z, std::size_t n, const SpectraSums* pair, const SpectraSums* sumAndDifference)
{
    const auto* values = reinterpret_cast<const double*> (z);
    const __m256d half = _mm256_set1_pd (0.5);
    const __m256d halfOther = _mm256_set_pd (-0.5, 0.5, -0.5, 0.5);
    addSplitBin (z, n, 0, pair, sumAndDifference);
    std::size_t k = 1;
    for (; k + 1 < n; k += 2)
    {
        // a = z[k], z[k + 1]; c = z[2n - k], z[2n - k - 1]. With b = conj (c):
        // X = 0.5 (a + b) = 0.5 (ar + cr, ai - ci) and
        // Y = (0.5 (ai - bi), -0.5 (ar - br)) = (0.5 (ai + ci), -0.5 (ar - cr)).
        const __m256d a = _mm256_loadu_pd (values + 2 * k);
        const __m256d c = _mm256_permute2f128_pd (_mm256_loadu_pd (values + 2 * (2 * n - k - 1)), _mm256_setzero_pd(), 0x01);
        const __m256d sum = _mm256_add_pd (a, c), difference = _mm256_sub_pd (a, c);
        const __m256d x = _mm256_mul_pd (half, _mm256_blend_pd (sum, difference, 0xa));
        const __m256d y = _mm256_mul_pd (halfOther, _mm256_permute_pd (_mm256_blend_pd (difference, sum, 0xa), 0x5));
        if (pair != nullptr)
            addTwoBins (*pair, k, x, y);
        if (sumAndDifference != nullptr)
            addTwoBins (*sumAndDifference, k, _mm256_add_pd (x, y), _mm256_sub_pd (x, y));
    }
    for (; k <= n; ++k)
        addSplitBin (z, n, k, pair, sumAndDifference);
}
#endif
} // namespace

// The AVX2 kernel where the processor runs it, else the plain one.
#if KVN_BIN_PRODUCTS_AVX2
#define KVN_KERNEL(name) (hasAvx2() ? name##Avx2 : name##Plain)
#else
#define KVN_KERNEL(name) name##Plain
#endif

std::complex<double>* addUpperTriangle (const std::complex<double>* v, int channels, std::complex<double>* sums)
{
    return KVN_KERNEL (addUpperTriangle) (v, channels, sums);
}

void addConjTimesEach (const std::complex<double>* a, int count, std::complex<double> b, std::complex<double>* sums)
{
    KVN_KERNEL (addConjTimesEach) (a, count, b, sums);
}

void addSplitSpectra (const std::complex<double>* z, std::size_t n, const SpectraSums* pair, const SpectraSums* sumAndDifference)
{
    KVN_KERNEL (addSplitSpectra) (z, n, pair, sumAndDifference);
}

} // namespace kvn::binproducts
