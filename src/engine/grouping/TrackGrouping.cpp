/*
 * Splits tracks into groups with union-find over pair links or preset group numbers, picks one
 * reference per group and gives the other members a delay and polarity relative to it. A member
 * with a group link to the reference takes that pair's values; the rest go through
 * linkThroughMembers, which tries ever longer chains and leaves the choice to pickBestLink. Chains
 * use the allowed pairs only, while the measured pairs also support group links and the choice of
 * reference. The reference has to be settled before any member is tied, because every delay counts
 * from it.
 */
#include "engine/grouping/TrackGrouping.h"

#include "engine/grouping/PairCells.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvn
{
namespace
{
/** The matrices and settings one groupTracks call reads. */
struct GroupingInputs
{
    int n = 0;
    // These refer to data held by groupTracks and its caller, so the struct must not outlive that
    // call.
    const std::vector<PairResult>& pairs;
    const std::vector<PairResult>& measured;
    const GroupingSettings& settings;

    PairResult allowed (int a, int b) const { return pairFromMatrix (n, pairs, a, b); }
    PairResult measuredPair (int a, int b) const { return pairFromMatrix (n, measured, a, b); }

    bool isGood (const PairResult& p) const { return p.similarity >= settings.minSim && p.sharpness >= settings.minSharp; }

    bool hasSeveralConfidentPartners (int t) const
    {
        // Without a full n x n measured matrix no partners can be counted, and the answer is no.
        if (t < 0 || t >= n || measured.size() != (size_t) n * (size_t) n)
            return false;
        int partners = 0;
        for (int k = 0; k < n; ++k)
            if (k != t && isConfidentPartner (measuredPair (t, k)))
                ++partners;
        return partners > 1;
    }

    // A good allowed pair is enough by itself. A confident measured pair needs support: one of its
    // two tracks must have at least two confident partners. For i this pair is already one of
    // them, so i needs a third track; with only two tracks in all, this route never links.
    bool isGroupLink (int i, int j) const
    {
        if (isGood (allowed (i, j)))
            return true;
        if (!isConfidentPartner (measuredPair (i, j)))
            return false;
        if (n <= 1)
            return false;
        return hasSeveralConfidentPartners (i) || hasSeveralConfidentPartners (j);
    }
};

// Narrows the members to candidates by forced flag and priority, then ranks them by number of
// partners, similarity sums, lag and track number, in that order. The member list must not be
// empty.
int chooseReference (const GroupingInputs& in, const std::vector<int>& members, const std::vector<bool>& forced,
                     const std::vector<std::int32_t>& priority)
{
    if (!forced.empty())
    {
        // The search doesn't stop at the first hit, so among several forced tracks the last one
        // wins. That is the highest track number, since groupTracks lists members in ascending
        // order.
        int chosen = -1;
        for (int m : members)
            if (forced[(size_t) m])
                chosen = m;
        if (chosen >= 0)
            return chosen;
    }

    auto hasEntry = [&] (int t) { return (size_t) t < priority.size(); };
    auto hasGoodLinkInGroup = [&] (int t)
    {
        for (int other : members)
            if (other != t && in.isGood (in.measuredPair (t, other)))
                return true;
        return false;
    };

    // Starting from 0 lets only positive priorities raise this value, and a member without a good
    // link inside the group can't raise it, however high its priority.
    std::int32_t top = 0;
    for (int m : members)
        if (hasEntry (m) && priority[(size_t) m] > top && hasGoodLinkInGroup (m))
            top = priority[(size_t) m];

    bool roomsExcluded = false;
    // Members of negative priority are barred only when some member without one has a good link in
    // the group. Otherwise everyone stays a candidate, so the list below can't end up empty.
    if (top == 0)
        for (int m : members)
            if ((!hasEntry (m) || priority[(size_t) m] >= 0) && hasGoodLinkInGroup (m))
                roomsExcluded = true;

    std::vector<int> candidates;
    for (int m : members)
    {
        if (top >= 1)
        {
            if (hasEntry (m) && priority[(size_t) m] == top)
                candidates.push_back (m);
        }
        else if (!(roomsExcluded && hasEntry (m) && priority[(size_t) m] < 0))
        {
            candidates.push_back (m);
        }
    }

    const int first = members.front();
    int bestCount = -1, bestIndex = -1;
    double bestA = -1.0, bestB = -1.0, bestD = 1e30;

    for (int c : candidates)
    {
        std::vector<int> good;
        int confident = 0;
        double b = 0.0;
        for (int m : members)
        {
            if (m == c)
                continue;
            const auto p = in.measuredPair (c, m);
            if (in.isGood (p))
                good.push_back (m);
            if (isConfidentPartner (p))
                ++confident;
            b += p.similarity;
        }

        // Confident partners replace the good ones only if there are at least two and they
        // outnumber them: 1 good and 3 confident count as 3, but 0 good and 1 confident count as
        // 0.
        const int count = confident >= 2 && confident > (int) good.size() ? confident : (int) good.size();
        double a = b;
        // Adds the similarity of each pair of good partners, so at equal counts a candidate whose
        // partners also match one another moves ahead.
        for (size_t u = 0; u < good.size(); ++u)
            for (size_t v = u + 1; v < good.size(); ++v)
                a += in.measuredPair (good[u], good[v]).similarity;
        // The lag is taken from the group's first member, which itself stands at 0. It is compared
        // with its sign, so with all else equal a candidate at -3 beats the first member.
        const double d = c == first ? 0.0 : in.allowed (first, c).lag;

        bool better = false;
        if (count > bestCount)
            better = true;
        else if (count == bestCount)
        {
            // The tolerances keep small differences from deciding: b counts only from a gap of
            // 0.25 and the lag only beyond 0.5 samples. Within that, the lower track number wins.
            if (std::abs (a - bestA) > 1e-6)
                better = a > bestA;
            else if (std::abs (b - bestB) >= 0.25)
                better = b > bestB;
            else if (d < bestD - 0.5)
                better = true;
            else if (std::abs (d - bestD) <= 0.5)
                better = bestIndex < 0 || c < bestIndex;
        }

        if (better)
        {
            bestCount = count;
            bestA = a;
            bestB = b;
            bestD = d;
            bestIndex = c;
        }
    }
    return bestIndex >= 0 ? bestIndex : members.front();
}

/** Shortest paths from the reference over the group's good links, as
    candidates of three or more tracks for member m. */
std::vector<LinkCandidate> longPathCandidates (const GroupingInputs& in, const std::vector<int>& members, int r, int m)
{
    // The lists below are indexed by place in members, not by track number; the position lambda
    // translates.
    const auto count = members.size();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> dist (count, inf), summedDelay (count, 0.0);
    std::vector<int> previous (count, -1), polarity (count, 1);
    std::vector<bool> settled (count, false);

    auto position = [&] (int track) { return (int) (std::find (members.begin(), members.end(), track) - members.begin()); };
    dist[(size_t) position (r)] = 0.0;

    for (size_t step = 0; step < count; ++step)
    {
        int u = -1;
        for (size_t p = 0; p < count; ++p)
            if (!settled[p] && std::isfinite (dist[p]) && (u < 0 || dist[p] < dist[(size_t) u]))
                u = (int) p;
        if (u < 0)
            break;
        settled[(size_t) u] = true;

        for (size_t v = 0; v < count; ++v)
        {
            // The target m is kept out of the search so that no chain runs through it; the last
            // link to m is added afterwards.
            if (settled[v] || members[v] == m || (int) v == u)
                continue;
            const auto edge = in.allowed (members[(size_t) u], members[v]);
            if (!in.isGood (edge))
                continue;
            // The negative logarithm turns a product of similarities into a sum, so the shortest
            // path is the chain with the largest product. The floor of 1e-6 keeps the logarithm
            // finite for a similarity of 0 or less.
            const double nd = dist[(size_t) u] - std::log (std::max (edge.similarity, 1e-6));
            if (nd < dist[v] - 1e-12)
            {
                dist[v] = nd;
                previous[v] = u;
                summedDelay[v] = summedDelay[(size_t) u] + edge.lag;
                polarity[v] = polarity[(size_t) u] * signOf (edge.polarity);
            }
        }
    }

    std::vector<LinkCandidate> candidates;
    for (size_t j = 0; j < count; ++j)
    {
        const int track = members[j];
        if (!settled[j] || track == r || track == m)
            continue;
        const auto last = in.allowed (track, m);
        if (!in.isGood (last))
            continue;

        std::vector<std::int32_t> path;
        // Walks back from the track next to m and stops before r, so the list starts on the
        // member's side and contains neither end.
        for (int p = (int) j; p >= 0 && members[(size_t) p] != r; p = previous[(size_t) p])
            path.push_back (members[(size_t) p]);
        // linkThroughMembers has already tried chains of one and two tracks before it calls this.
        if (path.size() < 3)
            continue;

        const auto hops = (std::int32_t) path.size();
        // The exponential gives back the product of similarities, and each further track halves
        // the score. Three tracks in between, with four links of 0.8, score 0.25 * 0.8^4, about
        // 0.10.
        candidates.push_back ({ last.lag + summedDelay[j], signOf (last.polarity) * polarity[j], track, hops,
                                std::pow (2.0, -(hops - 1)) * std::max (last.similarity, 0.0) * std::exp (-dist[j]), path });
    }
    return candidates;
}

// Tries one track between r and m, then two, then more. If the one-track candidates contradict
// each other, the two-track search still runs; if two-track candidates exist but contradict each
// other, the search ends with nothing found and longer chains aren't tried.
LinkChoice linkThroughMembers (const GroupingInputs& in, const std::vector<int>& members, int r, int m)
{
    auto usable = [&] (int a, int b) { return in.isGood (in.allowed (a, b)); };

    std::vector<LinkCandidate> oneHop;
    for (int k : members)
    {
        if (k == r || k == m || !usable (r, k) || !usable (k, m))
            continue;
        // The less sharp link sets the factor: sharpness 30 and 50 give 30 / 40 + 0.25 = 1.0, so
        // similarities of 0.8 and 0.5 score 0.4.
        const auto rk = in.allowed (r, k), km = in.allowed (k, m);
        oneHop.push_back (
            { rk.lag + km.lag,
              signOf (rk.polarity) * signOf (km.polarity),
              k,
              1,
              (std::min (rk.sharpness, km.sharpness) / 40.0 + 0.25) * std::max (km.similarity, 0.0) * std::max (rk.similarity, 0.0),
              { k } });
    }
    if (!oneHop.empty())
        if (auto choice = pickBestGroupPath (m, std::move (oneHop), in.n, in.pairs); choice.found)
            return choice;

    std::vector<LinkCandidate> twoHops;
    for (int k : members)
    {
        if (k == r || k == m || !usable (k, m))
            continue;
        for (int l : members)
        {
            if (l == k || l == r || l == m || !usable (l, k) || !usable (r, l))
                continue;
            // Delays add and polarities multiply from r over l and k to m, so two reversals cancel
            // out. k is the track next to m and therefore becomes via.
            const auto km = in.allowed (k, m), lk = in.allowed (l, k), rl = in.allowed (r, l);
            twoHops.push_back ({ km.lag + lk.lag + rl.lag,
                                 signOf (km.polarity) * signOf (lk.polarity) * signOf (rl.polarity),
                                 k,
                                 2,
                                 std::max (rl.similarity, 0.0) * std::max (lk.similarity, 0.0) * std::max (km.similarity, 0.0) * 0.5,
                                 { k, l } });
        }
    }
    if (!twoHops.empty())
        return pickBestGroupPath (m, std::move (twoHops), in.n, in.pairs);

    // Three tracks between r and m need a group of at least five.
    if (members.size() >= 5)
        if (auto longer = longPathCandidates (in, members, r, m); !longer.empty())
            return pickBestGroupPath (m, std::move (longer), in.n, in.pairs);

    return {};
}
} // namespace

void sortLinkCandidatesByScore (std::vector<LinkCandidate>& candidates)
{
    // Stable and bounded: the tolerance makes the order non-transitive.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const LinkCandidate& a, const LinkCandidate& b)
                      {
                          if (std::abs (a.score - b.score) > 1e-15)
                              return a.score > b.score;
                          return a.via < b.via;
                      });
}

