#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kvn
{

/** One measurement voting on a delay. */
struct DelayVote
{
    double delay = 0.0;      ///< samples
    double weight = 0.0;     ///< how much it counts, e.g. the object's length
    double confidence = 0.0; ///< at least 1 counts fully (e.g. the sharpness); lower values count as 1
    std::int32_t polarity = 1;
};

/** The outcome of majorityDelay. */
struct MajorityResult
{
    bool ok = false;    ///< the majority is trustworthy
    double delay = 0.0; ///< the voted delay, samples
    double share = 0.0; ///< weight of the winning cluster over the total positive weight
    std::int32_t polarity = 1;
    std::int32_t count = 0;  ///< members of the winning cluster
    bool tie = false;        ///< the sign was kept positive on an exact tie
    const char* reason = ""; ///< why the sign was chosen (for the log)
};

/** One value voting with its polarity. */
struct PolarityVote
{
    double value = 0.0;
    std::int32_t polarity = 1;
    double weight = 0.0;
};

/** The outcome of weightedMedianByPolarity. */
struct PolarityMedian
{
    bool ok = false;
    double median = 0.0;
    std::int32_t polarity = 1;
    std::int32_t count = 0;
    double range = 0.0;
};

/** The delay of the largest consistent cluster of votes (within 12 samples,
    mirrored lags above 20 samples joining within 8), its sign voted by count
    and then confidence, its size the weighted median of the members'
    magnitudes refined by a mean within 2 samples. Pure. */
MajorityResult majorityDelay (const std::vector<DelayVote>& votes);

/** The polarity with the larger total weight and the weighted median of its
    values; range and count cover the votes of both polarities. Votes with a
    weight not above 0 or a value that is not finite are ignored. The vector
    is taken over and left empty. Pure. */
PolarityMedian weightedMedianByPolarity (std::vector<PolarityVote>&& votes);

/** Orders delay entries (any record with an integer `key` and a double
    `delay`) by key descending, then delay ascending. */
template <typename Entry>
void sortDelayEntries (std::vector<Entry>& entries)
{
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const Entry& a, const Entry& b)
                      {
                          if (a.key != b.key)
                              return a.key > b.key;
                          return a.delay < b.delay;
                      });
}

} // namespace kvn
