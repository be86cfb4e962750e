#pragma once

#include <cmath>
#include <numbers>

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
