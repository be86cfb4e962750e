// The document archive through the host simulation: what a host stores and
// hands back when it saves and reopens a project, parts of documents, cut and
// damaged archives and a host whose reads or writes fail.

#include "ControllerTestSupport.h"
#include "ara/ArchiveSections.h"
#include "dsp/PhaseMeasure.h"
#include "engine/core/ObjectThumbnails.h"
#include "platform/ara/TestPlugIn.h"

#include <set>

namespace kvn::test
{
namespace
{
using ara::host::AraHost;
using ara::host::ArchiveFaults;

/** Two files on two tracks: the kick (stereo, two modifications, two
    regions) and the snare. Host IDs are the same in every host made here,
    as they are when a project is reopened. */
struct ArchiveDocument
{
    // The IDs start at -1, which stands for "not created yet"; buildDocument fills in each one.
    int trackA = -1, trackB = -1;
    int sourceA = -1, sourceB = -1;
    int modA = -1, modA2 = -1, modB = -1;
    int regionA1 = -1, regionA2 = -1, regionB = -1;
};

// Sources are created with fixed persistent IDs ("kick-id", "snare-id"). The tests look restored
// data up by these strings, so a second host built by this function can be matched with an archive
// from the first.
ArchiveDocument buildDocument (AraHost& host)
{
    ArchiveDocument d;
    // The edit stays open until the function returns, so the host simulation sees tracks, sources,
    // modifications and regions as one edit.
    const AraHost::ScopedEdit edit (host);
    d.trackA = host.addTrack ("Kick");
    d.trackB = host.addTrack ("Snare");
    d.sourceA = host.addAudioSource ("kick", testAudio (2, 48000 * 4), 48000.0, "kick-id");
    d.modA = host.addAudioModification (d.sourceA);
    // The second modification gets no playback region. The archive still has to hold a record for
    // it, which the record count and subset tests rely on.
    d.modA2 = host.addAudioModification (d.sourceA);
    d.sourceB = host.addAudioSource ("snare", testAudio (1, 48000 * 4), 48000.0, "snare-id");
    d.modB = host.addAudioModification (d.sourceB);
    d.regionA1 = host.addPlaybackRegion (d.modA, d.trackA, { 0.0, 1.0, 0.0 });
    // The braces hold start, length and offset into the source in seconds. This region therefore
    // covers samples 96000 to 144000 of the file, while regionA1 covers 0 to 48000, so the two
    // objects of the kick have different file ranges.
    d.regionA2 = host.addPlaybackRegion (d.modA, d.trackA, { 2.0, 1.0, 2.0 });
    d.regionB = host.addPlaybackRegion (d.modB, d.trackB, { 0.0, 2.0, 0.0 });
    return d;
}

// Builds a measurement in which the lag is the one value that varies. Results placed in different
// caches can then be told apart by their lag alone.
RobustResult sure (double lag)
{
    RobustResult r;
    r.lag = lag;
    r.verdict = 2;
    r.weak = 0;
    r.frames = 20;
    r.similarity = 0.8;
    return r;
}

/** A second host: the project reopened in a new document controller. */
struct ReopenedHost
{
    // Repeats the setup of ControllerTest for a host that lives inside a test body. With the
    // thread stopped, the services emptied and the quiet period at its maximum, no pass can change
    // the restored state between a restore and the checks on it.
    ReopenedHost()
    {
        EXPECT_TRUE (host.createDocumentController ("Song"));
        engine().stopEngineThread();
        engine().services = EngineServices{};
        engine().quietPeriodMs = std::numeric_limits<std::uint32_t>::max();
    }
    ~ReopenedHost() { host.teardown(); }
    // Needs a live document controller, so it can be called from the moment
    // createDocumentController has succeeded until teardown.
    AlignmentEngine& engine() { return host.getSpecialisation<DocumentController>()->engine; }

    AraHost host{ controllerFactory() };
};

// Starts each test with the kick and snare document already built but nothing analysed. Tests that
// need results call fillAnalysis first, then store.
class DocumentArchiveTest : public ControllerTest
{
protected:
    DocumentArchiveTest() { doc = buildDocument (host); }

