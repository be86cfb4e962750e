#pragma once

#include <complex>
#include <cstddef>
#include <vector>

namespace kvn
{

/** Transforms `data` in place with an iterative radix-2 FFT.

    The length must be a power of two; any other length, and a length below
    2, is left unchanged.
    Forward uses the kernel e^(-2*pi*i*n*k/L), inverse e^(+2*pi*i*n*k/L);
    neither direction scales. Twiddles come from a recurrence per stage, so
    the transform needs no tables and no state: any thread, no allocation.
*/
void fftInPlace (std::vector<std::complex<double>>& data, bool inverse);

/** The same transform on `length` contiguous values (a power of two). */
void fftInPlace (std::complex<double>* data, size_t length, bool inverse);

} // namespace kvn
