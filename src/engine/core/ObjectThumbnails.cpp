/*
 * Reduces an object's samples to the columns of its waveform picture in two stages that share one
 * ThumbnailBuckets. Accumulation can run block after block, each with its own offset but the same
 * length; finishing then turns the sums into values between 0 and 1. The remaining functions copy
 * finished columns into a memo value or into track rows.
 */
#include "engine/core/ObjectThumbnails.h"

#include "engine/core/SourceRecord.h"
#include "engine/core/TrackState.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

ThumbnailBuckets::ThumbnailBuckets()
{
    peak.fill (-1.0f);
}

void accumulateThumbnailBuckets (ThumbnailBuckets& buckets, const float* samples, std::int64_t count, std::int64_t length,
                                 std::int64_t offset)
{
    const std::int64_t denominator = std::max<std::int64_t> (length, 1);
    // The clamp puts a position before 0 in the first column and one at or past length in the
    // last, so no index leaves the arrays.
    const auto columnOf = [offset, denominator] (std::int64_t i)
    { return (int) std::clamp<std::int64_t> (((offset + i) * thumbnailColumns) / denominator, 0, thumbnailColumns - 1); };
    // A column takes a run of samples: its end is found once (its estimate
    // checked against the rule itself) instead of a 64-bit division for
    // every sample, which cost more than the sample's own sums.
    for (std::int64_t i = 0; i < count;)
    {
        const int b = columnOf (i);
        std::int64_t end = count;
        if (b < thumbnailColumns - 1)
        {
            // Rounds up to the first position of column b + 1: for length 1000 and b = 0 it gives
            // (1000 + 255) / 256 = 4, and sample 3 maps to column 0, sample 4 to column 1.
            const std::int64_t firstOfNext = ((std::int64_t) (b + 1) * denominator + thumbnailColumns - 1) / thumbnailColumns;
            // The lower bound i + 1 takes at least one sample per pass, so the outer loop always
            // advances.
            end = std::clamp<std::int64_t> (firstOfNext - offset, i + 1, count);
            while (end > i + 1 && columnOf (end - 1) != b)
                --end;
            while (end < count && columnOf (end) == b)
                ++end;
        }
        for (; i < end; ++i)
            addThumbnailSample (buckets, b, samples[i]);
    }
}

namespace
{
void fillGaps (std::array<float, thumbnailColumns>& v)
{
    int previous = -1;
    for (int i = 0; i < thumbnailColumns; ++i)
    {
        if (v[(size_t) i] < 0.0f)
            continue;
        // A leading gap copies the first filled value; an inner gap is a straight line, so two
        // empty columns between 0.2 and 0.8 become 0.4 and 0.6.
        if (previous < 0)
            std::fill (v.begin(), v.begin() + i, v[(size_t) i]);
        else
            for (int j = 1; j < i - previous; ++j)
                v[(size_t) (previous + j)] =
                    (float) j * (v[(size_t) i] - v[(size_t) previous]) / (float) (i - previous) + v[(size_t) previous];
        previous = i;
    }
    if (previous >= 0)
        std::fill (v.begin() + previous + 1, v.end(), v[(size_t) previous]);
}
} // namespace

void finishThumbnail (const ThumbnailBuckets& buckets, std::vector<float>& peaksOut, std::vector<float>* rmsOut)
{
    std::array<float, thumbnailColumns> p, r;
    p.fill (-1.0f);
    r.fill (-1.0f);
    float maxP = 0.0f;
    for (size_t i = 0; i < (size_t) thumbnailColumns; ++i)
    {
        if (buckets.count[i] <= 0)
            continue;
        p[i] = buckets.peak[i];
        r[i] = (float) std::sqrt (buckets.sumSquares[i] / buckets.count[i]);
        maxP = std::max (maxP, p[i]);
    }
    peaksOut.clear();
    if (rmsOut != nullptr)
        rmsOut->clear();
    // Also taken when no column got a sample; past this point maxP can be divided by.
    if (maxP <= 1e-6f)
        return;

    fillGaps (p);
    fillGaps (r);
    peaksOut.resize ((size_t) thumbnailColumns);
    if (rmsOut != nullptr)
        rmsOut->resize ((size_t) thumbnailColumns);
    for (size_t k = 0; k < (size_t) thumbnailColumns; ++k)
    {
        // The root lifts quiet parts: a quarter of the largest peak becomes 0.5. The RMS below is
        // divided by the same peak, which keeps both curves on one scale.
        peaksOut[k] = std::sqrt (std::clamp (p[k] / maxP, 0.0f, 1.0f));
        if (rmsOut != nullptr)
            (*rmsOut)[k] = std::sqrt (std::clamp (r[k] / maxP, 0.0f, 1.0f));
    }
}

ObjectThumbnail makeThumbnail (const std::vector<float>& peaks, const std::vector<float>& rms)
{
    return { peaks, rms };
}

void storeThumbnailInRow (std::map<ara::ARARegionSequence*, TrackState>& tracks, ara::ARAPlaybackRegion* region, const SourceRecord& source)
{
    const auto it = tracks.find (source.track);
    if (it == tracks.end())
        return;
    for (auto& row : it->second.rows)
    {
        if (row.region != region)
            continue;
        row.thumbPeaks = source.thumbPeaks;
        row.thumbRms = source.thumbRms;
    }
}

} // namespace kvn