    /** Everything a user's analysis holds: results, hand trims, groups,
        curves, thumbnails, measurements and live listening. */
    void fillAnalysis()
    {
        // The main lock is held for the whole fill, and the pair cache lock is taken inside it
        // further down. The tests that read both groups of state take them in the same order:
        // mainLock first, then pairCacheLock.
        const juce::ScopedLock lock (engine().mainLock);
        auto& kick = engine().tracks.at (trackOf (doc.trackA)).settings;
        // The settings differ from one another and mostly use values unlikely to be defaults, so a
        // field that is lost or swapped on the way through the archive shows up. Fractions such as
        // 12.5 are exact in binary, which is why the tests can compare them with EXPECT_EQ.
        kick.manualTrim = 12.5f;
        kick.bypass = true;
        kick.group = 3;
        kick.handReference = true;
        kick.polarityChoice = -1;
        kick.invertChannel = 1;
        kick.spectrumOff = true;
        kick.lrReferenceChannel = 2;
        kick.spectralLimit = 5000;
        kick.lrSpectralLimit = 10999;
        kick.msConfirmed = true;
        kick.lowerEdgeHz = 120.0f;
        kick.lrLowerEdgeHz = 80.0f;
        kick.colour = 0xFFFFFFFFu;
        // A name outside ASCII makes the round trip cover UTF-8 text, where the number of bytes
        // differs from the number of characters.
        kick.groupName = juce::String::fromUTF8 ("Барабаны");
        kick.alignmentBand = 1;
        kick.linkPartner = "Snare";
        kick.resultSlot = 1;
        auto& snare = engine().tracks.at (trackOf (doc.trackB)).settings;
        snare.group = -2;
        snare.spectralLimit = 44;
        snare.msRejected = true;

        // Puts an object into the state a finished pass leaves: the outcome is applied first, then
        // the pass is marked as ended. It does what markRead does, with a left/right measurement
        // added.
        const auto read = [this] (int region, std::uint64_t key, double lrLag)
        {
            auto& s = engine().objects.at (regionOf (region));
            ObjectReadOutcome outcome;
            outcome.contentKey = key;
            outcome.lrMeasured = sure (lrLag);
            applySuccessfulRead (s, std::move (outcome));
            markAnalysisPassEnded (s);
        };
        // Two of the three objects are read. Together with the "gone-id" entry below they give the
        // three cache entries the tests expect; regionA2 is left unread and carries a hand trim
        // instead.
        read (doc.regionA1, 1001, 0.5);
        read (doc.regionB, 1002, 0.0);
        auto& a2 = engine().objects.at (regionOf (doc.regionA2));
        a2.ownTrim = true;
        a2.trim = -7.25f;
        auto& a1 = engine().objects.at (regionOf (doc.regionA1));
        // This key ties the object to the entries stored under 77 in phaseMeasureCache and
        // spectralDelayCache at the end of this method.
        a1.spectralKey0 = 77;

        // An entry for a source that is not in the document. It must survive a save all the same,
        // or the cached result would be lost for a source that is absent just now.
        ObjectCacheEntry gone;
        gone.sourceId = "gone-id";
        gone.fileEnd = 9600;
        gone.cacheIdentity = 555;
        gone.loadResult = gone.measurement = sure (1.0);
        engine().objectCache[{ "gone-id", 0, 9600 }] = gone;

        // The thumbnail key is taken from the object's own file range, not written out, so it
        // keeps matching if the region layout in buildDocument changes.
        engine().thumbnails[{ "kick-id", a1.fileStart, a1.fileEnd }] =
            makeThumbnail (std::vector<float> (256, 0.5f), std::vector<float> (256, 0.2f));

        auto& slots = engine().storedResults[trackOf (doc.trackA)];
        slots[liveResultSlot].holdsResult = true;
        // Listening is recorded in two places: samples 0 to 48000 in the live slot here, and 4000
        // samples from 96000 in heardMasks below. The ranges do not touch, so the snapshot
        // restored for "kick-id" must hold two ranges; a store that missed one of the places would
        // give one.
        slots[liveResultSlot].heard.add (0, 48000);
        engine().heardMasks[trackOf (doc.trackA)].add (96000, 4000);
        SourceResultSnapshot goneSnap;
        goneSnap.attackStored = 1;
        goneSnap.activeResultSet = 2;
        // A snapshot restored earlier for a source the document does not have. It lets the tests
        // check that such snapshots are passed on by a full store and left out by a partial
        // restore that does not map them.
        engine().restoredSnapshots["gone-id"] = goneSnap;

        const juce::ScopedLock pairs (engine().pairCacheLock);
        PairCacheEntry entry;
        entry.result = sure (-37.0);
        entry.windows.push_back ({ 24000.0, GccPeak{ -37.0, 1, {}, 0.7, 11.0, 9, {} } });
        entry.envelopeScan.halfWidth = 1;
        entry.envelopeScan.windows = 2;
        entry.envelopeScan.scores = { 0.1, 0.9, 0.2 };
        entry.envelopeScan.windowLags = { -40, -32 };
        // 1001 and 1002 are the content keys given to the kick and snare objects above, so the
        // pair entries refer to objects that exist. The coarse cache uses the same key without the
        // fourth number.
        engine().pairCache[{ 1001, 1002, 480, 60 }] = entry;
        engine().coarsePairCache[{ 1001, 1002, 480 }] = entry;
        auto measure = std::make_shared<PhaseMeasure>();
        measure->frames = 32;
        measure->cross[100] = { 0.25, -0.5 };
        engine().phaseMeasureCache[77] = measure;
        engine().spectralDelayCache[77] = 0.75;
    }

