/*
 * Holds the calculations behind the live insert's measurements: how steady the running lags are,
 * where the spectral windows lie, the delay kernel, the verdict and the filter. For a spectral
 * pass, insertSpectralWindows lays out the windows, insertKernelFrame trims each to where the
 * kernel can read, and insertDelayKernel supplies the taps.
 */
#include "render/InsertSpectralMeasure.h"

#include "dsp/BesselI0.h"
#include "dsp/PhaseCurveMeasurement.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

void InsertHistory::clear()
{
    shifts.clear();
    polarities.clear();
    confident.clear();
}

// The three lists grow and clear together; insertStability uses one index for all of them.
void InsertHistory::add (double shift, std::int32_t polarity, bool isConfident)
{
    shifts.push_back (shift);
    polarities.push_back (polarity);
    confident.push_back (isConfident);
}

// Returns 0 with no entries, 2 when the last four are confident, share a polarity and lie within
// one sample, and 1 otherwise. Shifts of 10.2, 10.5, 10.9 and 11.1 give 2; with 11.3 at the end
// the spread is 1.1 and gives 1.
std::int32_t insertStability (const InsertHistory& history)
{
    const auto count = history.shifts.size();
    if (count == 0)
        return 0;
    if (count < 4)
        return 1;

    const auto first = count - 4;
    double lowest = history.shifts[first], highest = lowest;
    for (auto i = first; i < count; ++i)
    {
        if (!history.confident[i] || history.polarities[i] != history.polarities[first])
            return 1;
        lowest = std::min (lowest, history.shifts[i]);
        highest = std::max (highest, history.shifts[i]);
    }
    return highest - lowest <= 1.0 ? 2 : 1;
}

std::array<double, 64> insertDelayKernel (double lagSamples)
{
    std::array<double, 64> taps{};
    const double whole = std::floor (lagSamples);
    const double fraction = lagSamples - whole;
    // An infinite or NaN lag also ends here, so it yields a plain single tap instead of NaN
    // weights.
    if (fraction == 0.0 || !std::isfinite (fraction))
    {
        taps[31] = 1.0;
        return taps;
    }

    constexpr double pi = 3.14159265358979323846;
    const double windowNorm = besselI0 (8.0);
    for (int k = 0; k < 64; ++k)
    {
        // For a lag of 2.25 the fraction is 0.25, so tap 31 lies at -0.25 and tap 32 at 0.75.
        const double x = (double) (k - 31) - fraction;
        const double sinc = std::abs (x) < 1e-12 ? 1.0 : std::sin (pi * x) / (pi * x);
        const double r = x / 32.0;
        const double window = std::abs (r) < 1.0 ? besselI0 (8.0 * std::sqrt (1.0 - r * r)) / windowNorm : 0.0;
        taps[(size_t) k] = sinc * window;
    }
    return taps;
}

std::vector<AnalysisWindow> insertSpectralWindows (std::int64_t count, std::int64_t windowLength)
{
    if (count <= 0)
        return {};
    if (windowLength <= 0 || count <= windowLength)
        return { { 0, count } };
    // A single window is centred: 400000 samples with a window of 240000 start at 80000.
    if (count / windowLength == 1)
        return { { (count - windowLength) / 2, windowLength } };

    const auto windows = std::min<std::int64_t> (count / windowLength, 12);
    std::vector<AnalysisWindow> out;
    out.reserve ((size_t) windows);
    // The first window starts at 0 and the last ends at count, overlapping or leaving gaps as
    // needed. At least two windows get here, so the divisor is not zero.
    for (std::int64_t k = 0; k < windows; ++k)
        out.push_back ({ k * (count - windowLength) / (windows - 1), windowLength });
    return out;
}

AnalysisWindow insertKernelFrame (const AnalysisWindow& window, double lagSamples)
{
    // The kernel needs 32 samples before the delayed read position; a window
    // at the start of the capture begins where those exist instead of being
    // dropped whole.
    const double firstAllowed = std::floor (lagSamples) + 32.0;
    const auto end = window.windowStart + window.windowLength;
    if (!std::isfinite (firstAllowed) || firstAllowed >= (double) end)
        return { end, 0 };
    // A lag of 100.5 moves a start of 0 to 132 and shortens the frame by as much; the end stays.
    const auto start = firstAllowed <= (double) window.windowStart ? window.windowStart : (std::int64_t) firstAllowed;
    return { start, end - start };
}

InsertVerdict insertVerdict (const RobustResult& result)
{
    const bool weak = result.weak != 0;
    // A weak result passes only if its lags spread by 2 samples at most.
    if (result.verdict == 2 && (!weak || result.lagSpread <= 2.0))
        return { true, weak ? "выровнено (правило дорожки)" : "выровнено" };
    if (result.verdict == 0)
        return { false, "нельзя выровнять" };
    return { false, "не уверен — оставлено как было" };
}

std::shared_ptr<PhaseFir> insertBandFilter (const PhaseCurve& curve, double lowerEdgeHz, double upperEdgeHz)
{
    if (!curve.valid)
        return nullptr;
    // An edge of 0 means not set; with only the lower one given, 16000 Hz serves as the upper.
    if (lowerEdgeHz > 0.0 || upperEdgeHz > 0.0)
        return designPhaseFir (fadePhaseCurve (curve, upperEdgeHz > 0.0 ? upperEdgeHz : 16000.0, lowerEdgeHz), 1.0);
    return designPhaseFir (curve, 1.0);
}

bool sameInsertTrim (float a, float b)
{
    // NaN differs from itself, so without the second test a NaN trim would be refitted again and
    // again.
    return a == b || (std::isnan (a) && std::isnan (b));
}

} // namespace kvn
