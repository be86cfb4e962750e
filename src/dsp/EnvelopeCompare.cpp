#include "dsp/EnvelopeCompare.h"

#include "dsp/EnvelopeMath.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

std::vector<float> levelEnvelope (const float* signal, size_t count, double sampleRate, int stepSamples)
{
    const auto step = (size_t) std::max (8, stepSamples);
    const auto window = (size_t) std::max ((long long) std::llround (0.04 * sampleRate), (long long) (2 * step));

    if (signal == nullptr || count < window)
        return {};

    const size_t frames = (count - window) / step + 1;

    // Frames overlap by most of their length: the energy is summed once per
    // step-long block (and once over the head of each block that a frame ends
    // in), and each frame adds its whole blocks. Every term stays a positive
    // sum of squares, so nothing cancels as a running difference would.
    const size_t whole = window / step, rest = window % step;
    const size_t blocks = frames + whole;
    std::vector<double> blockEnergy (blocks, 0.0), headEnergy (blocks, 0.0);
    for (size_t b = 0; b < blocks && b * step < count; ++b)
    {
        const size_t begin = b * step, end = std::min (begin + step, count);
        double head = 0.0, sum = 0.0;
        for (size_t i = begin; i < end; ++i)
        {
            if (i - begin == rest)
                head = sum;
            sum += (double) signal[i] * (double) signal[i];
        }
        blockEnergy[b] = sum;
        headEnergy[b] = rest == 0 ? 0.0 : (end - begin > rest ? head : sum);
    }

    std::vector<float> values (frames);
    for (size_t j = 0; j < frames; ++j)
    {
        double sum = 0.0;
        for (size_t b = j; b < j + whole; ++b)
            sum += blockEnergy[b];
        sum += headEnergy[j + whole];
        values[j] = (float) std::log (std::sqrt (sum / (double) window) + 1e-6);
    }

    if (frames < 3)
        return values;

    const long long rounded = std::llround (0.3 * sampleRate / (double) step);
    const auto b = (size_t) (rounded < 3 ? 2 : rounded);

    std::vector<double> prefix (frames + 1, 0.0);
    for (size_t j = 0; j < frames; ++j)
        prefix[j + 1] = prefix[j] + values[j];

    std::vector<float> out (frames);
    for (size_t j = 0; j < frames; ++j)
    {
        const size_t lo = j >= b ? j - b : 0;
        const size_t hi = std::min (j + b, frames);
        out[j] = (float) ((double) values[j] - (prefix[hi] - prefix[lo]) / (double) (hi - lo));
    }
    return out;
}

namespace
{
/** The two one-pole low-passes of the band split of K signals side by side:
    each signal's recursion is computed exactly as on its own, and the
    independent recursions overlap. */
template <size_t K>
void splitThreeBandsOf (const float* const (&signals)[K], size_t count, double sampleRate, std::vector<float>* const (&bands)[K][3])
{
    const double w1 = 2.0 * M_PI * 250.0 / std::max (sampleRate, 1.0);
    const double w2 = 2.0 * M_PI * 2500.0 / std::max (sampleRate, 1.0);
    const double a1 = w1 / (1.0 + w1), a2 = w2 / (1.0 + w2);

    float* out[K][3];
    for (size_t k = 0; k < K; ++k)
        for (size_t b = 0; b < 3; ++b)
        {
            bands[k][b]->resize (count);
            out[k][b] = bands[k][b]->data();
        }

    double lp1[K] = {}, lp2[K] = {};
    for (size_t i = 0; i < count; ++i)
        for (size_t k = 0; k < K; ++k)
        {
            const double s = signals[k][i];
            lp1[k] += (s - lp1[k]) * a1;
            lp2[k] += (s - lp2[k]) * a2;
            out[k][0][i] = (float) lp1[k];
            out[k][1][i] = (float) (lp2[k] - lp1[k]);
            out[k][2][i] = (float) (s - lp2[k]);
        }
}
} // namespace

void splitThreeBands (const float* signal, size_t count, double sampleRate, std::vector<float>& low, std::vector<float>& mid,
                      std::vector<float>& high)
{
    const float* const signals[1] = { signal };
    std::vector<float>* const bands[1][3] = { { &low, &mid, &high } };
    splitThreeBandsOf (signals, count, sampleRate, bands);
}

/** Both envelopes truncated to the shorter one and normalised; false when
    fewer than 12 values remain. */
static bool prepareEnvelopes (std::vector<float>& a, std::vector<float>& b)
{
    const auto length = std::min (a.size(), b.size());
    if (length < 12)
        return false;

    a.resize (length);
    b.resize (length);
    normaliseEnvelope (a);
    normaliseEnvelope (b);
    return true;
}

EnvCompareResult compareEnvelopes (const float* x, const float* y, size_t count, double sampleRate)
{
    EnvCompareResult result;

    if (x == nullptr || y == nullptr || sampleRate < 1000.0 || (long long) count < std::llround (0.4 * sampleRate))
        return result;

    const int step = (int) std::max (8LL, std::llround (0.005 * sampleRate));
    auto ex = levelEnvelope (x, count, sampleRate, step);
    auto ey = levelEnvelope (y, count, sampleRate, step);

    if (!prepareEnvelopes (ex, ey))
        return result;

    const double ceiled = std::ceil (0.08 * sampleRate / step);
    const auto h = (long long) (ceiled < 3.0 ? 2.0 : ceiled);

    double best = 0.0, squares = 0.0;
    long long bestIndex = 0;
    for (long long i = -h; i <= h; ++i)
    {
        const double c = envelopeCorrelationAt (ex, ey, i);
        squares += c * c;
        if (i == -h || c > best)
        {
            best = c;
            bestIndex = i;
        }
    }

    result.ok = 1;
    result.correlation = best;
    result.lagSamples = (double) step * (double) bestIndex;
    result.peakRatio = best / (std::sqrt (squares / (double) (2 * h + 1)) + 1e-12);

    std::vector<float> xBands[3], yBands[3];
    const float* const signals[2] = { x, y };
    std::vector<float>* const bands[2][3] = { { &xBands[0], &xBands[1], &xBands[2] }, { &yBands[0], &yBands[1], &yBands[2] } };
    splitThreeBandsOf (signals, count, sampleRate, bands);

    for (int band = 0; band < 3; ++band)
    {
        auto bx = levelEnvelope (xBands[band].data(), count, sampleRate, step);
        auto by = levelEnvelope (yBands[band].data(), count, sampleRate, step);
        if (!prepareEnvelopes (bx, by))
            continue;

        const double agreement = std::max ({ envelopeCorrelationAt (bx, by, bestIndex + 1), envelopeCorrelationAt (bx, by, bestIndex - 1),
                                             envelopeCorrelationAt (bx, by, bestIndex) });
        if (agreement >= 0.55)
            ++result.bandsAgreeing;
    }

    if (result.bandsAgreeing >= 2 && best >= 0.5)
        result.correlation = std::max (0.62, best);

    return result;
}

} // namespace kvn
