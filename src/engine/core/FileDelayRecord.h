#pragma once

#include "engine/core/AraForward.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <tuple>

namespace kvn
{

/** The delay a regroup gave one file (the pieces sharing one archive key) of
    one track, with the part of the file its pieces covered then. */
struct FileDelayRecord
{
    double delay = 0.0; ///< samples
    std::int32_t polarity = 1;
    /** Smallest start and largest end of the file's pieces inside the file, samples. */
    std::int64_t lowestSourceStart = 0;
    std::int64_t highestSourceEnd = 0;
    /** Pieces of the file that had a delay when the record was made. */
    std::int32_t pieceCount = 0;
};

/** Key of a file delay record: the track, the reference of its group (null
    when none) and the file's archive key. */
struct FileDelayKey
{
    ara::ARARegionSequence* track = nullptr;
    ara::ARARegionSequence* reference = nullptr;
    juce::String fileKey;

    bool operator<(const FileDelayKey& o) const noexcept
    {
        if (track != o.track)
            return track < o.track;
        if (reference != o.reference)
            return reference < o.reference;
        return fileKey.compare (o.fileKey) < 0;
    }
};

using FileDelayRecords = std::map<FileDelayKey, FileDelayRecord>;

} // namespace kvn
