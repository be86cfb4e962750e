#include "render/FractionalDelay.h"

#include "dsp/BesselI0.h"

#include <cmath>

namespace kvn
{

double FractionalDelay::kernelAt (double d) noexcept
{
    constexpr double pi = 3.141592653589793;
    const double s = std::abs (d) < 1e-12 ? 1.0 : std::sin (pi * d) / (pi * d);
    const double x = d * 0.03125;
    // I0(8): the window is 1 at its centre.
    const double w = std::abs (x) < 1.0 ? besselI0 (8.0 * std::sqrt (1.0 - x * x)) / 427.56411572180474 : 0.0;
    return s * w;
}

FractionalDelay::FractionalDelay (double delaySamples) noexcept
{
    whole = (std::int64_t) std::floor (delaySamples);
    fraction = delaySamples - (double) whole;
    if (fraction == 0.0)
    {
        kernel[31] = 1.0;
        return;
    }
    for (int k = 0; k < taps; ++k)
        kernel[(size_t) k] = kernelAt ((double) (k - 31) - fraction);
}

namespace
{
/** The kernel's sums, partial sums in double in an order the compiler can
    vectorise; built for AVX2 where the processor has it (no fused
    multiply-add, so every product and sum rounds as in the plain build). */
__attribute__ ((target_clones ("avx2", "default"))) void applyKernel (const double* kernel, const float* x, int count, double gain,
                                                                     float* dest) noexcept
{
    constexpr int taps = FractionalDelay::taps;
    for (int j = 0; j < count; ++j)
    {
        const float* p = x + j + 63;
        double s[4] = {};
        for (int k = 0; k < taps; k += 4)
            for (int q = 0; q < 4; ++q)
                s[q] += kernel[k + q] * (double) p[-(k + q)];
        dest[j] = (float) (gain * ((s[0] + s[1]) + (s[2] + s[3])));
    }
}
} // namespace

void FractionalDelay::apply (const float* x, int count, double gain, float* dest) const noexcept
{
    if (fraction == 0.0)
    {
        // kernel[31] alone: output n is x[n + 32], exactly.
        for (int j = 0; j < count; ++j)
            dest[j] = (float) (gain * (double) x[j + 32]);
        return;
    }
    applyKernel (kernel.data(), x, count, gain, dest);
}

} // namespace kvn
