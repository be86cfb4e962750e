#pragma once

#include <cmath>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvn
{

/** Direct-form-I biquad with zero initial state. */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

    double process (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

#if defined(__SSE2__)
/** Two biquads run side by side, one an SSE2 lane, each rounding every
    product and sum as Biquad::process does (no fused products): two
    recursions at the cost of one. */
struct BiquadPair
{
    BiquadPair (const Biquad& first, const Biquad& second)
        : b0 (_mm_set_pd (second.b0, first.b0))
        , b1 (_mm_set_pd (second.b1, first.b1))
        , b2 (_mm_set_pd (second.b2, first.b2))
        , a1 (_mm_set_pd (second.a1, first.a1))
        , a2 (_mm_set_pd (second.a2, first.a2))
    {
    }

    /** Biquad::process of each lane's input, in the same order of operations. */
    __m128d process (__m128d x)
    {
        const __m128d y = _mm_sub_pd (
            _mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1)), _mm_mul_pd (b2, x2)), _mm_mul_pd (a1, y1)),
            _mm_mul_pd (a2, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    __m128d b0, b1, b2, a1, a2;
    __m128d x1 = _mm_setzero_pd(), x2 = _mm_setzero_pd(), y1 = _mm_setzero_pd(), y2 = _mm_setzero_pd();
};
#endif

/** RBJ high-pass at cornerHz, Q 0.7071. */
inline Biquad highPassBiquad (double rate, double cornerHz)
{
    const double w0 = 2.0 * std::numbers::pi * cornerHz / rate;
    const double alpha = std::sin (w0) / std::sqrt (2.0);
    const double a0 = 1.0 + alpha;
    const double c = std::cos (w0);
    Biquad q;
    q.b0 = (1.0 + c) / 2.0 / a0;
    q.b1 = -(1.0 + c) / a0;
    q.b2 = q.b0;
    q.a1 = -2.0 * c / a0;
    q.a2 = (1.0 - alpha) / a0;
    return q;
}

} // namespace kvn