    // Reports a failed store with EXPECT and returns an empty block, because the fatal ASSERT
    // macros of GoogleTest cannot be used in a function that returns a value. Tests that expect a
    // failure call host.storeDocument directly.
    juce::MemoryBlock store (const ArchiveFaults& faults = {})
    {
        auto archive = host.storeDocument (faults);
        EXPECT_TRUE (archive.has_value());
        return archive.value_or (juce::MemoryBlock{});
    }

    ArchiveDocument doc;
};

// Copies the block into a vector so that GoogleTest can compare two archives element by element
// and print where they differ.
std::vector<std::uint8_t> bytesOf (const juce::MemoryBlock& block)
{
    const auto* p = static_cast<const std::uint8_t*> (block.getData());
    return { p, p + block.getSize() };
}

//==============================================================================
TEST_F (DocumentArchiveTest, StoreRestoreStoreGivesTheSameBytes)
{
    // Equal bytes also require a stable order of records. The tracks and objects are keyed by
    // pointers, and both hosts are alive at once, so an order taken from those addresses could
    // differ between the two archives.
    fillAnalysis();
    const auto first = store();
    ASSERT_GT (first.getSize(), 4097u * 64u);

    ReopenedHost reopened;
    buildDocument (reopened.host);
    ASSERT_TRUE (reopened.host.restoreDocument (first));
    const auto second = reopened.host.storeDocument();
    ASSERT_TRUE (second.has_value());
    EXPECT_EQ (bytesOf (*second), bytesOf (first));

    // And what came back is the user's analysis, not only its bytes.
    auto& e = reopened.engine();
    const juce::ScopedLock lock (e.mainLock);
    // The restored settings wait under the source ID in pendingTrackSettings, since no regroup has
    // run to hand them to the tracks. That is why the checks look here and not in the tracks map.
    const auto& kick = e.pendingTrackSettings.at ("kick-id");
    EXPECT_EQ (kick.group, 3);
    EXPECT_EQ (kick.manualTrim, 12.5f);
    EXPECT_EQ (kick.lrSpectralLimit, 10999);
    EXPECT_TRUE (kick.spectrumOff);
    EXPECT_EQ (kick.colour, 0xFFFFFFFFu);
    EXPECT_EQ (kick.groupName, juce::String::fromUTF8 ("Барабаны"));
    EXPECT_EQ (kick.linkPartner, "Snare");
    EXPECT_EQ (e.pendingTrackSettings.at ("snare-id").group, -2);
    EXPECT_EQ (e.restoredSnapshots.at ("kick-id").activeResultSet, 1);
    // The live slot's range and the one from heardMasks arrive joined in one snapshot, still as
    // two separate ranges.
    EXPECT_EQ (e.restoredSnapshots.at ("kick-id").heard.ranges.size(), 2u);
    EXPECT_EQ (e.objectCache.size(), 3u);
    // ASSERT, not EXPECT, because the next line indexes the first element.
    ASSERT_EQ (e.restoredObjectTrims.size(), 1u);
    EXPECT_EQ (e.restoredObjectTrims[0].trim, -7.25);
    const juce::ScopedLock pairs (e.pairCacheLock);
    EXPECT_EQ (e.pairCache.size(), 1u);
    EXPECT_EQ (e.coarsePairCache.size(), 1u);
    EXPECT_EQ (e.spectralDelayCache.at (77), 0.75);
}

TEST_F (DocumentArchiveTest, AHandTrimOfAnObjectNoRendererPlaysIsStoredAndRestored)
{
    // The user trimmed the snare; then the host took it out of every
    // renderer (a muted or frozen track): the object is parked, the trim is
    // still the user's.
    {
        const juce::ScopedLock lock (engine().mainLock);
        auto& snare = engine().objects.at (regionOf (doc.regionB));
        snare.ownTrim = true;
        snare.trim = 3.5f;
    }
    const auto instance = host.addInstance (std::make_unique<ara::test::TestProcessor>(), ara::kARAPlaybackRendererRole, doc.trackA);
    ASSERT_GT (instance, 0);
    // The renderer gets the two kick regions and not the snare, so after the rescan the snare is
    // an object that no renderer plays.
    host.assignRegionsToInstance (instance, { doc.regionA1, doc.regionA2 });
    runRescan();
    // These two checks confirm the setup: the snare has moved from objects to objectsCopy. Without
    // them the test could pass while the trim was still being stored from the ordinary map.
    ASSERT_EQ (engine().objects.count (regionOf (doc.regionB)), 0u);
    ASSERT_EQ (engine().objectsCopy.count (regionOf (doc.regionB)), 1u);
    const auto archive = store();
    host.removeInstance (instance);

    ReopenedHost reopened;
    // The document is not rebuilt here, so the trim has to be kept under its source ID and file
    // range even though no matching source exists yet.
    ASSERT_TRUE (reopened.host.restoreDocument (archive));
    auto& e = reopened.engine();
    const juce::ScopedLock lock (e.mainLock);
    ASSERT_EQ (e.restoredObjectTrims.size(), 1u);
    EXPECT_EQ (e.restoredObjectTrims[0].sourceId, "snare-id");
    EXPECT_EQ (e.restoredObjectTrims[0].fileStart, 0);
    // The snare region lasts two seconds from offset 0, which at 48 kHz gives samples 0 to 96000.
    EXPECT_EQ (e.restoredObjectTrims[0].fileEnd, 2 * 48000);
    EXPECT_EQ (e.restoredObjectTrims[0].trim, 3.5);
}

TEST_F (DocumentArchiveTest, TwoModificationsOfOneSourceGiveTwoRecordsAndOneEntry)
{
    fillAnalysis();
    const auto archive = store();
    std::int64_t count = 0;
    // The archive begins with an eight-byte record count. There is one record per modification, so
    // the document gives 3: two for the kick and one for the snare.
    std::memcpy (&count, archive.getData(), 8);
    EXPECT_EQ (count, 3);

    ReopenedHost reopened;
    ASSERT_TRUE (reopened.host.restoreDocument (archive));
    // Both kick records carry the same source ID and fall into one map entry, so three records
    // give two entries. The log still shows the kick twice, once for each record read.
    EXPECT_EQ (reopened.engine().pendingTrackSettings.size(), 2u);
    EXPECT_EQ (logCount ("archive: track setting 'kick-id'"), 2u);
}

// Derives from TemporaryAppData directly, so the empty ReopenedHost is the one host in the test
// and no document is built beforehand.
class DocumentArchiveEmpty : public kvn::testing::TemporaryAppData
{
};

TEST_F (DocumentArchiveEmpty, AnEmptyDocumentStoresTheSmallestArchive)
{
    ReopenedHost empty;
    const auto archive = empty.host.storeDocument();
    ASSERT_TRUE (archive.has_value());
    // Count 0; the 32-byte cache blob with its size; nine tags with their
    // counts or blob sizes, the thumbnail blob being its entry count alone.
    EXPECT_EQ (archive->getSize(), 8u + 8u + 32u + 9u * 16u + 4u);
}

//==============================================================================
/** A small archive of one source with nothing measured, and the positions
    at which an older version's archive could end. */
class SmallArchiveTest : public ControllerTest
{
protected:
    // One source, one modification and one region give exactly one settings record. The fixed byte
    // offsets in the tests below depend on this and on the length of "s-id", so a change here
    // shifts them.
    SmallArchiveTest()
    {
        const AraHost::ScopedEdit edit (host);
        const auto track = host.addTrack ("T");
        const auto source = host.addAudioSource ("s", testAudio (1, 48000), 48000.0, "s-id");
        host.addPlaybackRegion (host.addAudioModification (source), track, { 0.0, 1.0, 0.0 });
    }

