#pragma once

namespace kvn
{

/** Thresholds of a good link between two tracks: a pair is a good link when
    its similarity is at least minSim and its sharpness at least minSharp.
    Defaults are the values the regrouping passes to the grouping. */
struct GroupingSettings
{
    /** Smallest similarity of a good link, 0..1. */
    double minSim = 0.3;
    /** Smallest sharpness (peak over mean correlation) of a good link. */
    double minSharp = 6.0;
};

} // namespace kvn
