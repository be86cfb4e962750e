/*
 * Plays the host's part in an ARA session. It keeps a model of tracks, sources, modifications and
 * regions under integer ids, mirrors edits of it into the plug-in's document controller, and runs
 * plug-in instances over a transport on its own threads. The plug-in gets record addresses as host
 * refs and calls back with them for samples, archive bytes and change notices. modelLock guards
 * the parts of the model that audio and reader threads look at, readerLock the list of readers.
 * Blocks need a prepare first, and waitForBlocks joins their threads before the preparation
 * changes.
 */
#include "platform/ara/host/AraHost.h"

#include "platform/ara/ARAFactoryConfig.h"
#include "platform/ara/host/AudioFileLoading.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

namespace juce
{
// JUCE's own step of its message loop (Linux): dispatches one message and
// returns false when none was waiting.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace kvn::ara::host
{
namespace
{
// The tempo the host's play head reports; the model carries no tempo map.
constexpr double hostTempoBpm = 120.0;

// A host ref is the plain address of the host's record, so a record must keep its address for as
// long as the plug-in may use the ref. The records therefore live on the heap behind unique_ptr,
// or on the stack for the length of one archive call.
template <typename Ref, typename Record>
Ref toHostRef (Record* record) noexcept
{
    return reinterpret_cast<Ref> (record);
}

// The reverse of toHostRef. Nothing checks the type, so Record must be the one the ref was made
// from; a null ref comes back as a null pointer.
template <typename Record, typename Ref>
Record* fromHostRef (Ref ref) noexcept
{
    return reinterpret_cast<Record*> (ref);
}

/** The plug-in refs of a list of host ids. */
template <typename Ref, typename Lookup>
std::vector<Ref> refsOf (const std::vector<int>& ids, Lookup&& lookup)
{
    // The result has the order and the length of ids, so its size can serve as the count that goes
    // with its data pointer.
    std::vector<Ref> refs;
    for (auto id : ids)
        refs.push_back (lookup (id));
    return refs;
}

ARAColor toARAColour (juce::Colour c)
{
    return { c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue() };
}
} // namespace

// One audio source as the host knows it. Its address is the host ref of the source, and plug-in
// threads reach it through their readers, which is why the access flag and the counters are
// atomic. The samples pointer can be exchanged while reads run, so it is swapped and copied under
// modelLock.
struct AraHost::Source
{
    int id = 0;
    std::optional<juce::String> name;
    juce::String persistentID;
    double sampleRate = 48000.0;
    std::shared_ptr<const SourceAudio> samples;
    ARAAudioSourceRef ref = nullptr;
    std::atomic<bool> accessEnabled{ false };
    SourceFaults faults;
    // reads counts successful reads only; a refused or failed one goes to failedReads instead.
    std::atomic<int> openReaders{ 0 }, reads{ 0 }, failedReads{ 0 };
    std::vector<int> modifications;
};

// Holds its source and its regions by id, not by pointer, so removal can look up what still
// exists.
struct AraHost::Modification
{
    int id = 0;
    int sourceId = 0;
    juce::String persistentID;
    ARAAudioModificationRef ref = nullptr;
    std::vector<int> regions;
};

// The regions list is what renderTrackMix walks on the audio thread, so it changes under modelLock
// once the track is in the map.
struct AraHost::Track
{
    int id = 0;
    std::optional<juce::String> name;
    // The properties struct takes the colour by pointer, so the optional stores the converted ARA
    // colour and its address can be handed out directly.
    std::optional<ARAColor> colour;
    int orderIndex = 0;
    ARARegionSequenceRef ref = nullptr;
    std::vector<int> regions;
};

// Links one modification to one track. Its id also stands in the regions lists of both, and the
// three places must change together.
struct AraHost::Region
{
    int id = 0;
    int modificationId = 0;
    int trackId = 0;
    RegionPlacement placement;
    juce::String name;
    std::optional<ARAColor> colour;
    ARAPlaybackRegionRef ref = nullptr;
};

// Each instance has a play head of its own, filled just before its processBlock, so instances
// running on separate threads do not share position data.
class AraHost::PlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

// A plug-in instance and the host's state for it. extension and roles point into the processor
// object or what it owns, so they are valid only while processor lives.
struct AraHost::Instance
{
    int id = 0;
    std::unique_ptr<juce::AudioProcessor> processor;
    AudioProcessorARAExtension* extension = nullptr;
    const ARAPlugInExtensionInstance* roles = nullptr;
    // The track whose plain mix is the input signal, or -1 for silence. It is independent of
    // regions, which lists what the renderers were given.
    int trackId = -1;
    std::vector<int> regions;
    /** Tracks given to the editor renderer as whole sequences. */
    std::vector<int> editorSequences;
    PlayHead playHead;
    juce::AudioBuffer<float> buffer;
    /** The captured output: captureStore holds the room, captured refers to
        its first capturedLength samples. */
    juce::AudioBuffer<float> captureStore, captured;
    int capturedLength = 0;
    juce::MidiBuffer midi;
    HostSignalShape shape;
    // Kept from block to block, so the noise goes on where the last block ended and is the same in
    // every run with the same blocks.
    std::uint32_t noiseState = 12345u;
};

// The host's side of one audio reader. Its address is the reader ref, and AraHost owns it until
// destroyAudioReader.
struct AraHost::Reader
{
    Source* source = nullptr;
    bool use64BitSamples = false;
};

// The bytes of one store or restore call together with the faults to act out. It lives on the
// stack of that call, so its ref is useless afterwards.
struct AraHost::Archive
{
    std::vector<std::uint8_t> bytes;
    ArchiveFaults faults;
};

//==============================================================================
AraHost::AraHost (const ARAFactory& f)
    : AraHost (f, Options{})
{
}

// Fills the interface table the plug-in calls back through. An optional controller that is
// switched off stays null, which in ARA tells the plug-in that the host does not offer it.
AraHost::AraHost (const ARAFactory& f, Options o)
    : factory (f)
    , options (o)
    , identity (o.hostExecutable.isNotEmpty() ? std::make_unique<os::ScopedHostIdentity> (o.hostExecutable.toStdString()) : nullptr)
{
    hostInstance.hostRef = toHostRef<ARADocumentControllerHostRef> (this);
    hostInstance.audioAccessController = this;
    hostInstance.archivingController = this;
    hostInstance.modelUpdateController = options.modelUpdateController ? this : nullptr;
    hostInstance.playbackController = options.playbackController ? this : nullptr;
}

AraHost::~AraHost()
{
    teardown();
}

// Safe to call again: an existing controller is kept, and the new name is then ignored. The
// factory is initialised once, before the first controller, and teardown undoes it. Returns false
// when the factory cannot make a controller.
bool AraHost::createDocumentController (const juce::String& documentName)
{
    if (controller != nullptr)
        return true;

    if (!factoryInitialised && factory.initializeARAWithConfiguration != nullptr)
    {
        factory.initializeARAWithConfiguration (&factory, options.apiGeneration);
        factoryInitialised = true;
    }
    if (factory.createDocumentControllerWithDocument == nullptr)
        return false;

    // Borrows the text of documentName, so the pointer is good for the create call that follows
    // and no longer than the string.
    const ARADocumentProperties properties{ documentName.toRawUTF8() };
    controller = factory.createDocumentControllerWithDocument (&factory, &hostInstance, &properties);
    if (controller == nullptr)
        return false;

    // Real hosts give every document one musical context for its tracks.
    const ScopedEdit edit (*this);
    const ARAMusicalContextProperties contextProperties{ "Main", 0, nullptr };
    musicalContext = controller->createMusicalContext (toHostRef<ARAMusicalContextHostRef> (this), &contextProperties);
    return true;
}

ARADocumentController* AraHost::getPlugInController() const
{
    // A controller inside a loaded module is reached through its interface only.
    if (controller == nullptr || PlugInEntry::fromFactory (&factory) == nullptr)
        return nullptr;
    return dynamic_cast<ARADocumentController*> (controller);
}

// Does not nest: a second call without endEditing in between trips the assertion.
void AraHost::beginEditing()
{
    jassert (!editing && controller != nullptr);
    editing = true;
    controller->beginEditing();
}

void AraHost::endEditing()
{
    jassert (editing);
    editing = false;
    controller->endEditing();
}

//==============================================================================
AraHost::Source& AraHost::source (int id) const
{
    return *sources.at (id);
}
AraHost::Track& AraHost::track (int id) const
{
    return *tracks.at (id);
}
AraHost::Region& AraHost::region (int id) const
{
    return *regions.at (id);
}
AraHost::Modification& AraHost::modification (int id) const
{
    return *modifications.at (id);
}
AraHost::Instance& AraHost::instance (int id) const
{
    return *instances.at (id);
}

// The result borrows the name text and the colour from t, so it must be used before t changes or
// goes away. A missing name becomes a null pointer, which differs from an empty name.
ARARegionSequenceProperties AraHost::trackProperties (const Track& t) const
{
    ARARegionSequenceProperties p;
    p.name = t.name ? t.name->toRawUTF8() : nullptr;
    p.orderIndex = t.orderIndex;
    p.musicalContextRef = musicalContext;
    p.color = t.colour ? &*t.colour : nullptr;
    return p;
}

// Name and ID are borrowed from s, as in trackProperties. The sample and channel counts come from
// the audio held now, so after an exchange of the samples the properties must be built again.
ARAAudioSourceProperties AraHost::sourceProperties (const Source& s) const
{
    ARAAudioSourceProperties p;
    p.name = s.name ? s.name->toRawUTF8() : nullptr;
    p.persistentID = s.persistentID.toRawUTF8();
    p.sampleCount = s.samples->getNumSamples();
    p.sampleRate = s.sampleRate;
    p.channelCount = s.samples->getNumChannels();
    p.channelArrangementDataType = kARAChannelArrangementVST3SpeakerArrangement;
    // VST3 speaker bits: mono is the centre speaker, stereo left and right.
    p.channelArrangement = s.samples->getNumChannels() == 1 ? 0x80000ull : (s.samples->getNumChannels() == 2 ? 0x3ull : 0ull);
    return p;
}

ARAPlaybackRegionProperties AraHost::regionProperties (const Region& r) const
{
    ARAPlaybackRegionProperties p;
    p.startInPlaybackTime = r.placement.startInPlaybackTime;
    p.durationInPlaybackTime = r.placement.durationInPlaybackTime;
    p.startInModificationTime = r.placement.startInModificationTime;
    // A negative modification duration means the same length as in playback. A placement with 2.0
    // s in playback and -1 here is sent as 2.0 s, so the region plays unstretched.
    p.durationInModificationTime =
        r.placement.durationInModificationTime < 0.0 ? r.placement.durationInPlaybackTime : r.placement.durationInModificationTime;
    p.musicalContextRef = musicalContext;
    p.regionSequenceRef = track (r.trackId).ref;
    // Region names have no separate missing state: an empty string is sent as a null pointer.
    p.name = r.name.isNotEmpty() ? r.name.toRawUTF8() : nullptr;
    p.color = r.colour ? &*r.colour : nullptr;
    return p;
}

int AraHost::addTrack (const std::optional<juce::String>& name, std::optional<juce::Colour> colour)
{
    const ScopedEdit edit (*this);
    // The record is created on the heap before the plug-in is called, because its address becomes
    // the host ref. Moving the unique_ptr into the map later leaves that address as it is.
    auto t = std::make_unique<Track>();
    t->id = nextId();
    t->name = name;
    if (colour)
        t->colour = toARAColour (*colour);
    t->orderIndex = nextOrderIndex++;
    const auto props = trackProperties (*t);
    t->ref = controller->createRegionSequence (toHostRef<ARARegionSequenceHostRef> (t.get()), &props);

    const auto id = t->id;
    // Taken after the plug-in call, so the plug-in is not called with the lock held. As the last
    // object declared, it is also released before the edit scope closes.
    const std::lock_guard lock (modelLock);
    tracks[id] = std::move (t);
    return id;
}

void AraHost::renameTrack (int trackId, const std::optional<juce::String>& name)
{
    const ScopedEdit edit (*this);
    auto& t = track (trackId);
    t.name = name;
    const auto props = trackProperties (t);
    controller->updateRegionSequenceProperties (t.ref, &props);
}

void AraHost::setTrackColour (int trackId, std::optional<juce::Colour> colour)
{
    const ScopedEdit edit (*this);
    auto& t = track (trackId);
    // An empty colour clears the old one, so the properties then carry a null colour pointer.
    t.colour.reset();
    if (colour)
        t.colour = toARAColour (*colour);
    const auto props = trackProperties (t);
    controller->updateRegionSequenceProperties (t.ref, &props);
}

void AraHost::setRegionColour (int regionId, std::optional<juce::Colour> colour)
{
    const ScopedEdit edit (*this);
    auto& r = region (regionId);
    r.colour.reset();
    if (colour)
        r.colour = toARAColour (*colour);
    const auto props = regionProperties (r);
    controller->updatePlaybackRegionProperties (r.ref, &props);
}

int AraHost::addAudioSource (const std::optional<juce::String>& name, juce::AudioBuffer<float> samples, double sampleRate,
                             const std::optional<juce::String>& persistentID)
{
    return addAudioSource (name, makeMemoryAudio (std::move (samples)), sampleRate, persistentID);
}

// Enters the record in the map, creates the plug-in's source inside an edit, and then switches
// sample access on. The map entry must come first, since setSampleAccess finds the source by its
// id. Without a given ID, a source with id 3 gets the persistent ID "source-3".
int AraHost::addAudioSource (const std::optional<juce::String>& name, std::shared_ptr<const SourceAudio> audio, double sampleRate,
                             const std::optional<juce::String>& persistentID)
{
    auto s = std::make_unique<Source>();
    s->id = nextId();
    s->name = name;
    s->persistentID = persistentID ? *persistentID : "source-" + juce::String (s->id);
    s->sampleRate = sampleRate;
    s->samples = std::move (audio);
    auto* raw = s.get();
    {
        const std::lock_guard lock (modelLock);
        sources[raw->id] = std::move (s);
    }

    {
        const ScopedEdit edit (*this);
        const auto props = sourceProperties (*raw);
        raw->ref = controller->createAudioSource (toHostRef<ARAAudioSourceHostRef> (raw), &props);
    }
    // Comes after the edit scope has closed, so the plug-in hears of the access outside the edit.
    setSampleAccess (raw->id, true);
    return raw->id;
}

int AraHost::addAudioSourceFromFile (const juce::File& file, juce::String& error)
{
    // Audio files are outside input: the reader survives hostile headers and
    // metadata and never trusts a length the file does not deliver. The
    // samples stay in the file and are read when the plug-in or the
    // transport asks for them, as a host streams its audio from disk.
    double rate = 0.0;
    auto audio = openAudioFile (file, rate, error);
    if (audio == nullptr)
        return -1;
    // The file name is the display name and the full path the persistent ID, so a source opened
    // again from the same path matches its archived state.
    return addAudioSource (file.getFileName(), std::move (audio), rate, file.getFullPathName());
}

int AraHost::addAudioModification (int sourceId)
{
    const ScopedEdit edit (*this);
    auto& s = source (sourceId);
    auto m = std::make_unique<Modification>();
    m->id = nextId();
    m->sourceId = sourceId;
    // Builds on the source's ID, for example "source-1/modification-2", and the host id at the end
    // keeps two modifications of one source apart.
    m->persistentID = s.persistentID + "/modification-" + juce::String (m->id);
    const ARAAudioModificationProperties props{ s.name ? s.name->toRawUTF8() : nullptr, m->persistentID.toRawUTF8() };
    m->ref = controller->createAudioModification (s.ref, toHostRef<ARAAudioModificationHostRef> (m.get()), &props);

    const auto id = m->id;
    const std::lock_guard lock (modelLock);
    s.modifications.push_back (id);
    modifications[id] = std::move (m);
    return id;
}

// Throws for an unknown track or modification before the plug-in hears of the region, as both refs
// are looked up for the create call.
int AraHost::addPlaybackRegion (int modificationId, int trackId, RegionPlacement placement, const juce::String& name)
{
    const ScopedEdit edit (*this);
    auto r = std::make_unique<Region>();
    r->id = nextId();
    r->modificationId = modificationId;
    r->trackId = trackId;
    r->placement = placement;
    r->name = name;
    const auto props = regionProperties (*r);
    r->ref = controller->createPlaybackRegion (modification (modificationId).ref, toHostRef<ARAPlaybackRegionHostRef> (r.get()), &props);

    const auto id = r->id;
    // The two id lists and the map change under one lock. renderTrackMix looks up every listed id
    // with at(), which would throw if it met an id without its region.
    const std::lock_guard lock (modelLock);
    modification (modificationId).regions.push_back (id);
    track (trackId).regions.push_back (id);
    regions[id] = std::move (r);
    return id;
}

void AraHost::updatePlaybackRegion (int regionId, RegionPlacement placement)
{
    const ScopedEdit edit (*this);
    auto& r = region (regionId);
    {
        // The audio thread reads the placement in renderTrackMix; the lock keeps it from seeing a
        // half-written one. The plug-in is told afterwards, without the lock.
        const std::lock_guard lock (modelLock);
        r.placement = placement;
    }
    const auto props = regionProperties (r);
    controller->updatePlaybackRegionProperties (r.ref, &props);
}

void AraHost::movePlaybackRegionToTrack (int regionId, int trackId)
{
    const ScopedEdit edit (*this);
    auto& r = region (regionId);
    {
        // Leaving the old track and joining the new one happen under one lock, so a mix of either
        // track sees the region in one place. The new trackId must be set before regionProperties
        // runs, because that takes the sequence ref from it.
        const std::lock_guard lock (modelLock);
        auto& oldRegions = track (r.trackId).regions;
        oldRegions.erase (std::remove (oldRegions.begin(), oldRegions.end(), regionId), oldRegions.end());
        r.trackId = trackId;
        track (trackId).regions.push_back (regionId);
    }
    const auto props = regionProperties (r);
    controller->updatePlaybackRegionProperties (r.ref, &props);
}

// Listed tracks come first, then the others in their present order; unknown and repeated ids are
// dropped. With tracks 1, 2, 3 in that order and the list {3}, the new order is 3, 1, 2.
void AraHost::reorderTracks (const std::vector<int>& trackIdsInOrder)
{
    std::vector<int> order;
    for (auto id : trackIdsInOrder)
        if (tracks.count (id) > 0 && std::find (order.begin(), order.end(), id) == order.end())
            order.push_back (id);
    std::vector<int> rest;
    for (auto& [id, t] : tracks)
        if (std::find (order.begin(), order.end(), id) == order.end())
            rest.push_back (id);
    std::sort (rest.begin(), rest.end(), [this] (int a, int b) { return track (a).orderIndex < track (b).orderIndex; });
    order.insert (order.end(), rest.begin(), rest.end());

    const ScopedEdit edit (*this);
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        auto& t = track (order[i]);
        // Tracks already in place are skipped, so the plug-in gets updates just for those that
        // moved.
        if (t.orderIndex == (int) i)
            continue;
        t.orderIndex = (int) i;
        const auto props = trackProperties (t);
        controller->updateRegionSequenceProperties (t.ref, &props);
    }
    // The indices now run from 0 without gaps, so the next new track goes to the end.
    nextOrderIndex = (int) order.size();
}

void AraHost::renamePlaybackRegion (int regionId, const std::optional<juce::String>& name)
{
    const ScopedEdit edit (*this);
    auto& r = region (regionId);
    r.name = name.value_or (juce::String());
    const auto props = regionProperties (r);
    controller->updatePlaybackRegionProperties (r.ref, &props);
}

void AraHost::updateAudioSourceContent (int sourceId, ARAContentUpdateFlags flags)
{
    const ScopedEdit edit (*this);
    // The null range stands for the whole source in ARA.
    controller->updateAudioSourceContent (source (sourceId).ref, nullptr, flags);
}

void AraHost::renameAudioSource (int sourceId, const std::optional<juce::String>& name)
{
    const ScopedEdit edit (*this);
    auto& s = source (sourceId);
    s.name = name;
    const auto props = sourceProperties (s);
    controller->updateAudioSourceProperties (s.ref, &props);
}

// Exchanges the samples as a host does after a destructive edit: access off, new samples and
// notices inside one edit, access on again if it was on. The sample rate is kept. Switching access
// off first makes the plug-in give up readers that were set up for the old length and channels.
void AraHost::replaceAudioSourceSamples (int sourceId, juce::AudioBuffer<float> samples)
{
    auto& s = source (sourceId);
    const bool wasEnabled = s.accessEnabled.load();
    setSampleAccess (sourceId, false);
    {
        const ScopedEdit edit (*this);
        // Must be worked out before the samples are moved from. The size properties are sent again
        // only if the length or the channel count differs.
        const bool layoutChanged =
            samples.getNumSamples() != s.samples->getNumSamples() || samples.getNumChannels() != s.samples->getNumChannels();
        {
            // Reads copy the shared pointer under the same lock, so one still running keeps the
            // old audio alive until it ends.
            const std::lock_guard lock (modelLock);
            s.samples = makeMemoryAudio (std::move (samples));
        }
        if (layoutChanged)
        {
            const auto props = sourceProperties (s);
            controller->updateAudioSourceProperties (s.ref, &props);
        }
        controller->updateAudioSourceContent (s.ref, nullptr, ARAContentUpdateScopes::samplesAreAffected().getFlags());
    }
    if (wasEnabled)
        setSampleAccess (sourceId, true);
}

// Does nothing when the state is already the wanted one, so the plug-in hears of real changes
// only.
void AraHost::setSampleAccess (int sourceId, bool enabled)
{
    auto& s = source (sourceId);
    if (s.accessEnabled.load() == enabled)
        return;

    // On: reads are served before the plug-in hears of it and makes its
    // readers. Off: reads in progress may finish while the plug-in tears its
    // readers down inside the call; afterwards nothing is served.
    if (enabled)
        s.accessEnabled = true;
    controller->enableAudioSourceSamplesAccess (s.ref, enabled);
    if (!enabled)
        s.accessEnabled = false;
}

void AraHost::detachRegionFromInstances (int regionId)
{
    for (auto& [id, inst] : instances)
        if (std::find (inst->regions.begin(), inst->regions.end(), regionId) != inst->regions.end())
        {
            // Works on a copy because assignRegionsToInstance compares the new list with
            // inst->regions. Erasing in place would leave no difference, and the renderers would
            // keep the region.
            auto remaining = inst->regions;
            remaining.erase (std::remove (remaining.begin(), remaining.end(), regionId), remaining.end());
            assignRegionsToInstance (id, remaining);
        }
}

// Renderers let go of the region first, then the plug-in destroys it, and the host's record goes
// last. The record must outlive the destroy call because its ref is read from it and its address
// is the plug-in's host ref.
void AraHost::removePlaybackRegion (int regionId)
{
    detachRegionFromInstances (regionId);
    const ScopedEdit edit (*this);
    auto& r = region (regionId);
    controller->destroyPlaybackRegion (r.ref);

    const std::lock_guard lock (modelLock);
    auto& trackRegions = track (r.trackId).regions;
    trackRegions.erase (std::remove (trackRegions.begin(), trackRegions.end(), regionId), trackRegions.end());
    auto& modRegions = modification (r.modificationId).regions;
    modRegions.erase (std::remove (modRegions.begin(), modRegions.end(), regionId), modRegions.end());
    regions.erase (regionId);
}

void AraHost::removeAudioModification (int modificationId)
{
    const ScopedEdit edit (*this);
    // Iterates over a copy, since removePlaybackRegion erases from the modification's own list.
    // The regions must go before the modification they play.
    for (auto regionId : std::vector<int> (modification (modificationId).regions))
        removePlaybackRegion (regionId);

    auto& m = modification (modificationId);
    controller->destroyAudioModification (m.ref);
    const std::lock_guard lock (modelLock);
    auto& mods = source (m.sourceId).modifications;
    mods.erase (std::remove (mods.begin(), mods.end(), modificationId), mods.end());
    modifications.erase (modificationId);
}

// Takes down the source from the outside in: access, modifications with their regions, then the
// source itself. The record is erased last, as the plug-in's readers point to it.
void AraHost::removeAudioSource (int sourceId)
{
    setSampleAccess (sourceId, false);
    const ScopedEdit edit (*this);
    for (auto modificationId : std::vector<int> (source (sourceId).modifications))
        removeAudioModification (modificationId);

    controller->destroyAudioSource (source (sourceId).ref);
    // The plug-in destroys its readers before the source goes; the record
    // stays alive until then only if it did not.
    jassert (source (sourceId).openReaders.load() == 0);
    const std::lock_guard lock (modelLock);
    sources.erase (sourceId);
}

void AraHost::removeTrack (int trackId)
{
    const ScopedEdit edit (*this);
    // A copy again, because the loop body shortens the track's list.
    for (auto regionId : std::vector<int> (track (trackId).regions))
        removePlaybackRegion (regionId);

    controller->destroyRegionSequence (track (trackId).ref);
    // Instances fed by this track fall back to silent input instead of keeping an id that no
    // longer exists.
    for (auto& [id, inst] : instances)
        if (inst->trackId == trackId)
            inst->trackId = -1;
    const std::lock_guard lock (modelLock);
    tracks.erase (trackId);
}

SourceFaults& AraHost::faultsOf (int sourceId)
{
    return source (sourceId).faults;
}
int AraHost::getNumOpenReaders (int sourceId) const
{
    return source (sourceId).openReaders.load();
}
int AraHost::getNumReads (int sourceId) const
{
    return source (sourceId).reads.load();
}
int AraHost::getNumFailedReads (int sourceId) const
{
    return source (sourceId).failedReads.load();
}

//==============================================================================
std::vector<int> AraHost::getTrackIds() const
{
    std::vector<int> ids;
    for (auto& [id, t] : tracks)
        ids.push_back (id);
    return ids;
}

std::vector<int> AraHost::getSourceIds() const
{
    std::vector<int> ids;
    for (auto& [id, s] : sources)
        ids.push_back (id);
    return ids;
}

std::vector<int> AraHost::getRegionIdsOfTrack (int trackId) const
{
    return track (trackId).regions;
}
// Works for sources held in memory. For a file source it throws std::logic_error; getSourceAudio
// serves both kinds.
const juce::AudioBuffer<float>& AraHost::getSourceSamples (int sourceId) const
{
    const auto* inMemory = source (sourceId).samples->inMemory();
    if (inMemory == nullptr)
        throw std::logic_error ("the samples of a file source stay in its file: read them through getSourceAudio");
    return *inMemory;
}
const SourceAudio& AraHost::getSourceAudio (int sourceId) const
{
    return *source (sourceId).samples;
}
double AraHost::getSourceSampleRate (int sourceId) const
{
    return source (sourceId).sampleRate;
}

// Ids of the different record kinds come from nextId(), so the order of the lookups does not
// matter. An id of another kind, such as a modification, gives an empty string.
juce::String AraHost::getName (int id) const
{
    if (tracks.count (id) != 0)
        return track (id).name.value_or (juce::String());
    if (sources.count (id) != 0)
        return source (id).name.value_or (juce::String());
    if (regions.count (id) != 0)
        return region (id).name;
    return {};
}

ARARegionSequence* AraHost::getPlugInTrack (int trackId) const
{
    return ARADocumentController::fromRef (track (trackId).ref);
}
ARAAudioSource* AraHost::getPlugInSource (int sourceId) const
{
    return ARADocumentController::fromRef (source (sourceId).ref);
}
ARAAudioModification* AraHost::getPlugInModification (int modificationId) const
{
    return ARADocumentController::fromRef (modification (modificationId).ref);
}
ARAPlaybackRegion* AraHost::getPlugInRegion (int regionId) const
{
    return ARADocumentController::fromRef (region (regionId).ref);
}

// Plain text for a person to read: the totals, each track with its regions, then the sources.
// Times have three decimals, so 0.0104 s shows as 0.010.
juce::String AraHost::describeDocument() const
{
    juce::String text;
    text << "tracks: " << (int) tracks.size() << ", audio sources: " << (int) sources.size()
         << ", playback regions: " << (int) regions.size() << "\n";
    for (auto& [id, t] : tracks)
    {
        text << "track " << id << " '" << t->name.value_or ("<no name>") << "' (order " << t->orderIndex << "): " << (int) t->regions.size()
             << " region(s)\n";
        for (auto regionId : t->regions)
        {
            const auto& r = region (regionId);
            const auto& s = source (modification (r.modificationId).sourceId);
            text << "  region " << regionId << " '" << r.name << "': source " << s.id << ", playback "
                 << juce::String (r.placement.startInPlaybackTime, 3) << " s + " << juce::String (r.placement.durationInPlaybackTime, 3)
                 << " s, from " << juce::String (r.placement.startInModificationTime, 3) << " s in the source\n";
        }
    }
    for (auto& [id, s] : sources)
        text << "source " << id << " '" << s->name.value_or ("<no name>") << "': " << juce::String (s->sampleRate, 0) << " Hz, "
             << s->samples->getNumChannels() << " ch, " << s->samples->getNumSamples() << " samples ("
             << juce::String ((double) s->samples->getNumSamples() / s->sampleRate, 3) << " s), sample access "
             << (s->accessEnabled.load() ? "on" : "off") << ", id '" << s->persistentID << "'\n";
    return text;
}

//==============================================================================
std::optional<juce::MemoryBlock> AraHost::storeDocument (const ArchiveFaults& faults, const std::vector<int>& onlySourceIds)
{
    // The plug-in fills this during the store call through writeBytesToArchive, reached by the ref
    // made from its address. Nothing is kept when the call reports failure: the result is then
    // nullopt, not a partial block.
    Archive archive;
    archive.faults = faults;
    archivingProgress.clear();

    const auto sourceRefs = refsOf<ARAAudioSourceRef> (onlySourceIds, [this] (int id) { return source (id).ref; });
    ARAStoreObjectsFilterProperties filter;
    filter.audioSourceRefsCount = sourceRefs.size();
    filter.audioSourceRefs = sourceRefs.data();

    // An empty id list passes no filter at all, which stores the whole document; a filter with a
    // count of 0 would be a different request.
    if (!controller->storeObjectsToArchive (toHostRef<ARAArchiveWriterHostRef> (&archive), onlySourceIds.empty() ? nullptr : &filter))
        return std::nullopt;
    return juce::MemoryBlock (archive.bytes.data(), archive.bytes.size());
}

bool AraHost::restoreDocument (const juce::MemoryBlock& data, const ArchiveFaults& faults)
{
    Archive archive;
    archive.faults = faults;
    auto size = data.getSize();
    // A cut archive looks like a shorter file: with 400 bytes and cutShortTo 100, getArchiveSize
    // reports 100 and reads beyond fail. A value past the end changes nothing, and a negative one
    // switches the cut off.
    if (faults.cutShortTo >= 0)
        size = std::min (size, (size_t) faults.cutShortTo);
    archive.bytes.assign (static_cast<const std::uint8_t*> (data.getData()), static_cast<const std::uint8_t*> (data.getData()) + size);

    archivingProgress.clear();
    // The restore runs inside an edit, since it changes the plug-in's model. The returned value is
    // the plug-in's own verdict.
    const ScopedEdit edit (*this);
    return controller->restoreObjectsFromArchive (toHostRef<ARAArchiveReaderHostRef> (&archive), nullptr);
}

// Unlike storeDocument, this passes a filter in every case. Empty lists go out as a null pointer
// with count 0, and documentData says whether the document's own data is included.
std::optional<juce::MemoryBlock> AraHost::storePartOfDocument (const StoreScope& scope, const ArchiveFaults& faults)
{
    Archive archive;
    archive.faults = faults;
    archivingProgress.clear();

    const auto sourceRefs = refsOf<ARAAudioSourceRef> (scope.sourceIds, [this] (int id) { return source (id).ref; });
    const auto modificationRefs =
        refsOf<ARAAudioModificationRef> (scope.modificationIds, [this] (int id) { return modification (id).ref; });
    ARAStoreObjectsFilterProperties filter;
    filter.documentData = scope.documentData;
    filter.audioSourceRefsCount = sourceRefs.size();
    filter.audioSourceRefs = scope.sourceIds.empty() ? nullptr : sourceRefs.data();
    filter.audioModificationRefsCount = modificationRefs.size();
    filter.audioModificationRefs = scope.modificationIds.empty() ? nullptr : modificationRefs.data();

    if (!controller->storeObjectsToArchive (toHostRef<ARAArchiveWriterHostRef> (&archive), &filter))
        return std::nullopt;
    return juce::MemoryBlock (archive.bytes.data(), archive.bytes.size());
}

bool AraHost::restorePartOfDocument (const juce::MemoryBlock& data, const RestoreScope& scope, const ArchiveFaults& faults)
{
    Archive archive;
    archive.faults = faults;
    auto size = data.getSize();
    if (faults.cutShortTo >= 0)
        size = std::min (size, (size_t) faults.cutShortTo);
    archive.bytes.assign (static_cast<const std::uint8_t*> (data.getData()), static_cast<const std::uint8_t*> (data.getData()) + size);

    std::vector<ARAPersistentID> archived, current;
    // Fills two parallel lists: entry i of archived is restored into entry i of current. The loop
    // binds by reference so that the c_str pointers refer to the strings in scope, which outlive
    // the restore call; with copies they would dangle.
    for (const auto& [from, to] : scope.archivedToCurrent)
    {
        archived.push_back (from.c_str());
        current.push_back (to.c_str());
    }
    ARARestoreObjectsFilterProperties filter;
    filter.documentData = scope.documentData;
    filter.audioSourceArchiveIDsCount = archived.size();
    filter.audioSourceArchiveIDs = archived.data();
    filter.audioSourceCurrentIDs = current.data();

    archivingProgress.clear();
    const ScopedEdit edit (*this);
    return controller->restoreObjectsFromArchive (toHostRef<ARAArchiveReaderHostRef> (&archive), &filter);
}

std::size_t AraHost::getArchiveSize (ARAArchiveReaderHostRef reader)
{
    return fromHostRef<Archive> (reader)->bytes.size();
}

bool AraHost::readBytesFromArchive (ARAArchiveReaderHostRef reader, std::size_t pos, std::size_t length, std::uint8_t* buffer)
{
    auto* archive = fromHostRef<Archive> (reader);
    // The limit applies to the end of a read. With failReadsFrom 100, ten bytes from position 90
    // still succeed and eleven fail. The size check subtracts instead of adding, so a huge length
    // cannot wrap around and pass.
    const auto failFrom = archive->faults.failReadsFrom;
    if (archive->faults.failReads || buffer == nullptr || pos > archive->bytes.size() || length > archive->bytes.size() - pos
        || (failFrom >= 0 && (std::int64_t) (pos + length) > failFrom))
        return false;
    std::copy_n (archive->bytes.data() + pos, length, buffer);
    return true;
}

bool AraHost::writeBytesToArchive (ARAArchiveWriterHostRef writer, std::size_t pos, std::size_t length, const std::uint8_t* buffer)
{
    auto* archive = fromHostRef<Archive> (writer);
    // Position and length are each held to the int32 range before they are added, so the sum
    // cannot overflow. The refusal limit counts the end of the write, as in readBytesFromArchive.
    const auto refuseFrom = archive->faults.refuseWritesFrom;
    if (buffer == nullptr || length > (std::size_t) std::numeric_limits<std::int32_t>::max()
        || pos > (std::size_t) std::numeric_limits<std::int32_t>::max() || (refuseFrom >= 0 && (std::int64_t) (pos + length) > refuseFrom))
        return false;
    // Writes may arrive in any order and may overlap: the block grows when needed, a gap is filled
    // with zeros, and bytes already there are overwritten.
    if (archive->bytes.size() < pos + length)
        archive->bytes.resize (pos + length);
    std::copy_n (buffer, length, archive->bytes.data() + pos);
    return true;
}

void AraHost::notifyDocumentArchivingProgress (float value)
{
    // Storing and restoring report into the same list, which is cleared at the start of each such
    // call.
    archivingProgress.push_back (value);
}
void AraHost::notifyDocumentUnarchivingProgress (float value)
{
    archivingProgress.push_back (value);
}
ARAPersistentID AraHost::getDocumentArchiveID (ARAArchiveReaderHostRef)
{
    return factory.documentArchiveID;
}

//==============================================================================
ARAAudioReaderHostRef AraHost::createAudioReaderForSource (ARAAudioSourceHostRef sourceRef, bool use64BitSamples)
{
    auto* s = fromHostRef<Source> (sourceRef);
    // Readers exist only while the host gives access to the source.
    if (s == nullptr || !s->accessEnabled.load())
        return nullptr;

    // The host keeps ownership and the plug-in gets the address, which it must hand back to
    // destroyAudioReader. The list is locked because readers may be made and destroyed on
    // different threads.
    auto reader = std::make_unique<Reader>();
    reader->source = s;
    reader->use64BitSamples = use64BitSamples;
    auto* ref = reader.get();
    const std::lock_guard lock (readerLock);
    readers.push_back (std::move (reader));
    ++s->openReaders;
    return toHostRef<ARAAudioReaderHostRef> (ref);
}

// Serves a block of samples in the reader's format, from whichever thread asks. The test faults
// and the range checks come before the audio is touched. A failure in the middle of a 64-bit read
// leaves the blocks already converted in the caller's buffers.
bool AraHost::readAudioSamples (ARAAudioReaderHostRef readerRef, std::int64_t samplePosition, std::int64_t samplesPerChannel,
                                void* const* buffers)
{
    auto* reader = fromHostRef<Reader> (readerRef);
    auto* s = reader->source;
    auto fail = [s]
    {
        ++s->failedReads;
        return false;
    };

    // Called before the checks and without a lock held, so the callback sees refused reads too and
    // may block or call back into the host.
    if (s->faults.onRead)
        s->faults.onRead (samplePosition, samplesPerChannel);

    // A copy of the pointer taken under the lock: replaceAudioSourceSamples may swap the source's
    // audio meanwhile, and this read goes on with the old one.
    std::shared_ptr<const SourceAudio> samples;
    {
        const std::lock_guard lock (modelLock);
        samples = s->samples;
    }

    if (!s->accessEnabled.load() || buffers == nullptr || samplePosition < 0 || samplesPerChannel < 0
        || samplePosition + samplesPerChannel > samples->getNumSamples())
        return fail();

    if (s->faults.failReads.load())
        return fail();
    // The budget counts successful reads. With failAfterReads at 3, three reads succeed and later
    // ones fail; a negative value sets no limit.
    const auto budget = s->faults.failAfterReads.load();
    if (budget >= 0 && s->reads.load() >= budget)
        return fail();

    // The plug-in may read on its audio thread (an offline render): nothing
    // here allocates.
    const auto channels = samples->getNumChannels();
    // The pointer table has a fixed size to stay on the stack, which is why audio with more
    // channels is refused below.
    std::array<float*, maxAudioFileChannels> to{};
    if (channels > maxAudioFileChannels)
        return fail();
    if (reader->use64BitSamples)
    {
        // Read in float (what the host holds) and widen, a short block at a time.
        std::array<float, 4096> scratch;
        // The scratch space is divided among the channels: stereo gets 2048 samples per channel
        // and step, and channel 1 starts at offset 2048. The max avoids a division by zero for
        // audio without channels.
        const auto chunk = (std::int64_t) scratch.size() / std::max (1, channels);
        for (std::int64_t done = 0; done < samplesPerChannel; done += chunk)
        {
            const auto n = std::min (chunk, samplesPerChannel - done);
            for (int c = 0; c < channels; ++c)
                to[(std::size_t) c] = scratch.data() + c * chunk;
            if (!samples->read (samplePosition + done, n, to.data()))
                return fail();
            for (int c = 0; c < channels; ++c)
                std::copy_n (to[(std::size_t) c], n, static_cast<double*> (buffers[c]) + done);
        }
    }
    else
    {
        for (int c = 0; c < channels; ++c)
            to[(std::size_t) c] = static_cast<float*> (buffers[c]);
        if (!samples->read (samplePosition, samplesPerChannel, to.data()))
            return fail();
    }
    ++s->reads;
    return true;
}

void AraHost::destroyAudioReader (ARAAudioReaderHostRef readerRef)
{
    const std::lock_guard lock (readerLock);
    auto* reader = fromHostRef<Reader> (readerRef);
    // Looks for the pointer in the list before using what it points to, so a ref that was already
    // destroyed is ignored and not read.
    const auto it = std::find_if (readers.begin(), readers.end(), [reader] (const auto& r) { return r.get() == reader; });
    if (it == readers.end())
        return;
    --reader->source->openReaders;
    readers.erase (it);
}

//==============================================================================
void AraHost::notifyAudioSourceContentChanged (ARAAudioSourceHostRef ref, const ARAContentTimeRange*, ARAContentUpdateFlags flags)
{
    // The time range is dropped; the log keeps the kind, the id and the flags. The id is read from
    // the record at once, so the entry stays useful after the record is gone.
    contentChanges.push_back ({ ContentChangeRecord::Kind::audioSource, fromHostRef<Source> (ref)->id, flags });
}

void AraHost::notifyAudioModificationContentChanged (ARAAudioModificationHostRef ref, const ARAContentTimeRange*,
                                                     ARAContentUpdateFlags flags)
{
    contentChanges.push_back ({ ContentChangeRecord::Kind::audioModification, fromHostRef<Modification> (ref)->id, flags });
}

void AraHost::notifyPlaybackRegionContentChanged (ARAPlaybackRegionHostRef ref, const ARAContentTimeRange*, ARAContentUpdateFlags flags)
{
    contentChanges.push_back ({ ContentChangeRecord::Kind::playbackRegion, fromHostRef<Region> (ref)->id, flags });
}

void AraHost::requestStartPlayback()
{
    if (options.followPlaybackRequests)
        play();
}

void AraHost::requestStopPlayback()
{
    if (options.followPlaybackRequests)
        stop();
}

void AraHost::requestSetPlaybackPosition (double timePosition)
{
    // Recorded even when the host does not follow requests, so what the plug-in asked for can
    // still be seen.
    positionRequests.push_back (timePosition);
    if (options.followPlaybackRequests)
        seekToTime (timePosition);
}

void AraHost::requestSetCycleRange (double startTime, double duration)
{
    // Converts seconds to samples at the prepared rate: start 1.0 s and duration 2.0 s at 48000 Hz
    // give a loop from 48000 to 144000. An accepted range also switches looping on, through
    // setLoop.
    if (options.followPlaybackRequests)
        setLoop (std::llround (startTime * transport.sampleRate), std::llround ((startTime + duration) * transport.sampleRate));
}

void AraHost::requestEnableCycle (bool enable)
{
    // Looping needs a range that is not empty; without one the request leaves it off.
    if (options.followPlaybackRequests)
        looping = enable && loopEnd.load() > loopStart.load();
}

// Gives the plug-in its moment to report content changes, which arrive through the notify calls
// above. polls counts the calls that really reach the controller.
void AraHost::pollModelUpdates()
{
    if (!options.pollsModelUpdates || controller == nullptr)
        return;
    ++polls;
    controller->notifyModelUpdates();
}

void AraHost::runMessageLoop (int milliseconds, bool pollAfter)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    // Dispatches waiting messages until the time is up, and sleeps a millisecond when there is
    // none so the loop does not spin.
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    if (pollAfter)
        pollModelUpdates();
}

