#pragma once

#include <array>
#include <cstdint>

namespace kvn
{

/** The 64-tap windowed-sinc interpolator of a constant delay: a sinc times a
    Kaiser window (beta 8 over 64 samples). Tap k weights source sample
    n - N + 31 - k for output n, N = floor(delay); tap 31 carries the integer
    position. A whole-sample delay is a pure shift (only tap 31, 1.0). */
struct FractionalDelay
{
    static constexpr int taps = 64;
    /** Source samples needed before and after an output's own position. */
    static constexpr int before = 32;
    static constexpr int span = taps + 8;

    explicit FractionalDelay (double delaySamples) noexcept;

    /** The windowed sinc at tap offset d (samples), in double. */
    static double kernelAt (double d) noexcept;

    /** Output samples n = 0..count-1 from x, where x[j] is source sample
        firstOutputSource - N - 32 + j (count + 64 values): sum in double,
        times gain. */
    void apply (const float* x, int count, double gain, float* dest) const noexcept;

    std::int64_t whole = 0;
    double fraction = 0.0;
    std::array<double, taps> kernel{};
};

} // namespace kvn
