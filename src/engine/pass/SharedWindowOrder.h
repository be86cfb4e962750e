#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kvn
{

/** An order in which to measure pairs on `waveSize` worker threads so that
    the pairs running side by side share their objects: each pair reads the
    windows of both its objects from first to last, and the windows an object
    gives alone are measured once and kept while the pairs reading them run.
    Pairs started together walk their windows together, so a wave of pairs
    over few objects measures few windows; a wave that shares objects with
    the one before finds some of them still kept.

    `pairs` holds the two object keys of each pair (the keys its windows are
    kept under). Greedy, wave by wave: the next pair of a wave is the one
    adding the fewest objects the wave does not yet read, then the one
    sharing most objects with the previous wave, then the one whose objects
    have the most pairs left, then the earliest in the list. Returns a
    permutation of the indices of `pairs`. Any thread. */
std::vector<std::size_t> orderForSharedWindows (const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pairs, int waveSize);

} // namespace kvn