    juce::MemoryBlock store()
    {
        auto archive = host.storeDocument();
        EXPECT_TRUE (archive.has_value());
        return archive.value_or (juce::MemoryBlock{});
    }

    // The cut test restores into the same host again and again. Without this reset, the record
    // restored at cut 49 would still be there at cut 50 and later, and the checks would pass on
    // leftovers.
    void clearRestoredState()
    {
        const juce::ScopedLock lock (engine().mainLock);
        engine().pendingTrackSettings.clear();
        engine().objectCache.clear();
        engine().restoredObjectTrims.clear();
    }
};

TEST_F (SmallArchiveTest, ACutAtEveryByteKeepsWhatCameBeforeAndReportsFailure)
{
    {
        const juce::ScopedLock lock (engine().mainLock);
        // The document has a single track, so begin() is that track. Group 4 lets the test tell
        // the restored record from one with default values.
        engine().tracks.begin()->second.settings.group = 4;
    }
    const auto archive = store();
    // 41-byte settings record ("s-id" and its eight values), the empty cache
    // blob, then the sections: the lower edges and colours hold one record each.
    const std::set<std::size_t> blockEnds = { 49, 89, 126, 146, 175, 191, 207, 223, 239, 255, 277 };
    // The ends add up as follows: 8 for the count and 41 for the record give 49; 8 for the blob
    // size and 32 for the blob give 89. Each section then takes 16 bytes for its tag and its count
    // or size, plus its content: 37, 20 and 29 bytes lead to 175, five empty sections to 255, and
    // the last one, with 6 bytes of content, to 277.
    ASSERT_EQ (archive.getSize(), 277u);

    for (std::size_t cut = 0; cut <= archive.getSize(); ++cut)
    {
        SCOPED_TRACE (cut);
        clearRestoredState();
        ArchiveFaults faults;
        faults.cutShortTo = (std::int64_t) cut;
        const bool restored = host.restoreDocument (archive, faults);
        // A cut at the end of a block looks like an archive from a version that had fewer blocks,
        // so it counts as complete. Any other length fails, including 0, and 8, where the count
        // promises a record that is not there.
        EXPECT_EQ (restored, blockEnds.count (cut) > 0);
        const juce::ScopedLock lock (engine().mainLock);
        const auto entry = engine().pendingTrackSettings.find ("s-id");
        // The settings record is complete from byte 49 on, so it must be kept even when a later
        // block is cut and the restore reports failure. The ASSERT also guards the dereference
        // below.
        ASSERT_EQ (entry != engine().pendingTrackSettings.end(), cut >= 49);
        if (cut >= 49)
        {
            EXPECT_EQ (entry->second.group, 4);
        }
    }
}

TEST_F (SmallArchiveTest, ASettingsOnlyArchiveAndCountsBeyondTheData)
{
    archive::ByteWriter settingsOnly;
    // A count of zero with nothing after it is a complete archive of eight bytes. The missing
    // cache is noted in the log but is not a failure.
    settingsOnly.appendInt64 (0);
    EXPECT_TRUE (host.restoreDocument (juce::MemoryBlock (settingsOnly.bytes.data(), settingsOnly.bytes.size())));
    EXPECT_EQ (logCount ("-> no analysis cache in this archive (saved by an older build or before analysis)"), 1u);

    archive::ByteWriter promised;
    promised.appendInt64 (1000000000000); // a count no archive can hold
    promised.appendString ("a");
    // 36 zero bytes stand for the values that follow the ID, so the first record is whole and the
    // second is missing. The reader has to stop where the data ends, whatever the count says, and
    // keep the record "a" it already has.
    promised.bytes.resize (promised.bytes.size() + 36, 0);
    // Limits the search below to lines written by the second restore.
    markLog();
    EXPECT_FALSE (host.restoreDocument (juce::MemoryBlock (promised.bytes.data(), promised.bytes.size())));
    EXPECT_NE (logSinceMark().find ("(archive cut short)"), std::string::npos);
    EXPECT_EQ (engine().pendingTrackSettings.count ("a"), 1u);
}

TEST_F (SmallArchiveTest, ADamagedCacheBlockIsIgnoredAndTheSectionsStillRead)
{
    auto bytes = bytesOf (store());
    // Byte 61: 49 bytes of settings, 8 for the blob size, then 4 into the blob. The size field
    // stays intact, so the reader can still step over the rejected blob and find the sections
    // behind it.
    bytes[49 + 8 + 4] = 3; // cache version 3
    EXPECT_TRUE (host.restoreDocument (juce::MemoryBlock (bytes.data(), bytes.size())));
    EXPECT_EQ (logCount ("archive: analysis cache ignored (other version / damaged) -> objects will be analysed"), 1u);
    EXPECT_EQ (logCount ("archive: group names restored (0 source(s))"), 1u);

    // A hostile ID reaches the log escaped.
    archive::ByteWriter w;
    w.appendInt64 (1);
    w.appendString ("evil'\n2026 forged line");
    w.bytes.resize (w.bytes.size() + 36, 0);
    host.restoreDocument (juce::MemoryBlock (w.bytes.data(), w.bytes.size()));
    // The quote and the line break inside the ID must appear as \x27 and \x0a. Written raw, the
    // quote would close the quoted name early and the break would start what looks like a separate
    // log line.
    EXPECT_EQ (logCount ("archive: track setting 'evil\\x27\\x0a2026 forged line'"), 1u);
    EXPECT_EQ (logCount ("evil'\n"), 0u);
}

TEST_F (SmallArchiveTest, AnOlderArchiveWithoutColoursStillGivesItsLiveRecordsAndSnapshots)
{
    archive::ByteWriter w;
    w.appendInt64 (0);
    const auto blob = archive::buildCacheBlob ({});
    w.appendInt64 ((std::int64_t) blob.size());
    w.appendBytes (blob.data(), blob.size());
    w.appendInt64 (archive::tags::lowerEdges);
    w.appendInt64 (0);
    w.appendInt64 (archive::tags::thumbnails);
    w.appendInt64 (0);
    // This single value takes the place of the colour tag, and the tag of the live records follows
    // directly. The reader must drop these eight bytes and no more, or it would lose its place in
    // the later sections.
    w.appendInt64 (12345); // no colour section: whatever stands in its place is dropped
    w.appendInt64 (archive::tags::liveRecords);
    w.appendInt64 (1);
    w.appendString ("old-id");
    // Built in a writer of its own because the size goes in front of the content: 16 values of 8
    // bytes, so 128.
    archive::ByteWriter live;
    live.appendInt64 (1 | 4); // live mode, with a result
    live.appendDouble (3.5);  // delay, polarity, confidence, similarity, verdict, weak
    live.appendInt64 (-1);
    live.appendDouble (0.9);
    live.appendDouble (0.7);
    live.appendInt64 (2);
    live.appendInt64 (0);
    live.appendInt64 (1); // the curve: valid, rate, coherence, largest phase, gain, its frequency, limit
    for (const double v : { 48000.0, 0.8, 1.2, 0.5, 300.0, 2000.0 })
        live.appendDouble (v);
    live.appendInt64 (0);
    live.appendInt64 (0);
    w.appendInt64 ((std::int64_t) live.bytes.size());
    w.appendBytes (live.bytes.data(), live.bytes.size());
    w.appendInt64 (archive::tags::snapshots);
    w.appendInt64 (1);
    w.appendString ("old-id");
    archive::ByteWriter snap;
    for (const std::int64_t v : { 1, 1, 5, 3, 300, 200, 0, 100, 50, 150 }) // "all" as 5, one inverted range, two that overlap
        snap.appendInt64 (v);
    // Ten values, 80 bytes. The third one, 5, is not 1 but still has to read as true; the fourth
    // is the number of ranges, and the three start and end pairs follow.
    w.appendInt64 ((std::int64_t) snap.bytes.size());
    w.appendBytes (snap.bytes.data(), snap.bytes.size());

    EXPECT_TRUE (host.restoreDocument (juce::MemoryBlock (w.bytes.data(), w.bytes.size())));
    EXPECT_EQ (logCount ("archive: live-in-ara restored (1 source(s) in live mode)"), 1u);
    EXPECT_EQ (logCount ("archive: stored results restored for 1 source(s)"), 1u);
    const juce::ScopedLock lock (engine().mainLock);
    ASSERT_EQ (engine().savedLiveRecords.count ("old-id"), 1u);
    EXPECT_TRUE (engine().savedLiveRecords.at ("old-id").hasResult);
    EXPECT_EQ (engine().savedLiveRecords.at ("old-id").result.polarity, -1);
    const auto& heard = engine().restoredSnapshots.at ("old-id").heard;
    EXPECT_TRUE (heard.allHeard);
    // 300 to 200 ends before it starts and is dropped; 0 to 100 and 50 to 150 overlap and become 0
    // to 150.
    const std::vector<std::pair<std::int64_t, std::int64_t>> merged = { { 0, 150 } };
    EXPECT_EQ (heard.ranges, merged);
}

//==============================================================================
TEST_F (DocumentArchiveTest, AHostReadFailureLeavesTheAnalysisAsItWas)
{
    fillAnalysis();
    const auto archive = store();
    const auto size = (std::int64_t) archive.getSize();
    // The failures begin at the first byte, early in the archive, in the middle and at the very
    // last byte. Unlike a cut archive, which keeps what came before the cut, a read error must
    // leave nothing behind, even when all but one byte could be read.
    for (const auto failFrom : { std::int64_t (0), std::int64_t (30), std::int64_t (200), size / 2, size - 1 })
    {
        SCOPED_TRACE (failFrom);
        ReopenedHost reopened;
        {
            const juce::ScopedLock lock (reopened.engine().mainLock);
            // An entry that is not in the archive. It shows both kinds of damage: a restore that
            // clears the old state first would lose it, and one that stops halfway would add
            // others beside it.
            reopened.engine().pendingTrackSettings["kept-id"].group = 9;
        }
        ArchiveFaults faults;
        faults.failReadsFrom = failFrom;
        EXPECT_FALSE (reopened.host.restoreDocument (archive, faults));
        const juce::ScopedLock lock (reopened.engine().mainLock);
        EXPECT_EQ (reopened.engine().pendingTrackSettings.size(), 1u);
        EXPECT_EQ (reopened.engine().pendingTrackSettings.at ("kept-id").group, 9);
        EXPECT_TRUE (reopened.engine().objectCache.empty());
        EXPECT_TRUE (reopened.engine().thumbnails.empty());
        EXPECT_TRUE (reopened.engine().restoredSnapshots.empty());
    }
    EXPECT_GE (logCount (" (READ FAILED)"), 2u);
    // One line for each of the five hosts in the loop, all of which write to the same log.
    EXPECT_EQ (logCount ("archive: restore FAILED (host read error)"), 5u);
}

TEST_F (DocumentArchiveTest, ARefusedWriteFailsTheStore)
{
    fillAnalysis();
    // A first store without faults gives the size, so that the last case can refuse just the final
    // byte. A store that ignored the result of its last write would pass the other cases and fail
    // this one.
    const auto size = (std::int64_t) store().getSize();
    for (const auto refuseFrom : { std::int64_t (0), std::int64_t (8), std::int64_t (100), std::int64_t (3000), size - 1 })
    {
        ArchiveFaults faults;
        faults.refuseWritesFrom = refuseFrom;
        EXPECT_FALSE (host.storeDocument (faults).has_value()) << refuseFrom;
    }
}

//==============================================================================
TEST_F (DocumentArchiveTest, ASubsetOfModificationsStoresOnlyTheirSources)
{
    fillAnalysis();
    ara::host::StoreScope scope;
    // modA2 has no region of its own, yet its record must carry the kick's settings, as the check
    // for group 3 shows.
    scope.modificationIds = { doc.modA2 };
    const auto archive = host.storePartOfDocument (scope);
    ASSERT_TRUE (archive.has_value());
    std::int64_t count = 0;
    std::memcpy (&count, archive->getData(), 8);
    EXPECT_EQ (count, 1);

    ReopenedHost reopened;
    ASSERT_TRUE (reopened.host.restoreDocument (*archive));
    const juce::ScopedLock lock (reopened.engine().mainLock);
    EXPECT_EQ (reopened.engine().pendingTrackSettings.size(), 1u);
    EXPECT_EQ (reopened.engine().pendingTrackSettings.at ("kick-id").group, 3);
    // With document data the cache still travels whole.
    EXPECT_EQ (reopened.engine().objectCache.size(), 3u);
}

TEST_F (DocumentArchiveTest, AStoreWithoutDocumentDataCarriesOnlyTheListedSources)
{
    fillAnalysis();
    ara::host::StoreScope scope;
    scope.sourceIds = { doc.sourceB };
    // Without document data the cache is narrowed to the listed source: of the three entries the
    // snare's remains, while the kick's and the one for "gone-id" stay out. The pair and phase
    // caches, which are keyed by content and not by source, are left out altogether.
    scope.documentData = false;
    const auto archive = host.storePartOfDocument (scope);
    ASSERT_TRUE (archive.has_value());

    ReopenedHost reopened;
    ASSERT_TRUE (reopened.host.restoreDocument (*archive));
    auto& e = reopened.engine();
    const juce::ScopedLock lock (e.mainLock);
    EXPECT_EQ (e.pendingTrackSettings.size(), 1u);
    EXPECT_EQ (e.pendingTrackSettings.count ("snare-id"), 1u);
    ASSERT_EQ (e.objectCache.size(), 1u);
    EXPECT_EQ (e.objectCache.begin()->first.sourceId, "snare-id");
    EXPECT_TRUE (e.thumbnails.empty());
    EXPECT_TRUE (e.restoredSnapshots.empty());
    EXPECT_TRUE (e.restoredObjectTrims.empty());
    const juce::ScopedLock pairs (e.pairCacheLock);
    EXPECT_TRUE (e.pairCache.empty());
    EXPECT_TRUE (e.phaseMeasureCache.empty());
}

TEST_F (DocumentArchiveTest, APartialRestoreMapsArchivedSourcesIntoCurrentOnes)
{
    fillAnalysis();
    const auto archive = store();

    ReopenedHost reopened;
    buildDocument (reopened.host);
    ara::host::RestoreScope scope;
    // The kick's data goes to the snare of the new document. The archived snare and "gone-id" are
    // not in the map, so nothing of theirs may arrive, which leaves one settings entry.
    scope.archivedToCurrent = { { "kick-id", "snare-id" } };
    ASSERT_TRUE (reopened.host.restorePartOfDocument (archive, scope));
    auto& e = reopened.engine();
    const juce::ScopedLock lock (e.mainLock);
    ASSERT_EQ (e.pendingTrackSettings.size(), 1u);
    const auto& s = e.pendingTrackSettings.at ("snare-id");
    EXPECT_EQ (s.group, 3);
    EXPECT_EQ (s.colour, 0xFFFFFFFFu);
    // The link partner is a name and not a source ID, so the mapping leaves it as it was stored.
    EXPECT_EQ (s.linkPartner, "Snare");
    EXPECT_EQ (e.restoredSnapshots.count ("snare-id"), 1u);
    EXPECT_EQ (e.restoredSnapshots.count ("gone-id"), 0u);
    ASSERT_EQ (e.restoredObjectTrims.size(), 1u);
    EXPECT_EQ (e.restoredObjectTrims[0].sourceId, "snare-id");
    // The cache keys must carry the new ID as well, otherwise the entries could not be found for
    // the source they now belong to. The loop does not require that there are entries.
    for (const auto& [key, entry] : e.objectCache)
        EXPECT_EQ (key.sourceId, "snare-id");
}

TEST_F (DocumentArchiveTest, SettingsRestoredButNotYetTakenOverAreStoredAgain)
{
    // A project opened and saved again before its tracks took the restored
    // settings over (no regroup ran in between): the user's settings are
    // what the second save keeps, not the new tracks' defaults.
    fillAnalysis();
    const auto archive = store();
    ReopenedHost reopened;
    buildDocument (reopened.host);
    ASSERT_TRUE (reopened.host.restoreDocument (archive));
    {
        const juce::ScopedLock lock (reopened.engine().mainLock);
        ASSERT_EQ (reopened.engine().pendingTrackSettings.size(), 2u) << "nothing taken over yet";
    }
    // At this point the new tracks hold defaults and the restored values sit in
    // pendingTrackSettings, so the store has to prefer the pending ones.
    const auto again = reopened.host.storeDocument();
    ASSERT_TRUE (again.has_value());

    ReopenedHost third;
    buildDocument (third.host);
    ASSERT_TRUE (third.host.restoreDocument (*again));
    auto& e = third.engine();
    const juce::ScopedLock lock (e.mainLock);
    ASSERT_EQ (e.pendingTrackSettings.size(), 2u);
    const auto& kick = e.pendingTrackSettings.at ("kick-id");
    EXPECT_EQ (kick.group, 3);
    EXPECT_EQ (kick.manualTrim, 12.5f);
    EXPECT_TRUE (kick.bypass);
    EXPECT_EQ (kick.colour, 0xFFFFFFFFu);
    EXPECT_EQ (kick.groupName, juce::String::fromUTF8 ("Барабаны"));
    EXPECT_EQ (kick.linkPartner, "Snare");
    EXPECT_EQ (kick.alignmentBand, 1);
    const auto& snare = e.pendingTrackSettings.at ("snare-id");
    EXPECT_EQ (snare.group, -2);
    EXPECT_EQ (snare.spectralLimit, 44);
    EXPECT_TRUE (snare.msRejected);
    // The object cache and the hand trim must also come through the second save, although nothing
    // in the reopened host has used them.
    EXPECT_EQ (e.objectCache.size(), 3u);
    EXPECT_EQ (e.restoredObjectTrims.size(), 1u);
}

} // namespace
} // namespace kvn::test
