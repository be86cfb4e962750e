#pragma once

#include <algorithm>
#include <vector>

namespace kvn
{

/** A lag with its weight, for weighted quantiles of measured lags. */
struct WeightedLag
{
    double lag = 0.0;
    double weight = 0.0;
};

/** Sorts by lag, ascending. */
inline void sortByLag (std::vector<WeightedLag>& lags)
{
    std::sort (lags.begin(), lags.end(), [] (const WeightedLag& a, const WeightedLag& b) { return a.lag < b.lag; });
}

/** The lag of the first entry of a lag-sorted list at which the running
    weight reaches `fraction` of `totalWeight`; the last entry's lag when none
    does, 0 for an empty list. */
inline double weightedQuantile (const std::vector<WeightedLag>& sorted, double totalWeight, double fraction)
{
    if (sorted.empty())
        return 0.0;

    const double threshold = fraction * totalWeight;
    double running = 0.0;
    for (const auto& entry : sorted)
    {
        running += entry.weight;
        if (running >= threshold)
            return entry.lag;
    }
    return sorted.back().lag;
}

/** The verdict that a similarity and a sharpness earn on their own:
    2 reliable, 1 uncertain, 0 no relation. */
inline int verdictFor (double similarity, double sharpness)
{
    if (similarity >= 0.3 && sharpness >= 8.0)
        return 2;
    if (similarity < 0.15)
        return 0;
    if (sharpness >= 4.0 || similarity >= 0.3)
        return 1;
    return 0;
}

} // namespace kvn