//==============================================================================
int AraHost::addInstance (std::unique_ptr<juce::AudioProcessor> processor, ARAPlugInInstanceRoleFlags roles, int trackId)
{
    auto* extension = dynamic_cast<AudioProcessorARAExtension*> (processor.get());
    if (extension == nullptr || controller == nullptr)
        return -1;

    constexpr auto allRoles = kARAPlaybackRendererRole | kARAEditorRendererRole | kARAEditorViewRole;
    // The host announces all three roles as known and passes the chosen ones as assigned, so the
    // plug-in can tell a role not given from one the host does not use. Binding comes before
    // prepareToPlay.
    const auto* bound = extension->bindToDocumentControllerWithRoles (controller, allRoles, roles);
    if (bound == nullptr)
        return -1;

    auto inst = std::make_unique<Instance>();
    inst->id = nextId();
    inst->processor = std::move (processor);
    inst->extension = extension;
    inst->roles = bound;
    inst->trackId = trackId;
    // The play head is part of the heap-allocated Instance, so its address survives the move into
    // the map.
    inst->processor->setPlayHead (&inst->playHead);
    const auto id = inst->id;
    instances[id] = std::move (inst);

    // An instance added to a prepared host is prepared at once with the current settings, so it
    // can join the next run of blocks.
    if (prepared)
    {
        auto& i = instance (id);
        i.processor->setRateAndBufferSizeDetails (transport.sampleRate, transport.blockSize);
        i.processor->setNonRealtime (!transport.realtime);
        i.processor->prepareToPlay (transport.sampleRate, transport.blockSize);
        // The block holds as many channels as the larger bus (one for a mono instance).
        i.buffer.setSize (juce::jmax (1, i.processor->getTotalNumInputChannels(), i.processor->getTotalNumOutputChannels()),
                          transport.blockSize);
    }
    return id;
}

