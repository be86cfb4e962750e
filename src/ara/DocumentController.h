#pragma once

#include "ara/ClockCountdown.h"
#include "engine/core/AlignmentEngine.h"
#include "platform/ara/ARADocumentController.h"
#include "platform/ara/ARAPlugInInstanceRoles.h"
#include "platform/os/RealtimeReadWriteLock.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <memory>
#include <set>

namespace kvn
{

/** The plug-in's ARA document controller. It owns the alignment engine,
    hears every notification of the host's document (on the message thread),
    takes removed objects, tracks and sources out of the engine at once, walks
    the document after every edit (at once when an edit ends, otherwise
    through a deferred rescan that coalesces a burst of notifications), turns
    changed or withdrawn audio into analysis requests, keeps count of which
    regions the plug-in's playback renderers hold, and holds the edit lock the
    renderers try on the audio thread. No exception reaches the host: every
    notification that changes the engine runs inside a labelled guard.
    Message thread unless a method says otherwise. */
class DocumentController : public ara::ARADocumentControllerSpecialisation
{
public:
    /** Makes the playback renderer for an instance the host binds; null
        gives the controller's own renderer, which renders silence and
        registers its regions. */
    using PlaybackRendererMaker = ara::ARAPlaybackRenderer* (*) (DocumentController&);

    /** Builds the engine (its thread not started), installs the engine
        services that exist and logs "ARA: document controller created". */
    DocumentController (const ara::PlugInEntry* entry, const ara::ARADocumentControllerHostInstance* instance);
    /** Cancels the rescan, stops the live pump (up to 5 s) and the engine
        thread (up to 10 s), logs "ARA: document controller destroyed". */
    ~DocumentController() override;

    /** The renderer the playback library makes; set it before hosts bind instances. Any thread. */
    static void setPlaybackRendererMaker (PlaybackRendererMaker maker);

    /** Engine services of a library above this one (the playback library's
        render parameters), installed into every controller made afterwards,
        before its engine thread starts. Any thread. */
    using EngineServicesExtension = void (*) (EngineServices&);
    static void setEngineServicesExtension (EngineServicesExtension extension);

    /** A playback renderer of the plug-in got (delta 1) or lost (delta -1)
        a region: counts it, logs the new count and asks for a rescan. */
    void playbackRendererRegionChanged (ara::ARAPlaybackRegion* region, int delta);

    /** Whether the walk treats the region as part of the analysis: every
        region until a renderer of the plug-in registered one, afterwards only
        the regions some renderer holds. */
    bool isRegionLive (ara::ARAPlaybackRegion* region) const;

    /** Asks for a deferred walk of the document. */
    void requestRescan() { rescan.triggerAsyncUpdate(); }

    /** The engine's report of an audio source whose aligned audio may have
        changed: the source waits in pendingContentChanged; null ends a report
        and (re)starts the 350 ms countdown after which the host is told. */
    void onEngineContentChanged (ara::ARAAudioSource* source);

    /** Tells the host that every audio modification and playback region of
        the source changed its signal (queued by the framework until the
        host polls); null writes the summary line of a batch. */
    void notifyHostContentChanged (ara::ARAAudioSource* source);

    /** Makes and starts the live pump unless it exists; once started it
        runs until the controller is destroyed. */
    void startLivePump();

    /** The read-write lock held for writing between the host's
        willBeginEditing and didEndEditing. The audio threads only try its
        read side, which neither allocates nor waits, however many
        renderers play at once. */
    os::RealtimeReadWriteLock& getEditLock() noexcept { return editLock; }

    /** Mutes the playback of exactly these tracks (the window's solo and
        folder state): every playback renderer whose first region lies on one
        of them ramps its whole output to silence over 20 ms, and back when
        its track leaves the set. The new set is swapped in under
        mutedTracksLock (held only for the swap); the old one is freed here,
        after the lock. Message thread. */
    void setMutedTracks (std::set<ara::ARARegionSequence*> tracks);
    /** Installs the engine's live-region filter (which objects this
        controller's renderers play) when it is still empty. Message thread. */
    void installLive();
    /** Whether the track is in the muted set. Message thread. */
    bool isTrackMuted (ara::ARARegionSequence* track) const;

    /** The hidden output test mode of the window: while it is on, every
        playback renderer of the document clears one output channel (channel
        1 of a stereo output, the only channel of a mono one) after its mute
        and reports it in testClearedChannels. Any thread. */
    void setOutputTestMode (bool on) noexcept { outputTestMode.store (on); }
    bool getOutputTestMode() const noexcept { return outputTestMode.load(); }

    // ARA document listener
    void willBeginEditing (ara::ARADocument* document) override;
    void didEndEditing (ara::ARADocument* document) override;
    void didAddRegionSequenceToDocument (ara::ARADocument* document, ara::ARARegionSequence* sequence) override;
    void willRemoveRegionSequenceFromDocument (ara::ARADocument* document, ara::ARARegionSequence* sequence) override;
    void didAddAudioSourceToDocument (ara::ARADocument* document, ara::ARAAudioSource* source) override;
    void willRemoveAudioSourceFromDocument (ara::ARADocument* document, ara::ARAAudioSource* source) override;

    // Region sequence listener
    void willRemovePlaybackRegionFromRegionSequence (ara::ARARegionSequence* sequence, ara::ARAPlaybackRegion* region) override;
    void didAddPlaybackRegionToRegionSequence (ara::ARARegionSequence* sequence, ara::ARAPlaybackRegion* region) override;
    void willDestroyRegionSequence (ara::ARARegionSequence* sequence) override;

