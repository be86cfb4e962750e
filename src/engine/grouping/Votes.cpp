/*
 * Turns lists of weighted votes into a single delay or a single signed value, working on its
 * arguments alone. majorityDelay tries each vote as the centre of a cluster, lets the winning
 * cluster vote on the sign, and then refines the size through weightedMedian and a mean.
 * weightedMedianByPolarity picks the heavier polarity first and takes the median of that side
 * only. In both, a default result with ok false means there was nothing usable to vote on.
 */
#include "engine/grouping/Votes.h"

#include <cmath>
#include <utility>

namespace kvn
{
namespace
{
/** The first value at which the running weight reaches half the total, of
    (value, weight) pairs sorted by value and then weight. */
double weightedMedian (std::vector<std::pair<double, double>> values)
{
    std::stable_sort (values.begin(), values.end(),
                      [] (const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : a.second < b.second; });

    double total = 0.0;
    for (const auto& v : values)
        total += v.second;

    double running = 0.0;
    for (const auto& v : values)
    {
        running += v.second;
        // The tolerance lets a sum that rounding left just under half still count. Values 3, 5, 9
        // with weights 1, 1, 2 total 4; the sum reaches 2 at 5, so 5 is returned and not a mean of
        // 5 and 9.
        if (running >= total * 0.5 - 1e-12)
            return v.first;
    }
    return values.empty() ? 0.0 : values.back().first;
}
} // namespace

MajorityResult majorityDelay (const std::vector<DelayVote>& votes)
{
    MajorityResult result;
    if (votes.size() < 2)
        return result;

    double positiveTotal = 0.0;
    for (const auto& v : votes)
        positiveTotal += std::max (v.weight, 0.0);
    // A NaN weight passes through std::max and makes the total NaN; the negated test catches that
    // too. The share at the end divides by this total.
    if (!(positiveTotal > 0.0))
        return result;

    // Only the centre's size opens the mirrored case. Centre 30 takes in -25, as the sum 5 is
    // within 8; centre 15 does not take in -15.
    auto inCluster = [] (const DelayVote& centre, const DelayVote& k)
    {
        // A lag mirrored around zero is a frequent correlation error: it joins the cluster.
        return std::abs (k.delay - centre.delay) <= 12.0 || (std::abs (centre.delay) > 20.0 && std::abs (k.delay + centre.delay) <= 8.0);
    };

    int best = -1, bestCount = 0;
    double bestS = 0.0, bestTotal = 0.0, bestP = 0.0;
    for (size_t i = 0; i < votes.size(); ++i)
    {
        int count = 0;
        double total = 0.0, s = 0.0, p = 0.0;
        for (const auto& k : votes)
        {
            if (!inCluster (votes[i], k))
                continue;
            const double c = std::max (k.confidence, 1.0);
            ++count;
            total += k.weight;
            s += k.weight * c;
            p += k.polarity * c;
        }

        // The first vote is taken whatever its score, so best is a valid index after the loop. On
        // equal score and count the earlier centre stays.
        if (best < 0 || s > bestS + 1e-6 || (std::abs (s - bestS) <= 1e-6 && count > bestCount))
        {
            best = (int) i;
            bestCount = count;
            bestS = s;
            bestTotal = total;
            bestP = p;
        }
    }

    const auto& centre = votes[(size_t) best];
    int positives = 0, negatives = 0;
    double positiveSum = 0.0, negativeSum = 0.0;
    for (const auto& k : votes)
    {
        if (!inCluster (centre, k))
            continue;
        const double f = std::max (k.weight, 0.0) * std::max (k.confidence, 1.0);
        // A delay of exactly 0 votes for the positive sign.
        if (k.delay >= 0.0)
        {
            ++positives;
            positiveSum += f;
        }
        else
        {
            ++negatives;
            negativeSum += f;
        }
    }

    int sign = 1;
    // The count decides before any weight: 30, 29 and -30 give a positive sign however heavy the
    // -30 is.
    if (positives != negatives)
    {
        sign = positives > negatives ? 1 : -1;
        result.reason = "count majority";
    }
    else
    {
        sign = negativeSum > positiveSum + 1e-6 ? -1 : 1;
        if (std::abs (negativeSum - positiveSum) <= 1e-6)
        {
            result.reason = "tie, equal confidence, kept the positive sign";
            result.tie = true;
        }
        else
        {
            result.reason = sign > 0 ? "tie on count, positive confidence higher" : "tie on count, negative confidence higher";
        }
    }

    std::vector<std::pair<double, double>> values;
    // Every member takes the voted sign, so with a positive sign a mirrored -28 counts as 28 next
    // to 30. The weight here is the confidence alone.
    for (const auto& k : votes)
        if (inCluster (centre, k))
            values.emplace_back (sign * std::abs (k.delay), k.confidence > 1.0 ? k.confidence : 1.0);

    const double median = weightedMedian (values);
    double sum = 0.0, weightSum = 0.0;
    for (const auto& [value, weight] : values)
    {
        // Outliers of the cluster stay out of the mean: 30, 31 and 35 at equal confidence have the
        // median 31, and the mean of 30 and 31 gives 30.5.
        if (std::abs (value - median) <= 2.0)
        {
            sum += value * weight;
            weightSum += weight;
        }
    }

    result.delay = weightSum > 0.0 ? sum / weightSum : median;
    result.share = bestTotal / positiveTotal;
    result.polarity = bestP >= 0.0 ? 1 : -1;
    result.count = bestCount;
    // The other fields are filled even when this is false, so a caller has to look at ok first.
    result.ok = result.share >= 0.45 && result.count >= 2;
    return result;
}

PolarityMedian weightedMedianByPolarity (std::vector<PolarityVote>&& votesIn)
{
    auto votes = std::move (votesIn);
    // A moved-from vector is only promised to be valid, so the clear is what makes it empty.
    votesIn.clear();
    PolarityMedian result;

    // The negated comparison also drops a NaN weight.
    std::erase_if (votes, [] (const PolarityVote& v) { return !(v.weight > 0.0) || !std::isfinite (v.value); });
    if (votes.empty())
        return result;

    double positive = 0.0, negative = 0.0;
    for (const auto& v : votes)
        (v.polarity >= 0 ? positive : negative) += v.weight;
    // Equal totals give the positive side. The chosen side holds weight above 0, so the list built
    // from it is never empty and front() below is valid.
    result.polarity = negative > positive ? -1 : 1;

    std::vector<PolarityVote> side;
    for (const auto& v : votes)
        if ((v.polarity >= 0) == (result.polarity > 0))
            side.push_back (v);
    std::stable_sort (side.begin(), side.end(), [] (const PolarityVote& a, const PolarityVote& b) { return a.value < b.value; });

    double total = 0.0;
    for (const auto& v : side)
        total += v.weight;
    double running = 0.0;
    result.median = side.front().value;
    for (const auto& v : side)
    {
        running += v.weight;
        if (running >= total * 0.5 - 1e-12)
        {
            result.median = v.value;
            break;
        }
    }

    const auto [lo, hi] =
        std::minmax_element (votes.begin(), votes.end(), [] (const PolarityVote& a, const PolarityVote& b) { return a.value < b.value; });
    result.range = hi->value - lo->value;
    result.count = (std::int32_t) votes.size();
    result.ok = true;
    return result;
}

} // namespace kvn
