/*
 * Drives a plug-in document controller from AraHost and checks both directions of the traffic: the
 * callbacks that host edits cause in the plug-in, and the content changes the plug-in reports
 * back. RecordingDocumentController logs callbacks as text, and takeCalls hands over the log and
 * empties it, so tests call it first to drop the entries they don't care about. Changes reported
 * by the plug-in wait in a queue until the host polls, which is why many tests look at the queue
 * before and after a poll. The last tests use the ARA factory itself, before and across documents.
 */
#include "TestPlugIn.h"
#include "platform/ara/host/AraHost.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kvn::ara
{
namespace
{
using host::AraHost;
using test::RecordingDocumentController;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

/** Two tracks, two sources, three regions: the document most tests start from. */
struct TwoTrackDocument
{
    // The checks in here use EXPECT because gtest's ASSERT macros return from the function and
    // cannot be used in a constructor.
    explicit TwoTrackDocument (AraHost::Options options = {})
        : host (test::testFactory(), options)
    {
        EXPECT_TRUE (host.createDocumentController ("Song"));
        controller = host.getSpecialisation<RecordingDocumentController>();
        // Drops the calls made while the document was created, so the log starts with the edit
        // below.
        controller->takeCalls();

        // Puts all additions into one edit cycle, which closes when the constructor ends. Without
        // it the log would not show a single willBeginEditing and didEndEditing pair around them.
        const AraHost::ScopedEdit edit (host);
        drums = host.addTrack ("Drums", juce::Colours::red);
        bass = host.addTrack ("Bass");
        // At 48000 Hz the stereo kick lasts 48000 / 48000 = 1 s and the mono bass 96000 / 48000 =
        // 2 s, so the regions below stay within their sources.
        kick = host.addAudioSource ("kick", test::makeSignal (2, 48000, 1.0f), 48000.0, "kick-id");
        bassSource = host.addAudioSource ("bass.wav", test::makeSignal (1, 96000, 2.0f), 48000.0, "bass-id");
        kickMod = host.addAudioModification (kick);
        bassMod = host.addAudioModification (bassSource);
        kick1 = host.addPlaybackRegion (kickMod, drums, { 0.0, 0.5, 0.0 }, "Kick 1");
        // The three times are start in the song, duration and offset into the modification: this
        // region plays from 1.0 to 1.5 s and takes the material from 0.25 to 0.75 s.
        kick2 = host.addPlaybackRegion (kickMod, drums, { 1.0, 0.5, 0.25 }, "Kick 2");
        bass1 = host.addPlaybackRegion (bassMod, bass, { 0.5, 1.5, 0.0 }, "Bass 1");
    }

    AraHost host;
    // Belongs to the document that the host created, so it must not be used after the host has
    // gone.
    RecordingDocumentController* controller = nullptr;
    // Ids given out by the host, not plug-in objects. The host's getPlugIn functions turn them
    // into pointers to the plug-in's model.
    int drums = 0, bass = 0, kick = 0, bassSource = 0, kickMod = 0, bassMod = 0, kick1 = 0, kick2 = 0, bass1 = 0;
};

TEST (ARADocumentController, BuildingADocumentReachesTheSpecialisationInARAOrder)
{
    TwoTrackDocument doc;
    // An entry is the callback's name followed by the names of the objects, parent first: "Drums
    // Kick 1" is region Kick 1 on track Drums. A region joins its modification before its track,
    // and sample access comes on right after each source is added. Modifications appear under the
    // name of their source.
    EXPECT_THAT (doc.controller->takeCalls(),
                 ElementsAre ("willBeginEditing", "didAddRegionSequenceToDocument Drums", "didAddRegionSequenceToDocument Bass",
                              "didAddAudioSourceToDocument kick", "willEnableAudioSourceSamplesAccess kick on",
                              "didEnableAudioSourceSamplesAccess kick on", "didAddAudioSourceToDocument bass.wav",
                              "willEnableAudioSourceSamplesAccess bass.wav on", "didEnableAudioSourceSamplesAccess bass.wav on",
                              "didAddAudioModificationToAudioSource kick", "didAddAudioModificationToAudioSource bass.wav",
                              "didAddPlaybackRegionToAudioModification Kick 1", "didAddPlaybackRegionToRegionSequence Drums Kick 1",
                              "didAddPlaybackRegionToAudioModification Kick 2", "didAddPlaybackRegionToRegionSequence Drums Kick 2",
                              "didAddPlaybackRegionToAudioModification Bass 1", "didAddPlaybackRegionToRegionSequence Bass Bass 1",
                              "didEndEditing"));

    // The plug-in's model mirrors the host's.
    auto* document = doc.controller->getDocument();
    ASSERT_EQ (document->getRegionSequences().size(), 2u);
    // This pointer, like kick2 and kick below, is the plug-in's object; the field of the same name
    // in doc is the host's id.
    auto* drums = document->getRegionSequences()[0];
    EXPECT_STREQ (drums->getName(), "Drums");
    ASSERT_NE (drums->getColor(), nullptr);
    EXPECT_FLOAT_EQ (drums->getColor()->r, 1.0f);
    // Bass was added without a colour, which the model shows as a null pointer and not as a
    // default colour.
    EXPECT_EQ (document->getRegionSequences()[1]->getColor(), nullptr);
    ASSERT_EQ (drums->getPlaybackRegions().size(), 2u);

    auto* kick2 = drums->getPlaybackRegions()[1];
    EXPECT_STREQ (kick2->getName(), "Kick 2");
    EXPECT_DOUBLE_EQ (kick2->getStartInPlaybackTime(), 1.0);
    EXPECT_DOUBLE_EQ (kick2->getEndInPlaybackTime(), 1.5);
    // The offset is converted at the source's rate, 0.25 * 48000 = 12000, while the start below
    // uses the playback rate passed in, 1.0 * 44100 = 44100.
    EXPECT_EQ (kick2->getStartInAudioModificationSamples(), 12000);
    EXPECT_EQ (kick2->getStartInPlaybackSamples (44100.0), 44100);
    EXPECT_EQ (kick2->getRegionSequence(), drums);

    auto* kick = kick2->getAudioModification()->getAudioSource();
    EXPECT_STREQ (kick->getPersistentID(), "kick-id");
    EXPECT_EQ (kick->getSampleCount(), 48000);
    EXPECT_EQ (kick->getChannelCount(), 2);
    EXPECT_DOUBLE_EQ (kick->getSampleRate(), 48000.0);
    EXPECT_TRUE (kick->isSampleAccessEnabled());
    EXPECT_EQ (kick->getChannelArrangementDataType(), kARAChannelArrangementVST3SpeakerArrangement);
    EXPECT_EQ (kick->getAudioModifications().size(), 1u);
    EXPECT_EQ (kick->getAudioModifications()[0]->getPlaybackRegions().size(), 2u);
    EXPECT_EQ (document->getAudioSources().size(), 2u);
    // The range runs from the earliest start to the latest end, so the gap between the regions at
    // 0.0 to 0.5 and 1.0 to 1.5 is included.
    EXPECT_EQ (drums->getTimeRange(), juce::Range<double> (0.0, 1.5));
    EXPECT_DOUBLE_EQ (drums->getCommonSampleRate(), 48000.0);
}

TEST (ARADocumentController, EditCyclesAndTeardownKeepTheHostsOrder)
{
    // Lives outside the inner scope because the document has to be destroyed before its teardown
    // can be checked, and the edit log is compared after that.
    std::vector<std::string> editCalls;
    {
        TwoTrackDocument doc;
        doc.controller->takeCalls();
        {
            const AraHost::ScopedEdit edit (doc.host);
            doc.host.renameTrack (doc.bass, "Bass DI");
            // Moving a region is an update of its properties: the log shows it leaving Drums and
            // joining Bass DI between the will and did calls of that update.
            doc.host.movePlaybackRegionToTrack (doc.kick2, doc.bass);
            doc.host.removePlaybackRegion (doc.kick1);
        }
        // Outside the edit scope on purpose: the host switches sample access off, opens a cycle of
        // its own for the new content, and switches access on again after closing it.
        doc.host.replaceAudioSourceSamples (doc.kick, test::makeSignal (2, 48000, 3.0f));
        editCalls = doc.controller->takeCalls();

        auto* document = doc.controller->getDocument();
        EXPECT_TRUE (document->getRegionSequences()[0]->getPlaybackRegions().empty());
        // The moved region is appended, so Bass 1 stays at index 0 and Kick 2 follows at index 1.
        ASSERT_EQ (document->getRegionSequences()[1]->getPlaybackRegions().size(), 2u);
        EXPECT_STREQ (document->getRegionSequences()[1]->getPlaybackRegions()[1]->getName(), "Kick 2");
    }

    EXPECT_THAT (
        editCalls,
        ElementsAre ("willBeginEditing", "willUpdateRegionSequenceProperties Bass Bass DI", "didUpdateRegionSequenceProperties Bass DI",
                     "willUpdatePlaybackRegionProperties Kick 2", "willRemovePlaybackRegionFromRegionSequence Drums Kick 2",
                     "didAddPlaybackRegionToRegionSequence Bass DI Kick 2", "didUpdatePlaybackRegionProperties Kick 2",
                     "willRemovePlaybackRegionFromRegionSequence Drums Kick 1", "willRemovePlaybackRegionFromAudioModification Kick 1",
                     "willDestroyPlaybackRegion Kick 1", "didEndEditing", "willEnableAudioSourceSamplesAccess kick off",
                     "didEnableAudioSourceSamplesAccess kick off", "willBeginEditing", "doUpdateAudioSourceContent kick samples",
                     "didEndEditing", "willEnableAudioSourceSamplesAccess kick on", "didEnableAudioSourceSamplesAccess kick on"));

    // Teardown: the graph (regions before their track, modifications before
    // their source) inside one bracket, then the document itself.
    const auto& all = RecordingDocumentController::callsOfLastDestroyed();
    // Searches backwards for the start of the last edit cycle. The base of a reverse iterator lies
    // one past the element found, so one is subtracted: for a match at index 7 the base is index
    // 8. The log must contain at least one such entry.
    const auto lastBracket = std::find (all.rbegin(), all.rend(), "willBeginEditing").base() - 1;
    const std::vector<std::string> teardown (lastBracket, all.end());
    // Drums has no regions left after the edits, so it goes first without any region calls. Each
    // source loses sample access before its modification is removed, and the musical context goes
    // last within the cycle.
    EXPECT_THAT (teardown, ElementsAreArray ({ "willBeginEditing",
                                               "willRemoveRegionSequenceFromDocument Drums",
                                               "willDestroyRegionSequence Drums",
                                               "willRemovePlaybackRegionFromRegionSequence Bass DI Bass 1",
                                               "willRemovePlaybackRegionFromAudioModification Bass 1",
                                               "willDestroyPlaybackRegion Bass 1",
                                               "willRemovePlaybackRegionFromRegionSequence Bass DI Kick 2",
                                               "willRemovePlaybackRegionFromAudioModification Kick 2",
                                               "willDestroyPlaybackRegion Kick 2",
                                               "willRemoveRegionSequenceFromDocument Bass DI",
                                               "willDestroyRegionSequence Bass DI",
                                               "willEnableAudioSourceSamplesAccess kick off",
                                               "didEnableAudioSourceSamplesAccess kick off",
                                               "willRemoveAudioModificationFromAudioSource kick",
                                               "willDestroyAudioModification",
                                               "willRemoveAudioSourceFromDocument kick",
                                               "willDestroyAudioSource kick",
                                               "willEnableAudioSourceSamplesAccess bass.wav off",
                                               "didEnableAudioSourceSamplesAccess bass.wav off",
                                               "willRemoveAudioModificationFromAudioSource bass.wav",
                                               "willDestroyAudioModification",
                                               "willRemoveAudioSourceFromDocument bass.wav",
                                               "willDestroyAudioSource bass.wav",
                                               "willRemoveMusicalContextFromDocument",
                                               "didEndEditing",
                                               "willDestroyDocument" }));
}

TEST (ARADocumentController, ContentChangesReachTheHostOnlyWhenItPolls)
{
    TwoTrackDocument doc;
    auto* region = doc.host.getPlugInRegion (doc.bass1);
    auto* modification = doc.host.getPlugInModification (doc.bassMod);

    // Three notifications concern only two objects. The second one for the region merges with the
    // first, so two are pending, and the host has seen none of them yet.
    modification->notifyContentChanged (ARAContentUpdateScopes::samplesAreAffected(), true);
    region->notifyContentChanged (ARAContentUpdateScopes::samplesAreAffected(), true);
    region->notifyContentChanged (ARAContentUpdateScopes::samplesAreAffected(), true);
    EXPECT_TRUE (doc.host.getContentChanges().empty());
    EXPECT_EQ (doc.controller->getDocumentController()->getNumPendingContentChanges(), 2u);

    // Empties the log so that the next check sees only what the poll itself causes.
    doc.controller->takeCalls();
    doc.host.pollModelUpdates();
    EXPECT_THAT (doc.controller->takeCalls(), ElementsAre ("willNotifyModelUpdates", "didNotifyModelUpdates"));

    // One notification per object, in the order they were queued, signal changed only.
    const auto& changes = doc.host.getContentChanges();
    ASSERT_EQ (changes.size(), 2u);
    EXPECT_EQ (changes[0].kind, host::ContentChangeRecord::Kind::audioModification);
    EXPECT_EQ (changes[0].id, doc.bassMod);
    EXPECT_EQ (changes[1].kind, host::ContentChangeRecord::Kind::playbackRegion);
    EXPECT_EQ (changes[1].id, doc.bass1);
    EXPECT_EQ (changes[1].flags, 30);

    // The first poll emptied the queue, so this one is counted but delivers nothing more.
    doc.host.pollModelUpdates();
    EXPECT_EQ (doc.host.getContentChanges().size(), 2u);
    EXPECT_EQ (doc.host.getNumPolls(), 2);
}

TEST (ARADocumentController, ChangesMadeFromTheMessageLoopReachTheHostAtItsPoll)
{
    TwoTrackDocument doc;
    auto* region = doc.host.getPlugInRegion (doc.kick2);
    // The lambda keeps the raw region pointer, so the region has to exist until the message loop
    // has run it.
    juce::MessageManager::callAsync ([region] { region->notifyContentChanged (ARAContentUpdateScopes::samplesAreAffected(), true); });
    // The test makes no poll of its own: both the posted call and the host's poll happen while the
    // loop runs.
    doc.host.runMessageLoop (20);
    ASSERT_EQ (doc.host.getContentChanges().size(), 1u);
    EXPECT_EQ (doc.host.getContentChanges()[0].id, doc.kick2);
}

TEST (ARADocumentController, ContentChangesWithoutAPollingHost)
{
    AraHost::Options neverPolls;
    // With this option pollModelUpdates does nothing, so the poll count stays at 0 and the
    // notifications stay queued.
    neverPolls.pollsModelUpdates = false;
    TwoTrackDocument doc (neverPolls);
    doc.host.getPlugInRegion (doc.kick1)->notifyContentChanged (ARAContentUpdateScopes::samplesAreAffected(), true);
    doc.host.getPlugInRegion (doc.kick2)->notifyContentChanged (ARAContentUpdateScopes::samplesAreAffected(), true);
    doc.host.pollModelUpdates();
    EXPECT_EQ (doc.host.getNumPolls(), 0);
    EXPECT_EQ (doc.controller->getDocumentController()->getNumPendingContentChanges(), 2u);

    // A region that goes away takes its unsent notification with it.
    doc.host.removePlaybackRegion (doc.kick1);
    EXPECT_EQ (doc.controller->getDocumentController()->getNumPendingContentChanges(), 1u);

    AraHost::Options noController;
    // Here the host offers no model update interface at all. Notifications are then dropped at
    // once instead of queued, as nothing could ever collect them.
    noController.modelUpdateController = false;
    TwoTrackDocument withoutController (noController);
    auto* dc = withoutController.controller->getDocumentController();
    EXPECT_EQ (dc->getHostModelUpdateController(), nullptr);
    withoutController.host.getPlugInRegion (withoutController.kick1)
        ->notifyContentChanged (ARAContentUpdateScopes::samplesAreAffected(), true);
    EXPECT_EQ (dc->getNumPendingContentChanges(), 0u);
    withoutController.host.pollModelUpdates();
    EXPECT_TRUE (withoutController.host.getContentChanges().empty());
}

TEST (ARADocumentController, HeadAndTailTimeIsTheHostsNotification)
{
    TwoTrackDocument doc;
    auto* region = doc.host.getPlugInRegion (doc.kick1);
    // Setting the times queues the content change by itself. Repeating the same values must not
    // lead to a second notification, and the poll below delivers exactly one. The region's end
    // moves from 0.5 to 0.5 + 0.25 = 0.75 s.
    region->setHeadAndTailTime (0.0, 0.25);
    region->setHeadAndTailTime (0.0, 0.25);
    EXPECT_EQ (region->getTimeRange (ARAPlaybackRegion::IncludeHeadAndTail::yes), juce::Range<double> (0.0, 0.75));

    // Start values that are not valid answers, so the checks fail if the call leaves its outputs
    // untouched.
    double head = -1.0, tail = -1.0;
    doc.host.getDocumentController()->getPlaybackRegionHeadAndTailTime (reinterpret_cast<ARAPlaybackRegionRef> (region), &head, &tail);
    EXPECT_EQ (head, 0.0);
    EXPECT_EQ (tail, 0.25);
    doc.host.pollModelUpdates();
    ASSERT_EQ (doc.host.getContentChanges().size(), 1u);
    EXPECT_EQ (doc.host.getContentChanges()[0].id, doc.kick1);
}

TEST (ARADocumentController, RefusesToDestroyObjectsThatStillHaveChildren)
{
    // A host that breaks the order must not leave regions pointing at freed objects.
    TwoTrackDocument doc;
    // Calls the document controller directly, past the host object, whose own removals follow the
    // order ARA asks for.
    auto* dc = doc.host.getDocumentController();
    auto* sequence = doc.host.getPlugInTrack (doc.bass);
    dc->beginEditing();
    // Bass still holds region Bass 1, and the kick source below still has its modification, so
    // both calls must be refused without any change to the model.
    dc->destroyRegionSequence (reinterpret_cast<ARARegionSequenceRef> (sequence));
    dc->destroyAudioSource (reinterpret_cast<ARAAudioSourceRef> (doc.host.getPlugInSource (doc.kick)));
    dc->endEditing();
    EXPECT_EQ (doc.controller->getDocument()->getRegionSequences().size(), 2u);
    EXPECT_EQ (doc.controller->getDocument()->getAudioSources().size(), 2u);
    // Reading through this pointer relies on the refusal, as the sequence would otherwise be gone.
    // The host also needs both objects for its own teardown when doc is destroyed.
    EXPECT_EQ (sequence->getPlaybackRegions().size(), 1u);
}

TEST (ARAFactory, DescribesTheConfigurationAndNeedsInitialisation)
{
    // Has to stay a reference: fromFactory finds the entry from the factory's address, and the
    // address is compared below, so a copy would not do.
    const auto& factory = test::testFactory();
    EXPECT_EQ (factory.structSize, sizeof (ARAFactory));
    EXPECT_EQ (factory.lowestSupportedApiGeneration, kARAAPIGeneration_2_0_Final);
    EXPECT_EQ (factory.highestSupportedApiGeneration, kARAAPIGeneration_2_X_Draft);
    EXPECT_STREQ (factory.factoryID, "com.dranmoore.korvane.test.arafactory");
    EXPECT_STREQ (factory.documentArchiveID, "com.dranmoore.korvane.test.archive.1");
    EXPECT_STREQ (factory.plugInName, "korvane");
    EXPECT_EQ (factory.compatibleDocumentArchiveIDsCount, 0u);
    EXPECT_EQ (factory.compatibleDocumentArchiveIDs, nullptr);
    EXPECT_EQ (factory.analyzeableContentTypes, nullptr);
    EXPECT_FALSE (factory.supportsStoringAudioFileChunks);
    EXPECT_EQ (PlugInEntry::fromFactory (&factory)->getFactory(), &factory);

    // Not initialised, or with a generation outside 3..4: no document controller.
    AraHost probe (factory);
    ARADocumentControllerHostInstance instance;
    // Uses the factory's function directly, with no initialisation by this test before it; the
    // answer must be null and not a half-made controller.
    EXPECT_EQ (factory.createDocumentControllerWithDocument (&factory, &instance, nullptr), nullptr);
    // Generation 2 lies just below the supported range. It is not taken over, so the generation in
    // use still reads 0.
    factory.initializeARAWithConfiguration (&factory, (ARAAPIGeneration) 2);
    EXPECT_EQ (PlugInEntry::fromFactory (&factory)->getUsedApiGeneration(), 0);

    AraHost::Options tooNew;
    // Generation 5 lies just above the range. This time the refusal is seen through the host,
    // whose createDocumentController reports failure.
    tooNew.apiGeneration = (ARAAPIGeneration) 5;
    AraHost refused (factory, tooNew);
    EXPECT_FALSE (refused.createDocumentController());
}

TEST (ARAFactory, TwoDocumentsGetIndependentControllers)
{
    // Both hosts share one factory and are alive at the same time, so state kept per factory
    // instead of per document would show up here.
    AraHost first (test::testFactory());
    AraHost second (test::testFactory());
    ASSERT_TRUE (first.createDocumentController ("A"));
    ASSERT_TRUE (second.createDocumentController ("B"));
    first.addTrack ("only in A");

    auto* a = first.getSpecialisation<RecordingDocumentController>();
    auto* b = second.getSpecialisation<RecordingDocumentController>();
    ASSERT_NE (a, b);
    EXPECT_STREQ (a->getDocument()->getName(), "A");
    // The track was added through the first host only: its document has one sequence, while the
    // second document stays empty.
    EXPECT_EQ (a->getDocument()->getRegionSequences().size(), 1u);
    EXPECT_TRUE (b->getDocument()->getRegionSequences().empty());
}

} // namespace
} // namespace kvn::ara
