/*
 * Checks the orderings that regrouping relies on and the thinning of a delay curve for plotting.
 * Small records are built by hand, sorted in place and compared by position, so a changed
 * direction or tie-break shows up as a wrong element. The plot tests reuse one pair of output
 * vectors from call to call, which also proves that old points are replaced.
 */
#include "engine/grouping/ObjectOrder.h"
#include "engine/grouping/RegroupSortOrders.h"

#include <gtest/gtest.h>

#include <limits>

namespace kvn
{
namespace
{
SourceRecord objectAt (std::int64_t position, const char* key)
{
    SourceRecord s;
    s.position = position;
    s.sourceId = key;
    return s;
}

TEST (SortByStartThenName, PositionThenKeyBytes)
{
    // Three of the four share position 100, so the key decides between them. Bytes are compared,
    // not letters: "B" (0x42) comes before "a" (0x61).
    auto a = objectAt (100, "b"), b = objectAt (100, "a"), c = objectAt (5, "z"), d = objectAt (100, "B");
    std::vector<SourceRecord*> list{ &a, &b, &c, &d };
    sortByStartThenName (list);
    EXPECT_EQ (list, (std::vector<SourceRecord*>{ &c, &d, &b, &a }));

    sortByStart (list);
    EXPECT_EQ (list.front(), &c);
}

DelayCurve curveOf (size_t knots)
{
    DelayCurve c;
    for (size_t k = 0; k < knots; ++k)
    {
        c.times.push_back ((double) k * 48.0);
        c.delays.push_back ((double) k);
    }
    return c;
}

TEST (DelayCurvePlotPoints, StrideAndTheLastKnotOnce)
{
    std::vector<float> t{ 1.0f }, d{ 1.0f };
    delayCurvePlotPoints (curveOf (4096), 48000.0, 0.0, t, d);
    EXPECT_EQ (t.size(), 4096u);

    // The stride is 3 here: knots 0 to 9999 give 3334 points, and knot 10000, which the stride
    // misses, is added as point 3335.
    delayCurvePlotPoints (curveOf (10001), 48000.0, 2.0, t, d);
    ASSERT_EQ (t.size(), 3335u);
    EXPECT_FLOAT_EQ (d[1], 1.0f); // knot 3, delay 3 - 2
    EXPECT_FLOAT_EQ (t.back(), 10000.0f * 48.0f / 48000.0f);

    // 8194 knots: stride 3 reaches knot 8193, which is the last one: not appended twice.
    delayCurvePlotPoints (curveOf (8194), 48000.0, 0.0, t, d);
    EXPECT_EQ (t.size(), 2732u);
    EXPECT_NE (t[t.size() - 1], t[t.size() - 2]);

    auto uneven = curveOf (10);
    // Ten times but four delays: the shorter list sets the number of points.
    uneven.delays.resize (4);
    delayCurvePlotPoints (uneven, 48000.0, 0.0, t, d);
    EXPECT_EQ (t.size(), 4u);

    delayCurvePlotPoints (curveOf (10), 0.0, 0.0, t, d);
    EXPECT_TRUE (t.empty());
    EXPECT_TRUE (d.empty());
}

TEST (SortFilePieces, DelayThenLengthThenSharpness)
{
    // Delay sorts ascending, but length and sharpness sort descending within equal delays.
    std::vector<FilePieceRecord> pieces{
        { 5.0, 1.0, 1.0, 2.0, 1 }, { 5.0, 4.0, 1.0, 2.0, 1 }, { 3.0, 9.0, 1.0, 2.0, 1 }, { 5.0, 1.0, 1.0, 9.0, 1 }
    };
    sortFilePieces (pieces);
    EXPECT_DOUBLE_EQ (pieces[0].delay, 3.0);
    EXPECT_DOUBLE_EQ (pieces[1].lengthSeconds, 4.0);
    EXPECT_DOUBLE_EQ (pieces[2].sharpness, 9.0);
    EXPECT_DOUBLE_EQ (pieces[3].sharpness, 2.0);

    // NaN and values within the tolerance must not break the sort.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<FilePieceRecord> odd;
    for (int i = 0; i < 200; ++i)
        odd.push_back ({ i % 3 == 0 ? nan : i * 1e-13, i % 5 == 0 ? nan : 1.0, 1.0, (double) (i % 7), 1 });
    sortFilePieces (odd);
    EXPECT_EQ (odd.size(), 200u);

    sortFilePieces ({});
}

TEST (SortByInt64Key, SignedPositions)
{
    // A comparator that subtracts keys would overflow on the smallest 64-bit value.
    std::vector<ObjectPositionEntry> entries{ { 5, nullptr }, { -3, nullptr }, { std::numeric_limits<std::int64_t>::min(), nullptr } };
    sortByInt64Key (entries);
    EXPECT_EQ (entries[0].position, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ (entries[1].position, -3);
}

} // namespace
} // namespace kvn