juce::AudioProcessor& AraHost::getInstance (int instanceId) const
{
    return *instance (instanceId).processor;
}
AudioProcessorARAExtension& AraHost::getExtension (int instanceId) const
{
    return *instance (instanceId).extension;
}

// Sends the renderers the difference between the old and the new list: from {1, 2} to {2, 3},
// region 1 is removed, 3 is added and 2 is left alone. Refs of removed regions are looked up here,
// so this must run before their records are erased.
void AraHost::assignRegionsToInstance (int instanceId, const std::vector<int>& regionIds)
{
    auto& inst = instance (instanceId);
    // A host changes renderer regions only while the instance is not prepared.
    const bool wasPrepared = prepared;
    if (wasPrepared)
        inst.processor->releaseResources();

    for (auto regionId : inst.regions)
        if (std::find (regionIds.begin(), regionIds.end(), regionId) == regionIds.end())
        {
            if (inst.roles->playbackRenderer != nullptr)
                inst.roles->playbackRenderer->removePlaybackRegion (region (regionId).ref);
            if (inst.roles->editorRenderer != nullptr)
                inst.roles->editorRenderer->removePlaybackRegion (region (regionId).ref);
        }
    for (auto regionId : regionIds)
        if (std::find (inst.regions.begin(), inst.regions.end(), regionId) == inst.regions.end())
        {
            if (inst.roles->playbackRenderer != nullptr)
                inst.roles->playbackRenderer->addPlaybackRegion (region (regionId).ref);
            if (inst.roles->editorRenderer != nullptr)
                inst.roles->editorRenderer->addPlaybackRegion (region (regionId).ref);
        }
    inst.regions = regionIds;

    if (wasPrepared)
        inst.processor->prepareToPlay (transport.sampleRate, transport.blockSize);
}

