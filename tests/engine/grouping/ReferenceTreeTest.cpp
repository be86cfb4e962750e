/*
 * Checks how a group of tracks is joined into a tree that hangs from its reference track. Pairs
 * from the matrix become weighted edges, the heaviest are taken first, and an edge is kept only if
 * it joins two parts that are still separate. The result holds one parent index per track. A -1
 * stands for the reference as well as for a track that was not reached, so callers must know the
 * reference to tell them apart.
 */
#include "engine/grouping/ReferenceTree.h"
#include "GroupingTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using testing::cell;
using testing::emptyMatrix;
using testing::setPair;

TEST (BuildReferenceTree, RefusesBadInputs)
{
    EXPECT_TRUE (buildReferenceTree (0, {}, 0, {}).empty());

    auto m = emptyMatrix (3);
    setPair (m, 3, 0, 1, cell (0.0, 0.9, 40.0));
    const std::vector<std::int32_t> allMinus (3, -1);
    EXPECT_EQ (buildReferenceTree (3, { 0 }, 0, m), allMinus);
    EXPECT_EQ (buildReferenceTree (3, { 0, 1 }, -1, m), allMinus);
    // Three tracks need nine cells and this matrix has four.
    EXPECT_EQ (buildReferenceTree (3, { 0, 1 }, 0, emptyMatrix (2)), allMinus);
    // Track 2 is not in the member list, so it keeps -1.
    EXPECT_EQ (buildReferenceTree (3, { 0, 1 }, 0, m), (std::vector<std::int32_t>{ -1, 0, -1 }));
}

TEST (BuildReferenceTree, StrongEdgeClasses)
{
    struct Case
    {
        const char* what;
        RobustResult c;
        bool edge;
    };
    // Similarity 0.05 and sharpness 1 are too low to make an edge, so the verdict alone has to
    // carry it.
    auto verdictOnly = cell (0.0, 0.05, 1.0, 1, 2);
    verdictOnly.weak = 0;
    auto weakVerdict = verdictOnly;
    weakVerdict.weak = 1;
    auto spread = cell (0.0, 0.9, 40.0);
    // The spread excludes a pair that is otherwise very strong.
    spread.lagSpread = 25.0;
    const Case cases[] = {
        { "verdict 2, not weak", verdictOnly, true },
        { "verdict 2, weak", weakVerdict, false },
        { "spread 25", spread, false },
        { "sim 0.18 sharp 6", cell (0.0, 0.18, 6.0), true },
        { "sim 0.3 sharp 5", cell (0.0, 0.3, 5.0), true },
        { "neither strong nor loose", cell (0.0, 0.2, 1.5), false },
    };
    for (const auto& c : cases)
    {
        auto m = emptyMatrix (2);
        setPair (m, 2, 0, 1, c.c);
        EXPECT_EQ (buildReferenceTree (2, { 0, 1 }, 0, m)[1] == 0, c.edge) << c.what;
    }
}

TEST (BuildReferenceTree, WeakPairsCountOnThirdTracks)
{
    // 0-2 and 1-3 are strong; 0-1 is weak (sim 0.26, sharp 3: weight 2.63) and
    // the only bridge. Track 2 lies loosely against both 0 and 1.
    auto build = [] (double lag12)
    {
        auto m = emptyMatrix (4);
        setPair (m, 4, 0, 2, cell (0.0, 0.8, 40.0));
        setPair (m, 4, 1, 3, cell (0.0, 0.8, 40.0));
        setPair (m, 4, 0, 1, cell (10.0, 0.26, 3.0));
        // Going 0-1-2 gives 10 + lag12, compared with the direct lag of 0: -40 leaves an error of
        // 30, -60 one of 50.
        setPair (m, 4, 1, 2, cell (lag12, 0.25, 2.0));
        return m;
    };

    // Unconfirmed (track 2's lags disagree by 30, neither +2 nor -4): weight 2.63 > 0, joins.
    auto tree = buildReferenceTree (4, { 0, 1, 2, 3 }, 0, build (-40.0));
    EXPECT_EQ (tree, (std::vector<std::int32_t>{ -1, 0, 0, 1 }));

    // Contradicted (e = 50 > 48): 2.63 - 4 < 0, dropped: 1 and 3 stay unreached.
    tree = buildReferenceTree (4, { 0, 1, 2, 3 }, 0, build (-60.0));
    // Track 1 is not reached through track 2 either: the loose 1-2 pair can testify about an edge
    // but does not become one here.
    EXPECT_EQ (tree, (std::vector<std::int32_t>{ -1, -1, 0, -1 }));
}

TEST (SortEdgesByWeight, WeightThenIndices)
{
    // Heaviest first. Equal weights fall back to the lower first index, then the lower second, so
    // the tree does not depend on input order.
    std::vector<TreeEdge> edges{ { 2, 3, 1.0 }, { 0, 5, 1.0 }, { 0, 4, 1.0 }, { 9, 9, 2.0 } };
    sortEdgesByWeight (edges);
    EXPECT_EQ (edges[0].first, 9);
    EXPECT_EQ (edges[1].second, 4);
    EXPECT_EQ (edges[2].second, 5);
    EXPECT_EQ (edges[3].first, 2);
}

TEST (UniteTreeEdge, JoinsOnlyDifferentRoots)
{
    std::vector<int> parent{ 0, 1, 2 };
    std::vector<std::vector<int>> adjacency (3);
    EXPECT_TRUE (uniteTreeEdge (0, 1, parent, adjacency));
    EXPECT_TRUE (uniteTreeEdge (1, 2, parent, adjacency));
    // Tracks 0 and 2 are already connected through 1, so this edge would close a cycle. The
    // adjacency lists checked below show that a refused edge leaves no entry.
    EXPECT_FALSE (uniteTreeEdge (0, 2, parent, adjacency));
    EXPECT_EQ (adjacency[1], (std::vector<int>{ 0, 2 }));
    EXPECT_TRUE (adjacency[0] == std::vector<int>{ 1 });
}

} // namespace
} // namespace kvn