LinkChoice pickBestLink (std::vector<LinkCandidate> candidates, const TrackDistance& distanceFromTarget)
{
    if (candidates.empty())
        return {};

    // The discount has to come before the sort because it changes the scores. With via tracks 1
    // and 20 samples from the target, the near one falls from 0.6 to 0.06 and the far one wins
    // with 0.3.
    const bool someViaFarAway =
        std::any_of (candidates.begin(), candidates.end(), [&] (const LinkCandidate& c) { return distanceFromTarget (c.via) > 8.0; });
    if (someViaFarAway)
        for (auto& c : candidates)
            if (distanceFromTarget (c.via) <= 2.5)
                c.score *= 0.1;

    sortLinkCandidatesByScore (candidates);
    const auto& best = candidates.front();

    // A close rival with another delay makes the result ambiguous, and then no link is returned.
    // With the best at score 0.50 and 100 samples, a candidate at 0.36 and 120 samples voids the
    // choice, while one at 0.34 is ignored.
    for (const auto& c : candidates)
        if (c.score >= 0.7 * best.score && std::abs (c.delay - best.delay) > 16.0)
            return {};

    return { true, best.delay, best.polarity, best.via, best.hops, best.path };
}

LinkChoice pickBestGroupPath (int target, std::vector<LinkCandidate> candidates, int trackCount, const std::vector<PairResult>& pairs)
{
    return pickBestLink (std::move (candidates),
                         [&] (int x) { return x == target ? 0.0 : std::abs (pairFromMatrix (trackCount, pairs, target, x).lag); });
}

