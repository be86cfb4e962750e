// The document controller driven by the host simulation exactly as a host
// drives it: edits inside brackets, removals, content and sample-access
// changes, teardown. Tests that read flags the engine thread consumes hold the
// engine's main lock across the edit, as the window's refresh would.
#include "ControllerTestSupport.h"

#include "ara/DocumentWalk.h"
#include "engine/core/EngineThreadFlags.h"
#include "platform/ara/TestPlugIn.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace kvn::test
{
namespace
{
using ara::host::AraHost;

// Adds nothing to its base. It gives the tests that build a host of their own, with their own
// options, a suite apart from ControllerTest, whose fixture brings its host along.
class DocumentControllerServices : public kvn::testing::TemporaryAppData
{
};

TEST_F (DocumentControllerServices, TheControllerPlugsEveryStageIntoItsEngine)
{
    // This host is a local, so the test tears it down itself at the end. The reference to the
    // services below points into the controller and must not be used after that.
    ara::host::AraHost host (controllerFactory());
    ASSERT_TRUE (host.createDocumentController ("Song"));
    const auto& services = host.getSpecialisation<DocumentController>()->engine.services;
    // Each service is tested for being set, by its conversion to bool; none of them is run here.
    EXPECT_TRUE (services.runAnalysisPass);
    EXPECT_TRUE (services.regroup);
    EXPECT_TRUE (services.checkGroupPolarityLowEnd);
    EXPECT_TRUE (services.checkGroupFilterLowEnd);
    EXPECT_TRUE (services.runSpectralPhaseStage);
    EXPECT_TRUE (services.runComparePass);
    EXPECT_TRUE (services.buildThumbnails);
    EXPECT_TRUE (services.fillPairsBeforeRegroup);
    host.teardown();
}

TEST_F (DocumentControllerServices, TheQuietPeriodFollowsTheHost)
{
    // The expected period depends on the host's executable path: the first path shortens it to
    // 1000 ms, and the other two get 5000 ms.
    const struct
    {
        const char* executable;
        std::uint32_t quietPeriodMs;
    } hosts[] = { { "/opt/MAGIX/Samplitude Pro X8/Samplitude.exe", 1000 }, { "/usr/bin/reaper", 5000 }, { "", 5000 } };
    for (const auto& h : hosts)
    {
        // The path goes in with the options when the host is constructed, so every case needs a
        // host and a document controller of its own. The path is also streamed into the failure
        // text, to tell which case broke.
        ara::host::AraHost::Options options;
        options.hostExecutable = h.executable;
        ara::host::AraHost host (controllerFactory(), options);
        ASSERT_TRUE (host.createDocumentController ("Song"));
        EXPECT_EQ (host.getSpecialisation<DocumentController>()->engine.quietPeriodMs, h.quietPeriodMs) << h.executable;
    }
}

TEST_F (ControllerTest, TheEngineMirrorsTheDocumentAfterAnEdit)
{
    // The end of the edit starts the engine thread, which would consume analysisRequested before
    // the checks below could read it. Holding the lock until the test returns keeps the flag
    // standing. JUCE's critical sections are re-entrant, so work done on this same thread can
    // still take the lock.
    const juce::ScopedLock lock (engine().mainLock);
    int drums = 0, bass = 0, kickRegion = 0, snareRegion = 0, bassRegion = 0;
    {
        // The inner braces matter: the edit closes when this object goes out of scope, and the
        // walk that fills the engine's records runs then. Checks placed inside the braces would
        // come too early.
        const AraHost::ScopedEdit edit (host);
        drums = host.addTrack ("Drums");
        bass = host.addTrack ("Bass");
        const auto kick = addSource ("kick.wav", 2);
        // The numbers are start on the timeline, duration and offset into the source, in seconds.
        // Both drum regions are cut from the same two-channel source, which is why the track
        // counts two objects and both as stereo.
        kickRegion = addRegion (kick, drums, 1.0, 2.0, 0.5, "Kick");
        snareRegion = addRegion (kick, drums, 3.0, 1.0, 2.5);
        bassRegion = addRegion (addSource ("bass.wav"), bass, 0.0, 4.0);
    }

    ASSERT_EQ (engine().tracks.size(), 2u);
    const auto& drumState = engine().tracks.at (trackOf (drums));
    EXPECT_EQ (drumState.name, "Drums");
    EXPECT_EQ (drumState.orderIndex, 0);
    EXPECT_EQ (drumState.objectCount, 2);
    EXPECT_EQ (drumState.stereoObjectCount, 2);
    EXPECT_FALSE (drumState.waitingForHost);
    EXPECT_EQ (engine().tracks.at (trackOf (bass)).orderIndex, 1);

    ASSERT_EQ (engine().objects.size(), 3u);
    const auto& kick = objectOf (kickRegion);
    EXPECT_EQ (kick.name, "Kick");
    EXPECT_EQ (kick.sourceId, "kick.wav-id");
    // Records hold samples at 48000 per second. Start 1.0 s gives 48000, offset 0.5 s gives
    // fileStart 24000, duration 2.0 s gives length 96000, and fileEnd is 24000 + 96000 = 120000.
    EXPECT_EQ (kick.position, 48000);
    EXPECT_EQ (kick.fileStart, 24000);
    EXPECT_EQ (kick.fileEnd, 120000);
    EXPECT_EQ (kick.length, 96000);
    EXPECT_EQ (kick.channels, 2);
    EXPECT_TRUE (kick.samplesAccessible);
    EXPECT_EQ (kick.track, trackOf (drums));
    EXPECT_EQ (objectOf (snareRegion).name, "kick.wav") << "a region without a name shows its source's";
    EXPECT_EQ (objectOf (bassRegion).channels, 1);

    EXPECT_TRUE (engine().analysisRequested);
    // Exact equality can be asked for because the counter follows the fixture's clock, which
    // stands still until a test calls advanceMs.
    EXPECT_EQ (engine().requestTimeMs, os::millisecondCounter());
    EXPECT_TRUE (engine().isThreadRunning()) << "the walk starts the engine thread";

    const auto log = logText();
    // Searching from the end picks the latest summary, should an earlier walk have written one
    // too.
    const auto summaryAt = log.rfind ("document changed: 2 track(s) ");
    ASSERT_NE (summaryAt, std::string::npos) << log;
    // Cuts out that one line, so that the checks below cannot match text from another. If no line
    // end followed, the huge length would be clamped by substr to the rest of the log.
    const auto summary = log.substr (summaryAt, log.find ("\r\n", summaryAt) - summaryAt);
    EXPECT_NE (summary.find ("'Drums'#0 "), std::string::npos) << summary;
    EXPECT_NE (summary.find ("'Bass'#1 "), std::string::npos) << summary;
    EXPECT_NE (summary.find (" , 3 object(s) -> incremental analysis in 1 s (only new/changed objects)"), std::string::npos) << summary;
    EXPECT_NE (log.find ("track 'Drums' objects: 2\r\n      object 1 'Kick' start 1.000 s len 2.000 s ch 2 src kick.wav-id\r\n"
                         "      object 2 'kick.wav' start 3.000 s len 1.000 s ch 2 src kick.wav-id\r\n"),
               std::string::npos)
        << log;
}

TEST_F (ControllerTest, ObjectsOfSourcesWithoutNameOrPersistentIdHaveEmptyTexts)
{
    const auto t = host.addTrack ("T");
    // The source has neither a name nor a persistent ID, and the region gets no name either, so
    // the fallback from region name to source name ends in an empty text as well.
    const auto source = host.addAudioSource (std::nullopt, testAudio (1, 48000), 48000.0, juce::String());
    const auto region = addRegion (host.addAudioModification (source), t, 0.0, 1.0);
    EXPECT_EQ (objectOf (region).name, "");
    EXPECT_EQ (objectOf (region).sourceId, "");
    EXPECT_NE (logText().find ("      object 1 '' start 0.000 s len 1.000 s ch 1 src \r\n"), std::string::npos) << logText();
}

TEST_F (ControllerTest, MovesRenamesAndReordersReachTheRecordsAtTheNextWalk)
{
    const auto a = host.addTrack ("A");
    const auto b = host.addTrack ("B");
    const auto c = host.addTrack (std::nullopt);
    const auto region = addRegion (addSource ("a.wav"), a, 0.0, 1.0);
    // Makes the object count as read, with 11 as its content key. Without this there would be no
    // analysed position for the moves below to be compared with.
    markRead (region, 11);

    // The new start of 0.5 s is 24000 samples. No explicit edit or rescan is needed here: the
    // record is already up to date when the call returns.
    host.updatePlaybackRegion (region, { 0.5, 1.0, 0.0 });
    EXPECT_EQ (objectOf (region).position, 24000);
    EXPECT_TRUE (objectOf (region).movedSinceAnalysis);

    // Back at the analysed position the moved flag drops again and the object stays loaded, so a
    // move and its undo cost no new analysis. The log line confirms that this was recognised once.
    host.updatePlaybackRegion (region, { 0.0, 1.0, 0.0 });
    EXPECT_FALSE (objectOf (region).movedSinceAnalysis);
    EXPECT_TRUE (objectOf (region).loaded);
    EXPECT_EQ (logCount ("document: 'a.wav' is back where it was analysed -> no new analysis"), 1u);

    // A region that changes track leaves the old one (the host removes it
    // from its sequence) and comes back as a new object of the other.
    host.movePlaybackRegionToTrack (region, b);
    runRescan();
    EXPECT_EQ (objectOf (region).track, trackOf (b));
    EXPECT_FALSE (objectOf (region).loaded);
    // The region was A's only object, so A stays in the model as a track without objects, which is
    // what waitingForHost shows here.
    EXPECT_TRUE (engine().tracks.at (trackOf (a)).waitingForHost);
    // B is destroyed further down. The region has to be back on A by then to stay in the document
    // for the rename.
    host.movePlaybackRegionToTrack (region, a);

    host.renamePlaybackRegion (region, juce::String ("Lead"));
    runRescan();
    EXPECT_EQ (objectOf (region).name, "Lead");

    host.removeTrack (b);
    host.reorderTracks ({ c, a });
    runRescan();
    EXPECT_EQ (engine().tracks.at (trackOf (c)).name, "Track") << "a track without a name";
    EXPECT_EQ (engine().tracks.at (trackOf (c)).orderIndex, 0);
    EXPECT_EQ (engine().tracks.at (trackOf (a)).orderIndex, 1);
    // With B gone, C and A hold indices 0 and 1. D therefore has to get 2, the next free one, and
    // must not share an index with a track that was there before.
    const auto d = host.addTrack ("D");
    runRescan();
    EXPECT_EQ (engine().tracks.at (trackOf (d)).orderIndex, 2) << "order indices stay unique after removals";
}

TEST_F (ControllerTest, RemovalsReachTheEngineAtOnce)
{
    const auto drums = host.addTrack ("Drums");
    const auto vox = host.addTrack ("Vox");
    const auto kick = addSource ("kick.wav");
    const auto first = addRegion (kick, drums, 0.0, 1.0);
    const auto second = addRegion (kick, drums, 2.0, 1.0);
    const auto voice = addRegion (addSource ("vox.wav"), vox, 0.0, 1.0);
    // lastSource holds the source made by the latest addSource call, so it is saved here for the
    // removal further down.
    const auto voxSource = lastSource;

    markLog();
    {
        const juce::ScopedLock lock (engine().mainLock);
        // No rescan is run before the checks: the removal notification itself must take the record
        // out. The second region of the same source has to survive, leaving two objects in all and
        // one on Drums.
        host.removePlaybackRegion (first);
        EXPECT_EQ (engine().objects.count (regionOf (second)), 1u);
        EXPECT_EQ (engine().objects.size(), 2u);
        EXPECT_EQ (engine().tracks.at (trackOf (drums)).objectCount, 1);
    }
    EXPECT_NE (logSinceMark().find ("ARA: willRemovePlaybackRegionFromRegionSequence\r\nobject removed by host\r\n"), std::string::npos);

    // Taken while the region still exists. After the removal the pointer serves as a map key to
    // look for and must not be dereferenced.
    auto* voiceObject = regionOf (voice);
    markLog();
    // Removing the source takes its region along. That was the last object on Vox, so the log line
    // ends in "(track removed)", unlike the removal above, which left Drums with one object.
    host.removeAudioSource (voxSource);
    EXPECT_NE (logSinceMark().find ("object removed by host (track removed)\r\n"), std::string::npos) << logSinceMark();
    EXPECT_EQ (engine().objects.count (voiceObject), 0u);

    // The walk that follows brings the track back as one without objects.
    runRescan();
    EXPECT_TRUE (engine().tracks.at (trackOf (vox)).waitingForHost);

    markLog();
    host.removeTrack (vox);
    EXPECT_NE (logSinceMark().find ("track removed by host\r\n"), std::string::npos);
    EXPECT_EQ (engine().tracks.count (trackOf (drums)), 1u);
    EXPECT_EQ (engine().tracks.size(), 1u);
}

TEST_F (ControllerTest, ADestroyedTrackLeavesNoSoloOrMuteForATrackMadeLaterAtItsAddress)
{
    const auto kick = host.addTrack ("Kick");
    const auto snare = host.addTrack ("Snare");
    addRegion (addSource ("kick.wav"), kick, 0.0, 1.0);
    addRegion (addSource ("snare.wav"), snare, 0.0, 1.0);
    // Solos and mutes are stored by track address, and an address can be handed out again once its
    // track is destroyed. The pointer is saved before the removal and afterwards compared by
    // value, without being dereferenced.
    auto* const kickTrack = trackOf (kick);
    // The windows closed with both tracks soloed: the solos are kept for the next window.
    engine().savedSoloTracks = { kickTrack, trackOf (snare) };
    controller().setMutedTracks ({ kickTrack });

    host.removeTrack (kick);
    EXPECT_EQ (engine().savedSoloTracks, (std::set<const ara::ARARegionSequence*>{ trackOf (snare) }));
    EXPECT_FALSE (controller().isTrackMuted (kickTrack));
}

TEST_F (ControllerTest, DestroyingTheLastSoloedTrackLiftsTheMuteItsSoloCausedWithNoWindowOpen)
{
    const auto kick = host.addTrack ("Kick");
    const auto snare = host.addTrack ("Snare");
    const auto bass = host.addTrack ("Bass");
    for (auto t : { kick, snare, bass })
        addRegion (addSource ("s" + juce::String (t)), t, 0.0, 1.0);
    // The windows closed with Kick and Bass soloed: Snare stays muted.
    engine().savedSoloTracks = { trackOf (kick), trackOf (bass) };
    controller().setMutedTracks ({ trackOf (snare) });

    // Removing Kick shrinks the saved solos from two to one, so Snare's mute has to stay. Removing
    // Bass empties the set, and with no solo left the mutes go and mutedTracksActive falls back to
    // false.
    host.removeTrack (kick);
    EXPECT_TRUE (controller().isTrackMuted (trackOf (snare))) << "Bass's solo still silences it";
    host.removeTrack (bass);
    EXPECT_TRUE (engine().savedSoloTracks.empty());
    EXPECT_FALSE (controller().isTrackMuted (trackOf (snare))) << "no solo is left";
    EXPECT_FALSE (controller().mutedTracksActive.load());
}

TEST_F (ControllerTest, RemovingOneOfThreeTracksKeepsThePairsOfTheOthersInOrder)
{
    const auto t0 = host.addTrack ("T0");
    const auto t1 = host.addTrack ("T1");
    const auto t2 = host.addTrack ("T2");
    for (auto t : { t0, t1, t2 })
        addRegion (addSource ("s" + juce::String (t)), t, 0.0, 1.0);

    // The regroups the host's edit runs, on the host's thread: the engine
    // thread may regroup after an analysis of its own meanwhile, outside the
    // edit.
    std::vector<bool> regroupWithoutAudio;
    {
        // The lock covers both the matrix and the service, since the engine thread may already be
        // running from the edits above and uses both.
        const juce::ScopedLock lock (engine().mainLock);
        engine().matrixTracks = { trackOf (t0), trackOf (t1), trackOf (t2) };
        engine().pairMatrix.assign (9, RobustResult{});
        // Every cell carries its own index as lag, so the cell for row r and column c holds 3 * r
        // + c and can be recognised after the matrix shrinks.
        for (int i = 0; i < 9; ++i)
            engine().pairMatrix[(std::size_t) i].lag = i;
        // The thread id is captured when the lambda is made, so it is the host's. Calls from
        // another thread are ignored, which also keeps the unguarded vector to a single thread.
        engine().services.regroup = [&regroupWithoutAudio, host = std::this_thread::get_id()] (AlignmentEngine&)
        {
            if (std::this_thread::get_id() == host)
                regroupWithoutAudio.push_back (threadInInstantRegroup);
        };
    }

    host.removeTrack (t1);
    const juce::ScopedLock lock (engine().mainLock);
    ASSERT_EQ (engine().matrixTracks.size(), 2u);
    EXPECT_EQ (engine().matrixTracks[0], trackOf (t0));
    EXPECT_EQ (engine().matrixTracks[1], trackOf (t2));
    // Dropping row 1 and column 1 leaves (0,0), (0,2), (2,0) and (2,2), which are cells 0, 2, 6
    // and 8 of the old matrix. Any other order would give pairs the results of different tracks.
    const double expected[] = { 0, 2, 6, 8 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (engine().pairMatrix[(std::size_t) i].lag, expected[i]);
    EXPECT_EQ (logCount ("pruned removed track(s) from results; 2 remain"), 1u);
    // Without this check the loop below would pass on an empty list, even if the edit had run no
    // regroup at all.
    ASSERT_FALSE (regroupWithoutAudio.empty());
    for (bool b : regroupWithoutAudio)
        EXPECT_TRUE (b) << "a regroup inside the host's edit reads no audio";
    // The flag has to be down again once the edit is over, or later regroups on this thread would
    // pass for instant ones too.
    EXPECT_FALSE (threadInInstantRegroup);
    // The lambda refers to a local vector, so it has to go before the test returns, and while the
    // lock still keeps the engine thread out.
    engine().services.regroup = nullptr;
}

TEST_F (ControllerTest, ANotificationWhoseWorkThrowsIsCaughtAndLogged)
{
    const auto a = host.addTrack ("A");
    const auto b = host.addTrack ("B");
    const auto regionB = addRegion (addSource ("b.wav"), b, 0.0, 1.0);
    addRegion (addSource ("a.wav"), a, 0.0, 1.0);
    runRescan();
    {
        const juce::ScopedLock lock (engine().mainLock);
        // B must be named in the matrix for its removal to lead to a regroup, which is where the
        // exception comes from. Four results are the 2 x 2 matrix of the two tracks.
        engine().matrixTracks = { trackOf (a), trackOf (b) };
        engine().pairMatrix.assign (4, RobustResult{});
        engine().services.regroup = [] (AlignmentEngine&) { throw std::runtime_error ("regroup failed"); };
    }

    auto* objectB = regionOf (regionB);
    markLog();
    host.removePlaybackRegion (regionB);
    const auto log = logSinceMark();
    EXPECT_NE (log.find ("EXCEPTION in willRemovePlaybackRegionFromRegionSequence: regroup failed (caught, host kept alive)"),
               std::string::npos)
        << log;
    EXPECT_EQ (engine().objects.count (objectB), 0u) << "what it did before the exception stays";

    // The walk at the end of an edit is guarded as well: a track the pair
    // matrix still names makes it regroup.
    {
        const juce::ScopedLock lock (engine().mainLock);
        // The clock's address stands in for a track the host does not have. It works as long as it
        // is compared and not dereferenced. The walk finds it missing from the document and prunes
        // it, which calls the throwing regroup.
        engine().matrixTracks.push_back (reinterpret_cast<ara::ARARegionSequence*> (&clock));
        engine().pairMatrix.assign (4, RobustResult{});
    }
    // An edit without any change is enough, because the walk runs when the edit ends.
    host.beginEditing();
    host.endEditing();
    EXPECT_NE (logText().find ("EXCEPTION in didEndEditing: regroup failed (caught, host kept alive)"), std::string::npos);
    {
        const juce::ScopedLock lock (engine().mainLock);
        // The matrix gets a missing track again, so that the third guarded path, the rescan, has
        // something to prune and therefore throws as well.
        engine().matrixTracks.push_back (reinterpret_cast<ara::ARARegionSequence*> (&clock));
        engine().pairMatrix.assign (4, RobustResult{});
    }
    controller().requestRescan();
    runRescan();
    EXPECT_NE (logText().find ("EXCEPTION in rescan: regroup failed (caught, host kept alive)"), std::string::npos);
    // The object on A is still there after three exceptions; the one on B is the only one gone.
    EXPECT_EQ (engine().objects.size(), 1u);
    // The rescan woke the engine thread, which reads its services under the lock.
    const juce::ScopedLock lock (engine().mainLock);
    engine().services.regroup = nullptr;
}

TEST_F (ControllerTest, ASequenceWithoutRegionsCountsAsAChangeOnlyOnce)
{
    const auto full = host.addTrack ("Full");
    markRead (addRegion (addSource ("x.wav"), full, 0.0, 1.0), 4);
    host.addTrack ("Empty");
    EXPECT_EQ (logCount ("document changed: 2 track(s)"), 1u);
    runRescan();

    const juce::ScopedLock lock (engine().mainLock);
    // Cleared after the first rescan has taken in the empty track. From here on the lock is held,
    // so a request raised by any of the three rescans would still be standing at the final check.
    engine().settingsRegroupRequested = false;
    markLog();
    for (int i = 0; i < 3; ++i)
    {
        controller().requestRescan();
        runRescan();
    }
    EXPECT_EQ (logSinceMark().find ("document changed: "), std::string::npos) << "rescans of an unchanged document write no summary";
    EXPECT_FALSE (engine().settingsRegroupRequested) << "and ask for no regroup";
}

TEST_F (ControllerTest, AContentChangeReadsTheSourceAgainUnlessTheHostSaysTheSignalIsUnchanged)
{
    // Hosts pass file names (and paths) as persistent IDs: they are UTF-8.
    for (const auto* name : { "guitar.wav", "\xD0\xB3\xD0\xB8\xD1\x82\xD0\xB0\xD1\x80\xD0\xB0.wav" })
    {
        const auto fileName = juce::String::fromUTF8 (name);
        SCOPED_TRACE (name);
        const auto t = host.addTrack ("T");
        const auto region = addRegion (addSource (fileName), t, 0.0, 1.0);
        const auto source = lastSource;
        markRead (region, 5);

        const juce::ScopedLock lock (engine().mainLock);
        engine().objectCache.clear();
        // The key is the persistent ID, which addSource forms from the name plus "-id", with the
        // file range in samples: 1 s from offset 0 is 0 to 48000. It must match the region exactly
        // for the entry to belong to it.
        engine().objectCache[{ (fileName + "-id").toStdString(), 0, 48000 }] = ObjectCacheEntry{};
        const auto track = objectOf (region).track;
        // Both records name the same track and differ in their file key alone, so the check below
        // shows that records are dropped by source and not by track.
        engine().committedFileDelayRecords = { { FileDelayKey{ track, nullptr, fileName + "-id" }, FileDelayRecord{} },
                                               { FileDelayKey{ track, nullptr, "other.wav-id" }, FileDelayRecord{} } };
        engine().analysisRequested = false;
        // Kept for comparison: the count must stand still for the first update and rise for the
        // second.
        const auto changes = engine().modelChangeCount.load();

        markLog();
        // With these flags the signal counts as unchanged. The notification is logged without
        // "(samples)", while the loaded state, the request flag and the change count stay as they
        // were.
        host.updateAudioSourceContent (source, 0x1f);
        EXPECT_NE (logSinceMark().find ("ARA: audio source content changed '" + std::string (name) + "'\r\n"), std::string::npos);
        EXPECT_TRUE (objectOf (region).loaded);
        EXPECT_FALSE (engine().analysisRequested);
        EXPECT_EQ (engine().modelChangeCount.load(), changes);

        markLog();
        // Now the samples count as changed. The notification drops what was stored for the source,
        // and the walk at the end of the same edit asks for the new analysis, so both effects can
        // be seen on return.
        host.updateAudioSourceContent (source, ara::ARAContentUpdateScopes::samplesAreAffected().getFlags());
        const auto log = logSinceMark();
        EXPECT_NE (
            log.find ("ARA: audio source content changed '" + std::string (name)
                      + "' (samples)\r\n"
                        "document: audio source content changed \xE2\x80\x94 1 object(s) will be re-read (saved cache not trusted)\r\n"),
            std::string::npos)
            << log;
        EXPECT_FALSE (objectOf (region).loaded) << "the walk at the end of the edit reads it again";
        EXPECT_EQ (engine().objectCache.size(), 0u);
        ASSERT_EQ (engine().committedFileDelayRecords.size(), 1u) << "the changed source's committed file delays are dropped";
        EXPECT_EQ (engine().committedFileDelayRecords.begin()->first.fileKey, "other.wav-id");
        EXPECT_TRUE (engine().analysisRequested);
        EXPECT_GT (engine().modelChangeCount.load(), changes);
        EXPECT_TRUE (engine().contentChangedSources.empty()) << "the walk empties it";

        // The next file starts from a document without this one.
        host.removeTrack (t);
        host.removeAudioSource (source);
    }
}

TEST_F (ControllerTest, ContentChangesAndGrowthMoreThan30SecondsAfterTheFirstAnalysisAreNotAnalysedAutomatically)
{
    const auto t = host.addTrack ("T");
    const auto source = host.addAudioSource ("s.wav", testAudio (1, 96000), 48000.0, juce::String ("s-id"));
    const auto modification = host.addAudioModification (source);
    addRegion (modification, t, 0.0, 1.0);

    struct Step
    {
        std::uint32_t sinceEndMs;
        bool requested;
    };
    // The limit includes its last millisecond: at 30000 ms after the first analysis a change is
    // still analysed automatically, at 30001 ms it sets documentGrown instead.
    for (const auto step : { Step{ 30000, true }, Step{ 30001, false } })
    {
        SCOPED_TRACE (step.sinceEndMs);
        const juce::ScopedLock lock (engine().mainLock);
        engine().analysedOnce = true;
        // The end of the first analysis is set to now before the clock is advanced, so the
        // distance is exactly sinceEndMs in each round.
        engine().firstAnalysisEndMs = os::millisecondCounter();
        engine().analysisRequested = false;
        engine().documentGrown = false;
        clock.advanceMs (step.sinceEndMs);

        host.updateAudioSourceContent (source, ara::ARAContentUpdateScopes::samplesAreAffected().getFlags());
        EXPECT_EQ (engine().analysisRequested, step.requested);
        EXPECT_EQ (engine().documentGrown, !step.requested);

        // Both flags are cleared again so that the new region is judged by itself and not by what
        // the content change left behind.
        engine().analysisRequested = false;
        engine().documentGrown = false;
        // The remainder moves the second round's region: 30000 % 2 = 0 puts it at 1.0 s and 30001
        // % 2 = 1 at 2.0 s. The half-second regions therefore do not overlap.
        addRegion (modification, t, 1.0 + step.sinceEndMs % 2, 0.5);
        EXPECT_EQ (engine().analysisRequested, step.requested);
        EXPECT_EQ (engine().documentGrown, !step.requested);
    }
    EXPECT_EQ (logCount ("document: audio changed after the analysis -> not analysed automatically (red note in the window)"), 1u);
    // Once for the walk after the content change, once for the new region.
    EXPECT_EQ (logCount ("document grown after the analysis -> NOT analysed automatically; the window asks to update the analysis"), 2u);
}

TEST_F (ControllerTest, SampleAccessWithdrawnAndGrantedKeepsWhatWasRead)
{
    const auto t = host.addTrack ("T");
    const auto readRegion = addRegion (addSource ("read.wav"), t, 0.0, 1.0);
    const auto readSource = lastSource;
    const auto unreadRegion = addRegion (addSource ("unread.wav"), t, 1.0, 1.0);
    const auto unreadSource = lastSource;
    markRead (readRegion, 3);

    const juce::ScopedLock lock (engine().mainLock);
    // Cleared under the lock, so that a request seen below can come only from the access changes
    // and not from the setup.
    engine().analysisRequested = false;
    // This object has been read, so losing access leaves its analysis in place and marks it as
    // kept. The unread one further down has nothing to keep and starts to wait for its audio.
    host.setSampleAccess (readSource, false);
    EXPECT_TRUE (objectOf (readRegion).keptWhileOffline);
    host.setSampleAccess (readSource, true);
    EXPECT_FALSE (objectOf (readRegion).keptWhileOffline);
    EXPECT_TRUE (objectOf (readRegion).loaded);
    EXPECT_FALSE (engine().analysisRequested) << "offline and online again: nothing to read";
    EXPECT_EQ (logCount ("document: sample access disabled for 1 object(s) \xE2\x80\x94 host offline/online only: analysis kept, nothing "
                         "re-read"),
               1u);
    EXPECT_EQ (logCount ("document: sample access enabled for 1 object(s) \xE2\x80\x94 host offline/online only: analysis kept, nothing "
                         "re-read"),
               1u);

    host.setSampleAccess (unreadSource, false);
    const auto stamped = objectOf (unreadRegion).waitingSinceMs;
    EXPECT_TRUE (objectOf (unreadRegion).waitingForAudio);
    EXPECT_EQ ((std::uint32_t) stamped, os::millisecondCounter());
    // Half a second passes before the next walk. Had that walk stamped the wait again, the value
    // would be 500 higher, and the timeout counted from it would be put off by every rescan.
    clock.advanceMs (500);
    controller().requestRescan();
    runRescan();
    EXPECT_EQ (objectOf (unreadRegion).waitingSinceMs, stamped) << "the wait is stamped once";
    EXPECT_TRUE (engine().tracks.at (trackOf (t)).audioMissing);
    EXPECT_EQ (logCount ("document: sample access disabled for 1 object(s) \xE2\x80\x94 file not found, others not blocked"), 1u);

    host.setSampleAccess (unreadSource, true);
    EXPECT_TRUE (engine().analysisRequested);
    EXPECT_EQ (logCount ("document: sample access enabled for 1 object(s) \xE2\x80\x94 will re-read and verify"), 1u);

    // A source without objects: the line, no request, and the thread runs.
    const auto lonely = host.addAudioSource ("lonely.wav", testAudio (1, 4800), 48000.0);
    host.setSampleAccess (lonely, false);
    engine().analysisRequested = false;
    markLog();
    host.setSampleAccess (lonely, true);
    // Compares everything logged since the mark, not just a part of it, so a summary or any
    // further line would fail the test too.
    EXPECT_EQ (logSinceMark(), "ARA: sample access enabled 'lonely.wav'\r\n"
                               "document: sample access enabled for 0 object(s) \xE2\x80\x94 will re-read and verify\r\n");
    EXPECT_FALSE (engine().analysisRequested);
    EXPECT_TRUE (engine().isThreadRunning());
}

TEST_F (ControllerTest, TheWaitForAudioTimesOutAt15000Milliseconds)
{
    const auto t = host.addTrack ("T");
    const auto source = host.addAudioSource ("late.wav", testAudio (1, 48000), 48000.0, juce::String ("late-id"));
    // Access is withdrawn before the region is added, so the object starts to wait in its first
    // walk. The 15 s count from there, as the clock does not move in between.
    host.setSampleAccess (source, false);
    addRegion (host.addAudioModification (source), t, 0.0, 1.0);
    const char* line = "document: still waiting for audio after 15 s \xE2\x80\x94 showing timeout, recalc is available";

    clock.advanceMs (14999);
    // Advancing the clock runs nothing by itself; the timeout is noticed by a walk, so each step
    // needs a rescan.
    controller().requestRescan();
    runRescan();
    EXPECT_EQ (logCount (line), 0u);
    EXPECT_FALSE (engine().audioWaitTimedOut);

    // 14999 + 1 = 15000 ms: the wait times out on reaching the limit, not one millisecond past it.
    clock.advanceMs (1);
    controller().requestRescan();
    runRescan();
    EXPECT_EQ (logCount (line), 1u);
    EXPECT_TRUE (engine().audioWaitTimedOut);
    EXPECT_TRUE (engine().tracks.at (trackOf (t)).waitTimedOut);

    controller().requestRescan();
    runRescan();
    EXPECT_EQ (logCount (line), 2u) << "every walk of the wait repeats it";

    // Once the audio is there, the walk clears the timeout and sets the start of the wait to 0,
    // which stands for no wait.
    host.setSampleAccess (source, true);
    runRescan();
    EXPECT_FALSE (engine().audioWaitTimedOut);
    EXPECT_EQ (engine().audioWaitSinceMs, 0u);
}

TEST_F (ControllerTest, ACutObjectGivesPiecesThatKeepTheAnalysisOfTheirFile)
{
    const auto t = host.addTrack ("T");
    const auto modification = addSource ("take.wav");
    const auto whole = addRegion (modification, t, 1.0, 2.0, 0.0, "Take");
    markRead (whole, 42);

    markLog();
    int right = 0;
    {
        // Shortening the old region and adding the new one share one edit, so the walk sees the
        // finished cut and not a half-done state.
        const AraHost::ScopedEdit edit (host);
        host.updatePlaybackRegion (whole, { 1.0, 1.0, 0.0 });
        // Start minus offset is the same for both pieces: 1.0 - 0.0 and 2.0 - 1.0 both give 1.0 s.
        // The file's audio thus lies where it lay before the cut, and both pieces can refer to
        // content key 42.
        right = addRegion (modification, t, 2.0, 1.0, 1.0, "Take");
    }
    EXPECT_EQ (objectOf (right).cutParentKey, 42u);
    EXPECT_EQ (objectOf (whole).cutParentKey, 42u) << "the shortened object is a piece of its former self";
    EXPECT_EQ (logCount ("document: 'Take' is a piece of a simple cut (same file, same placement) -> keeps the analysis of its file; only "
                         "its samples are read, no pair / spectrum analysis"),
               2u);
}

TEST_F (ControllerTest, KnownAudioInANewRegionTakesTheCachedMeasurementAndARestoredTrim)
{
    const auto t = host.addTrack ("T");
    {
        const juce::ScopedLock lock (engine().mainLock);
        // The entry has to be in the cache before the region is added, because the region's first
        // walk looks it up. ID and range must match: 1 s from the start of copy.wav is 0 to 48000.
        ObjectCacheEntry entry;
        entry.sourceId = "copy.wav-id";
        entry.fileStart = 0;
        entry.fileEnd = 48000;
        entry.cacheIdentity = 99;
        engine().objectCache[{ entry.sourceId, entry.fileStart, entry.fileEnd }] = entry;
        // The trim is matched by the same ID and file range. It comes back as the object's own
        // trim, separate from the cached measurement, whose identity 99 becomes the content key.
        engine().restoredObjectTrims.push_back ({ "copy.wav-id", 0, 48000, -2.0 });
    }
    const auto region = addRegion (addSource ("copy.wav"), t, 0.0, 1.0);
    const auto& s = objectOf (region);
    EXPECT_TRUE (s.loaded);
    EXPECT_TRUE (s.contentCheckPending) << "still read and checked by the next pass";
    EXPECT_EQ (s.contentKey, 99u);
    EXPECT_TRUE (s.ownTrim);
    EXPECT_FLOAT_EQ (s.trim, -2.0f);
    EXPECT_EQ (logCount ("document: 'copy.wav' hand trim of the object restored: -2.000 smp"), 1u);
}

TEST_F (ControllerTest, AnEmptyDocumentIsConfirmed600MillisecondsLater)
{
    // Tracks the engine still knows while the host's document shows none.
    {
        const juce::ScopedLock lock (engine().mainLock);
        auto* gone = reinterpret_cast<ara::ARARegionSequence*> (&clock);
        engine().tracks[gone].name = "Gone";
        engine().matrixTracks = { gone };
        // A single result is the 1 x 1 matrix of the one track, so that pruning it leaves "0
        // remain" in the log.
        engine().pairMatrix.assign (1, RobustResult{});
    }
    // An edit without changes makes the walk run against the empty document. It must not drop the
    // track yet; it starts the countdown that confirms the removal later.
    host.beginEditing();
    host.endEditing();
    EXPECT_TRUE (engine().emptyWalkPending);
    EXPECT_EQ (logCount ("document: empty walk (0 sequences) while 1 track(s) are still live \xE2\x80\x94 ignored (not a removal); "
                         "analysis keeps running"),
               1u);
    EXPECT_EQ (engine().tracks.size(), 1u);
    EXPECT_TRUE (controller().emptyConfirm.isCountingDown());

    clock.advanceMs (599);
    // Gives the message loop several turns, so that a confirmation coming too early would get its
    // chance to run and fail the check.
    for (int i = 0; i < 5; ++i)
        host.runMessageLoop (10);
    EXPECT_EQ (engine().tracks.size(), 1u) << "not yet";

    clock.advanceMs (1);
    // Due now: its timer runs when the framework's timer thread gets round
    // to it, which a loaded machine can delay; the bound only ends a hung test.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (controller().emptyConfirm.isCountingDown() && std::chrono::steady_clock::now() < giveUp)
        host.runMessageLoop (5);
    EXPECT_FALSE (engine().emptyWalkPending);
    EXPECT_TRUE (engine().tracks.empty());
    EXPECT_EQ (logCount ("pruned removed track(s) from results; 0 remain"), 1u);
    EXPECT_EQ (logCount ("document changed: 0 track(s) , 0 object(s) (removal only: pruned, no reanalysis)"), 1u);
}

TEST_F (ControllerTest, RegionsWithoutARendererLeaveTheModelAndComeBackWithTheirAnalysis)
{
    const auto a = host.addTrack ("A");
    const auto b = host.addTrack ("B");
    const auto regionA = addRegion (addSource ("a.wav"), a, 0.0, 1.0);
    const auto regionB = addRegion (addSource ("b.wav"), b, 0.0, 1.0);
    markRead (regionB, 8);

    const auto instance = host.addInstance (std::make_unique<ara::test::TestProcessor>(), ara::kARAPlaybackRendererRole, a);
    ASSERT_GT (instance, 0);
    markLog();
    // With a renderer present that holds just A's region, B's region has none. Its record moves
    // from objects to objectsCopy with its analysis, and its track is marked as left by the
    // plug-in.
    host.assignRegionsToInstance (instance, { regionA });
    runRescan();
    EXPECT_EQ (engine().objects.count (regionOf (regionB)), 0u);
    EXPECT_EQ (engine().objectsCopy.count (regionOf (regionB)), 1u);
    EXPECT_TRUE (engine().tracks.at (trackOf (b)).pluginLeft);
    EXPECT_NE (logSinceMark().find ("track 'B': plug-in no longer on this track -> hidden from the window\r\n"
                                    "document: 1 object(s) in the ARA document have no playback renderer (deleted/undo) -> ignored (1 "
                                    "taken out of the window and the analysis, state kept)\r\n"),
               std::string::npos)
        << logSinceMark();

    markLog();
    host.assignRegionsToInstance (instance, { regionA, regionB });
    runRescan();
    // Fatal on failure, because the checks that follow look up this very record.
    ASSERT_EQ (engine().objects.count (regionOf (regionB)), 1u);
    EXPECT_TRUE (objectOf (regionB).loaded) << "its analysis came back with it";
    EXPECT_EQ (objectOf (regionB).contentKey, 8u);
    EXPECT_FALSE (engine().tracks.at (trackOf (b)).pluginLeft);
    EXPECT_NE (logSinceMark().find ("track 'B': plug-in back on this track -> shown\r\n"
                                    "document: 1 object(s) have their playback renderer back -> restored with their analysis\r\n"),
               std::string::npos)
        << logSinceMark();

    // A parked object the host removes leaves both maps.
    host.assignRegionsToInstance (instance, { regionA });
    runRescan();
    auto* parked = regionOf (regionB);
    ASSERT_EQ (engine().objectsCopy.count (parked), 1u);
    host.removePlaybackRegion (regionB);
    EXPECT_EQ (engine().objectsCopy.count (parked), 0u);
    EXPECT_EQ (engine().objects.count (parked), 0u);
    host.removeInstance (instance);
}

TEST_F (ControllerTest, TheEngineThreadStartsWithTheFirstWalkAndStopsWithTheController)
{
    EXPECT_FALSE (engine().isThreadRunning());
    const auto t = host.addTrack ("T");
    addRegion (addSource ("a.wav"), t, 0.0, 1.0);
    EXPECT_TRUE (engine().isThreadRunning()) << "every walk starts it again";

    // Teardown runs inside the test so that its log lines can be checked. After it the engine is
    // gone, and only the log may still be used.
    host.teardown();
    EXPECT_EQ (logCount ("did not end within 10 s"), 0u);
    EXPECT_EQ (logCount ("ARA: document controller created"), 1u);
    EXPECT_EQ (logCount ("ARA: document controller destroyed"), 1u);
}

TEST_F (ControllerTest, RecordsOfRegionsNoLongerInTheDocumentNeverStayInTheModel)
{
    const auto t = host.addTrack ("T");
    const auto region = addRegion (addSource ("a.wav"), t, 0.0, 1.0);
    markRead (region, 6);

    // A removal the engine never heard of (its notification failed) leaves
    // records that name a region the host has destroyed.
    const juce::ScopedLock lock (engine().mainLock);
    auto* destroyed = reinterpret_cast<ara::ARAPlaybackRegion*> (&clock);
    // A full copy of a valid record whose region pointer is replaced, so the region's missing
    // presence in the document is what gives it away. It goes into both maps, as either could hold
    // a leftover.
    auto stale = objectOf (region);
    stale.region = destroyed;
    engine().objects[destroyed] = stale;
    engine().objectsCopy[destroyed] = stale;

    markLog();
    // Calling the walk directly, while the lock is held, lets the test read its effects before the
    // engine thread can consume the flags.
    walkDocument (engine(), *controller().getDocument(), false, false);
    EXPECT_EQ (engine().objects.count (destroyed), 0u);
    EXPECT_EQ (engine().objectsCopy.count (destroyed), 0u);
    EXPECT_EQ (engine().objects.size(), 1u);
    EXPECT_EQ (engine().tracks.at (trackOf (t)).objectCount, 1);
    EXPECT_NE (logSinceMark().find ("document changed: 1 track(s) 'T'#0 , 1 object(s) (removal only: pruned, no reanalysis)"),
               std::string::npos)
        << logSinceMark();
    EXPECT_TRUE (engine().settingsRegroupRequested);

    // Nothing changed since: no summary, no request, yet the engine is woken.
    engine().analysisRequested = false;
    // Drops the wake-up left pending by the previous walk; otherwise the check for a pending
    // update below would pass without the second walk doing anything.
    engine().cancelPendingUpdate();
    markLog();
    walkDocument (engine(), *controller().getDocument(), false, false);
    EXPECT_EQ (logSinceMark(), "");
    EXPECT_FALSE (engine().analysisRequested);
    EXPECT_TRUE (engine().isUpdatePending());

    // The third argument is the verbose switch: with it, a walk that found no change still writes
    // its summary.
    walkDocument (engine(), *controller().getDocument(), true, false);
    EXPECT_NE (logSinceMark().find ("document changed: 1 track(s)"), std::string::npos) << "verbose writes the summary";
}

TEST_F (ControllerTest, EditsInstallTheEngineCallbacksAndThePollSpyOnce)
{
    // Two edits in a row give the installation two chances to run. A second spy would count the
    // single poll below twice and make hostPolls 2.
    host.addTrack ("A");
    host.addTrack ("B");
    EXPECT_TRUE (engine().onContentChanged);
    EXPECT_TRUE (engine().isRegionLive);
    host.pollModelUpdates();
    EXPECT_EQ (controller().hostPolls, 1) << "one spy hears each poll once";
}

TEST_F (ControllerTest, HandlersGivenNoSourceOrRegionOnlyLog)
{
    auto& c = controller();
    // The handlers are called directly with null, past the host simulation. They must log an empty
    // name and do without the object instead of dereferencing it.
    c.doUpdateAudioSourceContent (nullptr, ara::ARAContentUpdateScopes::samplesAreAffected());
    c.didEnableAudioSourceSamplesAccess (nullptr, true);
    c.didUpdatePlaybackRegionProperties (nullptr);
    c.willDestroyPlaybackRegion (nullptr);
    c.willDestroyAudioSource (nullptr);
    EXPECT_EQ (logCount ("ARA: audio source content changed '' (samples)"), 1u);
    EXPECT_EQ (logCount ("ARA: sample access enabled ''"), 1u);
    EXPECT_EQ (logCount ("EXCEPTION"), 0u);
    // The rescan is asked for even without a source or region. It is still pending here because no
    // message loop has run since.
    EXPECT_TRUE (c.rescan.isUpdatePending());
}

} // namespace
} // namespace kvn::test
