/*
 * Sums a power series from one running term.
 */
#include "dsp/BesselI0.h"

namespace kvn
{

double besselI0 (double x)
{
    const double half = 0.5 * x;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 30; ++k)
    {
        // Holds (x/2)^k / k! unsquared; x = 2 gives 1, 1/2, 1/6.
        term *= half / k;
        sum += term * term;
    }
    return sum;
}

} // namespace kvn
