#pragma once

#include <cstdint>
#include <vector>

namespace kvn
{

/** One track's grouping result, as the grouping rules produce it and the
    track record holds it. Delays in samples. Written by the regrouping under
    the engine's main lock; copies are private to their owner. */
struct TrackAlignment
{
    /** Group number, 0, 1, 2 ... in the order of each group's lowest-index member; -1 none. */
    std::int32_t group = -1;
    /** The track is its group's reference (also true for a track alone in its group). */
    bool isReference = false;
    /** The track belongs to a group of two or more. */
    bool inGroup = false;
    /** Delay of the track relative to its group's reference, samples. */
    double delay = 0.0;
    /** Polarity relative to the reference, +1 or -1. */
    std::int32_t polarity = 1;
    /** How well the track is tied to the reference. */
    double quality = 0.0;
    /** Index of the track through which the delay was found; -1 when direct. */
    std::int32_t via = -1;
    /** Track indices between this track and the reference, starting next to
        this track and ending next to the reference; empty when direct. */
    std::vector<std::int32_t> path;

    bool operator== (const TrackAlignment&) const = default;
};

} // namespace kvn
