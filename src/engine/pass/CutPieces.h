#pragma once

#include "engine/core/PairCacheEntry.h"

#include <cstdint>
#include <map>

namespace kvn
{

struct PassContext;
struct SourceRecord;

/** Copies every entry of a coarse or live pair cache that involves the
    piece's file (content key `fileKey`) as an entry of the piece (content key
    `pieceKey`), its song distance moved by `shift` = the file's position
    minus the piece's: an entry with the file first gets distance + shift, one
    with the file second distance - shift (a pair of the file with itself
    gives both). Copies whose key is taken are dropped; returns the number
    inserted. Caller holds pairCacheLock. */
int copyPairsToCutPiece (std::map<LivePairKey, PairCacheEntry>& cache, std::uint64_t fileKey, std::uint64_t pieceKey, std::int64_t shift);

/** The same for the full pair cache, keeping each entry's window key. */
int copyPairsToCutPiece (std::map<FullPairKey, PairCacheEntry>& cache, std::uint64_t fileKey, std::uint64_t pieceKey, std::int64_t shift);

/** A piece of a simple cut that was just read takes its file's cached pairs
    in all three caches, logs how many it took, and leaves the pass's
    objects to analyse when every overlapping read object on another track
    now has a stored pair with it. Caller holds mainLock; takes pairCacheLock. */
void takeFilePairsForCutPiece (PassContext& ctx, SourceRecord& piece);

/** After the read: the summary line of the pieces that kept their file's
    pairs, when there were any. */
void logCutPieceSummary (const PassContext& ctx);

} // namespace kvn
