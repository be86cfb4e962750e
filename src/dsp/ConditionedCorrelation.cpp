/*
 * Accumulates spectra of a close track, a reference and further conditioner tracks, and turns them
 * into lag curves with and without the conditioners' share removed. Each frame is transformed into
 * a pending block, which is added to per-bin cross-product sums once full or when the curves are
 * read. Reading selects the conditioners loud enough in each bin, solves for what they explain in
 * both tracks, subtracts it and transforms the remaining weighted phases back to lags. Channel 0
 * is the close track, 1 the reference and 2 + k conditioner k, in every buffer.
 */
#include "dsp/ConditionedCorrelation.h"

#include "dsp/BinProducts.h"
#include "dsp/CoherenceLagCurve.h"
#include "dsp/Fft.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvn
{

namespace
{
using Complex = std::complex<double>;
using namespace binmath;
} // namespace

ConditionedCorrelation::ConditionedCorrelation (int conditioners, double sampleRate, const ConditionedSettings& settingsToUse)
    : settings (settingsToUse)
    , conditionerCount (std::max (conditioners, 0))
    , band (settingsToUse.fftSize, settingsToUse.lowHz, settingsToUse.highHz, sampleRate)
{
    const int n = band.frameSize();
    // The frame size is taken back from the band object, so the later silence tests and lag limits
    // use the size it works with.
    settings.fftSize = n;
    settings.oversample = std::max (settings.oversample, 1);
    settings.smoothingBins = std::max (settings.smoothingBins, 1);
    // The zero-padded transform holds lags shorter than a frame without wrapping.
    settings.maxLagSamples = std::clamp (settings.maxLagSamples, 0, n - 1);

    const auto bins = (size_t) bandCount();
    const auto channels = (size_t) conditionerCount + 2;
    // Only one triangle per bin is stored, as the matrix is Hermitian. Two conditioners make 4
    // channels and so 10 entries per bin.
    sums.assign (bins * channels * (channels + 1) / 2, {});
    conditionerPower.assign (bins * (size_t) conditionerCount, 0.0);
    closePowerWhereActive.assign (bins * (size_t) conditionerCount, 0.0);
    pending.assign ((size_t) binmath::framesPerPass * bins * channels, {});
    sounding.reserve ((size_t) conditionerCount);
}

void ConditionedCorrelation::transformPair (const float* a, const float* b, int channelA, int channelB, std::complex<double>* spectra)
{
    band.pair (a, b, channelA, channelB, conditionerCount + 2, spectra);
}

void ConditionedCorrelation::addFrame (const float* x, const float* y, const std::vector<const float*>& others,
                                       const std::vector<bool>& active)
{
    const int n = settings.fftSize;
    // Leaving before anything is counted keeps the sums, the powers and frameCount on the same set
    // of frames.
    if (x == nullptr || y == nullptr || allZero (x, n) || allZero (y, n))
        return;

    sounding.clear();
    // Lists shorter than the conditioner count are accepted: the conditioners beyond their end
    // count as silent.
    for (int k = 0; k < conditionerCount; ++k)
        if ((size_t) k < others.size() && others[(size_t) k] != nullptr && (size_t) k < active.size() && active[(size_t) k])
            sounding.push_back (k);

    // A conditioner whose instrument is silent counts as a zero spectrum: what
    // it picks up there is bleed of other instruments, x's own among them.
    const int channels = conditionerCount + 2;
    const auto frameValues = (size_t) bandCount() * (size_t) channels;
    auto* spectra = pending.data() + (size_t) pendingFrames * frameValues;
    // The slot still holds an earlier block's spectra. Without clearing, a silent conditioner
    // would contribute its old values.
    std::fill (spectra, spectra + frameValues, Complex());
    transformPair (x, y, 0, 1, spectra);
    // Conditioners are transformed two at a time. If 0, 2 and 3 sound, 0 and 2 go together into
    // channels 2 and 4, then 3 goes alone into channel 5 with -1 marking the absent partner.
    for (size_t i = 0; i < sounding.size(); i += 2)
    {
        const int first = sounding[i];
        const int second = i + 1 < sounding.size() ? sounding[i + 1] : -1;
        transformPair (others[(size_t) first], second >= 0 ? others[(size_t) second] : nullptr, 2 + first, second >= 0 ? 2 + second : -1,
                       spectra);
    }

    for (int j = 0; j < bandCount(); ++j)
    {
        const auto* v = spectra + (size_t) j * (size_t) channels;
        const double closePower = squared (v[0]);
        const auto offset = (size_t) j * (size_t) conditionerCount;
        for (const int k : sounding)
        {
            conditionerPower[offset + (size_t) k] += squared (v[2 + k]);
            // The close track's power is summed separately per conditioner, so that both sides of
            // the later loudness comparison cover the same frames.
            closePowerWhereActive[offset + (size_t) k] += closePower;
        }
    }

    ++frameCount;
    // Emptying the block as soon as it is full guarantees a free slot for the next call.
    if (++pendingFrames == binmath::framesPerPass)
        addPending();
}

// Walks bin by bin and, within a bin, frame by frame, so one triangle is worked on at a time. With
// nothing pending the sums stay unchanged.
void ConditionedCorrelation::addPending()
{
    const int channels = conditionerCount + 2;
    const auto triangle = (size_t) (channels * (channels + 1) / 2);
    const auto frameValues = (size_t) bandCount() * (size_t) channels;
    for (int j = 0; j < bandCount(); ++j)
        for (int f = 0; f < pendingFrames; ++f)
        {
            const auto* v = pending.data() + (size_t) f * frameValues + (size_t) j * (size_t) channels;
            binproducts::addUpperTriangle (v, channels, sums.data() + (size_t) j * triangle);
        }
    pendingFrames = 0;
}

// Leaves the sums intact, so frames can still be added afterwards and the curves read again over
// all of them.
ConditionedCorrelation::Curves ConditionedCorrelation::curves()
{
    addPending();
    Curves result;
    result.oversample = settings.oversample;
    result.maxLagSamples = settings.maxLagSamples;
    result.frames = frameCount;
    if (frameCount == 0)
        return result;

    const int conditioners = conditionerCount;
    const int channels = conditioners + 2;
    const auto triangle = (size_t) (channels * (channels + 1) / 2);
    const int bins = bandCount();
    // Bins outside the band stay zero. The longer transform is what gives the finer lag grid: N =
    // 8192 padded to 16384 with oversample 4 makes 65536 points.
    const size_t length = (size_t) band.transformSize() * (size_t) settings.oversample;
    std::vector<Complex> conditionedSpectrum (length / 2 + 1), plainSpectrum (length / 2 + 1);

    // A width of 33 reaches 16 bins to each side. An even width rounds down, so 4 reaches 1 and
    // averages 3 bins.
    const int reach = (settings.smoothingBins - 1) / 2;
    const auto capacity = (size_t) std::max (conditioners, 1);
    std::vector<int> taking (capacity);
    std::vector<Complex> lower (capacity * capacity), solvedX (capacity), solvedY (capacity);

    for (int j = 0; j < bins; ++j)
    {
        const auto* s = sums.data() + (size_t) j * triangle;
        const double sxx = s[upperIndex (0, 0, channels)].real();
        const double syy = s[upperIndex (1, 1, channels)].real();
        const auto sxy = s[upperIndex (0, 1, channels)];
        const auto bin = (size_t) (band.lowBin() + j);
        plainSpectrum[bin] = coherenceWeightedPhase (sxy, sxx, syy);

        // Both smoothed powers average over the same bins, so their sums compare
        // as their means do. Summed directly rather than from running totals:
        // the band's powers span too many decades for differences of totals.
        const int from = std::max (0, j - reach), to = std::min (bins - 1, j + reach);
        int m = 0;
        for (int c = 0; c < conditioners; ++c)
        {
            double ownPower = 0.0, closePower = 0.0;
            for (int b = from; b <= to; ++b)
            {
                ownPower += conditionerPower[(size_t) b * (size_t) conditioners + (size_t) c];
                closePower += closePowerWhereActive[(size_t) b * (size_t) conditioners + (size_t) c];
            }
            // The strict comparison leaves out a conditioner that never sounded, since both sums
            // are 0. With a ratio of 0.25 and a close power of 10, an own power of 3 takes part
            // and one of 2.5 does not.
            if (ownPower > settings.quieterAtMost * closePower)
                taking[(size_t) m++] = c;
        }

        if (m == 0)
        {
            // Nothing is removed here, so both curves get the same value.
            conditionedSpectrum[bin] = plainSpectrum[bin];
            continue;
        }

        double trace = 0.0;
        for (int i = 0; i < m; ++i)
        {
            const int z = 2 + taking[(size_t) i];
            trace += s[upperIndex (z, z, channels)].real();
        }
        // The relative floor keeps the factorisation away from breakdown when
        // conditioners are (nearly) copies of each other, whatever the loading.
        const double loading = (std::max (settings.loading, 0.0) + 1e-12) * trace / m + std::numeric_limits<double>::min();

        // Cholesky factor L L^H of the conditioners' loaded matrix, whose
        // entry (r, c) is the sum of conj(Z_r) * Z_c.
        const bool factored = choleskyFactor (
            m, loading, [s, &taking, channels] (int r, int c) { return s[upperIndex (2 + taking[(size_t) r], 2 + taking[(size_t) c], channels)]; },
            lower.data());
        // A bin that cannot be solved adds nothing to the conditioned curve, while the plain curve
        // keeps its value.
        if (!factored)
        {
            conditionedSpectrum[bin] = {};
            continue;
        }

        // With u = L^-1 S_zx and w = L^-1 S_zy the removed parts are
        // S_xz S_zz^-1 S_zy = u^H w, and |u|^2, |w|^2 for the powers.
        Complex removedCross;
        double removedX = 0.0, removedY = 0.0;
        for (int i = 0; i < m; ++i)
        {
            const int z = 2 + taking[(size_t) i];
            // The stored entry is conj(x) * z. Conjugating it gives conj(z) * x, the S_zx that the
            // solve needs.
            auto u = std::conj (s[upperIndex (0, z, channels)]);
            auto w = std::conj (s[upperIndex (1, z, channels)]);
            // Forward substitution: row i takes away what the earlier rows already solved, so the
            // rows must run in ascending order. No inverse matrix is formed.
            for (int p = 0; p < i; ++p)
            {
                const auto l = lower[(size_t) (i * m + p)];
                u -= times (l, solvedX[(size_t) p]);
                w -= times (l, solvedY[(size_t) p]);
            }
            const double diagonal = lower[(size_t) (i * m + i)].real();
            u /= diagonal;
            w /= diagonal;
            solvedX[(size_t) i] = u;
            solvedY[(size_t) i] = w;
            removedCross += conjTimes (u, w);
            removedX += squared (u);
            removedY += squared (w);
        }

        // Rounding can leave a reduced power at zero or below. The weighting function then returns
        // zero instead of a meaningless coherence.
        conditionedSpectrum[bin] = coherenceWeightedPhase (sxy - removedCross, sxx - removedX, syy - removedY);
    }

    // The real correlation doubles each bin through its mirror: a single delay
    // with coherence 1 in every bin peaks at 1.
    const double scale = bins > 0 ? 1.0 / (2.0 * bins) : 0.0;
    // Each call overwrites its spectrum, so nothing may read the spectra after this.
    readLagCurve (conditionedSpectrum, length, settings.maxLagSamples, settings.oversample, scale, result.conditioned);
    readLagCurve (plainSpectrum, length, settings.maxLagSamples, settings.oversample, scale, result.plain);
    return result;
}

float ConditionedCorrelation::Curves::at (const std::vector<float>& curve, double lagSamples, std::int32_t oversample,
                                          std::int32_t maxLagSamples) noexcept
{
    if (curve.empty() || oversample <= 0 || !std::isfinite (lagSamples))
        return 0.0f;
    // With 1500 lags to each side and oversample 4, lag 2.3 gives 6009.2 and reads point 6009. The
    // range is tested while the index is still a double, because converting an out-of-range value
    // would be undefined.
    const double index = std::round ((lagSamples + (double) maxLagSamples) * (double) oversample);
    if (index < 0.0 || index >= (double) curve.size())
        return 0.0f;
    return curve[(size_t) index];
}

} // namespace kvn