// Sets the input signal and the renderer regions together. The region list is copied as it is now:
// a region added to the track later reaches the instance only through another assignment.
void AraHost::assignTrackToInstance (int instanceId, int trackId)
{
    instance (instanceId).trackId = trackId;
    assignRegionsToInstance (instanceId, track (trackId).regions);
}

void AraHost::assignSequencesToEditorRenderer (int instanceId, const std::vector<int>& trackIds)
{
    auto& inst = instance (instanceId);
    auto* renderer = inst.roles->editorRenderer;
    if (renderer == nullptr)
        return;
    // Sends the difference between the lists, as for regions, but without releasing the instance
    // around it. An instance without an editor renderer returned above, so its list stays empty.
    for (auto trackId : inst.editorSequences)
        if (std::find (trackIds.begin(), trackIds.end(), trackId) == trackIds.end())
            renderer->removeRegionSequence (track (trackId).ref);
    for (auto trackId : trackIds)
        if (std::find (inst.editorSequences.begin(), inst.editorSequences.end(), trackId) == inst.editorSequences.end())
            renderer->addRegionSequence (track (trackId).ref);
    inst.editorSequences = trackIds;
}

void AraHost::reportTrackProperties (int instanceId, const juce::String& name, juce::Colour colour)
{
    juce::AudioProcessor::TrackProperties properties;
    properties.name = name;
    properties.colour = colour;
    getInstance (instanceId).updateTrackProperties (properties);
}

