#pragma once

#include "engine/core/SourceRecord.h"

#include <cstdint>
#include <span>

namespace kvn
{

/** An object with its position, for walking a track's objects in timeline order. */
struct ObjectPositionEntry
{
    std::int64_t position = 0; ///< the object's position, samples
    const SourceRecord* source = nullptr;
};

/** One measured piece of a file before the pieces vote on the file's delay. */
struct FilePieceRecord
{
    double delay = 0.0;         ///< measured delay, samples
    double lengthSeconds = 0.0; ///< length in samples over the sample rate
    double confidence = 0.0;    ///< 0.5 when the measured confidence is not above 0
    double sharpness = 0.0;
    std::int32_t polarity = 1;
};

/** Sorts by position ascending (signed); equal positions in no defined order. */
void sortByInt64Key (std::span<ObjectPositionEntry> entries);

/** Sorts pieces by delay ascending, then length descending, then sharpness
    descending; delays and lengths within 1e-12 count as equal. The order
    among pieces the tolerance leaves undecided is not defined, but the sort
    stays within the range for any values, NaN included. */
void sortFilePieces (std::span<FilePieceRecord> pieces);

} // namespace kvn
