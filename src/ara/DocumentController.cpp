/*
 * Turns the host's ARA notifications into changes of the alignment engine. Removals and changed
 * audio reach the engine at once, inside a guard; additions and property updates only log and ask
 * for a rescan, whose document walk then reads the current state. An edit takes the write lock
 * when it begins, releases it when it ends and then walks the document directly. Renderers report
 * the regions they gain and lose, and those counts decide which regions the walk treats as live.
 * Archives pass through the same class: a host filter becomes a request, and a restore ends by
 * asking for a rescan.
 */
#include "ara/DocumentController.h"

#include "ara/ArchiveCodec.h"
#include "ara/DocumentArchive.h"
#include "ara/DocumentEdits.h"
#include "ara/DocumentWalk.h"
#include "ara/HostNotifier.h"
#include "ara/LivePump.h"
#include "engine/core/ComparePass.h"
#include "engine/pass/AnalysisPass.h"
#include "engine/phase/SpectralPhaseStage.h"
#include "engine/regroup/Regroup.h"
#include "shell/Guard.h"
#include "shell/Log.h"

#include <atomic>

namespace kvn
{
namespace
{
// Both pointers are process-wide and can be set from any thread, hence the atomics; null means
// that nothing was installed.
std::atomic<DocumentController::PlaybackRendererMaker> rendererMaker{ nullptr };
std::atomic<DocumentController::EngineServicesExtension> servicesExtension{ nullptr };

constexpr std::uint32_t emptyConfirmMs = 600;

juce::String nameOf (const char* text)
{
    return ara::convertOptionalARAString (text);
}
} // namespace

void installEngineServices (AlignmentEngine& engine)
{
    installPairWorkServices (engine);
    installAnalysisPass (engine.services);
    installRegroup (engine.services, [] (const AlignmentEngine& e, ara::ARARegionSequence* track, const TrackState& state)
                    { return spectralSettingsKey (e, track, state); });
    installSpectralPhaseStage (engine.services);
}

//==============================================================================
DocumentController::DocumentController (const ara::PlugInEntry* entry, const ara::ARADocumentControllerHostInstance* instance)
    : ARADocumentControllerSpecialisation (entry, instance)
{
    installEngineServices (engine);
    // Runs after the built-in services, so the extension finds them already in place in
    // engine.services.
    if (auto* extension = servicesExtension.load())
        extension (engine.services);
    logLine ("ARA: document controller created");
}

DocumentController::~DocumentController()
{
    // The rescan and the countdown both call back into this controller through a reference, so
    // they are silenced before anything they use is taken down.
    rescan.cancelPendingUpdate();
    emptyConfirm.stopCountdown();

    // The pump's destructor stops its thread (5 s bound).
    livePump.reset();
    notifyDebounce.reset();

    // Has to happen here in the body. The engine is declared before the other members and
    // therefore destroyed last, so a thread still running at that point could call isRegionLive or
    // the content callback after renderedRegions and pendingContentChanged are gone.
    engine.stopEngineThread();

    if (pollSpy != nullptr)
        if (auto* document = getDocument())
            document->removeListener (pollSpy.get());

    // A host that destroys its controller inside an edit leaves the lock held.
    if (editLockHeld)
        editLock.exitWrite();

    logLine ("ARA: document controller destroyed");
}

void DocumentController::setPlaybackRendererMaker (PlaybackRendererMaker maker)
{
    // Affects only renderers created from now on; existing ones stay as they are.
    rendererMaker = maker;
}

void DocumentController::setEngineServicesExtension (EngineServicesExtension extension)
{
    servicesExtension = extension;
}

//==============================================================================
void DocumentController::walk (bool verbose, bool confirmEmpty)
{
    if (auto* document = getDocument())
        walkDocument (engine, *document, verbose, confirmEmpty);
}

void DocumentController::installLive()
{
    // The callback captures this, and both didEndEditing and the deferred rescan call here, so the
    // filter is in place before either of them walks. A filter that is already set is left alone.
    if (!engine.isRegionLive)
        engine.isRegionLive = [this] (ara::ARAPlaybackRegion* region) { return isRegionLive (region); };
}

bool DocumentController::isRegionLive (ara::ARAPlaybackRegion* region) const
{
    // The switch is one-way. With regions A, B and C and no renderer registered, all three are
    // live; once a renderer takes A, only A is. If A is then released the map is empty but the
    // flag stays true, so none is live.
    return !renderedRegionsKnown || renderedRegions.count (region) > 0;
}

void DocumentController::playbackRendererRegionChanged (ara::ARAPlaybackRegion* region, int delta)
{
    if (region == nullptr)
        return;
    guarded ("playbackRendererRegionChanged",
             [&]
             {
                 renderedRegionsKnown = true;
                 // operator[] starts an unknown region at 0. Two renderers holding a region give
                 // 2, and it stays live until both let go. A loss without an entry, for instance
                 // after willDestroyPlaybackRegion erased it, gives 0 - 1 = -1: the entry is
                 // erased again and the log shows 0.
                 auto& count = renderedRegions[region];
                 count += delta;
                 // Copied because the erase below ends the life of the reference.
                 const auto now = count;
                 if (count < 1)
                     renderedRegions.erase (region);
                 logLine ("ARA: renderer " + juce::String (delta > 0 ? "got" : "lost") + " object '"
                          + nameOf (region != nullptr ? region->getName() : nullptr) + "' (renderers now "
                          + juce::String (juce::jmax (0, now)) + ")");
                 requestRescan();
             });
}

void DocumentController::startLivePump()
{
    if (livePump != nullptr)
        return;
    livePump = std::make_unique<LivePump> (*this);
    livePump->startThread();
}

//==============================================================================
void DocumentController::willBeginEditing (ara::ARADocument*)
{
    // Until didEndEditing releases this lock, the renderers' attempts on the read side fail, so no
    // audio block reads the model while the host changes it.
    editLock.enterWrite();
    editLockHeld = true;
}

void DocumentController::didEndEditing (ara::ARADocument* document)
{
    // The flag keeps the lock balanced: an end without a matching begin releases nothing, and
    // clearing it here keeps the destructor from releasing the lock a second time.
    if (editLockHeld)
    {
        editLockHeld = false;
        editLock.exitWrite();
    }

    // Made once, at the first edit that ends with a document; the destructor removes the listener
    // again.
    if (pollSpy == nullptr && document != nullptr)
    {
        pollSpy = std::make_unique<PollSpy> (*this);
        document->addListener (pollSpy.get());
    }
    if (!engine.onContentChanged)
        engine.onContentChanged = [this] (ara::ARAAudioSource* source) { onEngineContentChanged (source); };
    installLive();
    editedOnce = true;

    // The notifications of this edit asked for a rescan; this walk reads the
    // whole document as it now stands, so a second walk would find nothing
    // more, only come at a moment that depends on the message loop.
    rescan.cancelPendingUpdate();

    // The walk reads every host object and allocates: like every other
    // notification it must not let an exception reach the host.
    guarded ("didEndEditing", [&] { walk (false, false); });

    // The walk above ran with confirmEmpty false, so an empty result is only marked as pending.
    // The countdown gives the host time to fill the document before the empty state is accepted.
    if (engine.emptyWalkPending)
        emptyConfirm.startCountdown (emptyConfirmMs);
}

void DocumentController::didAddRegionSequenceToDocument (ara::ARADocument*, ara::ARARegionSequence*)
{
    logLine ("ARA: track added to document");
    requestRescan();
}

void DocumentController::willRemoveRegionSequenceFromDocument (ara::ARADocument*, ara::ARARegionSequence* sequence)
{
    guarded ("willRemoveRegionSequence",
             [&]
             {
                 // Done now because the rescan is deferred and may run when the host has already
                 // destroyed the sequence.
                 removeTrack (engine, sequence);
                 requestRescan();
             });
}

void DocumentController::didAddAudioSourceToDocument (ara::ARADocument*, ara::ARAAudioSource*)
{
    logLine ("ARA: audio source added to document");
    requestRescan();
}

void DocumentController::willRemoveAudioSourceFromDocument (ara::ARADocument*, ara::ARAAudioSource* source)
{
    guarded ("willRemoveAudioSource",
             [&]
             {
                 // A host can announce both the removal and the destruction of a source, so this
                 // call may come twice for the same one.
                 removeObjectsOfSource (engine, source);
                 requestRescan();
             });
}

void DocumentController::willRemovePlaybackRegionFromRegionSequence (ara::ARARegionSequence*, ara::ARAPlaybackRegion* region)
{
    guarded ("willRemovePlaybackRegionFromRegionSequence",
             [&]
             {
                 logLine ("ARA: willRemovePlaybackRegionFromRegionSequence");
                 removeObject (engine, region);
                 requestRescan();
             });
}

void DocumentController::didAddPlaybackRegionToRegionSequence (ara::ARARegionSequence*, ara::ARAPlaybackRegion*)
{
    logLine ("ARA: object added to track");
    requestRescan();
}

void DocumentController::willDestroyRegionSequence (ara::ARARegionSequence* sequence)
{
    guarded ("willDestroyRegionSequence",
             [&]
             {
                 removeTrack (engine, sequence);
                 // A later track may be made at the same address: it must not
                 // come back with this one's settings.
                 removedTracks.erase (sequence);
                 // Nor start soloed when the next window takes over the saved solos.
                 const bool wasSoloed = engine.savedSoloTracks.erase (sequence) != 0;
                 // The last solo gone: nothing silences the other tracks any
                 // more, though no window may be open to lift their mute.
                 if (wasSoloed && engine.savedSoloTracks.empty() && engine.savedSoloGroups.empty())
                     setMutedTracks ({});
                 // A later track may be made at the same address: it must not start muted.
                 else if (isTrackMuted (sequence))
                 {
                     // A changed copy goes through setMutedTracks, because the audio threads read
                     // the live set and it may only be replaced under its lock. With A and B muted
                     // and A destroyed, B alone stays muted.
                     auto rest = mutedTracks;
                     rest.erase (sequence);
                     setMutedTracks (std::move (rest));
                 }
                 requestRescan();
             });
}

void DocumentController::setMutedTracks (std::set<ara::ARARegionSequence*> tracks)
{
    {
        // The inner block ends the lock before the old set is freed, so an audio thread never
        // finds it busy because of a deallocation.
        const juce::SpinLock::ScopedLockType lock (mutedTracksLock);
        std::swap (mutedTracks, tracks);
        mutedTracksActive.store (!mutedTracks.empty());
    }
    // tracks now holds the old set, freed here on the message thread.
}

bool DocumentController::isTrackMuted (ara::ARARegionSequence* track) const
{
    // Needs no lock: the set is written only on the message thread, which is also where this is
    // called.
    return mutedTracks.count (track) != 0;
}

void DocumentController::didUpdateAudioSourceProperties (ara::ARAAudioSource*)
{
    logLine ("ARA: audio source properties updated");
    requestRescan();
}

void DocumentController::doUpdateAudioSourceContent (ara::ARAAudioSource* source, ara::ARAContentUpdateScopes scopes)
{
    guarded ("doUpdateAudioSourceContent",
             [&]
             {
                 logLine ("ARA: audio source content changed '" + nameOf (source != nullptr ? source->getName() : nullptr) + "'"
                          + (scopes.affectSamples() ? " (samples)" : ""));
                 // Other scopes leave the audio as it was, so they lead only to a rescan.
                 if (scopes.affectSamples())
                     audioSourceSamplesChanged (engine, source);
                 requestRescan();
             });
}

void DocumentController::didEnableAudioSourceSamplesAccess (ara::ARAAudioSource* source, bool enable)
{
    guarded ("didEnableAudioSourceSamplesAccess",
             [&]
             {
                 logLine (juce::String ("ARA: sample access ") + (enable ? "enabled" : "disabled") + " '"
                          + nameOf (source != nullptr ? source->getName() : nullptr) + "'");
                 audioSourceAccessChanged (engine, source, enable);
                 requestRescan();
             });
}

void DocumentController::willDestroyAudioSource (ara::ARAAudioSource* source)
{
    // Dropped first, so that a pending host notification cannot use the pointer of a destroyed
    // source.
    pendingContentChanged.erase (source);
    guarded ("willDestroyAudioSource",
             [&]
             {
                 removeObjectsOfSource (engine, source);
                 requestRescan();
             });
}

void DocumentController::didUpdatePlaybackRegionProperties (ara::ARAPlaybackRegion* region)
{
    logLine ("ARA: object properties updated '" + nameOf (region != nullptr ? region->getName() : nullptr) + "'");
    requestRescan();
}

void DocumentController::willDestroyPlaybackRegion (ara::ARAPlaybackRegion* region)
{
    guarded ("willDestroyPlaybackRegion",
             [&]
             {
                 logLine ("ARA: willDestroyPlaybackRegion");
                 // Erased whatever its count, since a later region at the same address must not
                 // inherit it and appear live.
                 renderedRegions.erase (region);
                 removeObject (engine, region);
                 requestRescan();
             });
}

//==============================================================================
bool DocumentController::doRestoreObjectsFromStream (ara::ARAInputStream& input, const ara::ARARestoreObjectsFilter* filter)
{
    // Without a filter the defaults stand: document data included, and every record restored under
    // its own ID.
    archive::RestoreRequest request;
    if (filter != nullptr)
    {
        request.documentData = filter->shouldRestoreDocumentData();
        // A host that restores only some sources, or into sources of other
        // IDs, maps every archived ID; records it does not map are left out.
        if (filter->mapsAudioSources())
            request.mapId = [filter] (const juce::String& archived) -> std::optional<juce::String>
            {
                if (const auto* source = filter->getAudioSourceToRestoreStateWithID (archived.toRawUTF8()))
                    return juce::String::fromUTF8 (source->getPersistentID());
                return std::nullopt;
            };
    }
    // The second argument lets the reader ask whether the host's stream has failed.
    archive::ArchiveReader reader (input, [&input] { return input.failed(); });
    const bool restored = archive::restoreDocumentArchive (engine, reader, request);
    // Whatever was restored is picked up by the walk that follows.
    requestRescan();
    return restored;
}

bool DocumentController::doStoreObjectsToStream (ara::ARAOutputStream& output, const ara::ARAStoreObjectsFilter* filter)
{
    archive::StoreRequest request;
    if (filter != nullptr)
    {
        request.documentData = filter->shouldStoreDocumentData();
        // Entries are made per modification, so two modifications of one source give two entries
        // with the same ID. Modifications without a source are skipped.
        for (auto* modification : filter->getAudioModificationsToStore())
            if (auto* source = modification->getAudioSource())
                request.entries.push_back ({ source, juce::String::fromUTF8 (source->getPersistentID()) });
    }
    // The stream is asked only after the store has finished, so a failure it recorded also makes
    // the result false.
    return archive::storeDocumentArchive (engine, output, request) && !output.failed();
}

ara::ARAPlaybackRenderer* DocumentController::doCreatePlaybackRenderer()
{
    auto* renderer = rendererMaker.load() != nullptr ? rendererMaker.load() (*this) : new RegisteringPlaybackRenderer (*this);
    logLine ("ARA: playback renderer created");
    return renderer;
}

//==============================================================================
void DocumentController::Rescan::handleAsyncUpdate()
{
    if (owner.getDocument() == nullptr)
        return;
    // A rescan can come before the first edit has ended, for example after a restore, so the
    // filter is installed here too.
    owner.installLive();
    guarded ("rescan", [this] { owner.walk (false, false); });
}

void DocumentController::EmptyConfirm::countdownFinished()
{
    // Checked again when the time is up, because a walk in the meantime may have found content and
    // the document may be gone. Only this walk passes confirmEmpty true.
    if (!owner.editedOnce || !owner.engine.emptyWalkPending || owner.getDocument() == nullptr)
        return;
    guarded ("empty-confirm", [this] { owner.walk (true, true); });
}

//==============================================================================
RegisteringPlaybackRenderer::RegisteringPlaybackRenderer (DocumentController& o)
    : ARAPlaybackRenderer (o.getDocumentController())
    , owner (o)
{
}

void RegisteringPlaybackRenderer::didAddPlaybackRegion (ara::ARAPlaybackRegion* region)
{
    // Gains and losses must stay paired, because the controller's count is their plain sum.
    owner.playbackRendererRegionChanged (region, 1);
}

void RegisteringPlaybackRenderer::willRemovePlaybackRegion (ara::ARAPlaybackRegion* region)
{
    owner.playbackRendererRegionChanged (region, -1);
}

} // namespace kvn
