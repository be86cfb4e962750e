/*
 * Exercises the recalculate, stop, start-over, attack and status-strip actions by setting engine
 * fields directly and checking which requests, caches and marks are left behind. The fixture holds
 * the engine thread, so a request stays visible in its fields instead of being run. A
 * recalculation moves the pair cache into setAsidePairCache and notes in markedForReread the
 * objects that still held data; stopping the queued pass uses both to put things back, while
 * starting from scratch leaves both empty. Where both locks are taken, mainLock comes before
 * pairCacheLock. The colour test at the end needs no engine.
 */
#include "EngineActionsFixture.h"

#include "ara/ArchiveCodec.h"
#include "ara/DocumentArchive.h"

#include "editor/actions/Colours.h"
#include "editor/actions/LiveListening.h"
#include "editor/actions/RecalcControl.h"
#include "editor/actions/RemovedTracks.h"
#include "editor/shell/WindowState.h"

#include <chrono>
#include <thread>

namespace kvn::test
{
namespace
{
using namespace actions;

/** Four objects: two soundly read, a stereo one that lacks its in-file L/R
    measurement and one never read; three cached pairs, one of them of a
    source that has left the document. */
class RecalcControl : public EngineActionsTest
{
protected:
    RecalcControl()
    {
        kick = addTrackWithRegion ("Kick", 1, 0.0, 4.0, &kickRegion);
        room = addTrackWithRegion ("Room", 2, 0.0, 4.0, &roomRegion);
        bass = addTrackWithRegion ("Bass", 1, 0.0, 4.0, &bassRegion);
        pad = addTrackWithRegion ("Pad", 1, 0.0, 4.0, &padRegion);
        // Held before the hand edits below; a running engine thread could analyse the new regions
        // meanwhile and change the states that the tests count.
        holdEngine();
        readEverything();
        const juce::ScopedLock lock (engine().mainLock);
        auto& roomObject = engine().objects.at (regionOf (roomRegion));
        // Room has two channels, so this flag alone makes it unsound while it stays loaded. It
        // therefore counts as an object that holds data and is to be read again.
        roomObject.lrAnalysed = false;
        auto& padObject = engine().objects.at (regionOf (padRegion));
        // Pad loses both the flag and the source, so it holds nothing: it is counted for reading
        // but not marked for a reread.
        padObject.loaded = false;
        padObject.loadedSource = nullptr;
        // Starts from a finished analysis with nothing queued, so a request seen later comes from
        // the action under test.
        engine().analysisRequested = false;
        engine().analysisDone = true;

        // Looks into the object map, so it relies on mainLock being held already.
        const auto keyOf = [this] (int region) { return engine().objects.at (regionOf (region)).contentKey; };
        const juce::ScopedLock cacheLock (engine().pairCacheLock);
        // The key is ordered: this pair and the next name the same two objects in opposite order
        // and count as two entries.
        engine().pairCache[{ keyOf (kickRegion), keyOf (roomRegion), 0, 60 }] = {};
        engine().pairCache[{ keyOf (roomRegion), keyOf (kickRegion), 0, 60 }] = {};
        // 999 stands for the content key of an object that is gone, which makes this pair the 1
        // stale one among the 3 in the log line.
        engine().pairCache[{ keyOf (kickRegion), 999, 0, 60 }] = {};
        // One entry of an object to be read again and one of a sound object, to tell a selective
        // drop from a full one.
        engine().objectCache[{ "Room.wav-id", 0, 192000 }] = {};
        engine().objectCache[{ "Kick.wav-id", 0, 192000 }] = {};
    }

    // Takes no lock, so use it while the engine is held or mainLock is taken. A region the engine
    // does not know makes at() throw.
    const SourceRecord& object (int region) { return engine().objects.at (regionOf (region)); }

