/*
 * Turns a raw microphone signal into a finished track by running it in place through a fixed
 * chain. Noise goes in first, so the filters, gate and compressor act on it together with the
 * signal. Gate and compressor thresholds are scaled from rawPeak, the level before the chain,
 * while the last step measures the new peak and rescales to the wanted one.
 */
#include "roomsim/TrackChain.h"

#include "roomsim/Biquad.h"

#include <algorithm>
#include <cmath>

namespace kvn::tools::roomsim
{

namespace
{
// Per-sample factor of a one-pole smoother with the given time constant: 3 ms at 48000 Hz is 144
// samples, so exp (-1/144), about 0.993. The 0.01 ms floor keeps a zero time from dividing by
// zero.
double coefficient (double milliseconds, double sampleRate)
{
    return detExp (-1.0 / (std::max (milliseconds, 0.01) * 0.001 * sampleRate));
}

/** Gate with separate open and close thresholds, hold, and a range it closes to. */
void applyGate (std::vector<float>& x, const Chain& chain, double fs, double rawPeak)
{
    const double open = rawPeak * dbToGain (chain.gateOpenDb);
    const double close = rawPeak * dbToGain (chain.gateCloseDb);
    const double floor = dbToGain (chain.gateRangeDb);
    const double detectorRelease = coefficient (3.0, fs);
    const double attack = coefficient (chain.gateAttackMs, fs);
    // One time constant shrinks the distance to the target by a factor e, so with a quarter of the
    // release time about 2 % is left after the full time.
    const double release = coefficient (chain.gateReleaseMs / 4.0, fs);
    const auto hold = (std::int64_t) (chain.gateHoldMs * 0.001 * fs);
    double envelope = 0.0, gain = floor;
    bool isOpen = false;
    std::int64_t holdLeft = 0;
    for (auto& s : x)
    {
        const double level = std::abs ((double) s);
        envelope = std::max (level, envelope * detectorRelease);
        if (!isOpen && envelope > open)
        {
            isOpen = true;
            holdLeft = hold;
        }
        else if (isOpen)
        {
            // Between the two thresholds an open gate keeps its full hold. It closes once the
            // envelope has stayed at or below close for hold samples in a row, which stops chatter
            // on a decaying hit.
            if (envelope > close)
                holdLeft = hold;
            else if (--holdLeft <= 0)
                isOpen = false;
        }
        const double target = isOpen ? 1.0 : floor;
        const double k = target > gain ? attack : release;
        gain = target + (gain - target) * k;
        s = (float) (s * gain);
    }
}

/** Feed-forward compressor on a peak detector; the gain is computed every few samples. */
void applyCompressor (std::vector<float>& x, const Chain& chain, double fs, double rawPeak)
{
    const double threshold = rawPeak * dbToGain (chain.compThresholdDb);
    const double attack = coefficient (chain.compAttackMs, fs);
    const double release = coefficient (chain.compReleaseMs, fs);
    // Ratio 4 gives 0.75: an envelope at twice the threshold gets 0.5 to the power 0.75, about
    // 0.59, so 6 dB over comes out as 1.5 dB over.
    const double exponent = 1.0 - 1.0 / chain.compRatio;
    double envelope = 0.0, gain = 1.0;
    const int step = 8;
    for (std::size_t start = 0; start < x.size(); start += step)
    {
        const auto end = std::min (x.size(), start + step);
        double target = 1.0;
        for (auto i = start; i < end; ++i)
        {
            const double level = std::abs ((double) x[i]);
            const double k = level > envelope ? attack : release;
            envelope = level + (envelope - level) * k;
        }
        if (envelope > threshold)
            target = detPow (threshold / envelope, exponent);
        const double from = gain;
        for (auto i = start; i < end; ++i)
        {
            // The ramp reaches target on the block's last sample, also in a shorter final block,
            // so the gain does not jump where the next block starts.
            const double g = from + (target - from) * (double) (i - start + 1) / (double) (end - start);
            x[i] = (float) (x[i] * g);
        }
        gain = target;
    }
}
} // namespace

void processTrack (std::vector<float>& x, const Track& track, double fs, double rawPeak, std::uint64_t noiseSeed)
{
    const auto& chain = track.chain;
    // A silent track would otherwise get no noise and zero thresholds.
    if (rawPeak <= 0.0)
        rawPeak = 1e-6;
    // Self noise of the microphone and preamplifier, lightly coloured.
    {
        Random random (noiseSeed);
        const double level = rawPeak * dbToGain (chain.selfNoiseDb);
        double pink = 0.0;
        for (auto& s : x)
        {
            const double white = random.gaussian();
            pink = 0.9 * pink + 0.1 * white;
            s = (float) (s + level * (0.6 * white + 1.5 * pink));
        }
    }
    if (chain.highPassHz > 0.0)
    {
        auto a = Biquad::highPass (chain.highPassHz, 0.7071, fs);
        for (auto& s : x)
            s = (float) a.process (s);
    }
    if (chain.lowShelfHz > 0.0)
    {
        auto a = Biquad::lowShelf (chain.lowShelfHz, chain.lowShelfDb, fs);
        for (auto& s : x)
            s = (float) a.process (s);
    }
    if (chain.highShelfHz > 0.0)
    {
        auto a = Biquad::highShelf (chain.highShelfHz, chain.highShelfDb, fs);
        for (auto& s : x)
            s = (float) a.process (s);
    }
    if (chain.gate)
        applyGate (x, chain, fs, rawPeak);
    if (chain.compressor)
        applyCompressor (x, chain, fs, rawPeak);

    double peak = 0.0;
    for (auto s : x)
        peak = std::max (peak, (double) std::abs (s));
    const double sign = (chain.flip ? -1.0 : 1.0) * track.mic.wiring;
    // A buffer of zeros gets gain 0 instead of a division by zero. Flip and a wiring of -1 cancel
    // out.
    const double gain = peak > 0.0 ? sign * dbToGain (chain.peakDb) / peak : 0.0;
    for (auto& s : x)
        s = (float) (s * gain);
}

} // namespace kvn::tools::roomsim
