#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kvn
{

/** Complex values per group of small-stage blocks: 64 KiB, cache resident. */
static constexpr size_t groupSize = 4096;

void fftInPlace (std::vector<std::complex<double>>& data, bool inverse)
{
    fftInPlace (data.data(), data.size(), inverse);
}

void fftInPlace (std::complex<double>* data, size_t length, bool inverse)
{
    // Other lengths would send the bit reversal past the end of the data.
    if (length < 2 || (length & (length - 1)) != 0)
        return;

    for (size_t i = 1, j = 0; i < length; ++i)
    {
        size_t bit = length >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j &= ~bit;
        j |= bit;

        if (i < j)
            std::swap (data[i], data[j]);
    }

    // std::complex multiplication checks for infinities on every product;
    // the butterflies work on the real and imaginary parts directly instead.
    auto* a = reinterpret_cast<double*> (data);
    const double sign = inverse ? 1.0 : -1.0;

    for (size_t m = 2; m <= length; m <<= 1)
    {
        const double theta = sign * 2.0 * M_PI / (double) m;
        const double wmRe = std::cos (theta);
        const double wmIm = std::sin (theta);
        const size_t half = m >> 1;

        // The twiddle recurrence is a serial chain. Small stages run it once for
        // a cache-sized group of blocks and apply each twiddle to all of them;
        // every block still sees exactly the sequence 1, wm, wm^2, ... of the
        // recurrence, so the result does not depend on the grouping.
        const size_t group = std::max (m, std::min (length, groupSize));

        for (size_t first = 0; first < length; first += group)
        {
            double wRe = 1.0, wIm = 0.0;

            for (size_t k = 0; k < half; ++k)
            {
                for (size_t block = first; block < first + group; block += m)
                {
                    double* lo = a + 2 * (block + k);
                    double* hi = a + 2 * (block + k + half);
                    const double hRe = hi[0], hIm = hi[1];
                    const double tRe = wRe * hRe - wIm * hIm;
                    const double tIm = wRe * hIm + wIm * hRe;
                    const double uRe = lo[0], uIm = lo[1];
                    lo[0] = uRe + tRe;
                    lo[1] = uIm + tIm;
                    hi[0] = uRe - tRe;
                    hi[1] = uIm - tIm;
                }

                const double nextRe = wRe * wmRe - wIm * wmIm;
                wIm = wRe * wmIm + wIm * wmRe;
                wRe = nextRe;
            }
        }
    }
}

} // namespace kvn
