#pragma once

#include "dsp/EnvelopeCompare.h"
#include "dsp/OwnHits.h"

#include <cstddef>
#include <vector>

namespace kvn
{

/** What the measurement of a pair window computes from one of its two
    signals alone: the same for every partner, so a track's window is
    measured once and every pair it is in reads it. Each member is exactly
    what the pair measurement would compute itself; a member is empty where
    that measurement would not use it (a window too short or a rate it does
    not measure at). Immutable once made: any number of threads may read it. */
struct TrackWindowFeatures
{
    std::size_t count = 0;   ///< samples of the window
    double sampleRate = 0.0; ///< rate the features were measured at
    /** The high-band level (dB per sample) that the attack check follows. */
    std::vector<float> highBand;
    /** The level envelopes of the envelope comparison. */
    EnvelopeLevels levels;
    /** The normalised difference envelope (blocks of 8 samples) of the
        envelope lag scans. */
    std::vector<double> normalisedDifference;
    /** The levels the hits of the window are found on. */
    OwnHitLevels ownHitLevels;

    /** Bytes the features hold. */
    std::size_t sizeBytes() const noexcept;
};

/** Measures the features of one signal of `count` samples. Any thread; allocates. */
TrackWindowFeatures measureTrackWindowFeatures (const float* signal, std::size_t count, double sampleRate);

} // namespace kvn
