/*
 * Checks the order in which tracks enter the pair matrix, first through the comparison of two
 * tracks and then through the sort built for whole track lists. Order index comes first, then the
 * name with digit runs taken as numbers and case ignored.
 */
#include "engine/pass/TrackPairMatrix.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
struct OrderCase
{
    const char* first;
    int firstIndex;
    const char* second;
    int secondIndex;
};

TEST (TrackOrder, OrderIndexFirstThenNaturalNamesWithoutCase)
{
    const OrderCase cases[] = {
        { "kick 2", 0, "Kick 10", 0 }, // digit runs by value, case ignored
        { "Take 01", 0, "Take 1", 0 }, // a leading zero compares digit by digit
        { "Vocals", 1, "Bass", 3 },    // order index decides whatever the names
        { "snare", 0, "Snare 2", 0 },  // a name that ends first
        { "Tom 9", 2, "tom 10", 2 },   { "Overhead L", 0, "Overhead R", 0 },
    };
    // Testing both directions shows a strict order: the first track precedes the second and not
    // the reverse.
    for (const auto& c : cases)
    {
        EXPECT_TRUE (compareTrackOrder (c.first, c.firstIndex, c.second, c.secondIndex)) << c.first << " / " << c.second;
        EXPECT_FALSE (compareTrackOrder (c.second, c.secondIndex, c.first, c.firstIndex)) << c.second << " / " << c.first;
    }
    // Names that differ only in case are equal, so neither precedes the other.
    EXPECT_FALSE (compareTrackOrder ("Kick", 0, "kick", 0));
    EXPECT_FALSE (compareTrackOrder ("kick", 0, "Kick", 0));
}

TEST (TrackOrder, EqualKeysKeepTheirOrder)
{
    std::vector<std::pair<ara::ARARegionSequence*, TrackState>> tracks (4);
    const char* names[] = { "Room", "kick", "Kick", "Bass" };
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        // Made-up, distinct addresses; the test does not dereference them.
        tracks[i].first = reinterpret_cast<ara::ARARegionSequence*> (0x1000 * (i + 1));
        tracks[i].second.name = names[i];
    }
    tracks[3].second.orderIndex = -1;
    sortTracksForMatrix (tracks);
    EXPECT_EQ (tracks[0].second.name, "Bass");
    // "kick" was listed before "Kick" and compares equal, so the sort must be stable.
    EXPECT_EQ (tracks[1].second.name, "kick");
    EXPECT_EQ (tracks[2].second.name, "Kick");
    EXPECT_EQ (tracks[3].second.name, "Room");
}

} // namespace
} // namespace kvn