    // Indices of the test host, not engine keys: trackOf and regionOf turn them into the pointers
    // that the engine's maps use.
    int kick = 0, room = 0, bass = 0, pad = 0;
    int kickRegion = 0, roomRegion = 0, bassRegion = 0, padRegion = 0;
    WindowState window;
};

TEST_F (RecalcControl, RecalculateAllReadsAgainOnlyWhatIsNotSound)
{
    // Two of four: Room for its missing L/R measurement and Pad because it was not loaded.
    EXPECT_EQ (recalculateAll (engine()), 2);
    EXPECT_FALSE (object (roomRegion).loaded) << "stereo without its in-file L/R measurement";
    EXPECT_FALSE (object (padRegion).loaded);
    EXPECT_TRUE (object (kickRegion).loaded);
    EXPECT_TRUE (object (bassRegion).loaded) << "a mono object needs no L/R measurement";
    EXPECT_EQ (engine().markedForReread, (std::set<ara::ARAPlaybackRegion*>{ regionOf (roomRegion) }))
        << "only an object that held data is marked";
    // Room's cache entry goes together with its loaded flag, while the entry of Kick, which is not
    // read again, stays.
    EXPECT_EQ (engine().objectCache.count ({ "Room.wav-id", 0, 192000 }), 0u);
    EXPECT_EQ (engine().objectCache.count ({ "Kick.wav-id", 0, 192000 }), 1u);
    EXPECT_TRUE (engine().pairCache.empty());
    // The pairs that the log calls dropped are moved here, the stale one included, so that a stop
    // before the pass can bring them back.
    EXPECT_EQ (engine().setAsidePairCache.size(), 3u);
    EXPECT_TRUE (engine().analysisRequested);
    EXPECT_EQ (engine().requestTimeMs, 0u) << "due at once, without the quiet period";
    EXPECT_FALSE (engine().analysisDone);
    EXPECT_FALSE (engine().stopForNewRequest.load()) << "nothing ran";
    EXPECT_EQ (engine().recalcObjectCount.load(), 2);
    EXPECT_TRUE (logHas ("user: recalculate ALL (2 object(s) re-read (changed or suspicious), 3 cached pair(s) dropped of which 1 stale; "
                         "track comparison redone)"));
}

TEST_F (RecalcControl, ARequestWhileAPassRunsStopsItForTheNewOne)
{
    // Set by hand with no pass behind it, so the flags raised by the action stay up to be checked.
    engine().analysisRunning = true;
    recalculateAll (engine());
    // Raised besides stopFlag when a stop makes way for a new pass; with nothing running it stays
    // down, as the test above shows.
    EXPECT_TRUE (engine().stopForNewRequest.load());
    EXPECT_TRUE (engine().stopFlag.load());
    EXPECT_TRUE (logHas ("user: recalculate ALL while an analysis runs -> that pass stops now and the new one starts at once"));

    recalculateFull (engine());
    EXPECT_TRUE (logHas ("user: full recalculate while an analysis runs"));
}

TEST_F (RecalcControl, AStopBeforeTheQueuedPassStartsPutsEverythingBack)
{
    recalculateAll (engine());
    // No pass has begun, so the stop finds the request still queued and can undo it completely.
    stopAnalysis (engine());
    EXPECT_FALSE (engine().analysisRequested);
    EXPECT_TRUE (engine().analysisDone);
    // All three pairs come back, and they are moved, not copied: the set-aside cache is empty
    // afterwards.
    EXPECT_EQ (engine().pairCache.size(), 3u);
    EXPECT_TRUE (engine().setAsidePairCache.empty());
    // Room's data stayed in place while it was marked, so setting the flag again is enough. Pad
    // was not marked and has nothing to put back.
    EXPECT_TRUE (object (roomRegion).loaded) << "an object marked for reading that still holds its data counts as read";
    EXPECT_TRUE (engine().markedForReread.empty());
    // The line end is part of the match, so a longer line that merely begins with the same words
    // does not pass.
    EXPECT_TRUE (logHas ("user: queued analysis cancelled\r\n"));
    EXPECT_TRUE (logHas ("user: stop analysis requested\r\n"));
}

TEST_F (RecalcControl, AStopWhenIdleIsDroppedAtTheEngineThreadsNextTurn)
{
    // Both the live session and the attack request need a reference in the group; Kick is that
    // reference and Room the member.
    group (kick, 0, true);
    group (room, 0, false);
    ASSERT_TRUE (startLiveInAra (engine(), trackOf (room)));
    ASSERT_TRUE (queueAraWithAttacks (engine(), trackOf (room)));
    stopAnalysis (engine());
    // Nothing was queued as an analysis, so this line must be absent although the stop clears
    // other work.
    EXPECT_FALSE (logHas ("user: queued analysis cancelled"));
    EXPECT_TRUE (engine().comparePassQueue.empty());
    EXPECT_TRUE (engine().liveSessions.empty()) << "every live session ends";
    EXPECT_EQ (stateOf (room).liveState, 0);
    EXPECT_TRUE (engine().stopFlag.load());
    EXPECT_EQ (engine().stopRequestMs, os::millisecondCounter());

    // The engine thread's next turn drops it, so that no later pass sees it.
    engine().startThread();
    // Bounds the wait: if the thread does not drop the flag within 30 s, the check after the loop
    // fails instead of the test hanging.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (engine().stopFlag.load() && std::chrono::steady_clock::now() < giveUp)
    {
        // Repeated in each round, because a single wake-up could come at a moment that brings no
        // new turn.
        engine().notify();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    EXPECT_FALSE (engine().stopFlag.load());
    // Stops the thread started above, so that it does not run on into the fixture's teardown.
    holdEngine();
}

TEST_F (RecalcControl, RecalculateFullReadsEveryObjectAndDropsTheObjectCache)
{
    // All four objects are read again, sound or not, unlike the 2 of a plain recalculation.
    EXPECT_EQ (recalculateFull (engine()), 4);
    for (const auto region : { kickRegion, roomRegion, bassRegion, padRegion })
        EXPECT_FALSE (object (region).loaded);
    // Three of the four: Pad held no data and so is not marked.
    EXPECT_EQ (engine().markedForReread.size(), 3u);
    EXPECT_TRUE (engine().objectCache.empty());
    EXPECT_TRUE (engine().fullRecalcRequested);
    // A full recalculation sets the pairs aside too; the object cache, in contrast, is emptied.
    EXPECT_EQ (engine().setAsidePairCache.size(), 3u);
    EXPECT_TRUE (logHas ("user: recalculate FULL (menu): cache dropped, 4 object(s) re-read"));
}

TEST_F (RecalcControl, StartFromScratchClearsEverythingOnlyWhenConfirmed)
{
    {
        // The lock covers the settings and the trims alike; it ends with the block, before the
        // action is called.
        const juce::ScopedLock lock (engine().mainLock);
        auto& s = stateOf (kick).settings;
        s.colour = 0xff112233;
        s.groupName = "Drums";
        s.group = 3;
        s.manualTrim = 2.5f;
        engine().objects.at (regionOf (kickRegion)).ownTrim = true;
        engine().objects.at (regionOf (kickRegion)).trim = 1.0f;
        engine().analysedOnce = true;
    }
    window.manualTrackOrder = { trackOf (kick) };
    window.fold.foldedGroups = { 3 };
    window.selectedTracks = { trackOf (kick), trackOf (room) };
    window.rowSignature = "rows";
    // A remembered entry of a removed track, which has to go as well when everything is cleared.
    removedTracksOf (controller())[trackOf (pad)] = TrackSettings{};

    // The first argument is the answer to the question: 0 cancels and leaves the engine and the
    // window alone, 1 confirms.
    startFromScratch (0, &engine(), &controller(), window);
    EXPECT_EQ (stateOf (kick).settings.colour, 0xff112233u) << "cancelled";
    EXPECT_EQ (window.rowSignature, "rows");

    // Even a confirmed answer must leave the window's track order alone when there is no engine or
    // controller to clear.
    startFromScratch (1, nullptr, nullptr, window);
    EXPECT_EQ (window.manualTrackOrder.size(), 1u) << "no document";

    startFromScratch (1, &engine(), &controller(), window);
    const auto& s = stateOf (kick).settings;
    EXPECT_EQ (s.colour, 0u);
    EXPECT_TRUE (s.groupName.isEmpty());
    // -1 is the group of a track that is in no group, so 0 would be wrong here: the tests use 0 as
    // a real group.
    EXPECT_EQ (s.group, -1);
    EXPECT_EQ (s.manualTrim, 0.0f);
    EXPECT_FALSE (object (kickRegion).ownTrim);
    EXPECT_EQ (object (kickRegion).trim, 0.0f);
    EXPECT_TRUE (engine().pairCache.empty());
    // Unlike a recalculation, this cannot be undone by a stop: no pairs are kept aside and no
    // objects are marked.
    EXPECT_TRUE (engine().setAsidePairCache.empty()) << "nothing is set aside to come back";
    EXPECT_TRUE (engine().markedForReread.empty());
    EXPECT_TRUE (engine().objectCache.empty());
    // Cleared so that the next pass counts as a first analysis, as the log line below says.
    EXPECT_FALSE (engine().analysedOnce);
    EXPECT_TRUE (engine().analysisRequested);
    EXPECT_TRUE (engine().fullRecalcRequested);
    EXPECT_FALSE (object (kickRegion).loaded);
    EXPECT_TRUE (window.manualTrackOrder.empty());
    EXPECT_TRUE (window.fold.foldedGroups.empty());
    EXPECT_TRUE (window.selectedTracks.empty());
    EXPECT_TRUE (window.rowSignature.isEmpty());
    EXPECT_TRUE (removedTracksOf (controller()).empty());
    EXPECT_TRUE (logHas (
        "user: \xc2\xab\xd0\x9d\xd0\xb0\xd1\x87\xd0\xb0\xd1\x82\xd1\x8c \xd1\x81 \xd0\xbd\xd1\x83\xd0\xbb\xd1\x8f\xc2\xbb - all hand "
        "settings cleared, every stored measurement dropped, 4 object(s) read again, first analysis as on a fresh insert"));
}

TEST_F (RecalcControl, StartFromScratchDropsStoredResultsHeardRangesAndRestoredSummaries)
{
    // A live session listening on Room, a stored live and attack result on
    // Kick, heard ranges, summaries restored from the project and a track
    // whose own pairs a regroup already asked for.
    group (kick, 0, true);
    group (room, 0, false);
    ASSERT_TRUE (startLiveInAra (engine(), trackOf (room)));
    {
        const juce::ScopedLock lock (engine().mainLock);
        // The session's own ranges are held apart from heardMasks. Both are filled, because ending
        // the session must not leave its ranges behind in the masks.
        engine().liveSessions.at (trackOf (room))->heard.add (0, 48000);
        auto& stored = engine().storedResults[trackOf (kick)];
        stored[liveResultSlot].holdsResult = true;
        stored[attackResultSlot].holdsResult = true;
        engine().heardMasks[trackOf (kick)].add (1000, 2000);
        // The id belongs to no track of the document, so clearing track by track would miss it;
        // the whole map has to be emptied.
        engine().restoredSnapshots["gone.wav-id"] = {};
        engine().savedLiveRecords["gone.wav-id"] = {};
        // The set and the queue name the same waiting track and are filled together; emptying just
        // one would leave them in disagreement.
        engine().recalcQueued.insert (trackOf (bass));
        engine().recalcQueue.push_back (trackOf (bass));
    }

    startFromScratch (1, &engine(), &controller(), window);
    const juce::ScopedLock lock (engine().mainLock);
    EXPECT_TRUE (engine().liveSessions.empty());
    EXPECT_TRUE (engine().storedResults.empty());
    EXPECT_TRUE (engine().heardMasks.empty()) << "not even the ended session's ranges";
    EXPECT_TRUE (engine().restoredSnapshots.empty());
    EXPECT_TRUE (engine().savedLiveRecords.empty());
    EXPECT_TRUE (engine().recalcQueued.empty());
    EXPECT_TRUE (engine().recalcQueue.empty());
}

TEST_F (RecalcControl, StartFromScratchDropsTheRestoredProjectsMeasurementsAndPendingSettingsFromMemoryAndTheNextSave)
{
    // A project restored with a spectral-stage measurement and its decided
    // delay, the settings and a hand trim of a file no track plays yet.
    archive::RestoredArchive restored;
    // No track plays this file, so the settings stay pending after the restore instead of being
    // given to a track.
    TrackSettings pending;
    pending.colour = 0xff445566;
    pending.groupName = "Overheads";
    restored.settings.emplace_back ("Later.wav-id", pending);
    restored.objectTrims = std::vector<AlignmentEngine::RestoredObjectTrim>{ { "Later.wav-id", 0, 48000, 12.0 } };
    // 77 is the key under which the measurement is looked up below, and 1.5 is the delay stored
    // with it.
    restored.measurements.push_back ({ 77, std::make_shared<PhaseMeasure>(), 1.5 });
    // The archive is moved in, so restored must not be read after this line.
    archive::installDocumentArchive (engine(), std::move (restored));
    {
        const juce::ScopedLock lock (engine().mainLock);
        const juce::ScopedLock cacheLock (engine().pairCacheLock);
        // These checks prove that the restore put something there; without them the empty checks
        // further down could pass with nothing ever installed.
        ASSERT_EQ (engine().phaseMeasureCache.count (77), 1u);
        ASSERT_EQ (engine().pendingTrackSettings.count ("Later.wav-id"), 1u);
        ASSERT_EQ (engine().restoredObjectTrims.size(), 1u);
    }

    startFromScratch (1, &engine(), &controller(), window);
    {
        const juce::ScopedLock lock (engine().mainLock);
        const juce::ScopedLock cacheLock (engine().pairCacheLock);
        EXPECT_TRUE (engine().phaseMeasureCache.empty());
        EXPECT_TRUE (engine().spectralDelayCache.empty());
        // The remembered keys must go with the measurements, or they would name entries that are
        // gone.
        EXPECT_TRUE (engine().archivedMeasureKeys.empty());
        EXPECT_TRUE (engine().pendingTrackSettings.empty());
        EXPECT_TRUE (engine().restoredObjectTrims.empty());
    }

    // The next save carries none of them.
    juce::MemoryOutputStream saved;
    ASSERT_TRUE (archive::storeDocumentArchive (engine(), saved, {}));
    // With false the stream reads straight from the buffer of saved, which therefore has to
    // outlive the reader.
    juce::MemoryInputStream input (saved.getData(), saved.getDataSize(), false);
    archive::ArchiveReader reader (input);
    const auto next = archive::parseDocumentArchive (reader, {});
    EXPECT_TRUE (next.measurements.empty());
    // The trims are optional in an archive: absent and present but empty both mean none, and the
    // first test guards the dereference.
    EXPECT_TRUE (!next.objectTrims || next.objectTrims->empty());
    // The settings need not be empty, as the document's own tracks may be saved too; just the
    // pending file's id must be missing.
    for (const auto& [id, settings] : next.settings)
        EXPECT_NE (id, "Later.wav-id");
}

TEST_F (RecalcControl, AttacksNeedAGroupReference)
{
    // An address that belongs to no track: it has to be refused by lookup, since reading through
    // it would be invalid.
    EXPECT_FALSE (queueAraWithAttacks (engine(), reinterpret_cast<ara::ARARegionSequence*> (0x10)));
    // Room is a known track but in no group yet, so the refusal is logged under its name.
    EXPECT_FALSE (queueAraWithAttacks (engine(), trackOf (room)));
    EXPECT_TRUE (logHas ("attacks: 'Room' has no group reference"));
    EXPECT_TRUE (engine().comparePassQueue.empty());

    group (kick, 0, true);
    group (room, 0, false);
    ASSERT_TRUE (queueAraWithAttacks (engine(), trackOf (room)));
    ASSERT_EQ (engine().comparePassQueue.size(), 1u);
    const auto& r = engine().comparePassQueue.front();
    EXPECT_EQ (r.kind, 2);
    // The flag stands for the whole material, so the empty range list does not mean that nothing
    // was heard.
    EXPECT_TRUE (r.heard.allHeard);
    EXPECT_TRUE (r.heard.ranges.empty());
    EXPECT_TRUE (r.selectWhenDone);
    EXPECT_FALSE (r.closeLiveSession);
    // The text is not ASCII and has to pass through fromUTF8; juce::String does not take such
    // bytes from a plain literal.
    EXPECT_EQ (stateOf (room).statusText, juce::String::fromUTF8 ("считаю ARA с учётом ударов…"));
    EXPECT_TRUE (logHas ("attacks: ARA with attacks queued for 'Room'"));
}

TEST_F (RecalcControl, TheStripButtonsFollowTheStripsMode)
{
    // Nothing without a document.
    window.rowSignature = "rows";
    // The braces hold the strip's mode and its track: 6 is the analysis, which needs no track, and
    // 1 is live listening on the given one.
    applyOrUpdateAnalysis (nullptr, { 6, nullptr }, window);
    cancelFromStatusStrip (nullptr, { 6, nullptr }, window);
    EXPECT_EQ (window.rowSignature, "rows");

    group (kick, 0, true);
    group (room, 0, false);
    ASSERT_TRUE (startLiveInAra (engine(), trackOf (room)));
    // In mode 1 the cancel ends the session and empties the row signature but leaves stopFlag
    // down; mode 6 below raises it.
    cancelFromStatusStrip (&engine(), { 1, trackOf (room) }, window);
    EXPECT_TRUE (engine().liveSessions.empty());
    EXPECT_FALSE (engine().stopFlag.load()) << "a live cancel stops only the listening";
    EXPECT_TRUE (
        logHas ("user: \xc2\xab\xd0\x9e\xd1\x82\xd0\xbc\xd0\xb5\xd0\xbd\xd0\xb8\xd1\x82\xd1\x8c\xc2\xbb (status strip, live listening)"));
    EXPECT_TRUE (window.rowSignature.isEmpty());

    cancelFromStatusStrip (&engine(), { 6, nullptr }, window);
    EXPECT_TRUE (engine().stopFlag.load());
    EXPECT_TRUE (logHas ("(status strip, analysis)"));
    // Lowered by hand, because the engine thread that would drop it is held.
    engine().stopFlag = false;

    // The cancel above ended the first session, so a new one is started for the apply button.
    ASSERT_TRUE (startLiveInAra (engine(), trackOf (room)));
    applyOrUpdateAnalysis (&engine(), { 1, trackOf (room) }, window);
    EXPECT_TRUE (
        logHas ("user: \xc2\xab\xd0\x9f\xd1\x80\xd0\xb8\xd0\xbc\xd0\xb5\xd0\xbd\xd0\xb8\xd1\x82\xd1\x8c\xc2\xbb (status strip, live)"));
    EXPECT_TRUE (engine().liveSessions.empty()) << "nothing was heard: the session ends, the result stays";
}

TEST_F (RecalcControl, UpdatingTheAnalysisAsksForWhatChanged)
{
    // The first two fields are the input, the next two the requests expected from it, and line is
    // the end of the expected log line.
    struct Case
    {
        bool sourcesChanged, groupsChanged;
        bool pass, regroup;
        const char* line;
    };
    // Grown sources ask for a pass and changed groups for a regroup, independently: true and false
    // give a pass alone, true and true give both.
    const Case cases[] = {
        { false, true, false, true, "(sources changed, groups changed)" },
        { true, false, true, false, "(sources changed, new/changed objects)" },
        { true, true, true, true, "(sources changed, new/changed objects, groups changed)" },
    };
    for (const auto& c : cases)
    {
        // Held here, the lock keeps the engine thread the update starts from
        // taking the request before it is looked at.
        const juce::ScopedLock lock (engine().mainLock);
        // Cleared for each case, because a request of the case before may still stand if the
        // thread did not take it between the two locks.
        engine().analysisRequested = false;
        engine().settingsRegroupRequested = false;
        engine().measureMissingPairs = false;
        engine().documentGrown = c.sourcesChanged;
        engine().settingsNeedAnalysis = c.groupsChanged;
        applyOrUpdateAnalysis (&engine(), { 6, nullptr }, window);
        EXPECT_EQ (engine().analysisRequested, c.pass) << c.line;
        EXPECT_EQ (engine().settingsRegroupRequested, c.regroup) << c.line;
        EXPECT_EQ (engine().measureMissingPairs, c.regroup) << "the regroup measures the missing pairs, not only counts them: " << c.line;
        // The update uses up both change marks, so pressing again would not ask for the same work
        // twice.
        EXPECT_FALSE (engine().documentGrown);
        EXPECT_FALSE (engine().settingsNeedAnalysis);
        EXPECT_TRUE (engine().isThreadRunning()) << "an update starts a thread that does not run";
        // The log grows over the cases, but none of the three endings is contained in another, so
        // an earlier line cannot satisfy a later case.
        EXPECT_TRUE (logHas (std::string ("user: \xc2\xab\xd0\x9e\xd0\xb1\xd0\xbd\xd0\xbe\xd0\xb2\xd0\xb8\xd1\x82\xd1\x8c "
                                          "\xd0\xb0\xd0\xbd\xd0\xb0\xd0\xbb\xd0\xb8\xd0\xb7\xc2\xbb ")
                             + c.line))
            << c.line;
    }
    // Called after the loop, when mainLock is free again; a thread waiting for that lock could not
    // finish while the test held it.
    holdEngine();
}

// The arguments are the colours in use, a preset and a base; 0 for either of the last two means
// that there is none.
TEST (PickUniqueColour, KeepsAClearPresetAndOtherwiseFindsAFreeColour)
{
    const std::vector<std::uint32_t> used{ 0xffd04040, 0xff40a040 };
    EXPECT_EQ (pickUniqueColour (used, 0xff3050e0, 0), 0xff3050e0u) << "far from both";

    // Differs from the used red by just 2 in green and in blue, so comparing for equality would
    // let it pass; nearness has to count.
    const auto nearRed = pickUniqueColour (used, 0xffd04242, 0);
    EXPECT_TRUE (colourClearOf (nearRed, used)) << std::hex << nearRed;

    // The base is itself a used colour, so it can serve as a starting point but not as the result.
    const auto fromBase = pickUniqueColour (used, 0, 0xffd04040);
    EXPECT_NE (fromBase, 0u);
    EXPECT_TRUE (colourClearOf (fromBase, used)) << std::hex << fromBase;

    const auto none = pickUniqueColour (used, 0, 0);
    // 0 is the value of a track without a colour, so it must not come back as a pick.
    EXPECT_NE (none, 0u);
    EXPECT_TRUE (colourClearOf (none, used)) << std::hex << none;
}

} // namespace
} // namespace kvn::test
