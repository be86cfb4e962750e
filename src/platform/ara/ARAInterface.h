#pragma once

#include <cstddef>
#include <cstdint>

// The ARA 2 interface between a host and this plug-in: opaque object
// references, the property records the host hands over, the host's callback
// interfaces and the document controller's entry points. Only plain types
// cross it, so a host can drive a document controller that lives inside a
// loaded module as well as one linked into the same executable.

namespace kvn::ara
{

/** API generations of the ARA 2 interface. */
enum ARAAPIGeneration : std::int32_t
{
    kARAAPIGeneration_2_0_Final = 3,
    kARAAPIGeneration_2_X_Draft = 4
};

/** Content-update flags: each set bit says that one scope did NOT change. */
using ARAContentUpdateFlags = std::int32_t;
enum : ARAContentUpdateFlags
{
    kARAContentUpdateEverythingChanged = 0,
    kARAContentUpdateSignalScopeRemainsUnchanged = 1 << 0,
    kARAContentUpdateNoteScopeRemainsUnchanged = 1 << 1,
    kARAContentUpdateTimingScopeRemainsUnchanged = 1 << 2,
    kARAContentUpdateTuningScopeRemainsUnchanged = 1 << 3,
    kARAContentUpdateHarmonicScopeRemainsUnchanged = 1 << 4
};

/** Which scopes of a content update are affected, built from the flags
    above (a set flag means "unchanged"). */
class ARAContentUpdateScopes
{
public:
    constexpr ARAContentUpdateScopes() noexcept = default;
    constexpr explicit ARAContentUpdateScopes (ARAContentUpdateFlags f) noexcept
        : flags (f)
    {
    }

    static constexpr ARAContentUpdateScopes everythingIsAffected() noexcept
    {
        return ARAContentUpdateScopes (kARAContentUpdateEverythingChanged);
    }
    static constexpr ARAContentUpdateScopes nothingIsAffected() noexcept { return ARAContentUpdateScopes (allUnchanged); }
    /** Only the audio signal changed (flags 30). */
    static constexpr ARAContentUpdateScopes samplesAreAffected() noexcept
    {
        return ARAContentUpdateScopes (allUnchanged & ~kARAContentUpdateSignalScopeRemainsUnchanged);
    }

    constexpr bool affectSamples() const noexcept { return (flags & kARAContentUpdateSignalScopeRemainsUnchanged) == 0; }
    constexpr bool affectNotes() const noexcept { return (flags & kARAContentUpdateNoteScopeRemainsUnchanged) == 0; }
    constexpr bool affectTiming() const noexcept { return (flags & kARAContentUpdateTimingScopeRemainsUnchanged) == 0; }
    constexpr bool affectTuning() const noexcept { return (flags & kARAContentUpdateTuningScopeRemainsUnchanged) == 0; }
    constexpr bool affectHarmonies() const noexcept { return (flags & kARAContentUpdateHarmonicScopeRemainsUnchanged) == 0; }

    /** The raw flags as they travel between host and plug-in. */
    constexpr ARAContentUpdateFlags getFlags() const noexcept { return flags; }

