#pragma once

#include "dsp/RobustResult.h"

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace kvn
{

/** The stretch of an audio file that an object plays: the key of the
    thumbnail memo and of the per-object measurement cache. Positions are
    samples of the audio source. Ordered by sourceId (byte-wise), then
    fileStart, then fileEnd. */
struct SourceSpanKey
{
    /** Persistent ID of the object's audio source. */
    std::string sourceId;
    /** The object's first sample in the audio source. */
    std::int64_t fileStart = 0;
    /** The object's end (exclusive) in the audio source. */
    std::int64_t fileEnd = 0;

    bool operator<(const SourceSpanKey& other) const noexcept
    {
        return std::tie (sourceId, fileStart, fileEnd) < std::tie (other.sourceId, other.fileStart, other.fileEnd);
    }
    bool operator== (const SourceSpanKey&) const = default;
};

/** An object's 256-column waveform picture: per column the square roots of
    the column's peak and RMS relative to the largest column peak, 0..1.
    Both vectors hold 256 values, or both are empty (only silence was read). */
struct ObjectThumbnail
{
    std::vector<float> thumbPeaks;
    std::vector<float> thumbRms;
};

/** One object's cached measurement, kept per stretch of a file so that audio
    that reappears in another region, or after a reload, is recognised. */
struct ObjectCacheEntry
{
    std::string sourceId;
    std::int64_t fileStart = 0;
    std::int64_t fileEnd = 0;
    std::uint64_t cacheIdentity = 0;
    std::int32_t channels = 1;
    RobustResult loadResult;
    RobustResult measurement;
    bool loadFlag = false;
    bool multichannelMidSide = false;
};

} // namespace kvn
