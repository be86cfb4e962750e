#include "dsp/Fft.h"

#include "dsp/CpuDispatch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KVN_FFT_SSE2 1
#endif
#if KVN_FFT_SSE2 && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KVN_FFT_AVX2 1
#endif

namespace kvn
{
namespace
{
constexpr int largestLog2 = 30;

/** Complex values whose small stages run block by block: 32 KiB, inside the
    first-level data cache. */
constexpr size_t blockLength = 2048;

/** Lengths from which the self-sorting passes run two at a time (1 MiB of
    data): below, the data stay in the cache between passes and the single
    passes are faster. */
constexpr size_t fusedPassesFrom = (size_t) 1 << 16;

/** Lengths up to which three self-sorting passes can run in one sweep, once
    there are at least 16 transforms (runs of 16 values at each of the 64
    places a sweep reads). Up to 2^18 points (4 MiB) the sweep saved is worth
    more than the 64 places read and written at once; at 2^19 and 2^20 points
    the three-pass sweeps measured slower than two-pass ones. */
constexpr size_t threePassesUpTo = (size_t) 1 << 18;

/** Lengths up to 2^20 points run through self-sorting passes with a scratch
    buffer of their own length (where SSE2 is there); longer ones are
    transformed in place after a bit reversal. */
bool selfSorting (int log2Length)
{
#if KVN_FFT_SSE2
    return log2Length <= 20;
#else
    (void) log2Length;
    return false;
#endif
}

/** Columns of a tile that the first passes of a long transform gather:
    two cache lines of each of their rows. */
constexpr size_t firstTileColumns = 8;

/** Neighbouring transforms of a tile that the last passes gather: two
    cache lines of each of their rows. */
constexpr size_t lastTileTransforms = 8;

/** Where a transform runs in two sweeps of tiles (on AVX2 processors), the
    rows of its first sweep; zero where it runs in sweeps of one to three
    passes. At 2^18 points (4 MiB) two sweeps measured faster than three;
    at 2^16 and 2^17 points they measured no faster. */
size_t tiledRows (int log2Length)
{
#if KVN_FFT_AVX2
    if (processorHasAvx2() && log2Length == 18)
        return 256;
#else
    (void) log2Length;
#endif
    return 0;
}

/** Twiddles of one length, stage after stage. An in-place radix-4 stage of span m uses
    W^k, W^2k and W^3k with W = e^(-2*pi*i/(4m)) for every k < m, stored as
    three runs of m; the real-output inverse uses e^(+2*pi*i*k/L) for k < L/2.
    The self-sorting passes have runs of their own. */
struct Tables
{
    std::vector<std::complex<double>> twiddles;
    std::vector<std::complex<double>> halfTurn;
    std::vector<std::complex<double>> passTwiddles; ///< self-sorting passes: per pass of length n, W_n^p, W_n^2p, W_n^3p for p < n/4
    std::vector<std::complex<double>> tileTwiddles; ///< the first passes by tiles of columns, in the order a tile reads them
};

std::atomic<const Tables*> tablesByLog2[largestLog2 + 1];
std::mutex tablesBuildLock;

std::complex<double> unitAt (size_t numerator, size_t denominator, double sign)
{
    // The angle is reduced exactly before the sine and cosine are taken, so
    // every twiddle is correct to the last bit or two whatever the length.
    const double angle = 2.0 * M_PI * (double) (numerator % denominator) / (double) denominator;
    return { std::cos (angle), sign * std::sin (angle) };
}

const Tables& tablesFor (int log2Length)
{
    if (const auto* t = tablesByLog2[log2Length].load (std::memory_order_acquire))
        return *t;

    const std::lock_guard<std::mutex> lock (tablesBuildLock);
    if (const auto* t = tablesByLog2[log2Length].load (std::memory_order_acquire))
        return *t;

    // Built once per length and kept for the life of the process.
    auto* t = new Tables();
    const size_t length = (size_t) 1 << log2Length;
    if (selfSorting (log2Length))
    {
        for (size_t n = length; n >= 4; n /= 4)
            for (size_t r = 1; r <= 3; ++r)
                for (size_t p = 0; p < n / 4; ++p)
                    t->passTwiddles.push_back (unitAt (r * p, n, -1.0));
        if (const size_t rows = tiledRows (log2Length); rows != 0)
        {
            const size_t columnCount = length / rows;
            t->tileTwiddles.reserve (columnCount * (rows - 1));
            for (size_t p0 = 0; p0 < columnCount; p0 += firstTileColumns)
                for (size_t nLocal = rows, n = length; nLocal >= 4; nLocal /= 4, n /= 4)
                    for (size_t k = 0; k < nLocal / 4; ++k)
                        for (size_t r = 1; r <= 3; ++r)
                            for (size_t c = 0; c < firstTileColumns; ++c)
                                t->tileTwiddles.push_back (unitAt (r * (p0 + c + columnCount * k), n, -1.0));
        }
    }
    else
    {
        for (size_t m = (log2Length % 2 == 1) ? 2 : 1; m < length; m *= 4)
            for (size_t r = 1; r <= 3; ++r)
                for (size_t k = 0; k < m; ++k)
                    t->twiddles.push_back (unitAt (r * k, 4 * m, -1.0));
    }
    t->halfTurn.resize (length / 2);
    for (size_t k = 0; k < length / 2; ++k)
        t->halfTurn[k] = unitAt (k, length, 1.0);
    tablesByLog2[log2Length].store (t, std::memory_order_release);
    return *t;
}

int log2Of (size_t length)
{
    int p = 0;
    while (((size_t) 1 << p) < length)
        ++p;
    return p;
}

void bitReverse (std::complex<double>* data, size_t length)
{
    for (size_t i = 1, j = 0; i < length; ++i)
    {
        size_t bit = length >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j &= ~bit;
        j |= bit;

        if (i < j)
            std::swap (data[i], data[j]);
    }
}

#if KVN_FFT_SSE2
using V = __m128d;

inline V load (const std::complex<double>* p)
{
    return _mm_loadu_pd (reinterpret_cast<const double*> (p));
}

inline void store (std::complex<double>* p, V v)
{
    _mm_storeu_pd (reinterpret_cast<double*> (p), v);
}

/** a * w, or a * conj(w) for the inverse. */
template <bool inverse>
inline V multiply (V a, V w)
{
    const V sign = inverse ? _mm_set_pd (-0.0, 0.0) : _mm_set_pd (0.0, -0.0);
    const V re = _mm_unpacklo_pd (w, w), im = _mm_unpackhi_pd (w, w);
    const V swapped = _mm_shuffle_pd (a, a, 1);
    return _mm_add_pd (_mm_mul_pd (a, re), _mm_xor_pd (_mm_mul_pd (swapped, im), sign));
}

/** a * -i for the forward transform, a * +i for the inverse. */
template <bool inverse>
inline V quarterTurn (V a)
{
    const V sign = inverse ? _mm_set_pd (0.0, -0.0) : _mm_set_pd (-0.0, 0.0);
    return _mm_xor_pd (_mm_shuffle_pd (a, a, 1), sign);
}

template <bool inverse>
void radix2Pass (std::complex<double>* data, size_t length)
{
    for (size_t j = 0; j < length; j += 2)
    {
        const V a = load (data + j), b = load (data + j + 1);
        store (data + j, _mm_add_pd (a, b));
        store (data + j + 1, _mm_sub_pd (a, b));
    }
}

/** One radix-4 stage: sub-transforms of span m become transforms of span 4m
    over [begin, end). After bit reversal the four quarters of a block hold
    the transforms of the samples 0, 2, 1 and 3 modulo 4. */
template <bool inverse>
void radix4Pass (std::complex<double>* data, size_t begin, size_t end, size_t m, const std::complex<double>* twiddles)
{
    if (m == 1)
    {
        for (size_t j = begin; j < end; j += 4)
        {
            const V t0 = load (data + j), t2 = load (data + j + 1), t1 = load (data + j + 2), t3 = load (data + j + 3);
            const V s02 = _mm_add_pd (t0, t2), d02 = _mm_sub_pd (t0, t2);
            const V s13 = _mm_add_pd (t1, t3), d13 = quarterTurn<inverse> (_mm_sub_pd (t1, t3));
            store (data + j, _mm_add_pd (s02, s13));
            store (data + j + 1, _mm_add_pd (d02, d13));
            store (data + j + 2, _mm_sub_pd (s02, s13));
            store (data + j + 3, _mm_sub_pd (d02, d13));
        }
        return;
    }

    for (size_t j = begin; j < end; j += 4 * m)
    {
        auto* p = data + j;
        for (size_t k = 0; k < m; ++k)
        {
            const V t0 = load (p + k);
            const V t2 = multiply<inverse> (load (p + k + m), load (twiddles + m + k));
            const V t1 = multiply<inverse> (load (p + k + 2 * m), load (twiddles + k));
            const V t3 = multiply<inverse> (load (p + k + 3 * m), load (twiddles + 2 * m + k));
            const V s02 = _mm_add_pd (t0, t2), d02 = _mm_sub_pd (t0, t2);
            const V s13 = _mm_add_pd (t1, t3), d13 = quarterTurn<inverse> (_mm_sub_pd (t1, t3));
            store (p + k, _mm_add_pd (s02, s13));
            store (p + k + m, _mm_add_pd (d02, d13));
            store (p + k + 2 * m, _mm_sub_pd (s02, s13));
            store (p + k + 3 * m, _mm_sub_pd (d02, d13));
        }
    }
}
#else
template <bool inverse>
inline std::complex<double> multiply (std::complex<double> a, std::complex<double> w)
{
    const double wi = inverse ? -w.imag() : w.imag();
    return { a.real() * w.real() - a.imag() * wi, a.real() * wi + a.imag() * w.real() };
}

template <bool inverse>
inline std::complex<double> quarterTurn (std::complex<double> a)
{
    return inverse ? std::complex<double> (-a.imag(), a.real()) : std::complex<double> (a.imag(), -a.real());
}

template <bool inverse>
void radix2Pass (std::complex<double>* data, size_t length)
{
    for (size_t j = 0; j < length; j += 2)
    {
        const auto a = data[j], b = data[j + 1];
        data[j] = { a.real() + b.real(), a.imag() + b.imag() };
        data[j + 1] = { a.real() - b.real(), a.imag() - b.imag() };
    }
}

template <bool inverse>
void radix4Pass (std::complex<double>* data, size_t begin, size_t end, size_t m, const std::complex<double>* twiddles)
{
    const auto add = [] (std::complex<double> a, std::complex<double> b)
    { return std::complex<double> (a.real() + b.real(), a.imag() + b.imag()); };
    const auto sub = [] (std::complex<double> a, std::complex<double> b)
    { return std::complex<double> (a.real() - b.real(), a.imag() - b.imag()); };
    for (size_t j = begin; j < end; j += 4 * m)
    {
        auto* p = data + j;
        for (size_t k = 0; k < m; ++k)
        {
            const auto t0 = p[k];
            const auto t2 = m == 1 ? p[k + m] : multiply<inverse> (p[k + m], twiddles[m + k]);
            const auto t1 = m == 1 ? p[k + 2 * m] : multiply<inverse> (p[k + 2 * m], twiddles[k]);
            const auto t3 = m == 1 ? p[k + 3 * m] : multiply<inverse> (p[k + 3 * m], twiddles[2 * m + k]);
            const auto s02 = add (t0, t2), d02 = sub (t0, t2), s13 = add (t1, t3), d13 = quarterTurn<inverse> (sub (t1, t3));
            p[k] = add (s02, s13);
            p[k + m] = add (d02, d13);
            p[k + 2 * m] = sub (s02, s13);
            p[k + 3 * m] = sub (d02, d13);
        }
    }
}
#endif

#if KVN_FFT_SSE2
/** One self-sorting radix-4 pass (decimation in frequency): `s` interleaved
    transforms of length n in x become 4s of length n/4 in y, each output
    already in its final place. For every p < n/4 the four quarters a, b, c,
    d combine to a + b + c + d, W^p (a - c - i(b - d)), W^2p (a + c - b - d)
    and W^3p (a - c + i(b - d)) (the conjugates for the inverse). Only the
    p in [firstP, endP) are done where those are given. With upperHalfZero
    the upper half of x (quarters c and d) is taken as zeros and not read. */
template <bool inverse, bool upperHalfZero = false>
void selfSortingPass (const std::complex<double>* x, std::complex<double>* y, size_t n, size_t s, const std::complex<double>* w,
                      size_t firstP = 0, size_t endP = (size_t) -1)
{
    const size_t quarter = n / 4;
    for (size_t p = firstP; p < std::min (endP, quarter); ++p)
    {
        const V w1 = load (w + p), w2 = load (w + quarter + p), w3 = load (w + 2 * quarter + p);
        const auto* in = x + s * p;
        auto* out = y + 4 * s * p;
        for (size_t q = 0; q < s; ++q)
        {
            const V a = load (in + q), b = load (in + q + s * quarter);
            const V c = upperHalfZero ? _mm_setzero_pd() : load (in + q + 2 * s * quarter),
                    d = upperHalfZero ? _mm_setzero_pd() : load (in + q + 3 * s * quarter);
            const V apc = _mm_add_pd (a, c), amc = _mm_sub_pd (a, c), bpd = _mm_add_pd (b, d),
                    jbmd = quarterTurn<inverse> (_mm_sub_pd (b, d));
            store (out + q, _mm_add_pd (apc, bpd));
            store (out + q + s, multiply<inverse> (_mm_add_pd (amc, jbmd), w1));
            store (out + q + 2 * s, multiply<inverse> (_mm_sub_pd (apc, bpd), w2));
            store (out + q + 3 * s, multiply<inverse> (_mm_sub_pd (amc, jbmd), w3));
        }
    }
}

#if KVN_FFT_AVX2
#define KVN_AVX2 __attribute__ ((target ("avx2")))

KVN_AVX2 inline __m256d loadTwo (const std::complex<double>* p)
{
    return _mm256_loadu_pd (reinterpret_cast<const double*> (p));
}

KVN_AVX2 inline void storeTwo (std::complex<double>* p, __m256d v)
{
    _mm256_storeu_pd (reinterpret_cast<double*> (p), v);
}

/** a * t per complex lane, or a * conj(t) for the inverse. */
template <bool inverse>
KVN_AVX2 inline __m256d multiplyTwo (__m256d a, __m256d t)
{
    const __m256d re = _mm256_movedup_pd (t), im = _mm256_permute_pd (t, 0xF), swapped = _mm256_permute_pd (a, 0x5);
    if constexpr (inverse)
        return _mm256_addsub_pd (_mm256_mul_pd (a, re), _mm256_mul_pd (swapped, _mm256_xor_pd (im, _mm256_set1_pd (-0.0))));
    else
        return _mm256_addsub_pd (_mm256_mul_pd (a, re), _mm256_mul_pd (swapped, im));
}

template <bool inverse>
KVN_AVX2 inline __m256d quarterTurnTwo (__m256d a)
{
    const __m256d swapped = _mm256_permute_pd (a, 0x5);
    return inverse ? _mm256_xor_pd (swapped, _mm256_set_pd (0.0, -0.0, 0.0, -0.0))
                   : _mm256_xor_pd (swapped, _mm256_set_pd (-0.0, 0.0, -0.0, 0.0));
}

/** The same pass on two complex values per AVX register. Without fused
    products every value is rounded exactly as in the SSE2 pass. */
template <bool inverse, bool upperHalfZero = false>
KVN_AVX2 void selfSortingPassAvx2 (const std::complex<double>* x, std::complex<double>* y, size_t n, size_t s,
                                   const std::complex<double>* w)
{
    using W = __m256d;
    const size_t quarter = n / 4;

    if (s == 1)
    {
        // Two neighbouring p at once; their outputs lie four values apart.
        for (size_t p = 0; p + 2 <= quarter; p += 2)
        {
            const W a = loadTwo (x + p), b = loadTwo (x + p + quarter);
            const W c = upperHalfZero ? _mm256_setzero_pd() : loadTwo (x + p + 2 * quarter),
                    d = upperHalfZero ? _mm256_setzero_pd() : loadTwo (x + p + 3 * quarter);
            const W apc = _mm256_add_pd (a, c), amc = _mm256_sub_pd (a, c), bpd = _mm256_add_pd (b, d),
                    jbmd = quarterTurnTwo<inverse> (_mm256_sub_pd (b, d));
            const W r0 = _mm256_add_pd (apc, bpd), r1 = multiplyTwo<inverse> (_mm256_add_pd (amc, jbmd), loadTwo (w + p));
            const W r2 = multiplyTwo<inverse> (_mm256_sub_pd (apc, bpd), loadTwo (w + quarter + p)),
                    r3 = multiplyTwo<inverse> (_mm256_sub_pd (amc, jbmd), loadTwo (w + 2 * quarter + p));
            // [r0 r1 r2 r3] of p, then of p + 1.
            storeTwo (y + 4 * p, _mm256_permute2f128_pd (r0, r1, 0x20));
            storeTwo (y + 4 * p + 2, _mm256_permute2f128_pd (r2, r3, 0x20));
            storeTwo (y + 4 * p + 4, _mm256_permute2f128_pd (r0, r1, 0x31));
            storeTwo (y + 4 * p + 6, _mm256_permute2f128_pd (r2, r3, 0x31));
        }
        if (quarter % 2 == 1)
            selfSortingPass<inverse, upperHalfZero> (x + (quarter - 1), y + 4 * (quarter - 1), 4, 1,
                                                     w + (quarter - 1)); // never: quarter is a power of two
        return;
    }

    for (size_t p = 0; p < quarter; ++p)
    {
        const W w1 = _mm256_broadcast_pd (reinterpret_cast<const __m128d*> (w + p));
        const W w2 = _mm256_broadcast_pd (reinterpret_cast<const __m128d*> (w + quarter + p));
        const W w3 = _mm256_broadcast_pd (reinterpret_cast<const __m128d*> (w + 2 * quarter + p));
        const auto* in = x + s * p;
        auto* out = y + 4 * s * p;
        for (size_t q = 0; q < s; q += 2)
        {
            const W a = loadTwo (in + q), b = loadTwo (in + q + s * quarter);
            const W c = upperHalfZero ? _mm256_setzero_pd() : loadTwo (in + q + 2 * s * quarter),
                    d = upperHalfZero ? _mm256_setzero_pd() : loadTwo (in + q + 3 * s * quarter);
            const W apc = _mm256_add_pd (a, c), amc = _mm256_sub_pd (a, c), bpd = _mm256_add_pd (b, d),
                    jbmd = quarterTurnTwo<inverse> (_mm256_sub_pd (b, d));
            storeTwo (out + q, _mm256_add_pd (apc, bpd));
            storeTwo (out + q + s, multiplyTwo<inverse> (_mm256_add_pd (amc, jbmd), w1));
            storeTwo (out + q + 2 * s, multiplyTwo<inverse> (_mm256_sub_pd (apc, bpd), w2));
            storeTwo (out + q + 3 * s, multiplyTwo<inverse> (_mm256_sub_pd (amc, jbmd), w3));
        }
    }
}

/** Two passes in one sweep: the pass of length n over s transforms and the
    following one of length n/4 over 4s (s even, n at least 16). The second
    pass reads the four outputs r of the first pass at p', p' + n/16,
    p' + n/8 and p' + 3n/16 for one q, so the sixteen values of one (p', q)
    go through both passes in registers and the data crosses the memory
    once instead of twice. Every value sees the same operations in the same
    order as in two calls of selfSortingPassAvx2, so the results are the
    same to the bit. */
template <bool inverse>
KVN_AVX2 void twoSelfSortingPassesAvx2 (const std::complex<double>* x, std::complex<double>* y, size_t n, size_t s,
                                        const std::complex<double>* w)
{
    using W = __m256d;
    const size_t quarter = n / 4, sixteenth = n / 16;
    const std::complex<double>* second = w + 3 * quarter; // the next pass's twiddles, runs of n/16

    for (size_t p = 0; p < sixteenth; ++p)
    {
        W firstTwiddles[4][3];
        for (size_t j = 0; j < 4; ++j)
            for (size_t r = 0; r < 3; ++r)
                firstTwiddles[j][r] = _mm256_broadcast_pd (reinterpret_cast<const __m128d*> (w + r * quarter + p + j * sixteenth));
        const W v1 = _mm256_broadcast_pd (reinterpret_cast<const __m128d*> (second + p));
        const W v2 = _mm256_broadcast_pd (reinterpret_cast<const __m128d*> (second + sixteenth + p));
        const W v3 = _mm256_broadcast_pd (reinterpret_cast<const __m128d*> (second + 2 * sixteenth + p));
        auto* out = y + 16 * s * p;

        for (size_t q = 0; q < s; q += 2)
        {
            W u[4][4]; // u[j][r]: output r of the first pass at p + j n/16
            for (size_t j = 0; j < 4; ++j)
            {
                const auto* in = x + s * (p + j * sixteenth) + q;
                const W a = loadTwo (in), b = loadTwo (in + s * quarter), c = loadTwo (in + 2 * s * quarter),
                        d = loadTwo (in + 3 * s * quarter);
                const W apc = _mm256_add_pd (a, c), amc = _mm256_sub_pd (a, c), bpd = _mm256_add_pd (b, d),
                        jbmd = quarterTurnTwo<inverse> (_mm256_sub_pd (b, d));
                u[j][0] = _mm256_add_pd (apc, bpd);
                u[j][1] = multiplyTwo<inverse> (_mm256_add_pd (amc, jbmd), firstTwiddles[j][0]);
                u[j][2] = multiplyTwo<inverse> (_mm256_sub_pd (apc, bpd), firstTwiddles[j][1]);
                u[j][3] = multiplyTwo<inverse> (_mm256_sub_pd (amc, jbmd), firstTwiddles[j][2]);
            }
            for (size_t r = 0; r < 4; ++r)
            {
                // Value q' = r s + q of the second pass, whose outputs lie 4s apart.
                const W a = u[0][r], b = u[1][r], c = u[2][r], d = u[3][r];
                const W apc = _mm256_add_pd (a, c), amc = _mm256_sub_pd (a, c), bpd = _mm256_add_pd (b, d),
                        jbmd = quarterTurnTwo<inverse> (_mm256_sub_pd (b, d));
                auto* o = out + r * s + q;
                storeTwo (o, _mm256_add_pd (apc, bpd));
                storeTwo (o + 4 * s, multiplyTwo<inverse> (_mm256_add_pd (amc, jbmd), v1));
                storeTwo (o + 8 * s, multiplyTwo<inverse> (_mm256_sub_pd (apc, bpd), v2));
                storeTwo (o + 12 * s, multiplyTwo<inverse> (_mm256_sub_pd (amc, jbmd), v3));
            }
        }
    }
}

KVN_AVX2 inline __m256d broadcastTwo (const std::complex<double>* t)
{
    return _mm256_broadcast_pd (reinterpret_cast<const __m128d*> (t));
}

/** The butterfly of one self-sorting pass on two complex values per
    register: quarters a, b, c, d and the twiddles of their index give the
    four outputs, with the same operations in the same order as
    selfSortingPassAvx2. */
template <bool inverse>
KVN_AVX2 inline void butterflyTwo (__m256d a, __m256d b, __m256d c, __m256d d, const __m256d* twiddles, __m256d* r)
{
    const __m256d apc = _mm256_add_pd (a, c), amc = _mm256_sub_pd (a, c), bpd = _mm256_add_pd (b, d),
                  jbmd = quarterTurnTwo<inverse> (_mm256_sub_pd (b, d));
    r[0] = _mm256_add_pd (apc, bpd);
    r[1] = multiplyTwo<inverse> (_mm256_add_pd (amc, jbmd), twiddles[0]);
    r[2] = multiplyTwo<inverse> (_mm256_sub_pd (apc, bpd), twiddles[1]);
    r[3] = multiplyTwo<inverse> (_mm256_sub_pd (amc, jbmd), twiddles[2]);
}

/** Neighbouring q that a three-pass sweep copies into the cache at a time:
    64 rows of 512 bytes. */
constexpr size_t threePassTileWidth = 32;

/** Twiddles of the three passes of one index p of the third pass. */
struct ThreePassTwiddles
{
    __m256d first[4][4][3], second[4][3], third[3];
};

/** The twiddles that three passes from length n (runs at w) use at p. */
KVN_AVX2 inline void threePassTwiddlesAt (const std::complex<double>* w, size_t n, size_t p, ThreePassTwiddles& t)
{
    const size_t quarter = n / 4, sixteenth = n / 16, sixtyFourth = n / 64;
    const std::complex<double>* second = w + 3 * quarter;
    const std::complex<double>* third = second + 3 * sixteenth;
    for (size_t k = 0; k < 4; ++k)
    {
        for (size_t j = 0; j < 4; ++j)
            for (size_t r = 0; r < 3; ++r)
                t.first[k][j][r] = broadcastTwo (w + r * quarter + p + k * sixtyFourth + j * sixteenth);
        for (size_t r = 0; r < 3; ++r)
            t.second[k][r] = broadcastTwo (second + r * sixteenth + p + k * sixtyFourth);
    }
    for (size_t r = 0; r < 3; ++r)
        t.third[r] = broadcastTwo (third + r * sixtyFourth + p);
}

/** Three passes for one index p of the third pass and `count` neighbouring
    q (a multiple of 4): input row t (the value at p + t n/64 of the first
    pass) starts at in + t inRow, output row t' (value 64 p + t' of the
    third pass's output) at out + t' outRow. Four q go at once, so that a
    whole cache line of every row is used up as it is read. out may be in
    when the rows are the same (every value is read before any is written). */
template <bool inverse>
KVN_AVX2 void threePassesAtAvx2 (const std::complex<double>* in, size_t inRow, std::complex<double>* out, size_t outRow, size_t count,
                                 const ThreePassTwiddles& t)
{
    using W = __m256d;
    constexpr size_t ahead = 8; // values: two lines on
    for (size_t q = 0; q < count; q += 4)
    {
        W v[2][4][4][4];
        for (size_t k = 0; k < 4; ++k)
        {
            W u[2][4][4];
            for (size_t j = 0; j < 4; ++j)
            {
                const auto* row = in + (k + 4 * j) * inRow + q;
                if (q + ahead < count)
                    for (size_t i = 0; i < 4; ++i)
                        _mm_prefetch (reinterpret_cast<const char*> (row + 16 * i * inRow + ahead), _MM_HINT_T0);
                const W a0 = loadTwo (row), a1 = loadTwo (row + 2), b0 = loadTwo (row + 16 * inRow), b1 = loadTwo (row + 16 * inRow + 2),
                        c0 = loadTwo (row + 32 * inRow), c1 = loadTwo (row + 32 * inRow + 2), d0 = loadTwo (row + 48 * inRow),
                        d1 = loadTwo (row + 48 * inRow + 2);
                butterflyTwo<inverse> (a0, b0, c0, d0, t.first[k][j], u[0][j]);
                butterflyTwo<inverse> (a1, b1, c1, d1, t.first[k][j], u[1][j]);
            }
            for (size_t h = 0; h < 2; ++h)
                for (size_t r1 = 0; r1 < 4; ++r1)
                    butterflyTwo<inverse> (u[h][0][r1], u[h][1][r1], u[h][2][r1], u[h][3][r1], t.second[k], v[h][k][r1]);
        }
        for (size_t r1 = 0; r1 < 4; ++r1)
            for (size_t r2 = 0; r2 < 4; ++r2)
            {
                W r[2][4];
                for (size_t h = 0; h < 2; ++h)
                    butterflyTwo<inverse> (v[h][0][r1][r2], v[h][1][r1][r2], v[h][2][r1][r2], v[h][3][r1][r2], t.third, r[h]);
                auto* o = out + (r1 + 4 * r2) * outRow + q;
                for (size_t r3 = 0; r3 < 4; ++r3)
                {
                    storeTwo (o + r3 * 16 * outRow, r[0][r3]);
                    storeTwo (o + r3 * 16 * outRow + 2, r[1][r3]);
                }
            }
    }
}

/** Three passes in one sweep: the pass of length n over s transforms and
    the two after it (s a multiple of 4, n at least 64). For one index p of
    the third pass and one q, its four inputs are second-pass outputs at
    p + k n/64, and each of those needs first-pass outputs at
    p + k n/64 + j n/16: 64 values go through all three passes in the
    first-level cache, and the data crosses the memory once instead of three
    times. The same operations in the same order as three single passes, so
    the results are the same to the bit. y may be x when n is 64. */
template <bool inverse>
KVN_AVX2 void threeSelfSortingPassesByLinesAvx2 (const std::complex<double>* x, std::complex<double>* y, size_t n, size_t s,
                                                 const std::complex<double>* w)
{
    const size_t inRow = s * (n / 64);
    alignas (64) std::complex<double> tile[64 * threePassTileWidth];
    for (size_t p = 0; p < n / 64; ++p)
    {
        ThreePassTwiddles t;
        threePassTwiddlesAt (w, n, p, t);
        if (s % threePassTileWidth != 0)
        {
            threePassesAtAvx2<inverse> (x + s * p, inRow, y + 64 * s * p, s, s, t);
            continue;
        }
        // The 64 rows lie a power of two apart and share sets of the caches:
        // a tile of them is copied into the cache first, so that none evicts
        // another before its line is used up.
        for (size_t q0 = 0; q0 < s; q0 += threePassTileWidth)
        {
            const auto* in = x + s * p + q0;
            for (size_t r = 0; r < 64; ++r)
                for (size_t c = 0; c < threePassTileWidth; c += 2)
                    storeTwo (tile + r * threePassTileWidth + c, loadTwo (in + r * inRow + c));
            threePassesAtAvx2<inverse> (tile, threePassTileWidth, y + 64 * s * p + q0, s, threePassTileWidth, t);
        }
    }
}

/** One of the first self-sorting passes of a long transform on a tile of
    `columns` neighbouring columns, value c + columns i for index i of
    column c: per column, sLocal transforms of nLocal points become 4 sLocal
    of nLocal / 4. The pass of the whole transform uses a twiddle of its own
    for each column; `w` holds them in reading order (for each index k of
    the tile, the three twiddles of every column). The same operations in
    the same order as selfSortingPassAvx2, so the same bits. */
template <bool inverse, size_t columns>
KVN_AVX2 void columnTilePassAvx2 (const std::complex<double>* x, std::complex<double>* y, size_t nLocal, size_t sLocal,
                                  const std::complex<double>* w)
{
    using W = __m256d;
    const size_t quarter = nLocal / 4, between = columns * sLocal * quarter, outBetween = columns * sLocal;
    for (size_t k = 0; k < quarter; ++k)
    {
        W t[columns / 2][3];
        for (size_t c = 0; c < columns; c += 2)
            for (size_t r = 0; r < 3; ++r)
                t[c / 2][r] = loadTwo (w + (3 * k + r) * columns + c);
        for (size_t q = 0; q < sLocal; ++q)
        {
            const auto* in = x + columns * (q + sLocal * k);
            auto* out = y + columns * (q + 4 * sLocal * k);
            for (size_t c = 0; c < columns; c += 2)
            {
                W r[4];
                butterflyTwo<inverse> (loadTwo (in + c), loadTwo (in + between + c), loadTwo (in + 2 * between + c),
                                       loadTwo (in + 3 * between + c), t[c / 2], r);
                for (size_t i = 0; i < 4; ++i)
                    storeTwo (out + i * outBetween + c, r[i]);
            }
        }
    }
}

/** The first passes of a transform of n points from x into y, until
    `rows` interleaved transforms of n / rows points are left (rows a power
    of four, at least lastTileTransforms). Seen as `rows` rows of n / rows
    columns, the data are copied a tile of neighbouring columns at a time
    into the cache, where each column goes through all those passes alone:
    the data cross the memory once for all of them. The results are laid out
    for lastPassesByTilesAvx2: each tile of lastTileTransforms neighbouring
    transforms as one run. Twiddles from the table `w` in reading order;
    `tiles` has room for two tiles. */
template <bool inverse>
KVN_AVX2 void firstPassesByTilesAvx2 (const std::complex<double>* x, std::complex<double>* y, size_t n, size_t rows,
                                      const std::complex<double>* w, std::complex<double>* tiles)
{
    constexpr size_t columns = firstTileColumns;
    const size_t columnCount = n / rows;
    for (size_t p0 = 0; p0 < columnCount; p0 += columns)
    {
        auto* from = tiles;
        auto* to = tiles + columns * rows;
        for (size_t k = 0; k < rows; ++k)
            for (size_t c = 0; c < columns; c += 2)
                storeTwo (from + columns * k + c, loadTwo (x + p0 + c + columnCount * k));
        for (size_t nLocal = rows, sLocal = 1; nLocal >= 4; nLocal /= 4, sLocal *= 4)
        {
            columnTilePassAvx2<inverse, columns> (from, to, nLocal, sLocal, w);
            w += 3 * columns * (nLocal / 4);
            std::swap (from, to);
        }
        // Column p0 + c holds value p0 + c of every transform t; it goes to
        // the run of the transforms from t0 = t - t % width, at
        // t - t0 + width (p0 + c).
        constexpr size_t width = lastTileTransforms;
        for (size_t t0 = 0; t0 < rows; t0 += width)
        {
            auto* run = y + t0 * columnCount + width * p0;
            for (size_t c = 0; c < columns; c += 2)
                for (size_t t = 0; t < width; t += 2)
                {
                    // Columns c and c + 1 of t0 + t and of t0 + t + 1.
                    const __m256d u = loadTwo (from + c + columns * (t0 + t)), v = loadTwo (from + c + columns * (t0 + t + 1));
                    storeTwo (run + width * c + t, _mm256_permute2f128_pd (u, v, 0x20));
                    storeTwo (run + width * (c + 1) + t, _mm256_permute2f128_pd (u, v, 0x31));
                }
        }
    }
}

/** The remaining passes of a transform whose first passes left `count`
    transforms of n points (n a power of four) in x, runs of
    lastTileTransforms neighbouring transforms t0 + c, value c + width i for
    index i. Each run goes through all the passes in the cache, with the
    twiddles of the passes from length n at w, and its results go to y in
    place of the whole transform (value t + count i' for output i' of
    transform t). x is overwritten; `tiles` has room for one run. */
template <bool inverse>
KVN_AVX2 void lastPassesByTilesAvx2 (std::complex<double>* x, std::complex<double>* y, size_t count, size_t n,
                                     const std::complex<double>* w, std::complex<double>* tiles)
{
    constexpr size_t width = lastTileTransforms;
    for (size_t t0 = 0; t0 < count; t0 += width)
    {
        // Within the run, transform c + width u of the whole stands where
        // it stands in the whole with `width` for `count`.
        auto* from = x + t0 * n;
        auto* to = tiles;
        size_t m = n, s = width;
        const auto* wPass = w;
        for (; m >= 4; wPass += 3 * (m / 4), m /= 4, s *= 4)
        {
            selfSortingPassAvx2<inverse> (from, to, m, s, wPass);
            std::swap (from, to);
        }
        for (size_t i = 0; i < n; ++i)
            for (size_t c = 0; c < width; c += 2)
                storeTwo (y + t0 + c + count * i, loadTwo (from + width * i + c));
    }
}
#endif

#if KVN_FFT_AVX2
KVN_AVX2 inline __m256d packedTwo (__m256d c, __m256d mirror, __m256d turn)
{
    const __m256d m = _mm256_xor_pd (mirror, _mm256_set_pd (-0.0, 0.0, -0.0, 0.0));
    return _mm256_add_pd (_mm256_add_pd (c, m), quarterTurnTwo<true> (multiplyTwo<false> (_mm256_sub_pd (c, m), turn)));
}

KVN_AVX2 inline __m256d reversedTwo (__m256d v)
{
    return _mm256_permute2f128_pd (v, v, 0x01);
}

/** The rewriting of bins k and half - k of the real-output inverse (see
    there) for k from 1 on, two k at once, while both lie below half / 2
    and their mirrors above it; returns the first k not done. The same
    operations as the scalar loop: c - conj(mirror) times the turn is
    rounded as the product of std::complex (no fused products). */
KVN_AVX2 size_t packPairsAvx2 (std::complex<double>* h, size_t half, const std::complex<double>* turn)
{
    size_t k = 1;
    for (; k + 1 < half / 2; k += 2)
    {
        // Bins k, k + 1 and their mirrors half - k, half - k - 1.
        const size_t j = half - k - 1;
        const __m256d c = loadTwo (h + k), mirror = reversedTwo (loadTwo (h + j));
        storeTwo (h + k, packedTwo (c, mirror, loadTwo (turn + k)));
        storeTwo (h + j, reversedTwo (packedTwo (mirror, c, reversedTwo (loadTwo (turn + j)))));
    }
    return k;
}
#endif

/** The scratch buffer of the calling thread for the self-sorting passes of
    `length` points with `tileRoom` values beyond, starting on a cache line
    (so that its runs start on one). */
std::complex<double>* selfSortingScratch (size_t length, size_t tileRoom)
{
    thread_local std::vector<std::complex<double>> scratch;
    if (scratch.size() < length + tileRoom + 4)
        scratch.resize (length + tileRoom + 4);
    std::complex<double>* y = scratch.data();
    while ((reinterpret_cast<uintptr_t> (y) & 63) != 0)
        ++y;
    return y;
}

/** A second scratch buffer of the calling thread of `length` points,
    starting on a cache line, for transforms shorter than fusedPassesFrom
    (at most 512 KiB). */
std::complex<double>* secondScratch (size_t length)
{
    thread_local std::vector<std::complex<double>> scratch;
    if (scratch.size() < length + 3)
        scratch.resize (length + 3);
    return firstOnACacheLine (scratch.data());
}

/** The self-sorting passes of a transform of `length` points from where
    `s` transforms of n points are left in x (the data or the scratch y of
    selfSortingScratch) and w points at the twiddles of the pass of length
    n. The transform ends in the data. */
template <bool inverse>
void selfSortingPassesFrom (std::complex<double>* data, std::complex<double>* x, std::complex<double>* y, size_t length, size_t n,
                            size_t s, const std::complex<double>* w);

/** The transform through self-sorting passes between the data and a scratch
    buffer of the calling thread: no bit reversal, every pass reads and
    writes in runs. */
template <bool inverse>
void selfSortingTransform (std::complex<double>* data, size_t length, const Tables& tables)
{
    const int log2Length = log2Of (length);
    const size_t rows = tiledRows (log2Length);
    const size_t tileRoom = rows == 0 ? 0 : std::max (2 * firstTileColumns * rows, lastTileTransforms * (length / rows));
    std::complex<double>* y = selfSortingScratch (length, tileRoom);
    const std::complex<double>* w = tables.passTwiddles.data();
#if KVN_FFT_AVX2
    if (rows != 0)
    {
        // The first sweep leaves its results in the scratch, the second
        // brings the transform back into the data.
        firstPassesByTilesAvx2<inverse> (data, y, length, rows, tables.tileTwiddles.data(), y + length);
        for (size_t m = length; m > length / rows; m /= 4)
            w += 3 * (m / 4);
        lastPassesByTilesAvx2<inverse> (y, data, rows, length / rows, w, y + length);
        return;
    }
#endif
    selfSortingPassesFrom<inverse> (data, data, y, length, length, 1, w);
}

template <bool inverse>
void selfSortingPassesFrom (std::complex<double>* data, std::complex<double>* x, std::complex<double>* y, size_t length, size_t n,
                            size_t s, const std::complex<double>* w)
{
    // Data that do not start on a cache line (those of a std::vector start
    // 16 bytes past one as a rule) make every other load or store of a pass
    // span two lines: at 2^14 points the transform took some 40 % longer.
    // Then the passes between the first and the last go between y and a
    // second scratch z, both starting on a line, so that only the first pass
    // reads the data and only the last writes them (2^14 points: 98 -> 82
    // us). Data on a line, and transforms from fusedPassesFrom on, bound by
    // the memory, go between the data and y, with less in the cache: z is
    // the data. Every value meets the same operations wherever it lies. The
    // sweep that ends the transform reads every value of a transform before
    // writing any: it writes the data, in place where its input is the data.
    const bool dataOnALine = (reinterpret_cast<uintptr_t> (data) & 63) == 0;
    std::complex<double>* const z = length < fusedPassesFrom && !dataOnALine ? secondScratch (length) : data;
    const auto outputFor = [&] (size_t lengthDone) { return n == lengthDone ? data : x == y ? z : y; };
    const auto advance = [&] (std::complex<double>* out, size_t factor)
    {
        for (size_t m = n; m > n / factor; m /= 4)
            w += 3 * (m / 4);
        n /= factor;
        s *= factor;
        x = out;
    };
    while (n >= 4)
    {
#if KVN_FFT_AVX2
        // Past the second-level cache a sweep costs more than its arithmetic.
        if (processorHasAvx2() && length >= fusedPassesFrom && length <= threePassesUpTo && s >= 16 && n >= 64)
        {
            auto* out = outputFor (64);
            threeSelfSortingPassesByLinesAvx2<inverse> (x, out, n, s, w);
            advance (out, 64);
            continue;
        }
        if (processorHasAvx2() && s >= 2 && n >= 16 && length >= fusedPassesFrom)
        {
            auto* out = outputFor (16);
            twoSelfSortingPassesAvx2<inverse> (x, out, n, s, w);
            advance (out, 16);
            continue;
        }
        auto* out = outputFor (4);
        if (processorHasAvx2() && (s >= 2 || n >= 8))
            selfSortingPassAvx2<inverse> (x, out, n, s, w);
        else
#else
        auto* out = outputFor (4);
#endif
            selfSortingPass<inverse> (x, out, n, s, w);
        advance (out, 4);
    }
    if (n == 2)
    {
        auto* out = outputFor (2);
        for (size_t q = 0; q < s; ++q)
        {
            const V a = load (x + q), b = load (x + q + s);
            store (out + q, _mm_add_pd (a, b));
            store (out + q + s, _mm_sub_pd (a, b));
        }
        x = out;
    }
    if (x != data)
        std::copy (x, x + length, data);
}
#endif

template <bool inverse>
void transform (std::complex<double>* data, size_t length)
{
    const int p = log2Of (length);
    const auto& tables = tablesFor (p);
#if KVN_FFT_SSE2
    if (selfSorting (p))
    {
        selfSortingTransform<inverse> (data, length, tables);
        return;
    }
#endif
    bitReverse (data, length);

    size_t m = 1;
    if (p % 2 == 1)
    {
        radix2Pass<inverse> (data, length);
        m = 2;
    }

    // The stages whose blocks fit the cache run block by block, all of them on
    // one block before the next; the rest run over the whole array.
    const std::complex<double>* twiddles = tables.twiddles.data();
    const size_t block = std::min (length, blockLength);
    size_t firstLarge = m;
    const std::complex<double>* largeTwiddles = twiddles;
    while (4 * firstLarge <= block)
    {
        largeTwiddles += 3 * firstLarge;
        firstLarge *= 4;
    }

    for (size_t begin = 0; begin < length; begin += block)
    {
        const std::complex<double>* w = twiddles;
        for (size_t s = m; s < firstLarge; s *= 4)
        {
            radix4Pass<inverse> (data, begin, begin + block, s, w);
            w += 3 * s;
        }
    }

    for (size_t s = firstLarge; s < length; s *= 4)
    {
        radix4Pass<inverse> (data, 0, length, s, largeTwiddles);
        largeTwiddles += 3 * s;
    }
}
} // namespace

void fftInPlace (std::vector<std::complex<double>>& data, bool inverse)
{
    fftInPlace (data.data(), data.size(), inverse);
}

void fftInPlace (std::complex<double>* data, size_t length, bool inverse)
{
    // Other lengths would send the bit reversal past the end of the data.
    if (length < 2 || (length & (length - 1)) != 0 || log2Of (length) > largestLog2)
        return;

    if (inverse)
        transform<true> (data, length);
    else
        transform<false> (data, length);
}

void forwardFftOfLowerHalf (std::complex<double>* data, size_t length)
{
#if KVN_FFT_SSE2
    const bool usual = length >= 16 && (length & (length - 1)) == 0 && log2Of (length) <= largestLog2;
    const int log2Length = usual ? log2Of (length) : 0;
    if (usual && selfSorting (log2Length) && tiledRows (log2Length) == 0)
    {
        // The first pass is the only one that reads the data as they came:
        // it takes zeros for their upper half, which the cleared values
        // would have been to the bit. The later passes run as in fftInPlace.
        auto* y = selfSortingScratch (length, 0);
        const auto* w = tablesFor (log2Length).passTwiddles.data();
#if KVN_FFT_AVX2
        if (processorHasAvx2())
            selfSortingPassAvx2<false, true> (data, y, length, 1, w);
        else
#endif
            selfSortingPass<false, true> (data, y, length, 1, w);
        selfSortingPassesFrom<false> (data, y, y, length, length / 4, 4, w + 3 * (length / 4));
        return;
    }
#endif
    if (length >= 2 && (length & (length - 1)) == 0)
        std::fill (data + length / 2, data + length, std::complex<double>());
    fftInPlace (data, length, false);
}

namespace
{
/** Bin k of the complex transform of the real-output inverse (see there)
    from C[k], C[L/2 - k] and e^(2*pi*i*k/L). */
inline std::complex<double> packedBin (std::complex<double> c, std::complex<double> mirror, std::complex<double> turn)
{
    const auto odd = (c - std::conj (mirror)) * turn;
    return c + std::conj (mirror) + std::complex<double> (-odd.imag(), odd.real());
}

/** The end of the real-output inverse: the samples are in the spectrum's
    memory, as `out` wants them or to be copied there. */
void copyRealOutput (const std::complex<double>* halfSpectrum, size_t half, double* out)
{
    // Value n holds samples 2n and 2n + 1, which is already the layout of the
    // output when `out` is the spectrum's own memory.
    if (out == reinterpret_cast<const double*> (halfSpectrum))
        return;
    for (size_t n = 0; n < half; ++n)
    {
        out[2 * n] = halfSpectrum[n].real();
        out[2 * n + 1] = halfSpectrum[n].imag();
    }
}
} // namespace

void inverseFftRealOutput (std::complex<double>* halfSpectrum, size_t length, double* out)
{
    if (length < 4 || (length & (length - 1)) != 0 || log2Of (length) > largestLog2)
    {
        // As fftInPlace: a length it does not transform leaves the spectrum as it is.
        if (length == 2)
        {
            const double a = halfSpectrum[0].real(), b = halfSpectrum[1].real();
            out[0] = a + b;
            out[1] = a - b;
            return;
        }
        std::vector<double> real (length / 2 + 1);
        for (size_t k = 0; k < real.size(); ++k)
            real[k] = halfSpectrum[k].real();
        for (size_t n = 0; n < length; ++n)
            out[n] = real[std::min (n, length - n)];
        return;
    }

    // With C[k + L/2] = conj(C[L/2 - k]), the even samples are the inverse of
    // E = C[k] + C[k + L/2] and the odd ones that of O = (C[k] - C[k + L/2]) e^(2*pi*i*k/L),
    // both of L/2 points: one complex transform of E + i*O gives both. Bins k
    // and L/2 - k need each other, so they are rewritten together.
    const size_t half = length / 2;
    const auto& turn = tablesFor (log2Of (length)).halfTurn;
    const auto packed = [&turn] (std::complex<double> c, std::complex<double> mirror, size_t k) { return packedBin (c, mirror, turn[k]); };
    size_t k = 0;
#if KVN_FFT_AVX2
    if (processorHasAvx2() && half >= 8)
    {
        halfSpectrum[0] = packed (halfSpectrum[0], halfSpectrum[half], 0);
        k = packPairsAvx2 (halfSpectrum, half, turn.data());
    }
#endif
    for (; 2 * k <= half; ++k)
    {
        const size_t j = half - k;
        const auto ck = halfSpectrum[k], cj = halfSpectrum[j];
        halfSpectrum[k] = packed (ck, cj, k);
        if (j != k && j < half)
            halfSpectrum[j] = packed (cj, ck, j);
    }
    fftInPlace (halfSpectrum, half, true);
    copyRealOutput (halfSpectrum, half, out);
}

void inverseFftRealOutputOfLowBins (std::complex<double>* halfSpectrum, size_t bins, size_t length, double* out)
{
    const size_t half = length / 2, quarter = half / 4;
#if KVN_FFT_SSE2
    const bool usual = length >= 32 && (length & (length - 1)) == 0 && log2Of (length) <= largestLog2;
    const int log2Half = usual ? log2Of (half) : 0;
    if (!usual || !selfSorting (log2Half) || tiledRows (log2Half) != 0 || bins == 0 || 2 * bins > quarter)
#endif
    {
        std::fill (halfSpectrum + std::min (bins, half + 1), halfSpectrum + half + 1, std::complex<double>());
        inverseFftRealOutput (halfSpectrum, length, out);
        return;
    }
#if KVN_FFT_SSE2
    // Bin k of the complex transform takes C[k] and C[L/2 - k], of which at
    // most one is below `bins`: only k < bins and k > L/2 - bins hold
    // anything, each from one bin and a zero (the mirror of bin 0 is the
    // Nyquist bin, zero too). Those are written where the whole rewriting
    // would put them, the upper ones first: they read the bins below.
    const auto& turn = tablesFor (log2Of (length)).halfTurn;
    auto* z = halfSpectrum;
    for (size_t k = 1; k < bins; ++k)
        z[half - k] = packedBin ({}, z[k], turn[half - k]);
    for (size_t k = 0; k < bins; ++k)
        z[k] = packedBin (z[k], {}, turn[k]);

    // The first pass (of half points) combines the values p, p + L/8,
    // p + L/4 and p + 3L/8. Where p >= bins and p <= L/8 - bins all four
    // are zero and so are its four results (but for the sign of a zero,
    // which no later sum or product of a nonzero value sees); the others
    // read the zeros between the two runs written, so those are cleared.
    const size_t lastRunFrom = quarter - bins + 1;
    for (size_t r = 0; r < 4; ++r)
    {
        if (r != 0)
            std::fill (z + r * quarter, z + r * quarter + bins, std::complex<double>());
        if (r != 3)
            std::fill (z + r * quarter + lastRunFrom, z + (r + 1) * quarter, std::complex<double>());
    }
    auto* y = selfSortingScratch (half, 0);
    const auto& tables = tablesFor (log2Half);
    const auto* w = tables.passTwiddles.data();
    selfSortingPass<true> (z, y, half, 1, w, 0, bins);
    std::fill (y + 4 * bins, y + 4 * lastRunFrom, std::complex<double>());
    selfSortingPass<true> (z, y, half, 1, w, lastRunFrom, quarter);
    selfSortingPassesFrom<true> (z, y, y, half, quarter, 4, w + 3 * quarter);
    copyRealOutput (halfSpectrum, half, out);
#endif
}

} // namespace kvn
