#include "RegroupTestSupport.h"

#include <functional>

namespace kvn::test
{
namespace
{
/** A 20 ms envelope scan whose peak (of the given height) lies `steps`
    envelope steps (8 samples each) late, over three windows. */
LagScan scanPeakingAt (int steps, double height = 1.0)
{
    LagScan scan;
    scan.scores.assign (241, 0.0);
    scan.scores[(size_t) (120 + steps)] = height;
    scan.windowLags.assign (3, 8 * steps);
    scan.windows = 3;
    return scan;
}

/** A tom object measured against an overhead's object, with an envelope
    scan; an instant regroup reads the scan through the engine's index of
    the pair caches, which it keeps for the next regroup. */
class KeptPairIndex : public RegroupFixture
{
public:
    KeptPairIndex()
    {
        overhead = addTrack ("Overhead");
        tom = addTrack ("Tom");
        reference = &addObject (overhead, 0, "oh.wav", 0, 48000 * 600);
        object = &addObject (tom, 1, "tom.wav", 0, 480000);
        // Measured only where a case says so.
        laterObject = &addObject (tom, 2, "tom2.wav", 0, 480000);
        setPair (overhead, tom, cell (-304.0));
    }

    AlignmentEngine::CacheEntry entryWithScan (const LagScan& scan) const { return { cell (304.0), {}, scan, {}, {}, {} }; }

    int overhead = -1, tom = -1;
    SourceRecord* reference = nullptr;
    SourceRecord* object = nullptr;
    SourceRecord* laterObject = nullptr;
};

// Every way the caches change under a kept index between two regroups: the
// second regroup must read the measurement the caches hold then.
TEST_F (KeptPairIndex, ARegroupReadsTheCachesAsTheyAreAfterAnEditBetweenRegroups)
{
    struct Case
    {
        const char* name;
        std::function<void (KeptPairIndex&, const AlignmentEngine::CacheEntry&)> edit;
    };
    const Case cases[] = {
        { "replaced in place",
          [] (KeptPairIndex& t, const AlignmentEngine::CacheEntry& entry)
          {
              const juce::ScopedLock lock (t.engine.pairCacheLock);
              t.engine.pairCache[fullPairKey (*t.object, *t.reference)] = entry;
              t.engine.pairCache[fullPairKey (*t.reference, *t.object)] = mirrorCacheEntry (entry);
          } },
        { "taken out and stored again",
          [] (KeptPairIndex& t, const AlignmentEngine::CacheEntry& entry)
          {
              {
                  const juce::ScopedLock lock (t.engine.pairCacheLock);
                  t.engine.pairCache.erase (fullPairKey (*t.object, *t.reference));
                  t.engine.pairCache.erase (fullPairKey (*t.reference, *t.object));
              }
              t.cacheObjectPair (*t.object, *t.reference, entry.result, {}, entry.envelopeScan);
          } },
        { "cache cleared and filled again",
          [] (KeptPairIndex& t, const AlignmentEngine::CacheEntry& entry)
          {
              {
                  const juce::ScopedLock lock (t.engine.pairCacheLock);
                  t.engine.pairCache.clear();
              }
              t.cacheObjectPair (*t.object, *t.reference, entry.result, {}, entry.envelopeScan);
          } },
        { "replaced after the caches gained many entries the index takes in",
          [] (KeptPairIndex& t, const AlignmentEngine::CacheEntry& entry)
          {
              // The same objects at distances no regroup asks: enough of them
              // that the index grows while it takes them in.
              const juce::ScopedLock lock (t.engine.pairCacheLock);
              t.engine.pairCache[fullPairKey (*t.object, *t.reference)] = entry;
              t.engine.pairCache[fullPairKey (*t.reference, *t.object)] = mirrorCacheEntry (entry);
              for (std::int64_t d = 1; d <= 40; ++d)
                  t.engine.pairCache[FullPairKey{ t.object->contentKey, t.reference->contentKey, 48000 * d, 60 }] = entry;
          } },
        // Last: the other object's pair stays measured. Its scan outweighs the first's.
        { "another pair measured", [] (KeptPairIndex& t, const AlignmentEngine::CacheEntry& entry)
          { t.cacheObjectPair (*t.laterObject, *t.reference, entry.result, {}, scanPeakingAt (20, 3.0)); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = entryWithScan (scanPeakingAt (38));
        cacheObjectPair (*object, *reference, before.result, {}, before.envelopeScan);
        regroupNow();
        ASSERT_TRUE (track (tom).envelopeConfident);
        ASSERT_NEAR (track (tom).envelopeLag, -304.0, 1e-6);

        c.edit (*this, entryWithScan (scanPeakingAt (20)));
        regroupNow();
        EXPECT_TRUE (track (tom).envelopeConfident);
        EXPECT_NEAR (track (tom).envelopeLag, -160.0, 1e-6);
    }
}

// A pair cached one way round only: the regroup's first look-up stores its
// mirror, so the index stops answering part way and the engine's own
// look-up answers the rest; that answer must carry the envelope scan too.
TEST_F (KeptPairIndex, AnEnvelopeScanIsReadWhenThePairsMirrorIsStoredDuringTheRegroup)
{
    const auto entry = entryWithScan (scanPeakingAt (38));
    {
        const juce::ScopedLock lock (engine.pairCacheLock);
        engine.pairCache[fullPairKey (*reference, *object)] = mirrorCacheEntry (entry);
    }
    regroupNow();
    EXPECT_TRUE (track (tom).envelopeConfident);
    EXPECT_NEAR (track (tom).envelopeLag, -304.0, 1e-6);
}

} // namespace
} // namespace kvn::test
