#pragma once

#include "dsp/HeardMask.h"
#include "engine/core/ArchivedSourceState.h"
#include "engine/core/SourceSpanKey.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kvn
{
struct PhaseMeasure;
}

namespace kvn::archive
{
class ByteCursor;
struct ByteWriter;

/** Limits of the blobs inside the archive's sections. */
namespace sectionLimits
{
inline constexpr std::int64_t maxHeardRanges = 1000000;
inline constexpr std::int32_t maxThumbnailEntries = 200000;
inline constexpr std::int32_t maxThumbnailValues = 4096;
inline constexpr std::int64_t maxCurveValues = 4096;
inline constexpr std::int32_t measureBins = 4097;
/** Floats per bin the measurement blob holds: 14 values and 2 reserved zeros. */
inline constexpr int measureFloatsPerBin = 16;
/** Floats per bin of blobs that carried only the 14 values. */
inline constexpr int measureValuesPerBin = 14;
} // namespace sectionLimits

/** A heard mask: int64 all (0/1), int64 range count, then the ranges. */
void appendHeardMask (ByteWriter& w, const araLive::HeardMask& mask);
/** Reads a heard mask: false when fewer than 16 bytes remain, the count is
    above a million or its ranges are not all there. Inverted and empty
    ranges are dropped, the rest sorted and merged, so the mask keeps the
    order the engine relies on. */
bool parseHeardMask (ByteCursor& cursor, araLive::HeardMask& mask);

/** A result snapshot's record: int64 result set, int64 flags, the heard mask. */
std::vector<std::uint8_t> encodeSnapshot (const SourceResultSnapshot& snapshot);
/** Decodes one (at least 16 bytes); the result set is limited to 0..2 and
    falls back to 0 when the set it names holds nothing. */
std::optional<SourceResultSnapshot> decodeSnapshot (const std::uint8_t* data, std::size_t size);

/** Reads a saved live record of an earlier version; false when it is
    malformed (too short, a count above 4096, a read past its end). */
bool parseLiveRecord (ByteCursor& cursor, SavedLiveRecord& record);

/** One thumbnail entry of the thumbnail blob. */
struct ThumbnailRecord
{
    SourceSpanKey key;
    std::vector<float> peaks;
    std::vector<float> rms;
};

/** A thumbnail value as its byte: round (x * 255) in single precision, ties to even, clamped. */
std::uint8_t thumbnailByte (float x) noexcept;
std::vector<std::uint8_t> buildThumbnailBlob (const std::vector<ThumbnailRecord>& records);
/** The entries of a thumbnail blob. An entry with a list longer than 4096
    values is skipped whole (the object keeps the thumbnail it had); a
    negative length ends the parse. */
std::vector<ThumbnailRecord> parseThumbnailBlob (const std::uint8_t* data, std::size_t size);

/** One spectral measurement of the measurement blob and the value the
    spectral stage keeps beside it (nothing when it keeps none). */
struct MeasurementRecord
{
    std::uint64_t key = 0;
    std::shared_ptr<const PhaseMeasure> measure;
    std::optional<double> value;
};

std::vector<std::uint8_t> buildMeasurementBlob (const std::vector<MeasurementRecord>& records);
/** The complete entries of a measurement blob, in either bin form; parsing
    ends at a bin count other than 4097 or an entry cut off by the blob's end
    (which is not restored). */
std::vector<MeasurementRecord> parseMeasurementBlob (const std::uint8_t* data, std::size_t size);

} // namespace kvn::archive
