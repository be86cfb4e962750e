#include "dsp/PowerDecibels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace kvn
{
namespace
{
/** Relative distance that bounds the logarithm below against the library's
    10 log10: both are within a few double rounding steps (about 1e-15) of
    the true value; 1e-13 leaves a wide margin. */
constexpr double errorBound = 1e-13;

constexpr std::size_t chunk = 256;

inline std::uint64_t bitsOf (double v)
{
    std::uint64_t b;
    std::memcpy (&b, &v, sizeof b);
    return b;
}

inline double fromBits (std::uint64_t b)
{
    double v;
    std::memcpy (&v, &b, sizeof v);
    return v;
}

/** 10 log10 (v) for a positive normal v, the classic argument reduction to
    [sqrt(1/2), sqrt(2)) and the minimax series of log (1 + f): under one unit
    in the last place before the final scaling. Written without branches so
    that the compiler runs it on vectors. */
inline double approximateDecibels (double v)
{
    constexpr double ln2Hi = 6.93147180369123816490e-01, ln2Lo = 1.90821492927058770002e-10;
    constexpr double lg1 = 6.666666666666735130e-01, lg2 = 3.999999999940941908e-01, lg3 = 2.857142874366239149e-01,
                     lg4 = 2.222219843214978396e-01, lg5 = 1.818357216161805012e-01, lg6 = 1.531383769920937332e-01,
                     lg7 = 1.479819860511658591e-01;
    constexpr std::uint64_t sqrtHalfBits = 0x3fe6a09e667f3bcdULL;
    constexpr double tenOverLn10 = 4.342944819032518276511289;

    const std::uint64_t shifted = bitsOf (v) + (0x3ff0000000000000ULL - sqrtHalfBits);
    // The exponent k = (shifted >> 52) - 1023 as a double, through the bits
    // of 2^52 + k + 1023 (a conversion of 64-bit integers has no vector form).
    const double dk = fromBits (0x4330000000000000ULL + (shifted >> 52)) - (4503599627370496.0 + 1023.0);
    const double m = fromBits ((shifted & 0x000fffffffffffffULL) + sqrtHalfBits);

    const double f = m - 1.0;
    const double hfsq = 0.5 * f * f;
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    const double t1 = w * (lg2 + w * (lg4 + w * lg6));
    const double t2 = z * (lg1 + w * (lg3 + w * (lg5 + w * lg7)));
    const double logV = s * (hfsq + t1 + t2) + dk * ln2Lo - hfsq + f + dk * ln2Hi;
    return logV * tenOverLn10;
}

bool positiveNormal (double v)
{
    return v >= std::numeric_limits<double>::min() && v <= std::numeric_limits<double>::max();
}

/** The floats of the approximation less and plus its error bound. */
inline void approximateRunBody (const double* power, float* below, float* above, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
    {
        const double a = approximateDecibels (power[i]), margin = errorBound * std::abs (a);
        below[i] = (float) (a - margin);
        above[i] = (float) (a + margin);
    }
}

void approximateRun (const double* power, float* below, float* above, std::size_t count)
{
    approximateRunBody (power, below, above, count);
}

#if defined(__GNUC__) && defined(__x86_64__)
/** The same run four values per register (fused products change the
    rounding, within the bound). */
__attribute__ ((target ("avx2,fma"))) void approximateRunAvx2 (const double* power, float* below, float* above,
                                                              std::size_t count)
{
    approximateRunBody (power, below, above, count);
}

bool hasAvx2AndFma()
{
    static const bool available = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return available;
}
#endif
} // namespace

void powerToDecibels (const double* power, float* out, std::size_t count)
{
    float above[chunk];
    for (std::size_t begin = 0; begin < count; begin += chunk)
    {
        const std::size_t n = std::min (chunk, count - begin);
        const double* p = power + begin;
        float* o = out + begin;
#if defined(__GNUC__) && defined(__x86_64__)
        if (hasAvx2AndFma())
            approximateRunAvx2 (p, o, above, n);
        else
#endif
            approximateRun (p, o, above, n);

        // The library's value lies within the bound of the approximation;
        // where the whole interval rounds to one float, that float is it.
        for (std::size_t i = 0; i < n; ++i)
            if (o[i] != above[i] || !positiveNormal (p[i]))
                o[i] = (float) (10.0 * std::log10 (p[i]));
    }
}

} // namespace kvn
