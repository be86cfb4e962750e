#pragma once

#include <complex>

namespace kvn
{

/** The sums of products of a frame's channels in one bin that the
    conditioned and separated correlations keep: each product and each sum
    rounded exactly as binmath::conjTimes added with += rounds it, whatever
    instructions the machine runs them on. Any thread. */
namespace binproducts
{
/** For a <= b < channels in turn, adds conj(v[a]) * v[b] to *sums++ (the
    upper triangle stored row by row); returns the sum after the last. */
std::complex<double>* addUpperTriangle (const std::complex<double>* v, int channels, std::complex<double>* sums);

/** Adds conj(a[i]) * b to sums[i], for i < count. */
void addConjTimesEach (const std::complex<double>* a, int count, std::complex<double> b, std::complex<double>* sums);
} // namespace binproducts

} // namespace kvn
