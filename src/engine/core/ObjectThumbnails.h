#pragma once

#include "engine/core/AraForward.h"
#include "engine/core/SourceSpanKey.h"

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace kvn
{

struct SourceRecord;
struct TrackState;

/** Columns of an object's waveform thumbnail. */
inline constexpr int thumbnailColumns = 256;

/** The working state of one thumbnail: per column the largest magnitude (-1
    while empty), the sum of squares and the number of samples. */
struct ThumbnailBuckets
{
    ThumbnailBuckets();

    std::array<float, thumbnailColumns> peak;
    std::array<double, thumbnailColumns> sumSquares{};
    std::array<int, thumbnailColumns> count{};
};

/** Adds one sample to a column: its magnitude to the peak, its square to the sum. */
inline void addThumbnailSample (ThumbnailBuckets& buckets, int column, float x) noexcept
{
    auto& peak = buckets.peak[(size_t) column];
    peak = x < 0.0f ? (peak > -x ? peak : -x) : (peak > x ? peak : x);
    buckets.sumSquares[(size_t) column] += (double) x * (double) x;
    ++buckets.count[(size_t) column];
}

/** Adds `count` samples that begin at sample `offset` of an object of
    `length` samples: sample p goes to column p x 256 / max(length, 1). */
void accumulateThumbnailBuckets (ThumbnailBuckets& buckets, const float* samples, std::int64_t count, std::int64_t length,
                                 std::int64_t offset = 0);

/** Turns the buckets into the two columns: empty columns are interpolated
    from their neighbours, both columns are scaled by the largest peak and
    square-rooted. Both outputs are left empty when the largest peak is at
    most 1e-6 (silence). rmsOut may be null. */
void finishThumbnail (const ThumbnailBuckets& buckets, std::vector<float>& peaksOut, std::vector<float>* rmsOut);

/** A memo value holding copies of the two columns. */
ObjectThumbnail makeThumbnail (const std::vector<float>& peaks, const std::vector<float>& rms);

/** Copies the Source's thumbnail into every row of its track that shows the
    region; nothing when the track is unknown. Caller holds the main lock. */
void storeThumbnailInRow (std::map<ara::ARARegionSequence*, TrackState>& tracks, ara::ARAPlaybackRegion* region,
                          const SourceRecord& source);

/** The light read of a thumbnail: for each of the 256 columns of a span of
    `span` samples, the start and length of its four slices (each at most
    1024 samples and a quarter of the column), slices reaching past the span
    left out. Calls visit (column, sliceStart, sliceLength) in order; a false
    return stops the walk and the function returns false. */
template <typename Visit>
bool forEachThumbnailSlice (std::int64_t span, Visit&& visit)
{
    for (int c = 0; c < thumbnailColumns; ++c)
    {
        const std::int64_t colStart = (span * c) / thumbnailColumns;
        std::int64_t colLen = (span * (c + 1)) / thumbnailColumns - colStart;
        if (colLen < 2)
            colLen = 1;
        const std::int64_t slice = std::min<std::int64_t> (std::max<std::int64_t> (colLen / 4, 1), 1024);
        const std::int64_t gap = colLen - slice;
        for (int s = 0; s < 4; ++s)
        {
            const std::int64_t sliceStart = colStart + (s * gap) / 3;
            if (sliceStart + slice > span)
                continue;
            if (!visit (c, sliceStart, slice))
                return false;
        }
    }
    return true;
}

class AlignmentEngine;

/** Gives objects without a thumbnail one: from the memo when it has their
    span, otherwise by a light read outside the main lock. Runs at most every
    2000 ms, never while an analysis is requested or running; a failed span
    is tried again up to five times in all. Engine thread, no lock held. */
void buildThumbnails (AlignmentEngine& engine);

} // namespace kvn
