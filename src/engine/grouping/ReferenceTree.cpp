/*
 * Builds a maximum-weight forest over one group's members in two rounds of union-find, then walks
 * it from the root to give each reached track its parent. Pairs that pass the strong test are
 * joined first; weaker pairs can only fill the gaps left, after the other members have voted on
 * their lags. Both rounds share the parent and adjacency lists, so the strong round has to finish
 * before the weak one starts.
 */
#include "engine/grouping/ReferenceTree.h"

#include <algorithm>
#include <cmath>

namespace kvn
{
namespace
{
bool isMeasuredTight (const RobustResult& c) noexcept
{
    return c.frames > 0 && c.lagSpread <= 24.0;
}

bool isStrongPair (const RobustResult& c) noexcept
{
    if (!isMeasuredTight (c))
        return false;
    const bool strongVerdict = c.verdict == 2 && c.weak == 0;
    return strongVerdict || (c.similarity >= 0.18 && c.sharpness >= 6.0) || (c.similarity >= 0.3 && c.sharpness >= 5.0);
}

bool isLoosePair (const RobustResult& c) noexcept
{
    return isStrongPair (c) || (isMeasuredTight (c) && c.similarity >= 0.25 && c.sharpness >= 2.0);
}

bool isWeakPair (const RobustResult& c) noexcept
{
    return isLoosePair (c) && !isStrongPair (c);
}

// Similarity dominates: sharpness stops counting at 80 and adds 0.8 at most, as much as 0.08 of
// similarity. Similarity 0.4 with sharpness 20 gives 4.0 + 0.2 + 0.05 = 4.25.
double edgeWeight (const RobustResult& c) noexcept
{
    double w = 10.0 * c.similarity + 0.01 * std::min (c.sharpness, 80.0);
    if (c.similarity >= 0.3 && c.sharpness >= 6.0)
        w += 0.05;
    return w;
}

int findRoot (std::vector<int>& parent, int t)
{
    while (parent[(size_t) t] != t)
    {
        parent[(size_t) t] = parent[(size_t) parent[(size_t) t]];
        t = parent[(size_t) t];
    }
    return t;
}
} // namespace

void sortEdgesByWeight (std::vector<TreeEdge>& edges)
{
    std::stable_sort (edges.begin(), edges.end(),
                      [] (const TreeEdge& a, const TreeEdge& b)
                      {
                          if (a.weight != b.weight)
                              return a.weight > b.weight;
                          if (a.first != b.first)
                              return a.first < b.first;
                          return a.second < b.second;
                      });
}

bool uniteTreeEdge (int a, int b, std::vector<int>& parent, std::vector<std::vector<int>>& adjacency)
{
    const int ra = findRoot (parent, a), rb = findRoot (parent, b);
    // A shared root means a path between a and b already exists, so this edge would close a loop.
    if (ra == rb)
        return false;
    parent[(size_t) ra] = rb;
    adjacency[(size_t) a].push_back (b);
    adjacency[(size_t) b].push_back (a);
    return true;
}

std::vector<std::int32_t> buildReferenceTree (int n, const std::vector<std::int32_t>& members, int root, const PairMatrix& matrix)
{
    if (n <= 0)
        return {};

    const auto size = (size_t) n;
    std::vector<std::int32_t> result (size, -1);
    if (root < 0 || root >= n || n == 1 || members.size() < 2 || matrix.size() != size * size)
        return result;
    // Member numbers index the lists below without further checks, so one out of range voids the
    // whole call.
    for (auto m : members)
        if (m < 0 || m >= n)
            return result;

    auto cell = [&] (int a, int b) { return pairFromMatrix (n, matrix, a, b); };

    std::vector<int> parent (size);
    for (size_t t = 0; t < size; ++t)
        parent[t] = (int) t;
    std::vector<std::vector<int>> adjacency (size);

    std::vector<TreeEdge> strong;
    for (size_t p = 0; p < members.size(); ++p)
        for (size_t q = p + 1; q < members.size(); ++q)
            if (const auto c = cell (members[p], members[q]); isStrongPair (c))
                strong.push_back ({ members[p], members[q], edgeWeight (c) });

    sortEdgesByWeight (strong);
    for (const auto& e : strong)
        uniteTreeEdge (e.first, e.second, parent, adjacency);

    std::vector<TreeEdge> weak;
    for (size_t p = 0; p < members.size(); ++p)
    {
        for (size_t q = p + 1; q < members.size(); ++q)
        {
            const int a = members[p], b = members[q];
            const auto ab = cell (a, b);
            if (!isWeakPair (ab))
                continue;

            double w = edgeWeight (ab);
            for (const int h : members)
            {
                if (h == a || h == b)
                    continue;
                const auto ah = cell (a, h), bh = cell (b, h);
                if (!isLoosePair (ah) || !isLoosePair (bh))
                    continue;
                // Lags add up along a chain, so a to b plus b to h should equal a to h. Lags of
                // 100, 50 and 155 leave an error of 5 and raise the weight by 2; an error above 48
                // costs 4, and one between 12 and 48 changes nothing.
                const double e = std::abs (ab.lag + bh.lag - ah.lag);
                if (e <= 12.0)
                    w += 2.0;
                else if (e > 48.0)
                    w -= 4.0;
            }
            weak.push_back ({ a, b, w });
        }
    }

    sortEdgesByWeight (weak);
    // A weak pair of similarity 0.27 and sharpness 3 starts at 2.73. One contradicting member
    // takes it to -1.27 and it is dropped, unless another member agrees and brings it back to
    // 0.73.
    for (const auto& e : weak)
        if (e.weight > 0.0)
            uniteTreeEdge (e.first, e.second, parent, adjacency);

    std::vector<bool> reached (size, false);
    // The adjacency lists hold joined edges only, so there are no loops and the visiting order
    // can't change a track's parent. A root outside the members has no edges and leaves the whole
    // result at -1.
    std::vector<int> stack{ root };
    reached[(size_t) root] = true;
    while (!stack.empty())
    {
        const int t = stack.back();
        stack.pop_back();
        for (const int next : adjacency[(size_t) t])
        {
            if (reached[(size_t) next])
                continue;
            reached[(size_t) next] = true;
            result[(size_t) next] = t;
            stack.push_back (next);
        }
    }
    return result;
}

} // namespace kvn
