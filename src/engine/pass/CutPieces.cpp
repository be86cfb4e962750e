/*
 * Lets a piece cut from an already measured file reuse that file's pair results. The cached
 * entries naming the file are copied under the piece's content key with the distance re-based to
 * the piece's start, then the full cache is searched for each overlapping partner. If none is
 * missing, the piece leaves the list to analyse and is counted, and the summary reports that count
 * later.
 */
#include "engine/pass/CutPieces.h"

#include "engine/core/AlignmentEngine.h"
#include "engine/core/PairCaches.h"
#include "engine/pass/PassContext.h"
#include "shell/Log.h"

#include <utility>
#include <vector>

namespace kvn
{
namespace
{
// The distance is B's position minus A's, so moving A and moving B change it with opposite signs.
// With the file at 1000, the piece at 1400 and a partner at 1500, shift is -400: file first, 500
// becomes 100; file second, -500 becomes -100.
template <typename Key>
Key movedKey (Key key, bool fileFirst, std::uint64_t pieceKey, std::int64_t shift)
{
    if (fileFirst)
    {
        key.contentKeyA = pieceKey;
        key.distance += shift;
    }
    else
    {
        key.contentKeyB = pieceKey;
        key.distance -= shift;
    }
    return key;
}

template <typename Key>
int copyPairs (std::map<Key, PairCacheEntry>& cache, std::uint64_t fileKey, std::uint64_t pieceKey, std::int64_t shift)
{
    // Collected first: inserting while walking would visit the copies again.
    std::vector<std::pair<Key, PairCacheEntry>> copies;
    for (const auto& [key, entry] : cache)
    {
        if (key.contentKeyA == fileKey)
            copies.emplace_back (movedKey (key, true, pieceKey, shift), entry);
        if (key.contentKeyB == fileKey)
            copies.emplace_back (movedKey (key, false, pieceKey, shift), entry);
    }
    // An entry the piece already has under the same key wins over the copy and is not counted.
    int inserted = 0;
    for (auto& [key, entry] : copies)
        if (cache.try_emplace (key, std::move (entry)).second)
            ++inserted;
    return inserted;
}
} // namespace

int copyPairsToCutPiece (std::map<LivePairKey, PairCacheEntry>& cache, std::uint64_t fileKey, std::uint64_t pieceKey, std::int64_t shift)
{
    return copyPairs (cache, fileKey, pieceKey, shift);
}

int copyPairsToCutPiece (std::map<FullPairKey, PairCacheEntry>& cache, std::uint64_t fileKey, std::uint64_t pieceKey, std::int64_t shift)
{
    return copyPairs (cache, fileKey, pieceKey, shift);
}

void takeFilePairsForCutPiece (PassContext& ctx, SourceRecord& piece)
{
    auto& engine = ctx.engine;
    const auto pieceKey = piece.contentKey;
    const auto fileKey = piece.cutParentKey;
    const auto shift = piece.cutParentPosition - piece.position;

    // Stays true when no partner overlaps, which is why the count is tested as well before the
    // piece is dropped.
    bool covered = true;
    int count = 0;
    {
        const juce::ScopedLock lock (engine.pairCacheLock);
        count += copyPairsToCutPiece (engine.pairCache, fileKey, pieceKey, shift);
        count += copyPairsToCutPiece (engine.coarsePairCache, fileKey, pieceKey, shift);
        count += copyPairsToCutPiece (engine.livePairCache, fileKey, pieceKey, shift);

        const auto pieceEnd = piece.position + piece.length;
        for (const auto& [region, other] : engine.objects)
        {
            if (other.track == nullptr || other.track == piece.track || !other.loaded || other.contentKey == 0)
                continue;
            const auto otherEnd = other.position + other.length;
            // Ranges that only touch share no samples: a piece ending at 100 and an object
            // starting at 100 are skipped.
            if (std::max (piece.position, other.position) >= std::min (pieceEnd, otherEnd))
                continue;
            // Only the full cache with the piece first counts as coverage; copied coarse or live
            // entries raise the count but cannot satisfy this.
            if (findWithAnyWindowKey (engine.pairCache, pieceKey, other.contentKey, other.position - piece.position)
                == engine.pairCache.end())
            {
                covered = false;
                break;
            }
        }

        logLine ("   cut piece '" + piece.name + "': " + juce::String (count) + " pair entr" + (count == 1 ? "y" : "ies")
                 + " taken from its file" + (covered ? "" : " - some partner has no stored pair -> analysed normally"));
    }

    if (covered && count >= 1)
    {
        ctx.removeFromAnalyse (piece.region);
        ++ctx.piecesHandled;
    }
}

void logCutPieceSummary (const PassContext& ctx)
{
    if (ctx.piecesHandled < 1)
        return;
    logLine ("analysis: " + juce::String (ctx.piecesHandled)
             + " piece(s) of a simple cut keep their file's pairs and spectrum (no pair analysis); "
             + juce::String ((int) ctx.toAnalyse.size()) + " object(s) still to analyse");
}

} // namespace kvn
