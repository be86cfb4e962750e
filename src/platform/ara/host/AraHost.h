#pragma once

#include "platform/ara/ARADocumentController.h"
#include "platform/ara/AudioProcessorARAExtension.h"
#include "platform/ara/host/SourceAudio.h"
#include "platform/os/Process.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kvn::ara::host
{

/** Faults a test injects into the host's reads of one audio source. Set them
    on the message thread; the reading threads see them at their next read. */
struct SourceFaults
{
    /** Every read fails while set. */
    std::atomic<bool> failReads{ false };
    /** Reads after this many successful ones fail (-1: never). */
    std::atomic<int> failAfterReads{ -1 };
    /** Called on the reading thread before each read (position, count): a
        slow host blocks or advances a test clock here. */
    std::function<void (std::int64_t, std::int64_t)> onRead;
};

/** Faults of one archive operation. */
struct ArchiveFaults
{
    /** Writes that reach past this byte are refused (-1: none). */
    std::int64_t refuseWritesFrom = -1;
    /** The archive handed to a restore ends here (-1: whole). */
    std::int64_t cutShortTo = -1;
    /** Every archive read fails. */
    bool failReads = false;
    /** Reads that reach byte N of the archive or beyond fail (-1: none). */
    std::int64_t failReadsFrom = -1;
};

/** What a host asks a store to cover when it stores part of its document. */
struct StoreScope
{
    /** The audio sources to store; empty: every source. */
    std::vector<int> sourceIds;
    /** Of those, only these audio modifications; empty: all of them. */
    std::vector<int> modificationIds;
    /** Whether data not tied to an audio source is stored. */
    bool documentData = true;
};

/** A host's partial restore: which archived audio sources (by persistent
    ID) are restored, each into the current source of the paired persistent ID. */
struct RestoreScope
{
    std::vector<std::pair<std::string, std::string>> archivedToCurrent;
    bool documentData = true;
};

/** A content change the plug-in told the host of, as the host received it. */
struct ContentChangeRecord
{
    enum class Kind
    {
        audioSource,
        audioModification,
        playbackRegion
    };
    Kind kind = Kind::audioSource;
    int id = -1;
    ARAContentUpdateFlags flags = 0;
};

/** One block the host's audio thread handed to an instance. */
struct BlockRecord
{
    int instance = -1;
    std::int64_t timeInSamples = 0;
    int numSamples = 0;
    bool isPlaying = false;
    bool isLooping = false;
    bool realtime = true;
};

/** Where a playback region sits, in seconds. */
struct RegionPlacement
{
    double startInPlaybackTime = 0.0;
    double durationInPlaybackTime = 0.0;
    double startInModificationTime = 0.0;
    /** Negative: the same as the playback duration. */
    double durationInModificationTime = -1.0;
};

/** Transport and processing set-up of the host. */
struct TransportSettings
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool realtime = true;
};

/** How the host's own signal of an instance's track differs from the plain
    mix of its regions, as hosts that apply pan, volume or their own read
    position do. */
struct HostSignalShape
{
    /** The host plays at position m what the plain mix holds at m + this. */
    int readOffsetSamples = 0;
    /** Gain on every channel (object volume). */
    float gain = 1.0f;
    /** Left and right exchanged. */
    bool swapChannels = false;
    /** This channel is silent (-1: none). */
    int mutedChannel = -1;
    /** Noise in place of the mix: material that never matches the regions. */
    bool neverMatching = false;
};

/** What an ARA 2 host does, in the order real hosts keep, for tests and the
    command-line host: it initialises the factory, makes a document
    controller, builds and edits the document inside editing brackets, binds
    plug-in instances to roles, runs a transport that calls processBlock on an
    audio thread of its own with the play head and each track's plain mix as
    the host signal, stores and restores the document archive, polls (or not)
    for model updates and records what it is told, injects faults, and tears
    down in its own order. All methods are for the message thread (the
    thread that made the host) unless they say otherwise. Ids are the host's
    own numbers, starting at 1. */