    constexpr ARAContentUpdateScopes operator+ (ARAContentUpdateScopes other) const noexcept
    {
        return ARAContentUpdateScopes (flags & other.flags);
    }
    constexpr bool operator== (const ARAContentUpdateScopes& other) const noexcept = default;

private:
    static constexpr ARAContentUpdateFlags allUnchanged = 0x1f;
    ARAContentUpdateFlags flags = kARAContentUpdateEverythingChanged;
};

//==============================================================================
// Opaque references. Host refs name the host's objects; plug-in refs name the
// plug-in's model objects and are what the host passes back.
#define KVN_ARA_REF(name) using name = struct name##MarkupType*

KVN_ARA_REF (ARADocumentControllerHostRef);
KVN_ARA_REF (ARAMusicalContextHostRef);
KVN_ARA_REF (ARARegionSequenceHostRef);
KVN_ARA_REF (ARAAudioSourceHostRef);
KVN_ARA_REF (ARAAudioModificationHostRef);
KVN_ARA_REF (ARAPlaybackRegionHostRef);
KVN_ARA_REF (ARAAudioReaderHostRef);
KVN_ARA_REF (ARAArchiveReaderHostRef);
KVN_ARA_REF (ARAArchiveWriterHostRef);
KVN_ARA_REF (ARAMusicalContextRef);
KVN_ARA_REF (ARARegionSequenceRef);
KVN_ARA_REF (ARAAudioSourceRef);
KVN_ARA_REF (ARAAudioModificationRef);
KVN_ARA_REF (ARAPlaybackRegionRef);

#undef KVN_ARA_REF

using ARAPersistentID = const char*;
using ARAContentType = std::int32_t;
using ARAPlaybackTransformationFlags = std::int32_t;
using ARAPlugInInstanceRoleFlags = std::int32_t;

enum : ARAPlugInInstanceRoleFlags
{
    kARAPlaybackRendererRole = 1 << 0,
    kARAEditorRendererRole = 1 << 1,
    kARAEditorViewRole = 1 << 2
};

/** A colour as the host gives it, each component 0..1. */
struct ARAColor
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
};

/** How an audio source's channels are described. */
enum ARAChannelArrangementDataType : std::int32_t
{
    kARAChannelArrangementUndefined = 0,
    kARAChannelArrangementVST3SpeakerArrangement = 1
};

/** A time range in seconds. */
struct ARAContentTimeRange
{
    double start = 0.0;
    double duration = 0.0;
};

//==============================================================================
// Properties the host gives when it creates or updates an object. Strings are
// UTF-8; a null pointer means that the host has no value.

struct ARADocumentProperties
{
    const char* name = nullptr;
};

struct ARAMusicalContextProperties
{
    const char* name = nullptr;
    std::int32_t orderIndex = 0;
    const ARAColor* color = nullptr;
};

struct ARARegionSequenceProperties
{
    const char* name = nullptr;
    std::int32_t orderIndex = 0;
    ARAMusicalContextRef musicalContextRef = nullptr;
    const ARAColor* color = nullptr;
};

struct ARAAudioSourceProperties
{
    const char* name = nullptr;
    ARAPersistentID persistentID = nullptr;
    std::int64_t sampleCount = 0;
    double sampleRate = 0.0;
    std::int32_t channelCount = 0;
    bool merits64BitSamples = false;
    ARAChannelArrangementDataType channelArrangementDataType = kARAChannelArrangementUndefined;
    /** VST3 speaker-arrangement bits when the data type says so. */
    std::uint64_t channelArrangement = 0;
};

struct ARAAudioModificationProperties
{
    const char* name = nullptr;
    ARAPersistentID persistentID = nullptr;
};

struct ARAPlaybackRegionProperties
{
    ARAPlaybackTransformationFlags transformationFlags = 0;
    double startInModificationTime = 0.0;
    double durationInModificationTime = 0.0;
    double startInPlaybackTime = 0.0;
    double durationInPlaybackTime = 0.0;
    ARAMusicalContextRef musicalContextRef = nullptr;
    ARARegionSequenceRef regionSequenceRef = nullptr;
    const char* name = nullptr;
    const ARAColor* color = nullptr;
};

/** The host's view selection handed to an editor view. */
struct ARAViewSelectionProperties
{
    std::size_t playbackRegionRefsCount = 0;
    const ARAPlaybackRegionRef* playbackRegionRefs = nullptr;
    std::size_t regionSequenceRefsCount = 0;
    const ARARegionSequenceRef* regionSequenceRefs = nullptr;
    const ARAContentTimeRange* timeRange = nullptr;
};

/** Which objects a partial store or restore covers. A null source list means
    every source; a null modification list every modification of the listed
    sources. */