    // Audio source listener
    void didUpdateAudioSourceProperties (ara::ARAAudioSource* source) override;
    void doUpdateAudioSourceContent (ara::ARAAudioSource* source, ara::ARAContentUpdateScopes scopes) override;
    void didEnableAudioSourceSamplesAccess (ara::ARAAudioSource* source, bool enable) override;
    void willDestroyAudioSource (ara::ARAAudioSource* source) override;

    // Playback region listener
    void didUpdatePlaybackRegionProperties (ara::ARAPlaybackRegion* region) override;
    void willDestroyPlaybackRegion (ara::ARAPlaybackRegion* region) override;

    //==============================================================================
    /** The deferred document walk. */
    struct Rescan : public juce::AsyncUpdater
    {
        explicit Rescan (DocumentController& o)
            : owner (o)
        {
        }
        void handleAsyncUpdate() override;
        DocumentController& owner;
    };

    /** Confirms an ignored empty walk 600 ms later. */
    struct EmptyConfirm : public ClockCountdown
    {
        explicit EmptyConfirm (DocumentController& o)
            : owner (o)
        {
        }
        void countdownFinished() override;
        DocumentController& owner;
    };

    /** Counts the host's polls for model updates. */
    struct PollSpy : public ara::ARADocumentListener
    {
        explicit PollSpy (DocumentController& o)
            : owner (o)
        {
        }
        void willNotifyModelUpdates (ara::ARADocument* document) override;
        DocumentController& owner;
    };

    struct NotifyDebounce;
    class LivePump;

    //==============================================================================
    // Members, in declared order.

    AlignmentEngine engine;
    /** The live-listening pump thread, made on demand by the window. */
    std::unique_ptr<LivePump> livePump;
    /** Region notifications sent since the host's last poll, and since the last summary. */
    std::int32_t updatesWaiting = 0;
    std::int32_t updatesSinceSummary = 0;
    /** Polls of the host seen so far. */
    std::int32_t hostPolls = 0;
    bool pollWarningGiven = false;
    std::unique_ptr<PollSpy> pollSpy;
    /** Sources waiting for the host's content-changed notification. */
    std::set<ara::ARAAudioSource*> pendingContentChanged;
    /** Made by the first content change the engine reports. */
    std::unique_ptr<NotifyDebounce> notifyDebounce;
    /** How many of the plug-in's playback renderers hold each region. */
    std::map<ara::ARAPlaybackRegion*, std::int32_t> renderedRegions;
    /** A playback renderer registered a region once; never cleared. */
    bool renderedRegionsKnown = false;
    Rescan rescan{ *this };
    EmptyConfirm emptyConfirm{ *this };
    /** didEndEditing ran once; the empty-walk confirmation acts only then. */
    bool editedOnce = false;
    os::RealtimeReadWriteLock editLock;
    /** The settings each track had when the user removed it from the window
        (by track), so that the window can bring it back; kept here to outlive
        the window. A destroyed track's entry goes with it. Message thread. */
    std::map<ara::ARARegionSequence*, TrackSettings> removedTracks;

    /** Tracks whose playback is muted. Written only by setMutedTracks and
        willDestroyRegionSequence on the message thread, which swap a new set
        in while holding mutedTracksLock; read by the renderers' audio threads
        inside one try of the lock (a busy lock leaves their mute as it was). */
    std::set<ara::ARARegionSequence*> mutedTracks;
    /** Guards mutedTracks; never waited for on an audio thread. */
    juce::SpinLock mutedTracksLock;
    /** mutedTracks is not empty: stored inside mutedTracksLock, read without
        it, so the renderers skip the lock while nothing is muted. */
    std::atomic<bool> mutedTracksActive{ false };

    /** The output test mode (setOutputTestMode); read by the renderers every block. */
    std::atomic<bool> outputTestMode{ false };
    /** Bits of the channels the renderers cleared in test mode: 1 a stereo
        output's channel 1, 2 a mono output's only channel. Each renderer ORs
        its bit in every block with the mode on and stores 0 in a rendered
        block with it off; the window reads it. */
    std::atomic<std::int32_t> testClearedChannels{ 0 };
    /** What the last block of a renderer returned: 0 nothing yet, 1 the
        aligned render, 2 the host's own signal. Written by the renderers'
        audio threads, read by the window. */
    std::atomic<std::int32_t> returnedSignal{ 0 };

protected:
    bool doRestoreObjectsFromStream (ara::ARAInputStream& input, const ara::ARARestoreObjectsFilter* filter) override;
    bool doStoreObjectsToStream (ara::ARAOutputStream& output, const ara::ARAStoreObjectsFilter* filter) override;
    ara::ARAPlaybackRenderer* doCreatePlaybackRenderer() override;

private:
    /** Walks the document when there is one (inside the caller's guard). */
    void walk (bool verbose, bool confirmEmpty);

    /** willBeginEditing took editLock and didEndEditing has not left it yet. */
    bool editLockHeld = false;

    JUCE_DECLARE_NON_COPYABLE (DocumentController)
};

/** The playback renderer the controller makes while no playback library
    supplies one: it renders silence (the framework's default block) and
    registers the regions it holds with its controller. */
class RegisteringPlaybackRenderer : public ara::ARAPlaybackRenderer
{
public:
    explicit RegisteringPlaybackRenderer (DocumentController& owner);

protected:
    void didAddPlaybackRegion (ara::ARAPlaybackRegion* region) override;
    void willRemovePlaybackRegion (ara::ARAPlaybackRegion* region) override;

private:
    DocumentController& owner;
};

/** Installs the engine's services: the pair work (compare passes,
    thumbnails, pair filling), the analysis pass, the regrouping with its
    group low-end checks, and the spectral phase stage. Before the engine
    thread starts. */
void installEngineServices (AlignmentEngine& engine);

} // namespace kvn
