#include "RegroupTestSupport.h"

#include "engine/core/CachedPairIndex.h"
#include "engine/core/KeptRegroupResults.h"

#include <functional>
#include <set>
#include <string>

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

    /** Caches the measurement of piece k of track b against piece k of track a, resting on `frames` frames. */
    void measure (int a, int b, int k, double lag, int scanSteps, int frames = 40)
    {
        auto r = cell (lag);
        r.frames = frames;
        cacheObjectPair (*piecesOf[b][(size_t) k], *piecesOf[a][(size_t) k], r, {}, scanPeakingAt (scanSteps));
    }

    /** Changes the cached measurements of piece k of track b against piece k
        of track a in place, as a recalculation writing through the cache's
        iterators does, telling the cache which entries it changed. */
    template <typename Change>
    void changeInPlace (int a, int b, int k, Change&& change)
    {
        const auto& x = *piecesOf[a][(size_t) k];
        const auto& y = *piecesOf[b][(size_t) k];
        const juce::ScopedLock lock (engine.pairCacheLock);
        for (const auto& key : { fullPairKey (x, y), fullPairKey (y, x) })
            if (const auto it = engine.pairCache.find (key); it != engine.pairCache.end())
            {
                change (it->second, key.contentKeyA == y.contentKey);
                engine.pairCache.noteChanged (key);
            }
        ++engine.pairCacheEdits;
    }

    /** Takes track t out of the track list with its pieces, as the host
        deletes a track with its regions; the later tracks move up. */
    void removeTrack (int t)
    {
        auto* key = engine.matrixTracks[(size_t) t];
        engine.matrixTracks.erase (engine.matrixTracks.begin() + t);
        engine.tracks.erase (key);
        for (auto it = engine.objects.begin(); it != engine.objects.end();)
            it = it->second.track == key ? engine.objects.erase (it) : std::next (it);
        std::map<std::pair<int, int>, RobustResult> moved;
        for (const auto& [ij, r] : pairs)
            if (ij.first != t && ij.second != t)
                moved[{ ij.first - (ij.first > t ? 1 : 0), ij.second - (ij.second > t ? 1 : 0) }] = r;
        pairs = moved;
        piecesOf.erase (t);
    }

    /** What a regroup decides, as text: each track's grouping, shift and
        envelope, and each object's measurement and placement. */
    std::string outcome()
    {
        std::ostringstream out;
        for (int t = 0; t < (int) engine.matrixTracks.size(); ++t)
        {
            const auto& s = engine.tracks[engine.matrixTracks[(size_t) t]];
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
                  {
                      entry.result.frames = 4;
                      t.engine.pairCache.noteChanged (key);
                  }
              ++t.engine.pairCacheEdits;
          } },
        // The edits below leave most track pairs as they were: the regroup
        // after them keeps those pairs' results and derives the rest again.
        { "one object pair measured again, the other pairs kept",
          [] (KeptRegroupResults& t) { t.measure (t.overhead, t.tom, 1, 96.0, 12, 70); } },
        { "one entry's envelope scan changed in place",
          [] (KeptRegroupResults& t)
          {
              t.changeInPlace (t.overhead, t.tom, 0,
                               [] (PairCacheEntry& entry, bool reversed)
                               {
                                   entry.envelopeScan = scanPeakingAt (reversed ? 30 : -30);
                                   entry.result.frames = 200;
                               });
          } },
        { "one object pair removed from the cache",
          [] (KeptRegroupResults& t)
          {
              const auto& a = *t.piecesOf[t.overhead][0];
              const auto& b = *t.piecesOf[t.tom][0];
              const juce::ScopedLock lock (t.engine.pairCacheLock);
              t.engine.pairCache.erase (fullPairKey (a, b));
              t.engine.pairCache.erase (fullPairKey (b, a));
              ++t.engine.pairCacheEdits;
          } },
        { "a track removed with its pieces, the other pairs kept", [] (KeptRegroupResults& t) { t.removeTrack (t.snare); } },
        { "a track added that plays pieces of a kept track's file",
          [] (KeptRegroupResults& t)
          {
              const int bass = t.addTrack ("Bass");
              for (int k = 0; k < pieces; ++k)
                  t.piecesOf[bass].push_back (
                      &t.addObject (bass, t.overhead, "copy piece " + juce::String (k), k * pieceLength, pieceLength, k * pieceLength));
              t.setPair (bass, t.tom, weakCell (-24.0, 0.4, 5.0, 1, 0));
              for (int k = 0; k < pieces; ++k)
                  t.measure (bass, t.tom, k, 24.0, 3);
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

/** Kept results of four tracks, each playing one file of its own through one
    object: every track pair's cells marked with the pair's track numbers,
    and three object-list results. */
class KeptResultsCarryOver : public ::testing::Test
{
public:
    using Kept = kvn::KeptRegroupResults;

    static const ara::ARARegionSequence* trackOf (int t) { return standIn<ara::ARARegionSequence, 8> (t); }
    static const void* objectOf (int t) { return standIn<char, 8> (t); }

    /** The placement of track t's object, at position. */
    static Kept::Placement placementOf (int t, std::int64_t position = 0)
    {
        return { objectOf (t), standIn<ara::ARAPlaybackRegion, 8> (t),
                 trackOf (t),  standIn<ara::ARAAudioSource, 8> (t),
                 position,     0,
                 48000,        10u + (std::uint64_t) t };
    }

    static Kept::Basis basisOf (const std::vector<int>& tracks)
    {
        Kept::Basis basis;
        for (const int t : tracks)
        {
            basis.tracks.push_back (trackOf (t));
            basis.objects.push_back (placementOf (t));
        }
        return basis;
    }

    static Kept::ObjectLists listOf (int first, int second) { return { objectOf (first), nullptr, objectOf (second) }; }

    KeptResultsCarryOver()
    {
        kept.restart (basisOf ({ 0, 1, 2, 3 }));
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
            {
                const auto c = (size_t) (i * 4 + j);
                kept.ownHitsKept[c] = kept.evidenceKept[c] = i != j ? 1 : 0;
                kept.ownHits[c].onFirst.hits = 10 * i + j;
                kept.earlierOwnHits[c].onFirst.hits = 100 + 10 * i + j;
                kept.evidence[c].lag = 10 * i + j;
            }
        for (const auto& [a, b] : { std::pair (0, 1), std::pair (2, 3), std::pair (1, 3) })
            kept.againstReference[listOf (a, b)].pairs = 10 * a + b;
    }

    /** The pairs of track numbers whose cells are kept (i < j, both orders
        checked to agree and to hold their own pair's marks), and the list
        results kept, as text. */
    std::string keptAsText() const
    {
        std::ostringstream out;
        std::set<std::string> pairs;
        const auto& tracks = kept.basis.tracks;
        const auto n = tracks.size();
        const auto numberOf = [] (const ara::ARARegionSequence* track)
        {
            for (int t = 0; t < 8; ++t)
                if (trackOf (t) == track)
                    return t;
            return -1;
        };
        for (size_t i = 0; i < n; ++i)
            for (size_t j = 0; j < n; ++j)
            {
                const auto c = i * n + j;
                const int ti = numberOf (tracks[i]), tj = numberOf (tracks[j]);
                const bool hits = kept.ownHitsKept[c] != 0, evidence = kept.evidenceKept[c] != 0;
                EXPECT_EQ (hits, evidence) << ti << "-" << tj;
                if (hits)
                {
                    EXPECT_EQ (kept.ownHits[c].onFirst.hits, 10 * ti + tj);
                    EXPECT_EQ (kept.earlierOwnHits[c].onFirst.hits, 100 + 10 * ti + tj);
                }
                if (evidence)
                {
                    EXPECT_EQ (kept.evidence[c].lag, 10 * ti + tj);
                }
                if (hits && ti < tj)
                    pairs.insert (std::to_string (ti) + std::to_string (tj));
            }
        for (const auto& pair : pairs)
            out << pair << " ";
        out << "|";
        for (const auto& [lists, combined] : kept.againstReference)
            out << " " << combined.pairs;
        return out.str();
    }

    Kept kept;
};

// The kept results follow their tracks through a changed track list, and an
// edit forgets exactly those that read its files: an entry changed between
// two files forgets the results that read both, an object placed anew the
// results that read its file.
TEST_F (KeptResultsCarryOver, ResultsFollowTheirTracksAndAnEditForgetsWhatReadsItsFiles)
{
    struct Case
    {
        const char* name;
        std::vector<int> tracks;
        std::function<void (Kept::Basis&, std::vector<Kept::ChangedPair>&)> edit;
        bool changesKnown;
        const char* keptAfter;
    };
    const auto none = [] (Kept::Basis&, std::vector<Kept::ChangedPair>&) {};
    const Case cases[] = {
        { "nothing changed", { 0, 1, 2, 3 }, none, true, "01 02 03 12 13 23 | 1 13 23" },
        { "tracks reordered", { 3, 0, 2, 1 }, none, true, "01 02 03 12 13 23 | 1 13 23" },
        { "a track removed with its object", { 0, 2, 3 }, none, true, "02 03 23 | 23" },
        { "a track added in front", { 4, 0, 1, 2, 3 }, none, true, "01 02 03 12 13 23 | 1 13 23" },
        { "an entry between two files changed",
          { 0, 1, 2, 3 },
          [] (Kept::Basis&, std::vector<Kept::ChangedPair>& changed) {
              changed.push_back ({ 13, 11 });
          },
          true,
          "01 02 03 12 23 | 1 23" },
        { "an entry of a key no object has changed",
          { 0, 1, 2, 3 },
          [] (Kept::Basis&, std::vector<Kept::ChangedPair>& changed) {
              changed.push_back ({ 13, 99 });
          },
          true,
          "01 02 03 12 13 23 | 1 13 23" },
        { "an object moved",
          { 0, 1, 2, 3 },
          [] (Kept::Basis& basis, std::vector<Kept::ChangedPair>&) { basis.objects[3].position = 480; },
          true,
          "01 02 12 | 1" },
        { "the caches cannot say what changed", { 0, 1, 2, 3 }, none, false, "|" },
        { "the live track heard changed",
          { 0, 1, 2, 3 },
          [] (Kept::Basis& basis, std::vector<Kept::ChangedPair>&) { basis.heardLiveTrack = trackOf (2); },
          true,
          "|" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto saved = kept;
        auto basis = basisOf (c.tracks);
        std::vector<Kept::ChangedPair> changed;
        c.edit (basis, changed);
        kept.carryOver (std::move (basis), c.changesKnown ? &changed : nullptr);
        EXPECT_EQ (keptAsText(), c.keptAfter);
        kept = saved;
    }
}

} // namespace
} // namespace kvn::test