struct ARAStoreObjectsFilterProperties
{
    bool documentData = true;
    std::size_t audioSourceRefsCount = 0;
    const ARAAudioSourceRef* audioSourceRefs = nullptr;
    std::size_t audioModificationRefsCount = 0;
    const ARAAudioModificationRef* audioModificationRefs = nullptr;
};

struct ARARestoreObjectsFilterProperties
{
    bool documentData = true;
    std::size_t audioSourceArchiveIDsCount = 0;
    const ARAPersistentID* audioSourceArchiveIDs = nullptr;
    const ARAPersistentID* audioSourceCurrentIDs = nullptr;
};

//==============================================================================
// The host's side: interfaces the plug-in calls. Every call comes from the
// thread the comment names; the host answers at once.

/** Sample access. Readers are made and destroyed on the message thread; one
    reader is read by one thread at a time, any thread. */
class HostAudioAccessController
{
public:
    virtual ~HostAudioAccessController() = default;
    virtual ARAAudioReaderHostRef createAudioReaderForSource (ARAAudioSourceHostRef source, bool use64BitSamples) = 0;
    /** Reads samplesPerChannel samples from samplePosition into one buffer per
        channel; false when the host could not deliver them. */
    virtual bool readAudioSamples (ARAAudioReaderHostRef reader, std::int64_t samplePosition, std::int64_t samplesPerChannel,
                                   void* const* buffers) = 0;
    virtual void destroyAudioReader (ARAAudioReaderHostRef reader) = 0;
};

/** The document archive, during store and restore on the message thread. */
class HostArchivingController
{
public:
    virtual ~HostArchivingController() = default;
    virtual std::size_t getArchiveSize (ARAArchiveReaderHostRef reader) = 0;
    virtual bool readBytesFromArchive (ARAArchiveReaderHostRef reader, std::size_t position, std::size_t length, std::uint8_t* buffer) = 0;
    virtual bool writeBytesToArchive (ARAArchiveWriterHostRef writer, std::size_t position, std::size_t length,
                                      const std::uint8_t* buffer) = 0;
    virtual void notifyDocumentArchivingProgress (float value) = 0;
    virtual void notifyDocumentUnarchivingProgress (float value) = 0;
    virtual ARAPersistentID getDocumentArchiveID (ARAArchiveReaderHostRef reader) = 0;
};

/** Content changes that the plug-in reports; delivered only while the host
    polls (inside notifyModelUpdates), on the message thread. */
class HostModelUpdateController
{
public:
    virtual ~HostModelUpdateController() = default;
    virtual void notifyAudioSourceContentChanged (ARAAudioSourceHostRef source, const ARAContentTimeRange* range,
                                                  ARAContentUpdateFlags flags) = 0;
    virtual void notifyAudioModificationContentChanged (ARAAudioModificationHostRef modification, const ARAContentTimeRange* range,
                                                        ARAContentUpdateFlags flags) = 0;
    virtual void notifyPlaybackRegionContentChanged (ARAPlaybackRegionHostRef region, const ARAContentTimeRange* range,
                                                     ARAContentUpdateFlags flags) = 0;
};

/** Requests to the host's transport, message thread. The host may ignore them. */
class HostPlaybackController
{
public:
    virtual ~HostPlaybackController() = default;
    virtual void requestStartPlayback() = 0;
    virtual void requestStopPlayback() = 0;
    virtual void requestSetPlaybackPosition (double timePosition) = 0;
    virtual void requestSetCycleRange (double startTime, double duration) = 0;
    virtual void requestEnableCycle (bool enable) = 0;
};

/** What the host hands to a new document controller. The model-update and
    playback controllers are optional (null when the host has none). */
struct ARADocumentControllerHostInstance
{
    ARADocumentControllerHostRef hostRef = nullptr;
    HostAudioAccessController* audioAccessController = nullptr;
    HostArchivingController* archivingController = nullptr;
    HostModelUpdateController* modelUpdateController = nullptr;
    HostPlaybackController* playbackController = nullptr;
};

//==============================================================================
// The plug-in's side: what the host calls. All calls on the message thread.

