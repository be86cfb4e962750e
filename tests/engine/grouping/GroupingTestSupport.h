#pragma once

// Small builders of pair cells and matrices for the grouping tests.

#include "dsp/RobustResult.h"

#include <vector>

namespace kvn::testing
{

/** A measured cell: lag, similarity, sharpness, frames 10, verdict as given. */
inline RobustResult cell (double lag, double sim, double sharp, int polarity = 1, int verdict = 1)
{
    RobustResult r;
    r.lag = lag;
    r.similarity = sim;
    r.sharpness = sharp;
    r.polarity = polarity;
    r.frames = 10;
    r.verdict = verdict;
    return r;
}

/** An n x n matrix of fresh cells. */
inline std::vector<RobustResult> emptyMatrix (int n)
{
    return std::vector<RobustResult> ((size_t) (n * n));
}

/** Stores a cell given in the direction (i, j) at the stored index. */
inline void setPair (std::vector<RobustResult>& m, int n, int i, int j, RobustResult c)
{
    if (i > j)
    {
        std::swap (i, j);
        c.lag = -c.lag;
    }
    m[(size_t) (i * n + j)] = c;
}

inline std::vector<PairResult> heads (const std::vector<RobustResult>& m)
{
    std::vector<PairResult> out;
    for (const auto& c : m)
        out.push_back (c.head());
    return out;
}

} // namespace kvn::testing