class AraHost
    : private HostAudioAccessController
    , private HostArchivingController
    , private HostModelUpdateController
    , private HostPlaybackController
{
public:
    struct Options
    {
        /** The host offers a model-update controller (content changes reach it). */
        bool modelUpdateController = true;
        /** The host offers a playback controller. */
        bool playbackController = true;
        /** pollModelUpdates really polls; false makes a host that never does. */
        bool pollsModelUpdates = true;
        /** A seek request from the plug-in moves the transport. */
        bool followPlaybackRequests = true;
        ARAAPIGeneration apiGeneration = kARAAPIGeneration_2_X_Draft;
        /** The host's executable as the plug-in sees it while this host
            lives (host-specific rules such as the analysis quiet period
            follow it); empty: this process's own. */
        juce::String hostExecutable;
    };

    /** The factory must outlive the host. */
    explicit AraHost (const ARAFactory& factory);
    AraHost (const ARAFactory& factory, Options options);
    ~AraHost() override;

    //==============================================================================
    /** Initialises the factory and makes the document controller; false when
        the factory refused. */
    bool createDocumentController (const juce::String& documentName = "Untitled");
    DocumentControllerInterface* getDocumentController() const noexcept { return controller; }
    /** The plug-in's specialisation when it lives in this process, else null. */
    template <typename Specialisation = ARADocumentControllerSpecialisation>
    Specialisation* getSpecialisation() const
    {
        return dynamic_cast<Specialisation*> (
            ARADocumentControllerSpecialisation::getSpecialisedDocumentController (getPlugInController()));
    }
    /** The framework document controller when it lives in this process, else null. */
    ARADocumentController* getPlugInController() const;

    //==============================================================================
    // Editing. Model edits below open a bracket of their own when none is open.
    void beginEditing();
    void endEditing();
    bool isEditing() const noexcept { return editing; }

    /** An editing bracket for the scope. */
    class ScopedEdit
    {
    public:
        explicit ScopedEdit (AraHost& h)
            : host (h)
            , began (!h.isEditing())
        {
            if (began)
                host.beginEditing();
        }
        ~ScopedEdit()
        {
            if (began)
                host.endEditing();
        }
        ScopedEdit (const ScopedEdit&) = delete;
        ScopedEdit& operator= (const ScopedEdit&) = delete;

    private:
        AraHost& host;
        bool began;
    };

    /** A track at the end of the host's track order (order indices stay
        unique after removals); without a name the host gives none. */
    int addTrack (const std::optional<juce::String>& name, std::optional<juce::Colour> colour = {});
    void renameTrack (int trackId, const std::optional<juce::String>& name);
    /** Gives a track a new colour, or none, after it was made (the user's
        colour change in the host), sent as the sequence's new properties. */
    void setTrackColour (int trackId, std::optional<juce::Colour> colour);
    /** Gives the tracks new order indices 0, 1, ... in the given order (the
        host's drag of tracks); tracks left out follow in their old order. */
    void reorderTracks (const std::vector<int>& trackIdsInOrder);
    /** An audio source holding the given samples (sample access is switched
        on after it is made, as hosts do once the file is readable). Without
        a name the host gives none; without a persistent ID it makes one
        ("source-<id>"); an empty one is passed on empty. */
    int addAudioSource (const std::optional<juce::String>& name, juce::AudioBuffer<float> samples, double sampleRate,
                        const std::optional<juce::String>& persistentID = std::nullopt);
    /** An audio source whose samples are read on demand (a file on disk). */
    int addAudioSource (const std::optional<juce::String>& name, std::shared_ptr<const SourceAudio> audio, double sampleRate,
                        const std::optional<juce::String>& persistentID = std::nullopt);
    /** An audio source read on demand from a file through libsndfile; -1 and
        an error text when it cannot be read. */
    int addAudioSourceFromFile (const juce::File& file, juce::String& error);
    int addAudioModification (int sourceId);
    int addPlaybackRegion (int modificationId, int trackId, RegionPlacement placement, const juce::String& name = {});
    void updatePlaybackRegion (int regionId, RegionPlacement placement);
    void movePlaybackRegionToTrack (int regionId, int trackId);
    /** Renames a region (without a name the host gives none). */
    void renamePlaybackRegion (int regionId, const std::optional<juce::String>& name);
    /** Gives a region its own colour, or none, sent as its new properties. */
    void setRegionColour (int regionId, std::optional<juce::Colour> colour);
    void renameAudioSource (int sourceId, const std::optional<juce::String>& name);
    /** Replaces a source's samples the way hosts do: access off, properties
        (when the size changed), content update of the samples, access on. */
    void replaceAudioSourceSamples (int sourceId, juce::AudioBuffer<float> samples);
    /** The host's own content update of a source with the given scope
        flags (kARAContentUpdateSignalScopeRemainsUnchanged set: the samples
        stayed the same), inside an editing bracket. */
    void updateAudioSourceContent (int sourceId, ARAContentUpdateFlags flags);
    /** Switches sample access (allowed outside an editing bracket). */
    void setSampleAccess (int sourceId, bool enabled);
    /** Removals take the object out of every renderer first (releasing and
        re-preparing a prepared instance) and destroy what hangs below it. */
    void removePlaybackRegion (int regionId);
    void removeAudioModification (int modificationId);
    void removeAudioSource (int sourceId);
    void removeTrack (int trackId);

    SourceFaults& faultsOf (int sourceId);
    /** Host readers currently open on a source. Any thread. */
    int getNumOpenReaders (int sourceId) const;
    /** Reads the host answered successfully and reads it failed. Any thread. */
    int getNumReads (int sourceId) const;
    int getNumFailedReads (int sourceId) const;

    //==============================================================================
    // The document as the host sees it.
    std::vector<int> getTrackIds() const;
    std::vector<int> getSourceIds() const;
    std::vector<int> getRegionIdsOfTrack (int trackId) const;
    /** The samples of a source made from a buffer (throws for a file source). */
    const juce::AudioBuffer<float>& getSourceSamples (int sourceId) const;
    /** The samples of any source, readable from any thread while it exists. */
    const SourceAudio& getSourceAudio (int sourceId) const;
    double getSourceSampleRate (int sourceId) const;
    juce::String getName (int id) const;

    /** The plug-in's objects for host objects (in-process plug-ins only). */
    ARARegionSequence* getPlugInTrack (int trackId) const;
    ARAAudioSource* getPlugInSource (int sourceId) const;
    ARAAudioModification* getPlugInModification (int modificationId) const;
    ARAPlaybackRegion* getPlugInRegion (int regionId) const;

    /** A readable listing of the document: tracks with their regions, sources. */
    juce::String describeDocument() const;

    //==============================================================================
    /** Stores the document to a new archive (only the given sources' data when
        a list is given, as a host's partial store); empty when the plug-in failed. */
    std::optional<juce::MemoryBlock> storeDocument (const ArchiveFaults& faults = {}, const std::vector<int>& onlySourceIds = {});
    /** Restores from an archive inside an editing bracket (one is opened when
        none is); false when the plug-in failed. */
    bool restoreDocument (const juce::MemoryBlock& archive, const ArchiveFaults& faults = {});
    /** Stores what the scope names, as a host storing a selection does. */
    std::optional<juce::MemoryBlock> storePartOfDocument (const StoreScope& scope, const ArchiveFaults& faults = {});
    /** Restores the archived sources the scope maps, into the sources it names. */
    bool restorePartOfDocument (const juce::MemoryBlock& archive, const RestoreScope& scope, const ArchiveFaults& faults = {});
    /** Progress values the plug-in reported during the last store or restore. */
    const std::vector<float>& getArchivingProgress() const noexcept { return archivingProgress; }

    //==============================================================================
    /** Adds a plug-in instance and binds it to the document controller with the
        given roles; its host signal is the given track's mix (-1: silence).
        The processor must derive from AudioProcessorARAExtension. -1 when it
        could not be bound. */
    int addInstance (std::unique_ptr<juce::AudioProcessor> processor, ARAPlugInInstanceRoleFlags roles, int trackId = -1);
    juce::AudioProcessor& getInstance (int instanceId) const;
    AudioProcessorARAExtension& getExtension (int instanceId) const;
    /** Gives the instance's renderers exactly these regions (playback renderer,
        and editor renderer when it has one); a prepared instance is released
        and prepared again around the change. */
    void assignRegionsToInstance (int instanceId, const std::vector<int>& regionIds);
    /** The track's regions and its mix as host signal. */
    void assignTrackToInstance (int instanceId, int trackId);
    /** Gives the instance's editor renderer exactly these tracks (region
        sequences), as a host does for an editor that shows whole tracks;
        nothing for an instance without that role. */
    void assignSequencesToEditorRenderer (int instanceId, const std::vector<int>& trackIds);
    /** Tells the instance the name and colour of the track it sits on, as a
        VST3 host does through the channel context (IInfoListener); a host
        that knows no colour sends the empty colour. */
    void reportTrackProperties (int instanceId, const juce::String& name, juce::Colour colour = {});
    /** Sends the instance's editor view a selection; an id of 0 is sent as
        a null entry, as some hosts leave empty entries in their lists. */
    void selectInView (int instanceId, const std::vector<int>& regionIds, const std::vector<int>& trackIds,
                       std::optional<ARAContentTimeRange> timeRange = {});
    void removeInstance (int instanceId);

    //==============================================================================
    // Transport.
    void prepare (TransportSettings settings);
    void release();
    bool isPrepared() const noexcept { return prepared; }
    const TransportSettings& getTransportSettings() const noexcept { return transport; }
    void play();
    void stop();
    void seekToSample (std::int64_t sample);
    void seekToTime (double seconds);
    /** Plays [startSample, endSample) over and over; blocks end at the loop end. */
    void setLoop (std::int64_t startSample, std::int64_t endSample);
    void clearLoop();
    std::int64_t getPositionSamples() const noexcept { return position.load(); }
    bool isPlaying() const noexcept { return playing.load(); }

    /** Runs numBlocks blocks on the host's audio thread and waits for them. */
    void runBlocks (int numBlocks);
    /** Starts numBlocks blocks on the audio thread and returns at once. */
    void runBlocksAsync (int numBlocks);
    /** Waits for blocks started by runBlocksAsync. */
    void waitForBlocks();

    /** Prepares every instance again with new settings without releasing
        it first, as some hosts do when the rate or block size changes. */
    void prepareWithoutRelease (TransportSettings settings);
    /** Blocks whose play head has no valid time in samples (while set). */
    void setTimeInSamplesValid (bool valid) { timeValid = valid; }
    /** Runs each instance's blocks on an audio thread of its own, all at once
        (as hosts with one thread per track do); off: one thread for all. */
    void setAudioThreadPerInstance (bool perInstance) { threadPerInstance = perInstance; }
    /** Hands out blocks at the pace of an audio device (one block every
        block length of real time from the start of each run), as a host
        playing in real time does; off: as fast as the instances take them. */
    void setRealTimePace (bool paced) { realTimePace = paced; }
    /** Shapes the host signal an instance receives. */
    void setHostSignalShape (int instanceId, HostSignalShape shape);
    /** Destroys a region while it is still assigned to instances (a host
        that skips taking it out of the renderers first). */
    void destroyPlaybackRegionWhileAssigned (int regionId);

    const std::vector<BlockRecord>& getBlockLog() const noexcept { return blockLog; }
    void clearBlockLog() { blockLog.clear(); }
    /** Keeps every output block of every instance, appended per instance. */
    /** Switches the capture on or off (what was captured stays until the next
        prepare); expectedSamples makes room for that many more samples per
        instance at once (the span to be played), so that blocks only copy.
        A capture holds at most 2^31 - 1 samples per instance (an audio buffer
        counts in int); blocks past that are not kept: a longer bounce is taken
        through the output sink. */
    void setCaptureOutput (bool shouldCapture, std::int64_t expectedSamples = 0);
    /** Called on the audio thread after every block of every instance with the
        instance, the block's position and its output (a host's bounce writing
        to disk as it plays); empty: none. Set while no blocks run. */
    void setOutputSink (std::function<void (int instanceId, std::int64_t position, const juce::AudioBuffer<float>& output)> sink);
    const juce::AudioBuffer<float>& getCapturedOutput (int instanceId) const;
    /** The plain mix of a track's regions at the transport rate: what the host
        hands the instance on that track. Any thread. */
    juce::AudioBuffer<float> renderTrackMix (int trackId, std::int64_t startSample, int numSamples, int numChannels = 2) const;

    //==============================================================================
    /** One poll of the host for model updates (nothing when the host never polls). */
    void pollModelUpdates();
    /** Runs the message loop for about this long (the plug-in's timers fire),
        polling after it unless pollAfter is false (a host that polls later,
        or on a schedule of its own, calls pollModelUpdates itself). */
    void runMessageLoop (int milliseconds, bool pollAfter = true);
    const std::vector<ContentChangeRecord>& getContentChanges() const noexcept { return contentChanges; }
    void clearContentChanges() { contentChanges.clear(); }
    int getNumPolls() const noexcept { return polls; }
    /** Play-head positions (seconds) the plug-in asked for. */
    const std::vector<double>& getPlaybackPositionRequests() const noexcept { return positionRequests; }

    /** Destroys instances, then the document graph in an editing bracket, then
        the document controller, then uninitialises the factory. Safe twice. */
    void teardown();

private:
    struct Source;
    struct Modification;
    struct Track;
    struct Region;
    struct Instance;
    struct Reader;
    struct Archive;
    class PlayHead;

    // Host interfaces the plug-in calls.
    ARAAudioReaderHostRef createAudioReaderForSource (ARAAudioSourceHostRef source, bool use64BitSamples) override;
    bool readAudioSamples (ARAAudioReaderHostRef reader, std::int64_t samplePosition, std::int64_t samplesPerChannel,
                           void* const* buffers) override;
    void destroyAudioReader (ARAAudioReaderHostRef reader) override;
    std::size_t getArchiveSize (ARAArchiveReaderHostRef reader) override;
    bool readBytesFromArchive (ARAArchiveReaderHostRef reader, std::size_t position, std::size_t length, std::uint8_t* buffer) override;
    bool writeBytesToArchive (ARAArchiveWriterHostRef writer, std::size_t position, std::size_t length,
                              const std::uint8_t* buffer) override;
    void notifyDocumentArchivingProgress (float value) override;
    void notifyDocumentUnarchivingProgress (float value) override;
    ARAPersistentID getDocumentArchiveID (ARAArchiveReaderHostRef reader) override;
    void notifyAudioSourceContentChanged (ARAAudioSourceHostRef source, const ARAContentTimeRange* range,
                                          ARAContentUpdateFlags flags) override;
    void notifyAudioModificationContentChanged (ARAAudioModificationHostRef modification, const ARAContentTimeRange* range,
                                                ARAContentUpdateFlags flags) override;
    void notifyPlaybackRegionContentChanged (ARAPlaybackRegionHostRef region, const ARAContentTimeRange* range,
                                             ARAContentUpdateFlags flags) override;
    void requestStartPlayback() override;
    void requestStopPlayback() override;
    void requestSetPlaybackPosition (double timePosition) override;
    void requestSetCycleRange (double startTime, double duration) override;
    void requestEnableCycle (bool enable) override;

    Source& source (int id) const;
    Track& track (int id) const;
    Region& region (int id) const;
    Modification& modification (int id) const;
    Instance& instance (int id) const;
    int nextId() { return ++lastId; }
    void resetCapture (Instance& inst);

    ARARegionSequenceProperties trackProperties (const Track& t) const;
    ARAAudioSourceProperties sourceProperties (const Source& s) const;
    ARAPlaybackRegionProperties regionProperties (const Region& r) const;
    void detachRegionFromInstances (int regionId);
    void audioThreadBody (int numBlocks);
    void processOneBlock (int numSamples);
    void processInstanceBlock (Instance& inst, std::int64_t pos, int numSamples, bool isPlaying, bool isLooping);
    void perInstanceThreadBody (Instance& inst, int numBlocks, std::int64_t startPosition);

    const ARAFactory& factory;
    Options options;
    std::unique_ptr<os::ScopedHostIdentity> identity;
    ARADocumentControllerHostInstance hostInstance;
    DocumentControllerInterface* controller = nullptr;
    bool factoryInitialised = false;
    bool editing = false;
    int lastId = 0;
    int nextOrderIndex = 0;
    ARAMusicalContextRef musicalContext = nullptr;

    // Guards the document records that the audio thread reads (placements,
    // sample buffers) against edits on the message thread.
    mutable std::mutex modelLock;
    std::map<int, std::unique_ptr<Source>> sources;
    std::map<int, std::unique_ptr<Modification>> modifications;
    std::map<int, std::unique_ptr<Track>> tracks;
    std::map<int, std::unique_ptr<Region>> regions;
    std::map<int, std::unique_ptr<Instance>> instances;
    std::vector<std::unique_ptr<Reader>> readers;
    mutable std::mutex readerLock;

    std::vector<float> archivingProgress;
    std::vector<ContentChangeRecord> contentChanges;
    std::vector<double> positionRequests;
    int polls = 0;

    TransportSettings transport;
    bool prepared = false;
    std::atomic<bool> playing{ false };
    std::atomic<std::int64_t> position{ 0 };
    std::atomic<std::int64_t> loopStart{ 0 }, loopEnd{ 0 };
    std::atomic<bool> looping{ false };
    bool captureOutput = false;
    std::function<void (int, std::int64_t, const juce::AudioBuffer<float>&)> outputSink;
    std::vector<BlockRecord> blockLog;
    std::thread audioThread;
    std::vector<std::thread> instanceThreads;
    std::atomic<bool> timeValid{ true };
    bool threadPerInstance = false;
    bool realTimePace = false;
    std::atomic<std::int64_t> lastInstanceEnd{ 0 };
    std::mutex blockLogLock;

    JUCE_DECLARE_NON_COPYABLE (AraHost)
};

} // namespace kvn::ara::host
