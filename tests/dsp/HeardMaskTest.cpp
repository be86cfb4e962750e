/*
 * Checks the mask of heard sample ranges: adding a range must keep the list sorted, with
 * overlapping or touching ranges merged, and must leave the separate allHeard flag alone. A table
 * drives most cases by setting the ranges directly and then calling add once; the other tests
 * cover the flag, the top of the number range and assignment.
 */
#include "dsp/HeardMask.h"

#include <gtest/gtest.h>

#include <limits>

namespace kvn::araLive
{
namespace
{

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

struct AddCase
{
    const char* name;
    Ranges before;
    int64_t start;
    int64_t length;
    // Ranges are half-open, from start to start + length: adding 10 samples at 150 to { 100, 150 }
    // gives { 100, 160 }.
    Ranges after;
};

TEST (HeardMask, AddKeepsRangesSortedMergedAndApart)
{
    const AddCase cases[] = {
        { "empty mask", {}, 100, 50, { { 100, 150 } } },
        { "touching at the end merges", { { 100, 150 } }, 150, 10, { { 100, 160 } } },
        { "one sample apart stays apart", { { 100, 150 } }, 151, 10, { { 100, 150 }, { 151, 161 } } },
        { "touching at the start merges", { { 100, 150 } }, 90, 10, { { 90, 150 } } },
        { "covering everything", { { 100, 150 }, { 200, 300 } }, 0, 1000, { { 0, 1000 } } },
        { "bridging two of three", { { 100, 150 }, { 200, 300 }, { 400, 500 } }, 120, 100, { { 100, 300 }, { 400, 500 } } },
        { "in front of all", { { 100, 150 } }, 10, 20, { { 10, 30 }, { 100, 150 } } },
        { "between two", { { 100, 150 }, { 400, 500 } }, 200, 20, { { 100, 150 }, { 200, 220 }, { 400, 500 } } },
        { "inside one", { { 100, 150 } }, 110, 5, { { 100, 150 } } },
        { "negative positions", {}, -50, 20, { { -50, -30 } } },
        { "zero length", { { 100, 150 } }, 10, 0, { { 100, 150 } } },
        { "negative length", { { 100, 150 } }, 10, -5, { { 100, 150 } } },
    };

    for (const auto& c : cases)
    {
        HeardMask mask;
        mask.ranges = c.before;
        mask.add (c.start, c.length);
        EXPECT_EQ (mask.ranges, c.after) << c.name;
        // Even the range that swallows all others leaves the flag unset; add does not derive it
        // from coverage.
        EXPECT_FALSE (mask.allHeard) << c.name;
    }
}

TEST (HeardMask, AllHeardFlagSurvivesAdds)
{
    HeardMask mask;
    mask.allHeard = true;
    mask.add (0, 10);
    mask.add (5, -1);
    EXPECT_TRUE (mask.allHeard);
    // Ranges are still recorded while the flag is set, and the negative length adds nothing.
    EXPECT_EQ (mask.ranges, (Ranges{ { 0, 10 } }));
}

TEST (HeardMask, RangeRunningPastTheLargestPositionIsCut)
{
    constexpr auto top = std::numeric_limits<int64_t>::max();
    HeardMask mask;
    // start + length would overflow int64_t, which is undefined for signed integers, so the end is
    // held at the maximum and 10 samples remain.
    mask.add (top - 10, 100);
    EXPECT_EQ (mask.ranges, (Ranges{ { top - 10, top } }));
}

TEST (HeardMask, CopiesAndMovesTakeFlagAndRanges)
{
    HeardMask mask;
    mask.allHeard = true;
    mask.add (5, 5);

    HeardMask copy;
    copy = mask;
    EXPECT_TRUE (copy.allHeard);
    EXPECT_EQ (copy.ranges, mask.ranges);

    HeardMask moved;
    moved = std::move (copy);
    EXPECT_TRUE (moved.allHeard);
    EXPECT_EQ (moved.ranges, (Ranges{ { 5, 10 } }));
}

} // namespace
} // namespace kvn::araLive
