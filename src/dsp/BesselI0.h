#pragma once

namespace kvn
{

/** The modified Bessel function of the first kind of order zero, I0(x), from
    the first 30 terms of its power series sum ((x/2)^k / k!)^2. Accurate to
    double precision for |x| up to about 20 (Kaiser windows use 8). */
double besselI0 (double x);

} // namespace kvn
