#include "RegroupTestSupport.h"

#include "engine/core/CachedPairIndex.h"
#include "engine/core/KeptRegroupResults.h"

#include <functional>

namespace kvn::test
{
namespace
{
constexpr std::int64_t pieceLength = 6 * 48000;
constexpr int pieces = 3;

/** A 20 ms envelope scan whose peak lies `steps` envelope steps (8 samples each) late. */
LagScan scanPeakingAt (int steps)
{
    LagScan scan;
    scan.scores.assign (241, 0.0);
    scan.scores[(size_t) (120 + steps)] = 1.0;
    scan.windowLags.assign (3, 8 * steps);
    scan.windows = 3;
    return scan;
}

/** An edited session of three tracks, each one take cut in place into
    three pieces, whose track pairs are not confident: the grouping rests on
    the object pairs' evidence, the pieces of each take pool, and each
    track's envelope comes from its pieces' scans. Regroups run as instant
    regroups, which keep what they derive from the caches and the objects
    for the next one. */
class KeptRegroupResults : public RegroupFixture
{
public:
    KeptRegroupResults() { build(); }

    /** The session as it stands before any edit. */
    void build()
    {
        clearModel();
        piecesOf.clear();
        engine.keptRegroupResults.reset();
        engine.knownPairIndex.reset();
        overhead = addTrack ("Overhead");
        snare = addTrack ("Snare");
        tom = addTrack ("Tom");
        for (const int t : { overhead, snare, tom })
            for (int k = 0; k < pieces; ++k)
                piecesOf[t].push_back (&addObject (t, t, "take " + juce::String (t) + " piece " + juce::String (k), k * pieceLength,
                                                   pieceLength, k * pieceLength));
        setPair (overhead, snare, weakCell (-48.0, 0.4, 5.0, 1, 0));
        setPair (overhead, tom, weakCell (-96.0, 0.4, 5.0, 1, 0));
        setPair (snare, tom, weakCell (-48.0, 0.4, 5.0, 1, 0));
        for (int k = 0; k < pieces; ++k)
        {
            measure (overhead, snare, k, 48.0, 6);
            measure (overhead, tom, k, 96.0, 12);
            measure (snare, tom, k, 48.0, 6);
        }
    }

    /** Caches the measurement of piece k of track b against piece k of track a. */
    void measure (int a, int b, int k, double lag, int scanSteps)
    {
        auto r = cell (lag);
        cacheObjectPair (*piecesOf[b][(size_t) k], *piecesOf[a][(size_t) k], r, {}, scanPeakingAt (scanSteps));
    }

    /** What a regroup decides, as text: each track's grouping, shift and
        envelope, and each object's measurement and placement. */
    std::string outcome()
    {
        std::ostringstream out;
        for (int t = 0; t < (int) engine.matrixTracks.size(); ++t)
        {
            const auto& s = track (t);
            out << "track " << t << ": group " << s.alignment.group << " in " << s.alignment.inGroup << " ref " << s.alignment.isReference
                << " delay " << s.alignment.delay << " quality " << s.alignment.quality << " shift " << s.shift << " pol " << s.polarity
                << " envelope " << s.envelopeLag << "/" << s.envelopeConfident << " rows " << s.rows.size() << "\n";
        }
        for (const auto& [region, o] : engine.objects)
            out << o.name << ": " << o.refResult.lag << "/" << o.refResult.verdict << " frames " << o.refResult.frames << " confident "
                << o.refConfident << " delay " << o.hasObjectDelay << " " << o.objectDelay << " file " << o.valueFromFile << " excluded "
                << o.excludedFromFilePool << "\n";
        return out.str();
    }

    /** The outcome of a regroup that keeps nothing from the regroups before it. */
    std::string outcomeFromScratch()
    {
        engine.keptRegroupResults.reset();
        engine.knownPairIndex.reset();
        regroupNow();
        return outcome();
    }

    int overhead = -1, snare = -1, tom = -1;
    std::map<int, std::vector<SourceRecord*>> piecesOf;
};

// An edit between two regroups: the second regroup, which finds the first's
// results kept, decides what a regroup from scratch decides, and the edit
// shows in what it decides.
TEST_F (KeptRegroupResults, ARegroupAfterAnEditDecidesAsARegroupFromScratch)
{
    struct Case
    {
        const char* name;
        std::function<void (KeptRegroupResults&)> edit;
    };
    const Case cases[] = {
        { "a track pair measured again",
          [] (KeptRegroupResults& t)
          {
              for (int k = 0; k < pieces; ++k)
                  t.measure (t.overhead, t.tom, k, 130.0, 16);
          } },
        { "a pair changed in place by a recalculation",
          [] (KeptRegroupResults& t)
          {
              const juce::ScopedLock lock (t.engine.pairCacheLock);
              for (auto& [key, entry] : t.engine.pairCache)
                  if (key.contentKeyA == t.piecesOf[t.overhead][0]->contentKey || key.contentKeyB == t.piecesOf[t.overhead][0]->contentKey)
                      entry.result.frames = 4;
              ++t.engine.pairCacheEdits;
          } },
        { "a piece moved", [] (KeptRegroupResults& t) { t.piecesOf[t.tom][2]->position += 4800; } },
        { "a piece trimmed",
          [] (KeptRegroupResults& t)
          {
              auto& o = *t.piecesOf[t.overhead][0];
              o.position += 48000;
              o.fileStart += 48000;
              o.length -= 48000;
          } },
        { "a piece moved to another track", [] (KeptRegroupResults& t) { t.piecesOf[t.tom][1]->track = t.trackKey (t.snare); } },
        { "a piece's audio changed", [] (KeptRegroupResults& t) { t.piecesOf[t.overhead][1]->contentKey = 99999u; } },
        { "a track's settings changed", [] (KeptRegroupResults& t) { t.track (t.tom).settings.group = -2; } },
        { "a track renamed", [] (KeptRegroupResults& t) { t.track (t.tom).name = "Room"; } },
        { "a track added", [] (KeptRegroupResults& t) { t.addTrack ("Bass"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        build();
        regroupNow();
        const auto before = outcome();
        regroupNow();
        ASSERT_EQ (outcome(), before);

        c.edit (*this);
        regroupNow();
        const auto kept = outcome();
        EXPECT_NE (kept, before);
        EXPECT_EQ (kept, outcomeFromScratch());
    }
}

} // namespace
} // namespace kvn::test
