#pragma once

#include "dsp/PhaseCurve.h"

#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvn
{

/** A number that no other filter object of the process carries: a filter is
    known by it, never by its address (a freed filter's address is soon given
    to a new one). A copy is a new object and draws a new number. Any thread. */
struct FirGeneration
{
    FirGeneration() noexcept = default;
    FirGeneration (const FirGeneration&) noexcept
        : value (next())
    {
    }
    FirGeneration& operator= (const FirGeneration&) noexcept
    {
        value = next();
        return *this;
    }

    std::uint64_t value = next();

private:
    static std::uint64_t next() noexcept
    {
        static std::atomic<std::uint64_t> counter{ 0 };
        return counter.fetch_add (1, std::memory_order_relaxed) + 1;
    }
};

/** A 2049-tap phase-correction filter. Tap 1024 is time 0: the output is
    y[n] = sum_j taps[j] * x[n + 1024 - j], so a causal implementation delays
    by 1024 samples. Built once with std::make_shared and never changed:
    holders swap shared pointers, so readers on the audio thread never see
    taps change under them. */
struct PhaseFir
{
    static constexpr int tapCount = 2049;
    static constexpr int centreTap = 1024;

    std::vector<float> taps;
    /** Which filter this is (never 0). */
    FirGeneration generation;
};

/** Designs the filter that applies `amount` times the curve's correction
    (1.0 = full), with the target smoothed above 750 Hz, phase jumps that a
    short filter cannot follow faded out, and bins where the response sags
    below 0.85 repaired (at most twice). Null when amount is not positive or
    the curve is not valid. Analysis threads; never the audio thread. */
std::shared_ptr<PhaseFir> designPhaseFir (const PhaseCurve& curve, double amount);

/** Response of the filter at bins 0..4096 of an 8192-point transform:
    H_k = sum_j taps[j] * e^(-i*2*pi*k*(j - 1024)/8192). */
std::vector<std::complex<double>> firSpectrum (const PhaseFir& fir);

/** Fades the phase target (4097 bins) to zero, modulo whole turns, around
    every cluster of the listed bins: bins s-1 through e of a cluster become
    0 and the `radius` bins on either side ease back to their own unwrapped
    phase. Listed bins closer than 2 * radius + 2 form one cluster. */
void repairPhaseBins (std::vector<double>& target, std::vector<int> bins, int radius);

/** The Kaiser window (beta 6) of the filter design, one value per tap; its
    shape uses 1025 as half-length so that the end taps stay above zero. */
const std::vector<double>& kaiserWindow();

/** The windowed (Kaiser, beta 6) 2049-tap filter whose phase follows the
    target of 4097 bins (bins 0 and 4096 at zero phase), its magnitude pulled
    toward 1 over four iterations. */
std::shared_ptr<PhaseFir> phaseToFirTaps (const std::vector<double>& target);

} // namespace kvn
