#pragma once

#include <cstddef>

namespace kvn
{

/** out[i] = (float) (10.0 * std::log10 (power[i])) for i < count, the same
    float to the bit, several times faster on long runs: a vectorised
    logarithm of known error gives the value, and the few whose error bound
    straddles a float rounding boundary (and any power that is not a positive
    normal number) take the library's log10. Any thread; no allocation. */
void powerToDecibels (const double* power, float* out, std::size_t count);

} // namespace kvn
