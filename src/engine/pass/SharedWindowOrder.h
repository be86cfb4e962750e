#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kvn
{

/** An order in which to measure pairs so that each object's windows are read
    again while they are still kept: each pair reads the windows of both its
    objects from first to last, the windows an object gives alone are
    measured once and kept while the budget lasts, which holds those of about
    `objectsKept` objects at once, and `waveSize` pairs run side by side.

    `pairs` holds the two object keys of each pair (the keys its windows are
    kept under). Greedy, pair by pair, over a set of objects taken as kept
    (the larger of objectsKept and waveSize + 1, so that the pairs running
    side by side fit): the next pair is one over two kept objects; else one
    over a kept object and the object with the most pairs left with kept
    objects; else the one whose objects have the most pairs left; each time
    the earliest in the list of those alike. The two objects of the pair are
    then the most recently used; where the set is over its size, the object
    (other than those two) with the fewest pairs left with the other kept
    objects leaves it, the least recently used of those. Returns a
    permutation of the indices of `pairs`. Any thread. */
std::vector<std::size_t> orderForSharedWindows (const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs, int waveSize,
                                                std::size_t objectsKept = 0);

} // namespace kvn
