#pragma once

#include "engine/grouping/PairCells.h"

#include <cstdint>
#include <vector>

namespace kvn
{

/** An edge of a reference tree between two tracks. */
struct TreeEdge
{
    std::int32_t first = 0;
    std::int32_t second = 0;
    double weight = 0.0;
};

/** Sorts by weight descending, then first and second track ascending. */
void sortEdgesByWeight (std::vector<TreeEdge>& edges);

/** The union step of a tree: finds the roots of a and b with path halving
    and, when they differ, joins a's root under b's root and records the edge
    in the adjacency lists of a and b. Returns whether it joined. */
bool uniteTreeEdge (int a, int b, std::vector<int>& parent, std::vector<std::vector<int>>& adjacency);

/** Connects the members of one group into a tree rooted at `root`: strong
    pairs first, then weak pairs weighted by what third members say of them.
    Returns n parents (-1 for the root, non-members and unreached members);
    all -1 unless the root is valid, n != 1, there are two members or more
    and the matrix holds n x n cells. Pure. */
std::vector<std::int32_t> buildReferenceTree (int n, const std::vector<std::int32_t>& members, int root, const PairMatrix& matrix);

} // namespace kvn
