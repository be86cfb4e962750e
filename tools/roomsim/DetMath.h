#pragma once

#include <cmath>
#include <cstdint>

/* Elementary functions built only from IEEE additions, multiplications and
   divisions (and the correctly rounded sqrt), so that every machine computes
   the same bits: the C library picks different code paths by processor, whose
   last bits may differ, and the simulator promises byte-identical files. The
   target is compiled with -ffp-contract=off so no fused multiply-add is formed. */

namespace kvn::tools::roomsim
{

inline constexpr double detPi = 3.14159265358979323846;
inline constexpr double detLn2Hi = 6.93147180369123816490e-01;
inline constexpr double detLn2Lo = 1.90821492927058770002e-10;

inline double detSqrt (double x)
{
    return x > 0.0 ? std::sqrt (x) : 0.0;
}

inline double detExp (double x)
{
    if (x < -740.0)
        return 0.0;
    if (x > 700.0)
        x = 700.0;
    const double k = std::nearbyint (x * 1.44269504088896340736);
    const double r = (x - k * detLn2Hi) - k * detLn2Lo;
    // Taylor series on |r| <= 0.35: the 14th term is below 1e-17 of the sum.
    double term = 1.0, sum = 1.0;
    for (int n = 1; n < 15; ++n)
    {
        term = term * r / (double) n;
        sum += term;
    }
    return std::ldexp (sum, (int) k);
}

inline double detLog (double x)
{
    if (x <= 0.0)
        return -745.0;
    int e = 0;
    double m = std::frexp (x, &e);
    if (m < 0.70710678118654752440)
    {
        m *= 2.0;
        --e;
    }
    const double f = (m - 1.0) / (m + 1.0);
    const double f2 = f * f;
    double power = f, sum = 0.0;
    for (int n = 1; n < 26; n += 2)
    {
        sum += power / (double) n;
        power *= f2;
    }
    return (double) e * detLn2Hi + ((double) e * detLn2Lo + 2.0 * sum);
}

namespace detail
{
/** sin and cos of |r| <= pi/4 by their Taylor series. */
inline void sinCosReduced (double r, double& s, double& c)
{
    const double r2 = r * r;
    double ts = r, tc = 1.0;
    s = r;
    c = 1.0;
    for (int n = 1; n < 11; ++n)
    {
        ts = -ts * r2 / (double) ((2 * n) * (2 * n + 1));
        tc = -tc * r2 / (double) ((2 * n - 1) * (2 * n));
        s += ts;
        c += tc;
    }
}
} // namespace detail

/** Sine and cosine of x in radians. */
inline void detSinCos (double x, double& s, double& c)
{
    const double halfPiHi = 1.57079632673412561417e+00;
    const double halfPiLo = 6.07710050650619224932e-11;
    const double k = std::nearbyint (x * 0.63661977236758134308);
    const double r = (x - k * halfPiHi) - k * halfPiLo;
    double rs = 0.0, rc = 0.0;
    detail::sinCosReduced (r, rs, rc);
    const auto quadrant = (std::int64_t) k & 3;
    switch (quadrant)
    {
        case 0:
            s = rs;
            c = rc;
            break;
        case 1:
            s = rc;
            c = -rs;
            break;
        case 2:
            s = -rs;
            c = -rc;
            break;
        default:
            s = -rc;
            c = rs;
            break;
    }
}

inline double detSin (double x)
{
    double s = 0.0, c = 0.0;
    detSinCos (x, s, c);
    return s;
}

inline double detCos (double x)
{
    double s = 0.0, c = 0.0;
    detSinCos (x, s, c);
    return c;
}

inline double detPow (double base, double exponent)
{
    if (base <= 0.0)
        return 0.0;
    return detExp (exponent * detLog (base));
}

inline double detTanh (double x)
{
    if (x > 20.0)
        return 1.0;
    if (x < -20.0)
        return -1.0;
    const double e = detExp (2.0 * x);
    return (e - 1.0) / (e + 1.0);
}

/** Decibels to a linear amplitude factor. */
inline double dbToGain (double db)
{
    return detExp (db * 0.11512925464970228420);
}

inline double gainToDb (double gain)
{
    return 8.68588963806503655302 * detLog (gain > 1e-30 ? gain : 1e-30);
}

/** Modified Bessel function I0, for Kaiser windows. */
inline double detBesselI0 (double x)
{
    double sum = 1.0, term = 1.0;
    const double q = x * x * 0.25;
    for (int k = 1; k < 60; ++k)
    {
        term *= q / ((double) k * (double) k);
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

} // namespace kvn::tools::roomsim
