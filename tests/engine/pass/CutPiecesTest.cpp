/*
 * Checks how a piece cut from an analysed file takes over the pair results stored for that file
 * instead of being analysed again. The fixture puts such a piece on the work list;
 * takeFilePairsForCutPiece then copies the file's entries in the three pair caches to the piece's
 * content key and corrects the distance in each key. The piece leaves the work list when something
 * was taken and no partner that needs a pair is without one. logCutPieceSummary then reports how
 * many pieces were handled and how much is left.
 */
#include "engine/pass/CutPieces.h"

#include "../core/EngineTestSupport.h"
#include "engine/pass/PassContext.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::fakeRegion;
using test::fakeTrack;

// The keys have to differ from each other and from zero, since an object with key zero counts as
// having no content key.
constexpr std::uint64_t fileKey = 0xf11e, pieceKey = 0x9ece, otherKey = 0x0be, fourthKey = 0x4444;

struct CutPieces : test::EngineTest
{
    CutPieces()
    {
        addTrack (1, "Guitar");
        addTrack (2, "Bass");
        auto& p = addObject (1, 1, "Guitar 2");
        p.contentKey = pieceKey;
        p.cutParentKey = fileKey;
        // The file started at 1000; the piece starts 3000 later in the song.
        p.cutParentPosition = 1000;
        p.position = 4000;
        p.length = 48000;
        p.loaded = true;
        // The piece starts on the work list, so a test can tell that it was handled by its absence
        // from there.
        ctx.addToAnalyse (p.region);
    }

    // A partner is as long as the piece, so its position alone decides whether it overlaps the
    // piece's range of 4000 to 52000.
    SourceRecord& partner (int index, int track, std::uint64_t key, std::int64_t position)
    {
        auto& o = addObject (index, track, "partner");
        o.contentKey = key;
        o.position = position;
        o.length = 48000;
        o.loaded = true;
        return o;
    }

    SourceRecord& piece() { return engine.objects[fakeRegion (1)]; }

    PassContext ctx{ engine, {} };
};

// A pair key holds the two content keys and the start of the second minus the start of the first.
// The partner at 2000 is 1000 after the file's start at 1000 but 2000 before the piece at 4000, so
// 1000 becomes -2000. The results themselves are copied unchanged.
TEST_F (CutPieces, TheFilesPairsAreCopiedReKeyedToThePiece)
{
    partner (2, 2, otherKey, 2000);
    // File first: the distance from the piece is 3000 shorter; file second: 3000 longer.
    engine.pairCache[{ fileKey, otherKey, 1000, 60 }].result.lag = 1.5;
    engine.pairCache[{ otherKey, fileKey, -1000, 60 }].result.lag = -1.5;
    engine.coarsePairCache[{ fileKey, otherKey, 1000 }].result.lag = 2.5;
    engine.livePairCache[{ fileKey, fileKey, 0 }].result.lag = 3.5;
    // Neither side of this entry is the file, so it must not be copied.
    engine.pairCache[{ otherKey, fourthKey, 7, 60 }] = {};

    takeFilePairsForCutPiece (ctx, piece());

    EXPECT_EQ (engine.pairCache.at ({ pieceKey, otherKey, -2000, 60 }).result.lag, 1.5);
    EXPECT_EQ (engine.pairCache.at ({ otherKey, pieceKey, 2000, 60 }).result.lag, -1.5);
    EXPECT_EQ (engine.coarsePairCache.at ({ pieceKey, otherKey, -2000 }).result.lag, 2.5);
    // The file against itself gives one copy for each side.
    EXPECT_EQ (engine.livePairCache.at ({ pieceKey, fileKey, -3000 }).result.lag, 3.5);
    EXPECT_EQ (engine.livePairCache.at ({ fileKey, pieceKey, 3000 }).result.lag, 3.5);
    // Three stored entries and two copies; the file's own entries stay in place.
    EXPECT_EQ (engine.pairCache.size(), 5u);

    // The five copies are two full ones, one coarse one and two live ones.
    EXPECT_EQ (logCount ("   cut piece 'Guitar 2': 5 pair entries taken from its file"), 1u);
    EXPECT_EQ (logCount ("some partner has no stored pair"), 0u);
    EXPECT_EQ (ctx.toAnalyse.count (fakeRegion (1)), 0u);
    EXPECT_EQ (engine.passWorkSet.count (fakeRegion (1)), 0u);
    EXPECT_EQ (ctx.piecesHandled, 1);
}

