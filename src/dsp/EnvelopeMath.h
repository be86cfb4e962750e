#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kvn
{

/** Subtracts the mean and divides by the population standard deviation
    (plus 1e-12, so a constant envelope becomes zeros). */
template <typename Value>
void normaliseEnvelope (std::vector<Value>& v)
{
    if (v.empty())
        return;

    double mean = 0.0;
    for (auto x : v)
        mean += (double) x;
    mean /= (double) v.size();

    double variance = 0.0;
    for (auto x : v)
        variance += ((double) x - mean) * ((double) x - mean);
    const double deviation = std::sqrt (variance / (double) v.size());

    for (auto& x : v)
        x = (Value) (((double) x - mean) / (deviation + 1e-12));
}

/** Sum of a[j] * b[j + offset] over the j valid for both (equal lengths),
    divided by the length. Four partial sums let the loop run in parallel. */
template <typename Value>
double envelopeCorrelationAt (const std::vector<Value>& a, const std::vector<Value>& b, long long offset)
{
    const auto n = (long long) std::min (a.size(), b.size());
    if (n == 0)
        return 0.0;

    const long long lo = std::max (0LL, -offset), hi = std::min (n, n - offset);
    const Value* x = a.data();
    const Value* y = b.data();
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    long long j = lo;
    for (; j + 4 <= hi; j += 4)
    {
        s0 += (double) x[j] * (double) y[j + offset];
        s1 += (double) x[j + 1] * (double) y[j + offset + 1];
        s2 += (double) x[j + 2] * (double) y[j + offset + 2];
        s3 += (double) x[j + 3] * (double) y[j + offset + 3];
    }
    for (; j < hi; ++j)
        s0 += (double) x[j] * (double) y[j + offset];

    return (s0 + s1 + s2 + s3) / (double) n;
}

} // namespace kvn
