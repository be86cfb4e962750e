#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace kvn::araLive
{

/** The material of one audio source (or track) that has been heard during
    live listening.

    `ranges` holds half-open [start, end) sample ranges in the source's sample
    frame, sorted by start, each non-empty and separated from the next by at
    least one sample: touching or overlapping ranges never coexist. `allHeard`
    lifts every restriction; only the mask's owners set or clear it.

    No lock of its own: the owner serialises `add` and every reader (the
    engine does so under its main lock). Copies and moves take both members.
*/
struct HeardMask
{
    bool allHeard = false;
    std::vector<std::pair<int64_t, int64_t>> ranges;

    /** Marks [start, start + length) as heard, merging it with every range it
        overlaps or touches. A length of 0 or less changes nothing; an end past
        the largest sample position is cut there. `allHeard` is not touched. */
    void add (int64_t start, int64_t length);
};

} // namespace kvn::araLive
