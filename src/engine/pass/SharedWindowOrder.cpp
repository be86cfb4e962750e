#include "engine/pass/SharedWindowOrder.h"

#include <algorithm>
#include <map>

namespace kvn
{

std::vector<std::size_t> orderForSharedWindows (const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs, int waveSize,
                                                std::size_t objectsKept)
{
    const auto n = pairs.size();
    const auto keptSize = std::max (objectsKept, (std::size_t) std::max (waveSize, 1) + 1);

    // Dense object numbers, and the pairs each object is in.
    std::map<std::uint64_t, std::size_t> ids;
    std::vector<std::pair<std::size_t, std::size_t>> objects (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto a = ids.emplace (pairs[i].first, ids.size()).first->second;
        const auto b = ids.emplace (pairs[i].second, ids.size()).first->second;
        objects[i] = { a, b };
    }
    std::vector<std::vector<std::size_t>> pairsOf (ids.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto [a, b] = objects[i];
        pairsOf[a].push_back (i);
        if (b != a)
            pairsOf[b].push_back (i);
    }
    std::vector<int> pairsLeft (ids.size(), 0);
    for (std::size_t o = 0; o < ids.size(); ++o)
        pairsLeft[o] = (int) pairsOf[o].size();

    // The pairs still to place of each object with another object that is kept.
    std::vector<int> leftWithKept (ids.size(), 0);
    std::vector<char> placed (n, 0), kept (ids.size(), 0);
    std::vector<std::size_t> recent; ///< the kept objects, most recently used last
    const auto otherOf = [&] (std::size_t i, std::size_t o) { return objects[i].first == o ? objects[i].second : objects[i].first; };
    const auto setKept = [&] (std::size_t o, bool on)
    {
        kept[o] = on ? 1 : 0;
        for (const auto i : pairsOf[o])
            if (placed[i] == 0 && otherOf (i, o) != o)
                leftWithKept[otherOf (i, o)] += on ? 1 : -1;
    };

    std::vector<std::size_t> order;
    order.reserve (n);
    while (order.size() < n)
    {
        // The largest key wins: both objects kept, else one kept and the
        // other's pairs left with kept objects, else the pairs left of both.
        std::size_t best = n;
        std::pair<int, int> bestKey{};
        for (std::size_t i = 0; i < n; ++i)
        {
            if (placed[i] != 0)
                continue;
            const auto [a, b] = objects[i];
            std::pair<int, int> key;
            if (kept[a] != 0 && kept[b] != 0)
                key = { 2, 0 };
            else if (a != b && (kept[a] != 0 || kept[b] != 0))
                key = { 1, leftWithKept[kept[a] != 0 ? b : a] };
            else
                key = { 0, pairsLeft[a] + (b != a ? pairsLeft[b] : 0) };
            if (best == n || key > bestKey)
            {
                best = i;
                bestKey = key;
            }
        }
        placed[best] = 1;
        order.push_back (best);
        const auto [a, b] = objects[best];
        --pairsLeft[a];
        if (b != a)
        {
            --pairsLeft[b];
            if (kept[a] != 0)
                --leftWithKept[b];
            if (kept[b] != 0)
                --leftWithKept[a];
        }
        for (const auto o : { a, b })
        {
            if (kept[o] != 0)
                recent.erase (std::find (recent.begin(), recent.end(), o));
            else
                setKept (o, true);
            recent.push_back (o);
        }
        while (recent.size() > keptSize)
        {
            // Of the objects other than the pair's, the one with the fewest
            // pairs left with the others kept, the least recently used first.
            auto leaving = recent.end();
            for (auto it = recent.begin(); it != recent.end(); ++it)
                if (*it != a && *it != b && (leaving == recent.end() || leftWithKept[*it] < leftWithKept[*leaving]))
                    leaving = it;
            setKept (*leaving, false);
            recent.erase (leaving);
        }
    }
    return order;
}

} // namespace kvn