void AraHost::selectInView (int instanceId, const std::vector<int>& regionIds, const std::vector<int>& trackIds,
                            std::optional<ARAContentTimeRange> timeRange)
{
    auto& inst = instance (instanceId);
    if (inst.roles->editorView == nullptr)
        return;

    // Id 0 is an empty entry of the host's list, sent as a null reference.
    const auto regionRefs =
        refsOf<ARAPlaybackRegionRef> (regionIds, [this] (int id) { return id == 0 ? ARAPlaybackRegionRef{} : region (id).ref; });
    const auto trackRefs =
        refsOf<ARARegionSequenceRef> (trackIds, [this] (int id) { return id == 0 ? ARARegionSequenceRef{} : track (id).ref; });

    // Points into the two local lists and the timeRange parameter, which live until
    // notifySelection returns. A plug-in that wants to keep the selection must copy it.
    ARAViewSelectionProperties selection;
    selection.playbackRegionRefsCount = regionRefs.size();
    selection.playbackRegionRefs = regionRefs.data();
    selection.regionSequenceRefsCount = trackRefs.size();
    selection.regionSequenceRefs = trackRefs.data();
    selection.timeRange = timeRange ? &*timeRange : nullptr;
    inst.roles->editorView->notifySelection (&selection);
}

void AraHost::removeInstance (int instanceId)
{
    waitForBlocks();
    auto& inst = instance (instanceId);
    if (prepared)
        inst.processor->releaseResources();
    // Hosts destroy the instance without unassigning its regions first.
    instances.erase (instanceId);
}

