/*
 * Computes what a pair comparison needs from one signal alone, and counts the memory the result
 * takes. The high-band envelope is measured first, because that call also fills the own hits'
 * envelope, which the last measurement reads.
 */
#include "dsp/TrackWindowFeatures.h"

#include "dsp/AttackLagAccumulator.h"
#include "dsp/LagScan.h"

namespace kvn
{

std::size_t TrackWindowFeatures::sizeBytes() const noexcept
{
    // Capacities are counted, not sizes, because that is what the vectors have allocated.
    std::size_t bytes =
        sizeof (*this) + highBand.capacity() * sizeof (float) + levels.level.capacity() * sizeof (float)
        + normalisedDifference.capacity() * sizeof (double)
        + (ownHitLevels.full.capacity() + ownHitLevels.high.capacity() + ownHitLevels.floorPower.capacity()) * sizeof (double);
    for (const auto& band : levels.bands)
        bytes += band.capacity() * sizeof (float);
    bytes += (ownHitLevels.hits.capacity() + ownHitLevels.strokes.capacity() + ownHitLevels.highHits.capacity()) * sizeof (OwnHit);
    // sizeof does not evaluate its operand, so front() is not called on an empty list; the loop
    // below adds the buffers that the entries own.
    bytes += ownHitLevels.beforeHits.capacity() * sizeof (ownHitLevels.beforeHits.front());
    for (const auto& [start, power] : ownHitLevels.beforeHits)
        bytes += power.capacity() * sizeof (double);
    return bytes;
}

TrackWindowFeatures measureTrackWindowFeatures (const float* signal, std::size_t count, double sampleRate)
{
    TrackWindowFeatures f;
    f.count = count;
    f.sampleRate = sampleRate;
    if (signal == nullptr)
        return f;

    // The own hits' high band runs beside the attack check's: two
    // recursions of filters at the cost of one.
    std::vector<double> ownHitHigh;
    if (attackCheckMeasures (count, sampleRate))
        f.highBand = highBandEnvelope (signal, count, sampleRate, attackEnvelopeSmoothing (sampleRate), ownHitHighPass (sampleRate),
                                       ownHitBlock, ownHitHigh);
    f.levels = measureEnvelopeLevels (signal, count, sampleRate);
    f.normalisedDifference = normalisedDiffEnvelope (signal, count);
    // ownHitHigh stays empty when the attack check does not measure this window, and then null is
    // passed.
    f.ownHitLevels = measureOwnHitLevels (signal, count, sampleRate, ownHitHigh.empty() ? nullptr : &ownHitHigh);
    return f;
}

} // namespace kvn
