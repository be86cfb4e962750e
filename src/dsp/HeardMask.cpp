#include "dsp/HeardMask.h"

#include <algorithm>
#include <limits>

namespace kvn::araLive
{

void HeardMask::add (int64_t start, int64_t length)
{
    if (length <= 0)
        return;

    // Positions come from host play heads and stored archives; saturate rather
    // than overflow when a range would run past the largest position.
    const auto maxPosition = std::numeric_limits<int64_t>::max();
    int64_t a = start;
    int64_t b = start > maxPosition - length ? maxPosition : start + length;

    std::vector<std::pair<int64_t, int64_t>> merged;
    merged.reserve (ranges.size() + 1);
    bool placed = false;

    for (const auto& [s, e] : ranges)
    {
        if (e < a)
        {
            merged.emplace_back (s, e);
        }
        else if (s <= b)
        {
            // Overlapping or touching: the new range absorbs it.
            a = std::min (a, s);
            b = std::max (b, e);
        }
        else
        {
            if (!placed)
            {
                merged.emplace_back (a, b);
                placed = true;
            }
            merged.emplace_back (s, e);
        }
    }

    if (!placed)
        merged.emplace_back (a, b);

    ranges = std::move (merged);
}

} // namespace kvn::araLive