// Taking no entry has a consequence of its own: the piece stays on the work list even when no
// partner lacks a pair.
TEST_F (CutPieces, ACopyNeverOverwritesAPairThePieceAlreadyHas)
{
    engine.coarsePairCache[{ fileKey, otherKey, 1000 }].result.lag = 2.5;
    engine.coarsePairCache[{ pieceKey, otherKey, -2000 }].result.lag = 9.0;
    takeFilePairsForCutPiece (ctx, piece());
    EXPECT_EQ (engine.coarsePairCache.at ({ pieceKey, otherKey, -2000 }).result.lag, 9.0);
    EXPECT_EQ (logCount ("   cut piece 'Guitar 2': 0 pair entries taken from its file"), 1u);
    // Covered (no partner needs a pair), but nothing was taken: analysed normally.
    EXPECT_EQ (ctx.toAnalyse.count (fakeRegion (1)), 1u);
    EXPECT_EQ (ctx.piecesHandled, 0);
}

TEST_F (CutPieces, WhichPartnersNeedAStoredPair)
{
    struct Case
    {
        const char* what;
        int track;
        std::uint64_t key;
        std::int64_t position;
        bool loaded;
        bool needed;
    };
    // The ranges are half open: a partner from -44000 to 4000 and one that starts at 52000 both
    // touch the piece without overlapping it.
    const Case cases[] = {
        { "overlapping, read, other track", 2, otherKey, 30000, true, true },
        { "on the piece's own track", 1, otherKey, 30000, true, false },
        { "ends before the piece", 2, otherKey, 4000 - 48000, true, false },
        { "starts at the piece's end", 2, otherKey, 4000 + 48000, true, false },
        { "not read yet", 2, otherKey, 30000, false, false },
        { "without a content key", 2, 0, 30000, true, false },
    };
    int index = 2;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Removes the partner of the case before, so that one partner at a time decides the
        // outcome.
        engine.objects.erase (fakeRegion (index));
        ++index;
        auto& o = partner (index, c.track, c.key, c.position);
        o.loaded = c.loaded;
        engine.pairCache.clear();
        // Gives each call something to take: the distance 5 becomes 5 - 3000 = -2995 under the
        // piece's key. Without it the piece would stay on the work list in the cases that need no
        // pair as well.
        engine.pairCache[{ fileKey, fourthKey, 5, 60 }] = {};
        ctx.addToAnalyse (fakeRegion (1));
        ctx.piecesHandled = 0;
        // The log keeps the lines of earlier cases, so the difference is what counts.
        const auto before = logCount ("some partner has no stored pair -> analysed normally");

        takeFilePairsForCutPiece (ctx, piece());
        EXPECT_EQ (logCount ("some partner has no stored pair -> analysed normally") - before, c.needed ? 1u : 0u);
        EXPECT_EQ (ctx.toAnalyse.count (fakeRegion (1)), c.needed ? 1u : 0u);

        // With the pair stored the partner is covered.
        if (c.needed)
        {
            // The distance is 30000 - 4000 = 26000. The last number is 3 and not the 60 used
            // elsewhere, and the entry still covers the partner.
            engine.pairCache[{ pieceKey, otherKey, c.position - 4000, 3 }] = {};
            // Takes back the copy made by the first call. If it stayed, the second call would find
            // nothing new to take and would leave the piece on the work list.
            engine.pairCache.erase ({ pieceKey, fourthKey, 5 - 3000, 60 });
            takeFilePairsForCutPiece (ctx, piece());
            EXPECT_EQ (ctx.toAnalyse.count (fakeRegion (1)), 0u);
        }
    }
    // Six cases with one call each and a second call for the first case make seven. The copies are
    // made and logged even when a partner turns out to lack its pair.
    EXPECT_EQ (logCount ("   cut piece 'Guitar 2': 1 pair entry taken from its file"), 7u);
}

// With no piece handled there is no line at all. The two objects left are the fixture's piece and
// region 7.
TEST_F (CutPieces, TheSummaryLineNamesThePiecesAndWhatIsLeft)
{
    logCutPieceSummary (ctx);
    EXPECT_EQ (logCount ("piece(s) of a simple cut"), 0u);
    ctx.piecesHandled = 2;
    ctx.addToAnalyse (fakeRegion (7));
    logCutPieceSummary (ctx);
    EXPECT_EQ (
        logCount ("analysis: 2 piece(s) of a simple cut keep their file's pairs and spectrum (no pair analysis); 2 object(s) still to "
                  "analyse"),
        1u);
}

} // namespace
} // namespace kvn