std::vector<TrackAlignment> groupTracks (int trackCount, const std::vector<PairResult>& pairs, const GroupingSettings& settings,
                                         const std::vector<std::int32_t>& presetGroupIn, const std::vector<bool>& forcedReferenceIn,
                                         const std::vector<PairResult>& measuredPairs, const std::vector<std::int32_t>& referencePriority)
{
    if (trackCount <= 0)
        return {};

    const auto n = (size_t) trackCount;
    const GroupingInputs in{ trackCount, pairs, measuredPairs.size() == pairs.size() ? measuredPairs : pairs, settings };

    // Per-track lists of another length cannot be matched to tracks: they count as empty.
    static const std::vector<std::int32_t> noPresets;
    static const std::vector<bool> noForced;
    const auto& presetGroup = presetGroupIn.size() == n ? presetGroupIn : noPresets;
    const auto& forcedReference = forcedReferenceIn.size() == n ? forcedReferenceIn : noForced;

    std::vector<int> parent (n);
    for (size_t t = 0; t < n; ++t)
        parent[t] = (int) t;

    // Each call points the tracks it passes straight at the root, which keeps later searches
    // short. The std::function type lets the lambda call itself by name.
    std::function<int (int)> findGroupRoot = [&] (int t) -> int
    {
        if (parent[(size_t) t] != t)
            parent[(size_t) t] = findGroupRoot (parent[(size_t) t]);
        return parent[(size_t) t];
    };

    for (int i = 0; i < trackCount; ++i)
    {
        for (int j = i + 1; j < trackCount; ++j)
        {
            bool join = false;
            if (presetGroup.empty())
                join = in.isGroupLink (i, j);
            else
            {
                // Two preset tracks join exactly when their numbers match, whatever their links
                // say; two negative ones join by links. A mixed pair stays apart, so links can
                // neither merge two preset groups nor pull an unassigned track into one.
                const auto gi = presetGroup[(size_t) i], gj = presetGroup[(size_t) j];
                if (gi >= 0 && gj >= 0)
                    join = gi == gj;
                else if (gi < 0 && gj < 0)
                    join = in.isGroupLink (i, j);
            }
            // Joining is transitive: if links tie 0 to 1 and 1 to 2, all three share a group even
            // when 0 and 2 have no link. Such members may need a chain to their reference later.
            if (join)
                parent[(size_t) findGroupRoot (i)] = findGroupRoot (j);
        }
    }

    std::vector<TrackAlignment> result (n);
    std::vector<int> numberOfRoot (n, -1);
    int groups = 0;
    for (int t = 0; t < trackCount; ++t)
    {
        const int root = findGroupRoot (t);
        // Groups are numbered in the order of their lowest track, whichever track ended up as the
        // root.
        if (numberOfRoot[(size_t) root] < 0)
            numberOfRoot[(size_t) root] = groups++;
        result[(size_t) t].group = numberOfRoot[(size_t) root];
    }

    std::vector<std::vector<int>> membersOf ((size_t) groups);
    for (int t = 0; t < trackCount; ++t)
        membersOf[(size_t) result[(size_t) t].group].push_back (t);

    for (const auto& members : membersOf)
    {
        if (members.size() == 1)
        {
            // A lone track is its own reference, and its other fields keep their defaults.
            result[(size_t) members.front()].isReference = true;
            continue;
        }

        const int r = chooseReference (in, members, forcedReference, referencePriority);
        for (int m : members)
            result[(size_t) m].inGroup = true;
        result[(size_t) r].isReference = true;
        result[(size_t) r].quality = 1.0;

        for (int m : members)
        {
            if (m == r)
                continue;
            auto& a = result[(size_t) m];

            if (in.isGroupLink (r, m))
            {
                // Delay and polarity come from one and the same result, the one with the higher
                // similarity; on a tie the allowed pair is taken.
                const auto p = in.allowed (r, m), meas = in.measuredPair (r, m);
                const auto& taken = meas.similarity > p.similarity ? meas : p;
                a.delay = taken.lag;
                a.polarity = taken.polarity;
                a.quality = std::max (meas.similarity, p.similarity);
                a.via = -1;
                continue;
            }

            if (const auto choice = linkThroughMembers (in, members, r, m); choice.found)
            {
                a.delay = choice.delay;
                a.polarity = choice.polarity;
                a.via = choice.via;
                a.path = choice.path;
                // Quality is the similarity of the direct pair, not the score of the chain, so it
                // can be low although a delay was found.
                a.quality = in.allowed (r, m).similarity;
            }
            else
            {
                // This also happens in preset groups, whose members are joined without any link.
                // The member stays in the group with inGroup set, but gets no shift and no
                // reversal.
                a.delay = 0.0;
                a.polarity = 1;
                a.quality = 0.0;
                a.via = -1;
                a.path.clear();
            }
        }
    }
    return result;
}

} // namespace kvn
