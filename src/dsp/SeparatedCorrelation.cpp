/*
 * Measures how two channels x and y correlate once the part predicted from the conditioner
 * channels is subtracted in each frequency bin. Training frames are summed into per-bin
 * covariances, which learn turns into one filter per conditioner and side. Only after that do own
 * frames count: their remainders and the unmodified x and y go into parallel sums, from which
 * curves makes two lag curves. Apart from the training batch, frames are transformed into the one
 * member buffer spectra, so each transform replaces what the previous call left there.
 */
#include "dsp/SeparatedCorrelation.h"

#include "dsp/BinProducts.h"
#include "dsp/CoherenceLagCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

namespace kvn
{
namespace
{
using Complex = std::complex<double>;
using namespace binmath;
} // namespace

SeparatedCorrelation::SeparatedCorrelation (int conditioners, double sampleRate, const ConditionedSettings& settingsToUse)
    : settings (settingsToUse)
    , conditionerCount (std::max (conditioners, 0))
    , band (settingsToUse.fftSize, settingsToUse.lowHz, settingsToUse.highHz, sampleRate)
{
    const int n = band.frameSize();
    // The frame size is taken back from the band, so the silence checks scan exactly the length
    // the band works with.
    settings.fftSize = n;
    settings.oversample = std::max (settings.oversample, 1);
    settings.maxLagSamples = std::clamp (settings.maxLagSamples, 0, n - 1);

    const auto bins = (size_t) bandCount();
    // With 3 conditioners the stride is 12: 6 values of the triangle, then 3 cross sums for x and
    // 3 for y.
    training.assign (bins * (size_t) trainingStride(), {});
    ownCross.assign (bins, {});
    plainCross.assign (bins, {});
    ownPowerX.assign (bins, 0.0);
    ownPowerY.assign (bins, 0.0);
    plainPowerX.assign (bins, 0.0);
    plainPowerY.assign (bins, 0.0);
    spectra.assign (bins * (size_t) (conditionerCount + 2), {});
    pending.assign ((size_t) binmath::framesPerPass * spectra.size(), {});
}

// Fills one bin-by-bin block of spectra.size() values, which the caller must provide at into,
// sending real channels through the band two at a time.
void SeparatedCorrelation::transformChannels (const float* x, const float* y, const std::vector<const float*>& others, Complex* into)
{
    // Channels that are absent get no transform, so their slots must be cleared or they would keep
    // an earlier frame's values.
    std::fill (into, into + spectra.size(), Complex());
    const int channels = conditionerCount + 2;
    band.pair (x, y, 0, y != nullptr ? 1 : -1, channels, into);
    std::vector<int> present;
    for (int k = 0; k < conditionerCount; ++k)
        if ((size_t) k < others.size() && others[(size_t) k] != nullptr)
            present.push_back (k);
    // Absent conditioners are closed up before pairing, but each keeps its own slot: with 0, 2 and
    // 3 present, 0 and 2 go together into slots 2 and 4, and 3 goes alone into slot 5.
    for (size_t i = 0; i < present.size(); i += 2)
    {
        const int first = present[i];
        const int second = i + 1 < present.size() ? present[i + 1] : -1;
        band.pair (others[(size_t) first], second >= 0 ? others[(size_t) second] : nullptr, 2 + first, second >= 0 ? 2 + second : -1, channels,
                   into);
    }
}

void SeparatedCorrelation::addTrainingFrame (const float* x, const float* y, const std::vector<const float*>& others)
{
    const int n = settings.fftSize;
    // Once learnt is set the pending buffer has been released, so a later frame must stop here.
    // Frames silent in x or y are not counted either.
    if (learnt || x == nullptr || y == nullptr || allZero (x, n) || allZero (y, n))
        return;
    transformChannels (x, y, others, pending.data() + (size_t) pendingTraining * spectra.size());
    ++trainingCount;
    // A full batch is summed at once, which resets pendingTraining and keeps the next write inside
    // the buffer.
    if (++pendingTraining == binmath::framesPerPass)
        addPendingTraining();
}

void SeparatedCorrelation::addPendingTraining()
{
    const int channels = conditionerCount + 2, k = conditionerCount;
    const auto stride = (size_t) trainingStride();
    // Bins are the outer loop, so a whole batch is added to one bin's sums before moving on, while
    // the frames within a bin keep their order of arrival.
    for (int j = 0; j < bandCount(); ++j)
        for (int f = 0; f < pendingTraining; ++f)
        {
            const auto* v = pending.data() + (size_t) f * spectra.size() + (size_t) j * (size_t) channels;
            auto* s = binproducts::addUpperTriangle (v + 2, k, training.data() + (size_t) j * stride);
            binproducts::addConjTimesEach (v + 2, k, v[0], s);
            binproducts::addConjTimesEach (v + 2, k, v[1], s + k);
        }
    pendingTraining = 0;
}

bool SeparatedCorrelation::learn()
{
    if (learnt)
        return true;
    const int k = conditionerCount;
    // Without conditioners or training frames the object stays unlearnt and can still collect; a
    // later call may succeed.
    if (trainingCount == 0 || k == 0)
        return false;
    // A partly filled batch has to reach the sums before its buffer is released.
    addPendingTraining();
    pending.clear();
    pending.shrink_to_fit();
    const auto stride = (size_t) trainingStride();
    // Zero filters are the fallback: a bin whose factoring fails subtracts nothing.
    paths.assign ((size_t) bandCount() * 2 * (size_t) k, {});
    std::vector<Complex> lower ((size_t) (k * k)), solved ((size_t) k);
    for (int j = 0; j < bandCount(); ++j)
    {
        const auto* s = training.data() + (size_t) j * stride;
        double trace = 0.0;
        for (int a = 0; a < k; ++a)
            trace += s[upperIndex (a, a, k)].real();
        // Loading scales with the mean diagonal power: a trace of 6 over 3 conditioners with a
        // setting of 0.01 adds about 0.02. The smallest normal double keeps it above zero when the
        // trace is zero.
        const double loading = (std::max (settings.loading, 0.0) + 1e-12) * trace / k + std::numeric_limits<double>::min();

        // Cholesky factor L L^H of the loaded matrix whose entry (r, c) is
        // the sum of conj(z_r) z_c.
        const bool factored = choleskyFactor (k, loading, [s, k] (int r, int c) { return s[upperIndex (r, c, k)]; }, lower.data());
        if (!factored)
            continue; // no path in this bin: x and y stay as they are

        const auto* crossed = s + k * (k + 1) / 2;
        for (int side = 0; side < 2; ++side)
        {
            // L u = S_zx, then L^H g = u.
            for (int i = 0; i < k; ++i)
            {
                // Forward substitution: entries of solved below i are already final for this side.
                auto u = crossed[side * k + i];
                for (int p = 0; p < i; ++p)
                    u -= times (lower[(size_t) (i * k + p)], solved[(size_t) p]);
                solved[(size_t) i] = u / lower[(size_t) (i * k + i)].real();
            }
            auto* g = paths.data() + ((size_t) j * 2 + (size_t) side) * (size_t) k;
            for (int i = k - 1; i >= 0; --i)
            {
                // Back substitution runs downwards because g[i] needs every g[p] with p above i;
                // the conjugate of lower (p, i) is entry (i, p) of L^H.
                auto v = solved[(size_t) i];
                for (int p = i + 1; p < k; ++p)
                    v -= conjTimes (lower[(size_t) (p * k + i)], g[p]);
                g[i] = v / lower[(size_t) (i * k + i)].real();
            }
        }
    }
    learnt = true;
    training.clear();
    training.shrink_to_fit();
    return true;
}

// Passes no y, so slot 1 stays zero, and leaves the conditioners' spectra in place for the
// overload that also takes y.
double SeparatedCorrelation::residualPower (const float* x, const std::vector<const float*>& others)
{
    if (!learnt || x == nullptr)
        return -1.0;
    transformChannels (x, nullptr, others, spectra.data());
    const int channels = conditionerCount + 2, k = conditionerCount;
    double sum = 0.0;
    for (int j = 0; j < bandCount(); ++j)
    {
        const auto* v = spectra.data() + (size_t) j * (size_t) channels;
        const auto* g = paths.data() + (size_t) j * 2 * (size_t) k;
        auto r = v[0];
        for (int a = 0; a < k; ++a)
            r -= times (g[a], v[2 + a]);
        sum += squared (r);
    }
    return sum;
}

// Reads whatever frame spectra holds now and needs paths to be filled, so callers check learnt
// first.
std::pair<std::complex<double>, std::complex<double>> SeparatedCorrelation::residualsAt (int j) const
{
    const int channels = conditionerCount + 2, k = conditionerCount;
    const auto* v = spectra.data() + (size_t) j * (size_t) channels;
    const auto* gx = paths.data() + (size_t) j * 2 * (size_t) k;
    const auto* gy = gx + k;
    auto rx = v[0], ry = v[1];
    for (int a = 0; a < k; ++a)
    {
        rx -= times (gx[a], v[2 + a]);
        ry -= times (gy[a], v[2 + a]);
    }
    return { rx, ry };
}

void SeparatedCorrelation::addOwnBin (int j, Complex rx, Complex ry, Complex x, Complex y)
{
    ownCross[(size_t) j] += conjTimes (rx, ry);
    ownPowerX[(size_t) j] += squared (rx);
    ownPowerY[(size_t) j] += squared (ry);
    plainCross[(size_t) j] += conjTimes (x, y);
    plainPowerX[(size_t) j] += squared (x);
    plainPowerY[(size_t) j] += squared (y);
}

void SeparatedCorrelation::addOwnFrame (const float* x, const float* y, const std::vector<const float*>& others)
{
    const int n = settings.fftSize;
    if (!learnt || x == nullptr || y == nullptr || allZero (x, n) || allZero (y, n))
        return;
    transformChannels (x, y, others, spectra.data());
    const auto channels = (size_t) conditionerCount + 2;
    for (int j = 0; j < bandCount(); ++j)
    {
        const auto [rx, ry] = residualsAt (j);
        const auto* v = spectra.data() + (size_t) j * channels;
        addOwnBin (j, rx, ry, v[0], v[1]);
    }
    ++ownCount;
}

double SeparatedCorrelation::residualPower (const float* x, const float* y, const std::vector<const float*>& others, Complex* leftX,
                                            Complex* leftY)
{
    // Must run before the pair call below, since it clears the whole buffer. On a negative result
    // or a null y, leftX and leftY are left unwritten.
    const double power = residualPower (x, others);
    if (power < 0.0 || y == nullptr)
        return power;
    // x and y through one transform, as addOwnFrame transforms them; the
    // conditioners' spectra are those it would find.
    band.pair (x, y, 0, 1, conditionerCount + 2, spectra.data());
    for (int j = 0; j < bandCount(); ++j)
        std::tie (leftX[j], leftY[j]) = residualsAt (j);
    return power;
}

void SeparatedCorrelation::addOwnFrame (const float* x, const float* y, const Complex* leftX, const Complex* leftY)
{
    const int n = settings.fftSize;
    // The same test as in the other overload, so both count the same frames.
    if (!learnt || x == nullptr || y == nullptr || allZero (x, n) || allZero (y, n))
        return;
    // Only x and y are transformed again (one transform, as before), for the plain sums.
    const auto channels = (size_t) conditionerCount + 2;
    // Only slots 0 and 1 are read afterwards, so the conditioner slots may still belong to another
    // frame; leftX and leftY must come from this one.
    band.pair (x, y, 0, 1, (int) channels, spectra.data());
    for (int j = 0; j < bandCount(); ++j)
    {
        const auto* v = spectra.data() + (size_t) j * channels;
        addOwnBin (j, leftX[j], leftY[j], v[0], v[1]);
    }
    ++ownCount;
}

ConditionedCorrelation::Curves SeparatedCorrelation::curves() const
{
    ConditionedCorrelation::Curves result;
    result.oversample = settings.oversample;
    result.maxLagSamples = settings.maxLagSamples;
    result.frames = ownCount;
    // Without own frames both curves stay as default-constructed, and only the settings and the
    // zero count are filled in.
    if (ownCount == 0)
        return result;
    // A longer inverse gives finer lags: a transform size of 2048 with oversample 4 gives length
    // 8192 and 4097 half-spectrum bins, where those outside the band stay zero.
    const size_t length = (size_t) band.transformSize() * (size_t) settings.oversample;
    std::vector<Complex> separated (length / 2 + 1), plain (length / 2 + 1);
    for (int j = 0; j < bandCount(); ++j)
    {
        const auto bin = (size_t) (band.lowBin() + j);
        separated[bin] = coherenceWeightedPhase (ownCross[(size_t) j], ownPowerX[(size_t) j], ownPowerY[(size_t) j]);
        plain[bin] = coherenceWeightedPhase (plainCross[(size_t) j], plainPowerX[(size_t) j], plainPowerY[(size_t) j]);
    }
    // A single delay with coherence 1 in every bin peaks at 1.
    const double scale = bandCount() > 0 ? 1.0 / (2.0 * bandCount()) : 0.0;
    readLagCurve (separated, length, settings.maxLagSamples, settings.oversample, scale, result.conditioned);
    readLagCurve (plain, length, settings.maxLagSamples, settings.oversample, scale, result.plain);
    return result;
}

} // namespace kvn
