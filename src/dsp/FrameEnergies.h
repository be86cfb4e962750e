#pragma once

#include <cstddef>

namespace kvn
{

/** The sums of squares of `frames` frames of `frameLength` samples whose
    starts lie `hop` apart from `signal` on: out[f] is the sum over i of
    (double) signal[f * hop + i] squared, added in sample order from 0.0, to
    the bit what a loop over one frame gives. A frame's sum is one chain of
    dependent adds; the frames are summed four side by side (on AVX2
    processors) so that the chains overlap. Any thread. */
void frameSquareSums (const float* signal, std::size_t frameLength, std::size_t hop, std::size_t frames, double* out);

} // namespace kvn
