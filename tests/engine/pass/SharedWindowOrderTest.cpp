#include "engine/pass/SharedWindowOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

namespace kvn
{
namespace
{
using Pairs = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

std::vector<std::size_t> orderOf (const Pairs& pairs, int waveSize, std::size_t objectsKept = 0)
{
    auto order = orderForSharedWindows (pairs, waveSize, objectsKept);
    auto sorted = order;
    std::sort (sorted.begin(), sorted.end());
    std::vector<std::size_t> all (pairs.size());
    std::iota (all.begin(), all.end(), std::size_t (0));
    EXPECT_EQ (sorted, all) << "not every pair exactly once";
    return order;
}

TEST (SharedWindowOrder, EveryPairIsMeasuredOnce)
{
    struct Case
    {
        const char* what;
        Pairs pairs;
        int waveSize;
    };
    std::mt19937 random (7);
    Pairs many;
    for (int i = 0; i < 300; ++i)
        many.emplace_back (random() % 24, random() % 24);
    const Case cases[] = {
        { "nothing", {}, 4 },
        { "one pair", { { 5, 9 } }, 4 },
        { "no wave size", { { 1, 2 }, { 2, 3 }, { 3, 1 } }, 0 },
        { "an object against a copy of itself", { { 4, 4 }, { 4, 5 } }, 2 },
        { "the same pair twice", { { 1, 2 }, { 1, 2 }, { 2, 1 } }, 2 },
        { "many objects, some pairs repeated", many, 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        orderOf (c.pairs, c.waveSize);
    }
}

TEST (SharedWindowOrder, PairsOverTheSameObjectsRunSideBySide)
{
    // Two groups of three objects, every pair of a group, listed in turn:
    // in that order each wave of three reads six objects, grouped only three.
    const Pairs pairs = { { 1, 2 }, { 4, 5 }, { 1, 3 }, { 4, 6 }, { 2, 3 }, { 5, 6 } };
    const auto order = orderOf (pairs, 3);
    EXPECT_EQ (order, (std::vector<std::size_t>{ 0, 2, 4, 1, 3, 5 }));
}

TEST (SharedWindowOrder, AWaveStartsOnObjectsOfTheWaveBefore)
{
    // After {1, 3} and {1, 2}, object 3 is still kept: {3, 4} goes before
    // {5, 6}, which shares nothing, although it comes later in the list.
    const Pairs pairs = { { 1, 2 }, { 5, 6 }, { 1, 3 }, { 3, 4 } };
    EXPECT_EQ (orderOf (pairs, 2), (std::vector<std::size_t>{ 2, 0, 3, 1 }));
}

TEST (SharedWindowOrder, APairReturnsToAnObjectStillKeptBeforeNewOnes)
{
    // One pair at a time, three objects kept: after {1, 2} and {2, 3}
    // object 1 is still kept, so {1, 4} goes before {5, 6}, whose objects
    // have more pairs left, and the objects 5, 6 and 7 follow together.
    const Pairs pairs = { { 1, 2 }, { 2, 3 }, { 1, 4 }, { 5, 6 }, { 5, 7 }, { 6, 7 } };
    EXPECT_EQ (orderOf (pairs, 1, 3), (std::vector<std::size_t>{ 0, 1, 2, 3, 4, 5 }));
}

TEST (SharedWindowOrder, ObjectsWithMorePairsLeftComeFirst)
{
    // Every pair adds two objects to an empty wave: the first pair is one
    // over the objects that most other pairs still need.
    const Pairs pairs = { { 1, 2 }, { 3, 4 }, { 3, 5 }, { 4, 5 } };
    EXPECT_EQ (orderOf (pairs, 3).front(), 1u);
}
} // namespace
} // namespace kvn