//==============================================================================
void AraHost::prepare (TransportSettings settings)
{
    waitForBlocks();
    if (prepared)
        release();

    prepareWithoutRelease (settings);
    // The captures restart after the preparation, because resetCapture takes the channel count
    // from the buffers sized there.
    for (auto& [id, inst] : instances)
        resetCapture (*inst);
}

// Can be called at any time: it waits for running blocks and does nothing when the host is not
// prepared.
void AraHost::release()
{
    waitForBlocks();
    if (!prepared)
        return;
    for (auto& [id, inst] : instances)
        inst->processor->releaseResources();
    prepared = false;
}

void AraHost::play()
{
    playing = true;
}
void AraHost::stop()
{
    playing = false;
}
void AraHost::seekToSample (std::int64_t sample)
{
    // Positions before the start are moved to 0.
    position = std::max<std::int64_t> (0, sample);
}
void AraHost::seekToTime (double seconds)
{
    // Uses the rate of the last preparation, so a seek in seconds belongs after prepare when the
    // rate changes.
    seekToSample (std::llround (seconds * transport.sampleRate));
}

void AraHost::setLoop (std::int64_t startSample, std::int64_t endSample)
{
    // An empty or reversed range is ignored and the earlier loop stays as it was.
    if (endSample <= startSample)
        return;
    // The bounds are stored before looping is switched on, so a running audio thread does not
    // start looping with the old range.
    loopStart = std::max<std::int64_t> (0, startSample);
    loopEnd = endSample;
    looping = true;
}

