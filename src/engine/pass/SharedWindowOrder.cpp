#include "engine/pass/SharedWindowOrder.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace kvn
{

std::vector<std::size_t> orderForSharedWindows (const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs, int waveSize)
{
    const auto n = pairs.size();
    const auto wave = (std::size_t) std::max (waveSize, 1);

    // Dense object numbers, and the pairs each object is still to be in.
    std::map<std::uint64_t, std::size_t> ids;
    std::vector<std::pair<std::size_t, std::size_t>> objects (n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const auto a = ids.emplace (pairs[i].first, ids.size()).first->second;
        const auto b = ids.emplace (pairs[i].second, ids.size()).first->second;
        objects[i] = { a, b };
    }
    std::vector<int> pairsLeft (ids.size(), 0);
    for (const auto& [a, b] : objects)
    {
        ++pairsLeft[a];
        if (b != a)
            ++pairsLeft[b];
    }

    std::vector<char> placed (n, 0);
    std::vector<char> inWave (ids.size(), 0), inPrevious (ids.size(), 0);
    std::vector<std::size_t> order;
    order.reserve (n);
    while (order.size() < n)
    {
        std::vector<std::size_t> waveObjects;
        for (std::size_t slot = 0; slot < wave && order.size() < n; ++slot)
        {
            // The smallest key wins: fewest new objects, most shared with the
            // previous wave, most pairs left, earliest.
            std::size_t best = n;
            std::tuple<int, int, int, std::size_t> bestKey{};
            for (std::size_t i = 0; i < n; ++i)
            {
                if (placed[i] != 0)
                    continue;
                const auto [a, b] = objects[i];
                const int added = (inWave[a] == 0 ? 1 : 0) + (b != a && inWave[b] == 0 ? 1 : 0);
                const int shared = (inPrevious[a] != 0 ? 1 : 0) + (b != a && inPrevious[b] != 0 ? 1 : 0);
                const int left = pairsLeft[a] + (b != a ? pairsLeft[b] : 0);
                const auto key = std::make_tuple (added, -shared, -left, i);
                if (best == n || key < bestKey)
                {
                    best = i;
                    bestKey = key;
                }
            }
            placed[best] = 1;
            order.push_back (best);
            const auto [a, b] = objects[best];
            for (const auto o : { a, b })
                if (inWave[o] == 0)
                {
                    inWave[o] = 1;
                    waveObjects.push_back (o);
                }
            --pairsLeft[a];
            if (b != a)
                --pairsLeft[b];
        }
        std::fill (inPrevious.begin(), inPrevious.end(), 0);
        for (const auto o : waveObjects)
        {
            inWave[o] = 0;
            inPrevious[o] = 1;
        }
    }
    return order;
}

} // namespace kvn
