// The per-region decision of the document walk, as a table over plain values:
// the record before the walk, what the host says now, and the engine's flags.
#include "ara/ObjectClassification.h"
#include "engine/core/RecordTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace kvn
{
namespace
{
using test::fakeAudioSource;
using test::fakeRegion;
using test::fakeTrack;

constexpr std::uint32_t nowMs = 50000;

HostRegionValues hostValues()
{
    HostRegionValues v;
    v.region = fakeRegion (1);
    v.audioSource = fakeAudioSource (1);
    v.track = fakeTrack (1);
    v.key = "src-1";
    v.name = "Kick";
    v.sampleRate = 48000.0;
    v.channels = 1;
    v.samplesAccessible = true;
    v.position = 96000;
    v.fileStart = 0;
    v.fileEnd = 48000;
    return v;
}

/** A record read and analysed at the host values' placement. */
SourceRecord analysedRecord()
{
    const auto v = hostValues();
    SourceRecord s;
    s.region = v.region;
    s.audioSource = v.audioSource;
    s.track = v.track;
    s.sourceId = v.key;
    s.name = v.name;
    s.position = v.position;
    s.fileStart = v.fileStart;
    s.fileEnd = v.fileEnd;
    s.length = v.fileEnd - v.fileStart;
    s.samplesAccessible = true;
    s.loaded = true;
    s.readComplete = true;
    s.contentKey = 77;
    s.analysedPlacementKnown = true;
    s.analysedPosition = v.position;
    s.analysedFileStart = v.fileStart;
    s.analysedFileEnd = v.fileEnd;
    s.analysedTrack = v.track;
    return s;
}

/** A known record whose samples are still to be read (as while a pass reads it). */
std::optional<SourceRecord> unreadRecord()
{
    auto s = analysedRecord();
    s.loaded = false;
    s.readComplete = false;
    s.contentKey = 0;
    return s;
}

ObjectCacheEntry cacheEntry (std::uint64_t identity, std::int32_t channels = 1)
{
    ObjectCacheEntry e;
    e.sourceId = "src-1";
    e.fileStart = 0;
    e.fileEnd = 48000;
    e.cacheIdentity = identity;
    e.channels = channels;
    e.measurement.lag = 3.5;
    e.loadFlag = true;
    return e;
}

struct Case
{
    const char* name;
    /** Empty: a new object. */
    std::function<std::optional<SourceRecord>()> known;
    std::function<void (HostRegionValues&)> host;
    bool contentChanged = false;
    std::function<void (std::map<SourceSpanKey, ObjectCacheEntry>&)> cache;
    ObjectOutcome outcome;
    bool newWork;
    bool documentChanged;
    std::function<void (const ClassifiedObject&)> check;
    /** A pass is running or requested. */
    bool readPending = false;
};

std::optional<SourceRecord> newObject()
{
    return std::nullopt;
}

void noChange (HostRegionValues&) {}
void noCache (std::map<SourceSpanKey, ObjectCacheEntry>&) {}
void addEntry (std::map<SourceSpanKey, ObjectCacheEntry>& cache, ObjectCacheEntry e)
{
    cache[{ e.sourceId, e.fileStart, e.fileEnd }] = e;
}
void nothingMore (const ClassifiedObject&) {}

const Case cases[] = {
    { "new object is read", newObject, noChange, false, noCache, ObjectOutcome::readAgain, true, true,
      [] (const ClassifiedObject& c)
      {
          EXPECT_FALSE (c.record.loaded);
          EXPECT_EQ (c.record.position, 96000);
          EXPECT_EQ (c.record.length, 48000);
          EXPECT_EQ (c.record.region, fakeRegion (1));
      } },
    { "new object with cached audio shows the cached measurement until it is read", newObject, noChange, false,
      [] (auto& cache) { addEntry (cache, cacheEntry (5)); }, ObjectOutcome::readAgain, true, true,
      [] (const ClassifiedObject& c)
      {
          EXPECT_TRUE (c.record.loaded);
          EXPECT_TRUE (c.record.contentCheckPending);
          EXPECT_EQ (c.record.contentKey, 5u);
          EXPECT_EQ (c.record.lastContentKey, 5u);
          EXPECT_EQ (c.record.lrResult.lag, 3.5);
          EXPECT_TRUE (c.record.lrAnalysed);
          EXPECT_FALSE (c.cacheTakeover);
      } },
    { "cached audio with another channel count is no hit", newObject, noChange, false,
      [] (auto& cache) { addEntry (cache, cacheEntry (5, 2)); }, ObjectOutcome::readAgain, true, true,
      [] (const ClassifiedObject& c)
      {
          EXPECT_FALSE (c.record.loaded);
          EXPECT_EQ (c.record.lastContentKey, 0u);
      } },
    { "cached audio with identity 0 gives no measurement", newObject, noChange, false,
      [] (auto& cache) { addEntry (cache, cacheEntry (0)); }, ObjectOutcome::readAgain, true, true,
      [] (const ClassifiedObject& c) { EXPECT_FALSE (c.record.loaded); } },
    { "new object without sample access waits", newObject, [] (auto& v) { v.samplesAccessible = false; }, false, noCache,
      ObjectOutcome::waitForAudio, true, true,
      [] (const ClassifiedObject& c)
      {
          EXPECT_TRUE (c.record.waitingForAudio);
          EXPECT_EQ ((std::uint32_t) c.record.waitingSinceMs, nowMs);
      } },
    { "read object left alone is kept", [] { return std::optional (analysedRecord()); }, noChange, false, noCache, ObjectOutcome::keep,
      false, false, [] (const ClassifiedObject& c) { EXPECT_TRUE (c.record.loaded); } },
    { "changed audio is read again", [] { return std::optional (analysedRecord()); }, noChange, true, noCache, ObjectOutcome::readAgain,
      true, true, [] (const ClassifiedObject& c) { EXPECT_FALSE (c.record.loaded); } },
    { "changed audio is not taken from the cache", [] { return std::optional (analysedRecord()); }, noChange, true,
      [] (auto& cache) { addEntry (cache, cacheEntry (5)); }, ObjectOutcome::readAgain, true, true,
      [] (const ClassifiedObject& c) { EXPECT_FALSE (c.record.loaded); } },
    { "changed audio of a piece ends the piece",
      []
      {
          auto s = analysedRecord();
          s.cutParentKey = 9;
          return std::optional (s);
      },
      noChange, true, noCache, ObjectOutcome::readAgain, true, true,
      [] (const ClassifiedObject& c) { EXPECT_EQ (c.record.cutParentKey, 0u); } },
    { "kept offline with changed audio and no access waits",
      []
      {
          auto s = analysedRecord();
          s.keptWhileOffline = true;
          return std::optional (s);
      },
      [] (auto& v) { v.samplesAccessible = false; }, true, noCache, ObjectOutcome::waitForAudio, false, true,
      [] (const ClassifiedObject& c)
      {
          EXPECT_TRUE (c.record.waitingForAudio);
          EXPECT_FALSE (c.record.loaded);
      } },
    { "kept offline and back online where it was is kept",
      []
      {
          auto s = analysedRecord();
          s.keptWhileOffline = true;
          s.waitingForAudio = true;
          s.waitingSinceMs = 1234;
          return std::optional (s);
      },
      noChange, false, noCache, ObjectOutcome::keep, false, false,
      [] (const ClassifiedObject& c)
      {
          EXPECT_FALSE (c.record.keptWhileOffline);
          EXPECT_FALSE (c.record.waitingForAudio);
          EXPECT_EQ (c.record.waitingSinceMs, 0);
          EXPECT_TRUE (c.record.loaded);
      } },
    { "kept offline and still offline where it was keeps its analysis",
      []
      {
          auto s = analysedRecord();
          s.keptWhileOffline = true;
          return std::optional (s);
      },
      [] (auto& v) { v.samplesAccessible = false; }, false, noCache, ObjectOutcome::keep, false, false,
      [] (const ClassifiedObject& c)
      {
          EXPECT_TRUE (c.record.keptWhileOffline);
          EXPECT_TRUE (c.record.loaded);
      } },
    { "kept offline and moved while offline waits",
      []
      {
          auto s = analysedRecord();
          s.keptWhileOffline = true;
          return std::optional (s);
      },
      [] (auto& v)
      {
          v.samplesAccessible = false;
          v.position += 4800;
      },
      false, noCache, ObjectOutcome::waitForAudio, false, true, nothingMore },
    { "kept offline, moved and back online is analysed again",
      []
      {
          auto s = analysedRecord();
          s.keptWhileOffline = true;
          return std::optional (s);
      },
      [] (auto& v) { v.position += 4800; }, false, noCache, ObjectOutcome::analyseAgain, true, true, nothingMore },
    { "moved object is analysed again", [] { return std::optional (analysedRecord()); }, [] (auto& v) { v.track = fakeTrack (2); }, false,
      noCache, ObjectOutcome::analyseAgain, true, true, [] (const ClassifiedObject& c) { EXPECT_TRUE (c.record.movedSinceAnalysis); } },
    { "moved object never analysed anywhere is analysed again",
      []
      {
          auto s = analysedRecord();
          s.analysedPlacementKnown = false;
          return std::optional (s);
      },
      [] (auto& v) { v.position += 1; }, false, noCache, ObjectOutcome::analyseAgain, true, true, nothingMore },
    { "object back where it was analysed is unmarked and logged",
      []
      {
          auto s = analysedRecord();
          s.position += 4800;
          s.movedSinceAnalysis = true;
          return std::optional (s);
      },
      noChange, false, noCache, ObjectOutcome::backWhereAnalysed, false, true,
      [] (const ClassifiedObject& c)
      {
          EXPECT_FALSE (c.record.movedSinceAnalysis);
          ASSERT_EQ (c.logLines.size(), 1u);
          EXPECT_EQ (c.logLines[0], "document: 'Kick' is back where it was analysed -> no new analysis");
      } },
    { "object trimmed at its start is read again", [] { return std::optional (analysedRecord()); },
      [] (auto& v)
      {
          v.fileStart = 4800;
          v.position += 4800;
      },
      false, noCache, ObjectOutcome::readAgain, true, true,
      [] (const ClassifiedObject& c)
      {
          EXPECT_EQ (c.record.length, 43200);
          EXPECT_EQ (c.record.cutParentKey, 77u) << "the trimmed object is a piece of its former self";
      } },
    { "object moved and trimmed so that its file offset changed is no piece", [] { return std::optional (analysedRecord()); },
      [] (auto& v) { v.fileStart = 4800; }, false, noCache, ObjectOutcome::readAgain, true, true,
      [] (const ClassifiedObject& c) { EXPECT_EQ (c.record.cutParentKey, 0u); } },
    { "object with access back after a wait is read again",
      []
      {
          auto s = analysedRecord();
          s.loaded = false;
          s.readComplete = false;
          s.samplesAccessible = false;
          s.waitingForAudio = true;
          return std::optional (s);
      },
      noChange, false, noCache, ObjectOutcome::readAgain, true, true, nothingMore },
    { "object marked for reading again is read",
      []
      {
          auto s = analysedRecord();
          s.loaded = false;
          return std::optional (s);
      },
      noChange, false, noCache, ObjectOutcome::readAgain, true, true, nothingMore },
    { "object marked for reading again takes its cached measurement at the look-up",
      []
      {
          auto s = analysedRecord();
          s.loaded = false;
          return std::optional (s);
      },
      noChange, false, [] (auto& cache) { addEntry (cache, cacheEntry (5)); }, ObjectOutcome::keep, false, false,
      [] (const ClassifiedObject& c)
      {
          EXPECT_TRUE (c.cacheTakeover);
          EXPECT_TRUE (c.record.loaded);
          EXPECT_FALSE (c.record.contentCheckPending);
          EXPECT_EQ (c.record.contentKey, 5u);
      } },
    { "a known piece that moves is no piece any more",
      []
      {
          auto s = analysedRecord();
          s.loaded = false;
          s.readComplete = false;
          s.cutParentKey = 9;
          return std::optional (s);
      },
      [] (auto& v) { v.position += 10; }, false, noCache, ObjectOutcome::readAgain, true, true,
      [] (const ClassifiedObject& c) { EXPECT_EQ (c.record.cutParentKey, 0u); } },
    { "an unread object walked again while a pass is to read it is no new work", unreadRecord, noChange, false, noCache,
      ObjectOutcome::keep, false, false, [] (const ClassifiedObject& c) { EXPECT_FALSE (c.record.loaded); }, true },
    { "an unread object with no pass to read it is read again", unreadRecord, noChange, false, noCache, ObjectOutcome::readAgain, true,
      true, nothingMore, false },
    { "an unread object that moved while a pass is to read it is read again", unreadRecord, [] (auto& v) { v.position += 480; }, false,
      noCache, ObjectOutcome::readAgain, true, true, nothingMore, true },
    { "an unread object whose audio changed while a pass is to read it is read again", unreadRecord, noChange, true, noCache,
      ObjectOutcome::readAgain, true, true, nothingMore, true },
};

class ObjectClassificationTable : public ::testing::TestWithParam<Case>
{
};

TEST_P (ObjectClassificationTable, DecidesTheOutcome)
{
    const auto& c = GetParam();
    auto host = hostValues();
    c.host (host);
    std::map<SourceSpanKey, ObjectCacheEntry> cache;
    c.cache (cache);

    ClassificationContext context;
    context.objectCache = &cache;
    context.contentChanged = c.contentChanged;
    context.readPending = c.readPending;
    context.nowMs = nowMs;

    const auto out = classifyObject (c.known(), host, context);
    EXPECT_EQ (out.outcome, c.outcome);
    EXPECT_EQ (out.newWork, c.newWork);
    EXPECT_EQ (out.documentChanged, c.documentChanged);
    c.check (out);
}

INSTANTIATE_TEST_SUITE_P (Cases, ObjectClassificationTable, ::testing::ValuesIn (cases),
                          [] (const auto& info)
                          {
                              std::string name;
                              for (const char* p = info.param.name; *p != 0; ++p)
                                  name += std::isalnum ((unsigned char) *p) ? *p : '_';
                              return name;
                          });

TEST (ObjectClassification, ANewRegionInsideAnAnalysedObjectAtTheSameOffsetIsAPieceOfIt)
{
    std::map<ara::ARAPlaybackRegion*, SourceRecord> objects;
    auto parent = analysedRecord();
    parent.region = fakeRegion (2);
    parent.contentKey = 9;
    parent.curve0.valid = true;
    parent.ownTrim = true;
    parent.trim = 1.5f;
    objects[parent.region] = parent;

    ClassificationContext context;
    context.objects = &objects;
    context.nowMs = nowMs;

    struct Piece
    {
        std::int64_t fileStart, fileEnd, position;
        bool isPiece;
    };
    const Piece pieces[] = {
        { 0, 24000, 96000, true },       // first half of a cut
        { 24000, 48000, 120000, true },  // second half, same offset
        { 24000, 48000, 121000, false }, // moved on the timeline
        { 0, 48000, 96000, false },      // the parent's whole range is a copy, not a piece
        { 24000, 24000, 120000, false }, // empty
    };
    for (const auto& p : pieces)
    {
        auto host = hostValues();
        host.fileStart = p.fileStart;
        host.fileEnd = p.fileEnd;
        host.position = p.position;
        const auto out = classifyObject (std::nullopt, host, context);
        SCOPED_TRACE (testing::Message() << p.fileStart << ".." << p.fileEnd << " at " << p.position);
        EXPECT_EQ (out.record.cutParentKey, p.isPiece ? 9u : 0u);
        EXPECT_EQ (out.record.curve0.valid, p.isPiece);
        EXPECT_EQ (out.record.ownTrim, p.isPiece);
        EXPECT_EQ (out.logLines.size(), p.isPiece ? 1u : 0u);
        EXPECT_EQ (out.outcome, ObjectOutcome::readAgain);
    }

    // On another track, or with changed audio, nothing is inherited.
    auto elsewhere = hostValues();
    elsewhere.fileEnd = 24000;
    elsewhere.track = fakeTrack (3);
    EXPECT_EQ (classifyObject (std::nullopt, elsewhere, context).record.cutParentKey, 0u);
    auto changed = hostValues();
    changed.fileEnd = 24000;
    context.contentChanged = true;
    EXPECT_EQ (classifyObject (std::nullopt, changed, context).record.cutParentKey, 0u);
}

TEST (ObjectClassification, ANewObjectTakesTheRestoredTrimOfLargestOverlapOfItsOwnSource)
{
    std::vector<AlignmentEngine::RestoredObjectTrim> trims{
        { "src-1", -48000, 0, 9.0 },    // touches the range only
        { "src-1", 0, 10000, 2.5 },     // overlap 10000
        { "other", 0, 48000, 7.0 },     // another source
        { "src-1", 20000, 30000, 3.0 }, // overlap 10000, later: loses the tie
        { "src-1", 0, 30000, 4.0 },     // overlap 30000
    };
    ClassificationContext context;
    context.restoredObjectTrims = &trims;

    const auto out = classifyObject (std::nullopt, hostValues(), context);
    EXPECT_TRUE (out.record.ownTrim);
    EXPECT_FLOAT_EQ (out.record.trim, 4.0f);
    ASSERT_FALSE (out.logLines.empty());
    EXPECT_EQ (out.logLines[0], "document: 'Kick' hand trim of the object restored: 4.000 smp");

    trims.pop_back();
    EXPECT_FLOAT_EQ (classifyObject (std::nullopt, hostValues(), context).record.trim, 2.5f);

    // An object with an empty key matches only trims with an empty key.
    trims = { { "", 0, 48000, 1.25 } };
    auto unnamed = hostValues();
    EXPECT_FALSE (classifyObject (std::nullopt, unnamed, context).record.ownTrim);
    unnamed.key = "";
    EXPECT_FLOAT_EQ (classifyObject (std::nullopt, unnamed, context).record.trim, 1.25f);

    // Known objects keep their own trim.
    auto known = analysedRecord();
    EXPECT_FALSE (classifyObject (known, hostValues(), context).record.ownTrim);
}

TEST (ObjectClassification, HostTimesBecomeRoundedSamplesAndBrokenValuesGiveZero)
{
    EXPECT_EQ (secondsToSamples (1.0, 48000.0), 48000);
    EXPECT_EQ (secondsToSamples (0.5 / 48000.0, 48000.0), 1);
    EXPECT_EQ (secondsToSamples (0.49 / 48000.0, 48000.0), 0);
    EXPECT_EQ (secondsToSamples (-1.5 / 48000.0, 48000.0), -1);
    EXPECT_EQ (secondsToSamples (std::numeric_limits<double>::quiet_NaN(), 48000.0), 0);
    EXPECT_EQ (secondsToSamples (1.0, std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ (secondsToSamples (1e300, 48000.0), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ (secondsToSamples (-1e300, 48000.0), std::numeric_limits<std::int64_t>::min());
}

} // namespace
} // namespace kvn