struct ARAFactory;

/** One document controller as the host sees it. Model edits are made between
    beginEditing and endEditing; objects are destroyed before the document
    controller is. */
class DocumentControllerInterface
{
public:
    virtual const ARAFactory* getFactory() const noexcept = 0;
    /** Destroys the controller through the factory that made it. */
    virtual void destroyDocumentController() noexcept = 0;

    virtual void beginEditing() noexcept = 0;
    virtual void endEditing() noexcept = 0;
    /** The host's poll: queued content changes are delivered from inside this call. */
    virtual void notifyModelUpdates() noexcept = 0;

    virtual bool restoreObjectsFromArchive (ARAArchiveReaderHostRef reader, const ARARestoreObjectsFilterProperties* filter) noexcept = 0;
    virtual bool storeObjectsToArchive (ARAArchiveWriterHostRef writer, const ARAStoreObjectsFilterProperties* filter) noexcept = 0;

    virtual void updateDocumentProperties (const ARADocumentProperties* properties) noexcept = 0;

    virtual ARAMusicalContextRef createMusicalContext (ARAMusicalContextHostRef hostRef,
                                                       const ARAMusicalContextProperties* properties) noexcept = 0;
    virtual void updateMusicalContextProperties (ARAMusicalContextRef ref, const ARAMusicalContextProperties* properties) noexcept = 0;
    virtual void destroyMusicalContext (ARAMusicalContextRef ref) noexcept = 0;

    virtual ARARegionSequenceRef createRegionSequence (ARARegionSequenceHostRef hostRef,
                                                       const ARARegionSequenceProperties* properties) noexcept = 0;
    virtual void updateRegionSequenceProperties (ARARegionSequenceRef ref, const ARARegionSequenceProperties* properties) noexcept = 0;
    virtual void destroyRegionSequence (ARARegionSequenceRef ref) noexcept = 0;

    virtual ARAAudioSourceRef createAudioSource (ARAAudioSourceHostRef hostRef, const ARAAudioSourceProperties* properties) noexcept = 0;
    virtual void updateAudioSourceProperties (ARAAudioSourceRef ref, const ARAAudioSourceProperties* properties) noexcept = 0;
    virtual void updateAudioSourceContent (ARAAudioSourceRef ref, const ARAContentTimeRange* range,
                                           ARAContentUpdateFlags flags) noexcept = 0;
    /** May be called outside an edit cycle. */
    virtual void enableAudioSourceSamplesAccess (ARAAudioSourceRef ref, bool enable) noexcept = 0;
    virtual void deactivateAudioSourceForUndoHistory (ARAAudioSourceRef ref, bool deactivate) noexcept = 0;
    virtual void destroyAudioSource (ARAAudioSourceRef ref) noexcept = 0;

    virtual ARAAudioModificationRef createAudioModification (ARAAudioSourceRef source, ARAAudioModificationHostRef hostRef,
                                                             const ARAAudioModificationProperties* properties) noexcept = 0;
    virtual ARAAudioModificationRef cloneAudioModification (ARAAudioModificationRef source, ARAAudioModificationHostRef hostRef,
                                                            const ARAAudioModificationProperties* properties) noexcept = 0;
    virtual void updateAudioModificationProperties (ARAAudioModificationRef ref,
                                                    const ARAAudioModificationProperties* properties) noexcept = 0;
    virtual void deactivateAudioModificationForUndoHistory (ARAAudioModificationRef ref, bool deactivate) noexcept = 0;
    virtual void destroyAudioModification (ARAAudioModificationRef ref) noexcept = 0;

