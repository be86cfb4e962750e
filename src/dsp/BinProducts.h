#pragma once

#include <complex>
#include <cstddef>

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

/** Per-bin sums of a pair of spectra X, Y: conj(X) * Y, |X|^2 and |Y|^2. */
struct SpectraSums
{
    std::complex<double>* cross = nullptr;
    double* first = nullptr;
    double* second = nullptr;
};

/** For bins 0..n of the joint transform z (2n points) of x + i*y: splits X
    and Y as splitTwoRealSpectra does and adds them to `pair` and X + Y
    against X - Y to `sumAndDifference`, each where not null, every value
    rounded as the sums of SpecAccum::addSignals are. */
void addSplitSpectra (const std::complex<double>* z, std::size_t n, const SpectraSums* pair, const SpectraSums* sumAndDifference);
} // namespace binproducts

} // namespace kvn
