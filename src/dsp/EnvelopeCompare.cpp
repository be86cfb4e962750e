#include "dsp/EnvelopeCompare.h"

#include "dsp/EnvelopeMath.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kvn
{

namespace
{
/** Where the 40 ms frames of a level envelope lie: `frames` frames of
    `window` samples every `step`. Frames overlap by most of their length, so
    the energy is summed once per step-long block (and once over the head of
    each block that a frame ends in), and each frame adds its whole blocks.
    Every term stays a positive sum of squares, so nothing cancels as a
    running difference would. */
struct FrameLayout
{
    FrameLayout (size_t count, double sampleRate, int stepSamples)
        : step ((size_t) std::max (8, stepSamples))
        , window ((size_t) std::max ((long long) std::llround (0.04 * sampleRate), (long long) (2 * step)))
    {
        if (count < window)
            return;
        frames = (count - window) / step + 1;
        whole = window / step;
        rest = window % step;
        blocks = frames + whole;
    }

    size_t step, window, frames = 0, whole = 0, rest = 0, blocks = 0;
};

/** The block energies of one stream of samples, fed in order. */
struct BlockEnergies
{
    explicit BlockEnergies (const FrameLayout& layoutToUse)
        : layout (layoutToUse)
        , block (layoutToUse.blocks, 0.0)
        , head (layoutToUse.blocks, 0.0)
    {
    }

    void add (float sample)
    {
        if (index >= layout.blocks)
            return;
        if (offset == layout.rest)
            headSum = sum;
        sum += (double) sample * (double) sample;
        if (++offset == layout.step)
            close();
    }

    /** Closes a block cut short by the end of the signal. */
    void finish()
    {
        if (offset > 0)
            close();
    }

    void close()
    {
        if (index < layout.blocks)
        {
            block[index] = sum;
            head[index] = layout.rest == 0 ? 0.0 : (offset > layout.rest ? headSum : sum);
        }
        ++index;
        offset = 0;
        sum = headSum = 0.0;
    }

    const FrameLayout& layout;
    std::vector<double> block, head;
    size_t index = 0, offset = 0;
    double sum = 0.0, headSum = 0.0;
};

/** The log RMS of every frame from its blocks, with the local mean removed. */
std::vector<float> levelsFromBlocks (const BlockEnergies& energies, double sampleRate)
{
    const auto& layout = energies.layout;
    const size_t frames = layout.frames, step = layout.step, window = layout.window, whole = layout.whole;
    const auto& blockEnergy = energies.block;
    const auto& headEnergy = energies.head;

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

} // namespace

std::vector<float> levelEnvelope (const float* signal, size_t count, double sampleRate, int stepSamples)
{
    const FrameLayout layout (count, sampleRate, stepSamples);
    if (signal == nullptr || layout.frames == 0)
        return {};

    BlockEnergies energies (layout);
    for (size_t i = 0; i < count; ++i)
        energies.add (signal[i]);
    energies.finish();
    return levelsFromBlocks (energies, sampleRate);
}

namespace
{
/** The two one-pole low-passes of the band split, one sample at a time. */
struct ThreeBandSplit
{
    explicit ThreeBandSplit (double sampleRate)
    {
        const double w1 = 2.0 * M_PI * 250.0 / std::max (sampleRate, 1.0);
        const double w2 = 2.0 * M_PI * 2500.0 / std::max (sampleRate, 1.0);
        a1 = w1 / (1.0 + w1);
        a2 = w2 / (1.0 + w2);
    }

    void next (double s, float& low, float& mid, float& high)
    {
        lp1 += (s - lp1) * a1;
        lp2 += (s - lp2) * a2;
        low = (float) lp1;
        mid = (float) (lp2 - lp1);
        high = (float) (s - lp2);
    }

    double a1 = 0.0, a2 = 0.0, lp1 = 0.0, lp2 = 0.0;
};

/** The block energies of the signal (energies[0]) and of its low, mid and
    high band from `split` (energies[1..3]), all of one layout, in one pass
    over the samples: each sum takes its squares in the order that
    BlockEnergies::add fed each stream would, to the bit. The filters and
    the sums run in registers, which they cannot where the sums are members
    written through the streams' own block arrays. */
void addBlockEnergiesOfBands (const float* signal, size_t count, ThreeBandSplit& split, std::array<BlockEnergies, 4>& energies)
{
    const auto& layout = energies[0].layout;
    const double a1 = split.a1, a2 = split.a2;
    double lp1 = split.lp1, lp2 = split.lp2;
    for (size_t k = 0; k < layout.blocks && k * layout.step < count; ++k)
    {
        const size_t begin = k * layout.step, end = std::min (begin + layout.step, count);
        double full = 0.0, low = 0.0, mid = 0.0, high = 0.0;
        const auto addSamples = [&] (size_t from, size_t to)
        {
            for (size_t i = from; i < to; ++i)
            {
                const float sample = signal[i];
                const double s = sample;
                lp1 += (s - lp1) * a1;
                lp2 += (s - lp2) * a2;
                const auto l = (float) lp1, m = (float) (lp2 - lp1), h = (float) (s - lp2);
                full += (double) sample * (double) sample;
                low += (double) l * (double) l;
                mid += (double) m * (double) m;
                high += (double) h * (double) h;
            }
        };
        // The head of a block is its first `rest` samples; a block no longer
        // than that is all head.
        addSamples (begin, std::min (begin + layout.rest, end));
        const double heads[4] = { full, low, mid, high };
        addSamples (std::min (begin + layout.rest, end), end);
        const double sums[4] = { full, low, mid, high };
        for (size_t e = 0; e < 4; ++e)
        {
            energies[e].block[k] = sums[e];
            energies[e].head[k] = layout.rest == 0 ? 0.0 : (end - begin > layout.rest ? heads[e] : sums[e]);
        }
    }
    split.lp1 = lp1;
    split.lp2 = lp2;
}
} // namespace

void splitThreeBands (const float* signal, size_t count, double sampleRate, std::vector<float>& low, std::vector<float>& mid,
                      std::vector<float>& high)
{
    low.resize (count);
    mid.resize (count);
    high.resize (count);
    ThreeBandSplit split (sampleRate);
    for (size_t i = 0; i < count; ++i)
        split.next (signal[i], low[i], mid[i], high[i]);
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

namespace
{
bool comparesAt (size_t count, double sampleRate)
{
    return sampleRate >= 1000.0 && (long long) count >= std::llround (0.4 * sampleRate);
}

int comparisonStep (double sampleRate)
{
    return (int) std::max (8LL, std::llround (0.005 * sampleRate));
}
} // namespace

EnvelopeLevels measureEnvelopeLevels (const float* signal, size_t count, double sampleRate)
{
    EnvelopeLevels levels;
    if (signal == nullptr || !comparesAt (count, sampleRate))
        return levels;

    const int step = comparisonStep (sampleRate);
    const FrameLayout layout (count, sampleRate, step);
    if (layout.frames == 0)
    {
        levels.measured = true;
        return levels;
    }

    // The signal and its three bands go straight into their block energies:
    // the band signals are never stored. Each value is the float that a
    // stored band would hold.
    std::array<BlockEnergies, 4> energies{ BlockEnergies (layout), BlockEnergies (layout), BlockEnergies (layout),
                                           BlockEnergies (layout) };
    ThreeBandSplit split (sampleRate);
    addBlockEnergiesOfBands (signal, count, split, energies);
    levels.level = levelsFromBlocks (energies[0], sampleRate);
    for (size_t b = 0; b < 3; ++b)
        levels.bands[b] = levelsFromBlocks (energies[b + 1], sampleRate);
    levels.measured = true;
    return levels;
}

EnvCompareResult compareEnvelopes (const float* x, const float* y, size_t count, double sampleRate)
{
    if (x == nullptr || y == nullptr || !comparesAt (count, sampleRate))
        return {};
    return compareEnvelopeLevels (measureEnvelopeLevels (x, count, sampleRate), measureEnvelopeLevels (y, count, sampleRate), sampleRate);
}

EnvCompareResult compareEnvelopeLevels (const EnvelopeLevels& x, const EnvelopeLevels& y, double sampleRate)
{
    EnvCompareResult result;
    if (!x.measured || !y.measured)
        return result;

    const int step = comparisonStep (sampleRate);
    auto ex = x.level;
    auto ey = y.level;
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

    for (size_t band = 0; band < 3; ++band)
    {
        auto bx = x.bands[band];
        auto by = y.bands[band];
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
