#include "dsp/Fft.h"

#include <cmath>
#include <utility>

namespace kvn
{

void fftInPlace (std::vector<std::complex<double>>& data, bool inverse)
{
    fftInPlace (data.data(), data.size(), inverse);
}

void fftInPlace (std::complex<double>* data, size_t length, bool inverse)
{
    if (length < 2)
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

        for (size_t block = 0; block < length; block += m)
        {
            double wRe = 1.0, wIm = 0.0;
            double* lo = a + 2 * block;
            double* hi = a + 2 * (block + half);

            for (size_t k = 0; k < half; ++k)
            {
                const double hRe = hi[2 * k], hIm = hi[2 * k + 1];
                const double tRe = wRe * hRe - wIm * hIm;
                const double tIm = wRe * hIm + wIm * hRe;
                const double uRe = lo[2 * k], uIm = lo[2 * k + 1];
                lo[2 * k] = uRe + tRe;
                lo[2 * k + 1] = uIm + tIm;
                hi[2 * k] = uRe - tRe;
                hi[2 * k + 1] = uIm - tIm;

                const double nextRe = wRe * wmRe - wIm * wmIm;
                wIm = wRe * wmIm + wIm * wmRe;
                wRe = nextRe;
            }
        }
    }
}

} // namespace kvn
