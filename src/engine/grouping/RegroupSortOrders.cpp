#include "engine/grouping/RegroupSortOrders.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

void sortByInt64Key (std::span<ObjectPositionEntry> entries)
{
    std::sort (entries.begin(), entries.end(),
               [] (const ObjectPositionEntry& a, const ObjectPositionEntry& b) { return a.position < b.position; });
}

void sortFilePieces (std::span<FilePieceRecord> pieces)
{
    constexpr double eps = 1e-12;
    // The tolerance (and NaN) make this comparison no strict weak order; the
    // merge sort stays inside the range whatever the comparison answers, where
    // an introsort's unguarded insertion could run past it.
    std::stable_sort (pieces.begin(), pieces.end(),
                      [] (const FilePieceRecord& a, const FilePieceRecord& b)
                      {
                          if (std::abs (a.delay - b.delay) > eps)
                              return a.delay < b.delay;
                          if (std::abs (a.lengthSeconds - b.lengthSeconds) > eps)
                              return a.lengthSeconds > b.lengthSeconds;
                          return a.sharpness > b.sharpness;
                      });
}

} // namespace kvn
