#pragma once

#include "engine/core/PairCacheEntry.h"
#include "engine/core/SourceSpanKey.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kvn
{
class AlignmentEngine;
}

namespace kvn::archive
{

/** The analysis cache block of the document archive: the engine's
    per-object measurements and its full and coarse pair caches packed into
    one blob with a header ("KVNC", version 2, the stored result size, the
    layout word 40). After the pair records a tagged trailer ("OWNH", its
    pair count, one own-hit image per pair record in record order) holds the
    pairs measured on each object's own hits; a blob without it (written
    before there was one) restores with no own-hit measurements, and
    readers that do not know it stop before it. */
namespace cacheBlock
{
inline constexpr std::int32_t magic = 0x4B564E43;
inline constexpr std::int32_t version = 2;
inline constexpr std::int32_t layoutWord = 40;
inline constexpr std::int32_t resultSize = (std::int32_t) sizeof (RobustResult);
inline constexpr std::int32_t smallestResultSize = 200;
inline constexpr std::int32_t coarseKind = -7777;
inline constexpr std::int32_t ownHitTag = 0x4F574E48;
/** Tag of the trailer that follows the own-hit trailer: each pair measured
    on the hits the other object hears latest ("LATE"). */
inline constexpr std::int32_t latestHitTag = 0x4C415445;
/** Tag of the trailer that follows the latest hits' trailer: each pair
    measured over all its windows as one source ("ONES"). */
inline constexpr std::int32_t oneSourceTag = 0x4F4E4553;
inline constexpr std::int64_t maxObjects = 1000000;
inline constexpr std::int64_t maxPairs = 10000000;
inline constexpr std::int64_t maxWindows = 100000;
inline constexpr std::int64_t maxScores = 10000000;
inline constexpr std::int64_t maxBlobBytes = 2147483647;
/** The blob of an engine with nothing cached: header, object count 0, pair count 0. */
inline constexpr std::size_t emptyBlobBytes = 32;
} // namespace cacheBlock

/** A pair record of the block: its key (kind -7777 for the coarse cache) and entry. */
struct CachedPairRecord
{
    FullPairKey key;
    PairCacheEntry entry;
};

/** The block's records, as collected from an engine or parsed from a blob. */
struct CacheRecords
{
    std::vector<ObjectCacheEntry> objects;
    std::vector<CachedPairRecord> pairs;
};

/** Copies the records out of the engine: read objects in object-map order,
    then the object cache's entries of other spans; the full pair cache, then
    the coarse one. Takes mainLock, then pairCacheLock, never both.
    includeSource, when set, keeps only objects of the sources it accepts and
    no pair records (a store without document data). */
CacheRecords collectCacheRecords (AlignmentEngine& engine, const std::function<bool (const std::string&)>& includeSource = {});

/** The blob of a set of records; every byte of it is written (no padding
    from memory). */
std::vector<std::uint8_t> buildCacheBlob (const CacheRecords& records);

/** Parses a blob. Returns nothing when the header is not this format's or
    the blob is damaged (a count or list over its limit, a record past the
    end); otherwise the records that may be trusted, each stored result made
    sound (bools 0/1, non-finite numbers and out-of-range codes at their
    defaults). */
std::optional<CacheRecords> parseCacheBlob (const std::uint8_t* data, std::size_t size);

/** Puts parsed records into the engine's caches, replacing entries of the
    same keys (objects under mainLock, then pairs under pairCacheLock). */
void installCacheRecords (AlignmentEngine& engine, CacheRecords records);

/** A stored result read from outside made sound: flag bytes 0 or 1, padding
    zero, non-finite numbers at their defaults, polarity, verdict, reason,
    band choice and band count inside their ranges. */
void normaliseResult (RobustResult& result) noexcept;

} // namespace kvn::archive