    virtual ARAPlaybackRegionRef createPlaybackRegion (ARAAudioModificationRef modification, ARAPlaybackRegionHostRef hostRef,
                                                       const ARAPlaybackRegionProperties* properties) noexcept = 0;
    virtual void updatePlaybackRegionProperties (ARAPlaybackRegionRef ref, const ARAPlaybackRegionProperties* properties) noexcept = 0;
    /** Head and tail time in seconds that the plug-in's rendering adds around the region. */
    virtual void getPlaybackRegionHeadAndTailTime (ARAPlaybackRegionRef ref, double* headTime, double* tailTime) noexcept = 0;
    virtual void destroyPlaybackRegion (ARAPlaybackRegionRef ref) noexcept = 0;

protected:
    ~DocumentControllerInterface() = default;
};

/** The playback-renderer role of a bound instance. Regions are added and
    removed only while the instance is not prepared for playback. */
class PlaybackRendererInterface
{
public:
    virtual void addPlaybackRegion (ARAPlaybackRegionRef region) noexcept = 0;
    virtual void removePlaybackRegion (ARAPlaybackRegionRef region) noexcept = 0;

protected:
    ~PlaybackRendererInterface() = default;
};

/** The editor-renderer role; same rule as the playback renderer. */
class EditorRendererInterface
{
public:
    virtual void addPlaybackRegion (ARAPlaybackRegionRef region) noexcept = 0;
    virtual void removePlaybackRegion (ARAPlaybackRegionRef region) noexcept = 0;
    virtual void addRegionSequence (ARARegionSequenceRef sequence) noexcept = 0;
    virtual void removeRegionSequence (ARARegionSequenceRef sequence) noexcept = 0;

protected:
    ~EditorRendererInterface() = default;
};

/** The editor-view role. */
class EditorViewInterface
{
public:
    virtual void notifySelection (const ARAViewSelectionProperties* selection) noexcept = 0;
    virtual void notifyHideRegionSequences (std::size_t count, const ARARegionSequenceRef* sequences) noexcept = 0;

protected:
    ~EditorViewInterface() = default;
};

/** What binding an instance to a document controller hands the host: the
    role interfaces that were assigned (null for roles not assigned). */
struct ARAPlugInExtensionInstance
{
    PlaybackRendererInterface* playbackRenderer = nullptr;
    EditorRendererInterface* editorRenderer = nullptr;
    EditorViewInterface* editorView = nullptr;
};

//==============================================================================
/** The factory description the host gets from the module. Every pointer
    stays valid until the module is unloaded. */
struct ARAFactory
{
    std::size_t structSize = sizeof (ARAFactory);
    ARAAPIGeneration lowestSupportedApiGeneration = kARAAPIGeneration_2_0_Final;
    ARAAPIGeneration highestSupportedApiGeneration = kARAAPIGeneration_2_0_Final;
    ARAPersistentID factoryID = nullptr;

    /** Called once by the host before any document controller is made, with
        the generation it chose, and once after the last one is gone. */
    void (*initializeARAWithConfiguration) (const ARAFactory* factory, ARAAPIGeneration desiredApiGeneration) = nullptr;
    void (*uninitializeARA) (const ARAFactory* factory) = nullptr;

    const char* plugInName = nullptr;
    const char* manufacturerName = nullptr;
    const char* informationURL = nullptr;
    const char* version = nullptr;

    /** Makes a document controller with its document; null when the factory
        was not initialised or the controller could not be made. */
    DocumentControllerInterface* (*createDocumentControllerWithDocument) (const ARAFactory* factory,
                                                                          const ARADocumentControllerHostInstance* hostInstance,
                                                                          const ARADocumentProperties* properties) = nullptr;

    ARAPersistentID documentArchiveID = nullptr;
    std::size_t compatibleDocumentArchiveIDsCount = 0;
    const ARAPersistentID* compatibleDocumentArchiveIDs = nullptr;
    std::size_t analyzeableContentTypesCount = 0;
    const ARAContentType* analyzeableContentTypes = nullptr;
    ARAPlaybackTransformationFlags supportedPlaybackTransformationFlags = 0;
    bool supportsStoringAudioFileChunks = false;

    /** The plug-in entry behind this description (opaque to the host). */
    const void* plugInEntry = nullptr;
};

} // namespace kvn::ara