void AraHost::clearLoop()
{
    looping = false;
}

void AraHost::runBlocks (int numBlocks)
{
    runBlocksAsync (numBlocks);
    waitForBlocks();
}

void AraHost::runBlocksAsync (int numBlocks)
{
    // Needed before a new run: assigning to a std::thread that is still joinable ends the program.
    waitForBlocks();
    jassert (prepared);
    if (!prepared || numBlocks <= 0)
        return;
    if (threadPerInstance)
    {
        // Read once for all threads, so the instances start at the same sample whatever the order
        // in which their threads begin.
        const auto start = position.load();
        for (auto& [id, inst] : instances)
            instanceThreads.emplace_back ([this, i = inst.get(), numBlocks, start] { perInstanceThreadBody (*i, numBlocks, start); });
        return;
    }
    audioThread = std::thread ([this, numBlocks] { audioThreadBody (numBlocks); });
}

// The point where control returns from the audio threads; callers may change what blocks read
// after it. With no thread running it returns at once.
void AraHost::waitForBlocks()
{
    if (audioThread.joinable())
        audioThread.join();
    if (!instanceThreads.empty())
    {
        for (auto& t : instanceThreads)
            t.join();
        instanceThreads.clear();
        // Every instance played the same blocks; the transport moved once.
        if (playing)
            position = lastInstanceEnd.load();
    }
}

namespace
{
/** The audio device's clock: block i is due i block lengths after the first. */
/** How many times its length a paced block lasts. Under ThreadSanitizer
    every read and lock of the plug-in's threads runs several times slower,
    so the device there waits four block lengths, or the read-ahead would
    fall behind a pace it keeps with time to spare in any other build. */
#if defined(__SANITIZE_THREAD__)
constexpr double paceStretch = 4.0;
#else
constexpr double paceStretch = 1.0;
#endif

// Each due time is measured from one fixed start, not from the previous block, so a late block
// does not delay the ones after it. At 480 samples, 48000 Hz and a stretch of 1, block 3 is due
// after 30 ms. Without pacing, waitForBlock returns immediately.
class BlockPace
{
public:
    BlockPace (bool on, const TransportSettings& settings)
        : paced (on && settings.sampleRate > 0.0)
        , blockSeconds (settings.sampleRate > 0.0 ? paceStretch * settings.blockSize / settings.sampleRate : 0.0)
    {
    }
    void waitForBlock (int index) const
    {
        if (paced)
            std::this_thread::sleep_until (
                start
                + std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (index * blockSeconds)));
    }

private:
    const bool paced;
    const double blockSeconds;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};
} // namespace

// Plays the blocks for one instance with its own position and leaves the shared one to
// waitForBlocks. The play and loop states are read once at the start, so a stop or a loop switch
// during the run takes effect with the next run.
void AraHost::perInstanceThreadBody (Instance& inst, int numBlocks, std::int64_t startPosition)
{
    juce::Thread::setCurrentThreadName ("host audio " + juce::String (inst.id));
    const bool isPlaying = playing.load();
    const bool isLooping = looping.load();
    auto pos = startPosition;
    const BlockPace pace (realTimePace, transport);
    for (int i = 0; i < numBlocks; ++i)
    {
        pace.waitForBlock (i);
        auto numSamples = transport.blockSize;
        if (isPlaying && isLooping && pos < loopEnd.load())
            numSamples = (int) std::min<std::int64_t> (numSamples, loopEnd.load() - pos);
        processInstanceBlock (inst, pos, numSamples, isPlaying, isLooping);
        if (isPlaying)
        {
            // Same step as in processOneBlock: the position wraps when the block reaches the loop
            // end from inside the loop.
            auto next = pos + numSamples;
            if (isLooping && next >= loopEnd.load() && pos < loopEnd.load())
                next = loopStart.load();
            pos = next;
        }
    }
    lastInstanceEnd = pos;
}

// Prepares the instances without a releaseResources first, even if they are prepared already, as
// some hosts do. The wait comes first because running blocks read transport without a lock.
void AraHost::prepareWithoutRelease (TransportSettings settings)
{
    waitForBlocks();
    transport = settings;
    for (auto& [id, inst] : instances)
    {
        inst->processor->setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
        // Set before prepareToPlay, so the processor can read the offline state while it prepares.
        inst->processor->setNonRealtime (!settings.realtime);
        inst->processor->prepareToPlay (settings.sampleRate, settings.blockSize);
        inst->buffer.setSize (juce::jmax (1, inst->processor->getTotalNumInputChannels(), inst->processor->getTotalNumOutputChannels()),
                              settings.blockSize);
    }
    prepared = true;
}

void AraHost::setHostSignalShape (int instanceId, HostSignalShape shape)
{
    // Blocks read the shape without a lock, so it changes only between runs.
    waitForBlocks();
    instance (instanceId).shape = shape;
}

// Unlike removePlaybackRegion, this leaves the renderers out: the plug-in is told to destroy a
// region they still hold, and must cope. Only the host's own lists are cleaned up.
void AraHost::destroyPlaybackRegionWhileAssigned (int regionId)
{
    waitForBlocks();
    const ScopedEdit edit (*this);
    auto& r = region (regionId);
    controller->destroyPlaybackRegion (r.ref);

    const std::lock_guard lock (modelLock);
    for (auto& [id, inst] : instances)
        inst->regions.erase (std::remove (inst->regions.begin(), inst->regions.end(), regionId), inst->regions.end());
    auto& trackRegions = track (r.trackId).regions;
    trackRegions.erase (std::remove (trackRegions.begin(), trackRegions.end(), regionId), trackRegions.end());
    auto& modRegions = modification (r.modificationId).regions;
    modRegions.erase (std::remove (modRegions.begin(), modRegions.end(), regionId), modRegions.end());
    regions.erase (regionId);
}

void AraHost::audioThreadBody (int numBlocks)
{
    juce::Thread::setCurrentThreadName ("host audio");
    const BlockPace pace (realTimePace, transport);
    for (int i = 0; i < numBlocks; ++i)
    {
        pace.waitForBlock (i);
        auto numSamples = transport.blockSize;
        // The shared position and the flags are read again for each block, so play, stop, seek and
        // loop calls take effect while the run is going on.
        const auto pos = position.load();
        // Hosts end a block at the loop end and start the next at the loop start.
        if (playing && looping && pos < loopEnd.load())
            numSamples = (int) std::min<std::int64_t> (numSamples, loopEnd.load() - pos);
        processOneBlock (numSamples);
    }
}

void AraHost::processOneBlock (int numSamples)
{
    const auto pos = position.load();
    const bool isPlaying = playing.load();
    const bool isLooping = looping.load();

    // The instances get the same position and flags, read once above, and the transport moves
    // after the last of them.
    for (auto& [id, inst] : instances)
        processInstanceBlock (*inst, pos, numSamples, isPlaying, isLooping);

    if (isPlaying)
    {
        // With a loop from 1000 to 1500 and 512-sample blocks, a block at 1000 was cut to 500
        // samples; next is 1500 and wraps to 1000. A position already at or past the loop end
        // plays on without wrapping.
        auto next = pos + numSamples;
        if (isLooping && next >= loopEnd.load() && pos < loopEnd.load())
            next = loopStart.load();
        position = next;
    }
}

// One block for one instance: build the input, set the play head, process in place, then log,
// capture and pass on the output. numSamples may be shorter than the prepared block size, but not
// longer, as the block borrows the instance's buffer.
void AraHost::processInstanceBlock (Instance& instRef, std::int64_t pos, int numSamples, bool isPlaying, bool isLooping)
{
    auto* inst = &instRef;
    const auto id = inst->id;
    {
        const auto channels = inst->buffer.getNumChannels();
        juce::AudioBuffer<float> block (inst->buffer.getArrayOfWritePointers(), channels, numSamples);
        block.clear();
        // Tracks feed the input just during playback; with the transport stopped or no track the
        // instance gets silence and is still processed.
        if (inst->trackId >= 0 && isPlaying)
        {
            const auto& shape = inst->shape;
            // The offset shifts what is read from the track, while the play head still reports
            // pos, so the input and the reported time disagree by that many samples.
            const auto mix = renderTrackMix (inst->trackId, pos + shape.readOffsetSamples, numSamples, channels);
            for (int c = 0; c < channels; ++c)
            {
                // The swap exchanges channels 0 and 1 and leaves higher ones alone; mono stays as
                // it is.
                const int from = (shape.swapChannels && channels >= 2 && c < 2) ? 1 - c : c;
                block.copyFrom (c, 0, mix, from, 0, numSamples);
                if (shape.gain != 1.0f)
                    block.applyGain (c, 0, numSamples, shape.gain);
                if (c == shape.mutedChannel)
                    block.clear (c, 0, numSamples);
            }
            if (shape.neverMatching)
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < numSamples; ++i)
                    {
                        inst->noiseState = inst->noiseState * 1664525u + 1013904223u;
                        // The upper 24 bits of the state lie between 0 and 16777215. Dividing by
                        // 8388608 and subtracting 1 gives -1 up to just under 1, and the factor
                        // brings the noise to a quarter of full scale.
                        block.setSample (c, i, 0.25f * ((float) (inst->noiseState >> 8) / 8388608.0f - 1.0f));
                    }
        }

        auto& info = inst->playHead.info;
        // Cleared for each block, so the times are really absent when timeValid is off and not
        // left over from the block before.
        info = {};
        if (timeValid.load())
        {
            info.setTimeInSamples (pos);
            info.setTimeInSeconds ((double) pos / transport.sampleRate);
        }
        info.setIsPlaying (isPlaying);
        info.setIsLooping (isLooping);
        info.setBpm (hostTempoBpm);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature{});
        // In quarter notes from the start: sample 96000 at 48000 Hz is 2 s, which at 120 BPM is
        // position 4.0. The loop points below use the same conversion.
        info.setPpqPosition ((double) pos / transport.sampleRate * hostTempoBpm / 60.0);
        if (isLooping)
            info.setLoopPoints (juce::AudioPlayHead::LoopPoints{ (double) loopStart.load() / transport.sampleRate * hostTempoBpm / 60.0,
                                                                 (double) loopEnd.load() / transport.sampleRate * hostTempoBpm / 60.0 });

        inst->midi.clear();
        inst->processor->processBlock (block, inst->midi);

        {
            // Instances may run on threads of their own and share this log. With several of them,
            // entries stand in the order in which the blocks finished.
            const std::lock_guard lock (blockLogLock);
            blockLog.push_back ({ id, pos, numSamples, isPlaying, isLooping, transport.realtime });
        }
        // The capture is a buffer in memory, which counts its samples in int:
        // it ends there (a longer bounce goes to the output sink as it plays).
        if (captureOutput && numSamples <= std::numeric_limits<int>::max() - inst->capturedLength)
        {
            const auto start = inst->capturedLength;
            // Room is made once for the expected length; past it the store
            // doubles, so a long capture copies its samples a few times, not once per block.
            if (start + numSamples > inst->captureStore.getNumSamples() || channels > inst->captureStore.getNumChannels())
                inst->captureStore.setSize (
                    channels,
                    (int) std::max<std::int64_t> (start + numSamples,
                                                  std::min<std::int64_t> (2 * (std::int64_t) inst->captureStore.getNumSamples(),
                                                                          std::numeric_limits<int>::max())),
                    true, true);
            for (int c = 0; c < channels; ++c)
                inst->captureStore.copyFrom (c, start, block, c, 0, numSamples);
            inst->capturedLength = start + numSamples;
            // Must be renewed after each block: the length has grown, and setSize may have moved
            // the store to new memory.
            inst->captured.setDataToReferTo (inst->captureStore.getArrayOfWritePointers(), channels, inst->capturedLength);
        }
        // Runs on the audio thread that processed the block. The samples belong to the instance's
        // buffer and are overwritten by its next block, so a sink that needs them later must copy
        // them.
        if (outputSink)
            outputSink (id, pos, block);
    }
}

// expectedSamples is extra room on top of what is already captured. It spares the audio thread
// from enlarging the store as it plays; zero or less reserves nothing, and the store then grows by
// itself.
void AraHost::setCaptureOutput (bool shouldCapture, std::int64_t expectedSamples)
{
    waitForBlocks();
    captureOutput = shouldCapture;
    if (!shouldCapture || expectedSamples <= 0)
        return;
    for (auto& [id, inst] : instances)
    {
        const auto room = std::min<std::int64_t> (inst->capturedLength + expectedSamples, std::numeric_limits<int>::max());
        if (room > inst->captureStore.getNumSamples())
            inst->captureStore.setSize (std::max (1, inst->buffer.getNumChannels()), (int) room, true, true);
    }
}

void AraHost::setOutputSink (std::function<void (int, std::int64_t, const juce::AudioBuffer<float>&)> sink)
{
    waitForBlocks();
    outputSink = std::move (sink);
}

void AraHost::resetCapture (Instance& inst)
{
    // The store keeps its memory for the next capture. captured becomes an empty buffer of its
    // own, so it no longer refers to old samples.
    inst.capturedLength = 0;
    inst.captured = juce::AudioBuffer<float> (std::max (1, inst.buffer.getNumChannels()), 0);
}

const juce::AudioBuffer<float>& AraHost::getCapturedOutput (int instanceId) const
{
    return instance (instanceId).captured;
}

// The plain sum of a track's regions over the given range, without any plug-in processing. Silence
// remains where no region plays, for an unknown track, and for a region whose audio cannot be
// read. startSample may be negative.
juce::AudioBuffer<float> AraHost::renderTrackMix (int trackId, std::int64_t startSample, int numSamples, int numChannels) const
{
    juce::AudioBuffer<float> mix (numChannels, std::max (0, numSamples));
    mix.clear();
    if (numSamples <= 0)
        return mix;

    // Held for the whole mix, so regions, modifications and sources cannot be erased between the
    // lookups and the read.
    const std::lock_guard lock (modelLock);
    const auto it = tracks.find (trackId);
    if (it == tracks.end())
        return mix;

    const auto rate = transport.sampleRate;
    for (auto regionId : it->second->regions)
    {
        const auto& r = *regions.at (regionId);
        const auto& s = *sources.at (modifications.at (r.modificationId)->sourceId);
        const auto& samples = *s.samples;
        if (samples.getNumChannels() < 1)
            continue;

        // Both edges are rounded from their times in seconds, so a region that starts exactly
        // where another ends shares its sample edge, with neither gap nor overlap.
        const auto regionStart = std::llround (r.placement.startInPlaybackTime * rate);
        const auto regionEnd = std::llround ((r.placement.startInPlaybackTime + r.placement.durationInPlaybackTime) * rate);
        const auto from = std::max<std::int64_t> (startSample, regionStart);
        const auto to = std::min<std::int64_t> (startSample + numSamples, regionEnd);
        // The plain mix plays the source at its own rate, sample for sample.
        const auto sourceOffset = std::llround (r.placement.startInModificationTime * s.sampleRate) - regionStart;

        // Only the part of the range that lies inside the source is read.
        const auto first = std::max<std::int64_t> (from, -sourceOffset);
        const auto last = std::min<std::int64_t> (to, samples.getNumSamples() - sourceOffset);
        if (first >= last)
            continue;
        const auto n = (int) (last - first);
        juce::AudioBuffer<float> part (samples.getNumChannels(), n);
        if (!samples.read (first + sourceOffset, n, part.getArrayOfWritePointers()))
            continue;
        // Output channels beyond the source's last one repeat that last channel, so a mono source
        // sounds in both channels of a stereo mix.
        for (int c = 0; c < numChannels; ++c)
            mix.addFrom (c, (int) (first - startSample), part, std::min (c, samples.getNumChannels() - 1), 0, n);
    }
    return mix;
}

//==============================================================================
void AraHost::teardown()
{
    waitForBlocks();
    if (controller != nullptr)
    {
        if (prepared)
            release();
        // Instances first: their role objects belong to the document controller.
        instances.clear();

        {
            // The edit scope has its own braces so that it ends before the controller is
            // destroyed; ending the edit still calls into the controller.
            const ScopedEdit edit (*this);
            // The ids are a copy, so records can be erased in the loop. Tracks go first and take
            // their regions with them, then the sources with their modifications, and the musical
            // context last, since the tracks refer to it.
            for (auto id : getTrackIds())
                removeTrack (id);
            for (auto id : getSourceIds())
                removeAudioSource (id);
            if (musicalContext != nullptr)
                controller->destroyMusicalContext (musicalContext);
            musicalContext = nullptr;
        }
        controller->destroyDocumentController();
        controller = nullptr;
    }

    // Balances the initialisation in createDocumentController and comes after the last use of the
    // controller.
    if (factoryInitialised && factory.uninitializeARA != nullptr)
        factory.uninitializeARA (&factory);
    factoryInitialised = false;
}

} // namespace kvn::ara::host
