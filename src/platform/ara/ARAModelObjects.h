#pragma once

#include "platform/ara/ARAInterface.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// The plug-in's mirror of the host's ARA document: one object per host object,
// kept up to date by the document controller (ARADocumentController.h), with
// listeners for every change. All edits and notifications happen on the
// message thread; listeners may be added and removed from any thread.

namespace kvn::ara
{

class ARADocumentController;
class ARADocument;
class ARAMusicalContext;
class ARARegionSequence;
class ARAAudioSource;
class ARAAudioModification;
class ARAPlaybackRegion;

/** Whether a time range includes the head and tail time the plug-in renders
    around a region (also ARAPlaybackRegion::IncludeHeadAndTail). */
enum class IncludeHeadAndTail
{
    no,
    yes
};

/** Property records as the listeners' "will update" calls receive them. */
template <typename Properties>
using PropertiesPtr = const Properties*;

/** A model object that listeners can follow. Adding and removing listeners is
    safe from any thread (readers attach themselves from worker threads).
    Listener calls run under callLock, so a listener removed from another
    thread is never called after its removal returned: removeListener waits
    for a call in progress. A listener may remove itself or others from
    within a call (the lock is recursive). */
template <class ListenerType>
class ARAListenableModelClass
{
public:
    ARAListenableModelClass() = default;
    virtual ~ARAListenableModelClass() = default;

    /** Any thread; never waits for a call in progress. */
    void addListener (ListenerType* l) { listeners.addIfNotAlreadyThere (l); }

    /** Any thread; waits while a listener call runs on another thread, so
        the listener may be destroyed as soon as this returns. */
    void removeListener (ListenerType* l)
    {
        const juce::ScopedLock calling (callLock);
        listeners.removeFirstMatchingValue (l);
    }

    /** removeListener without the wait: false, with nothing removed, while a
        listener call runs on another thread. For a listener that holds a
        lock a listener call may need (a reader going away on a worker):
        it retries after letting that lock go. Any thread. */
    bool tryRemoveListener (ListenerType* l)
    {
        const juce::ScopedTryLock calling (callLock);
        if (!calling.isLocked())
            return false;
        listeners.removeFirstMatchingValue (l);
        return true;
    }

    /** Calls the callback for every listener; one removed during the call
        (by itself or another) is not called any more. Message thread. */
    template <typename Callback>
    void notifyListeners (Callback&& callback)
    {
        const juce::ScopedLock calling (callLock);
        const auto snapshot = listeners;
        for (auto* l : snapshot)
            if (listeners.contains (l))
                callback (*l);
    }

private:
    juce::Array<ListenerType*, juce::CriticalSection> listeners;
    /** Held for the whole of a notification; taken by removeListener. */
    juce::CriticalSection callLock;

    JUCE_DECLARE_NON_COPYABLE (ARAListenableModelClass)
};

/** Visits the concrete type of a model object. */
class ARAObjectVisitor
{
public:
    virtual ~ARAObjectVisitor() = default;
    virtual void visitDocument (ARADocument&) {}
    virtual void visitMusicalContext (ARAMusicalContext&) {}
    virtual void visitRegionSequence (ARARegionSequence&) {}
    virtual void visitPlaybackRegion (ARAPlaybackRegion&) {}
    virtual void visitAudioModification (ARAAudioModification&) {}
    virtual void visitAudioSource (ARAAudioSource&) {}
};

/** Common base of the model objects: the tree document -> sequences and
    sources -> modifications -> regions. */
class ARAObject
{
public:
    virtual ~ARAObject() = default;
    virtual size_t getNumChildren() const noexcept = 0;
    virtual ARAObject* getChild (size_t index) = 0;
    virtual ARAObject* getParent() = 0;
    virtual void visit (ARAObjectVisitor& visitor) = 0;

    /** Calls fn for this object and then, depth first, for its children. */
    template <typename Fn>
    void traverse (Fn&& fn)
    {
        fn (*this);
        for (size_t i = 0; i < getNumChildren(); ++i)
            getChild (i)->traverse (fn);
    }
};

/** An optional UTF-8 text of the host, kept as a copy. */
class OptionalText
{
public:
    void assign (const char* text)
    {
        present = text != nullptr;
        value = present ? text : "";
    }
    /** Null when the host gave none. */
    const char* get() const noexcept { return present ? value.c_str() : nullptr; }

private:
    std::string value;
    bool present = false;
};

/** A host text as a JUCE string, with a fallback for a missing one. */
inline juce::String convertOptionalARAString (const char* text, const juce::String& fallback = {})
{
    return text != nullptr ? juce::String (juce::CharPointer_UTF8 (text)) : fallback;
}

/** A host colour as a JUCE colour, with a fallback for a missing one. */
inline juce::Colour convertOptionalARAColour (const ARAColor* colour, juce::Colour fallback = {})
{
    return colour != nullptr ? juce::Colour::fromFloatRGBA (colour->r, colour->g, colour->b, 1.0f) : fallback;
}

namespace detail
{
/** Views a list of base pointers as a list of a derived type, the way the
    framework hands out its model lists. Derived model types must keep the
    model base as their first base. */
template <typename To, typename From>
const std::vector<To*>& castList (const std::vector<From*>& list) noexcept
{
    static_assert (std::is_base_of_v<From, To>);
    return reinterpret_cast<const std::vector<To*>&> (list);
}
} // namespace detail

//==============================================================================
class ARADocumentListener
{
public:
    virtual ~ARADocumentListener() = default;
    virtual void willBeginEditing (ARADocument*) {}
    virtual void didEndEditing (ARADocument*) {}
    virtual void willNotifyModelUpdates (ARADocument*) {}
    virtual void didNotifyModelUpdates (ARADocument*) {}
    virtual void willUpdateDocumentProperties (ARADocument*, PropertiesPtr<ARADocumentProperties>) {}
    virtual void didUpdateDocumentProperties (ARADocument*) {}
    virtual void didAddMusicalContextToDocument (ARADocument*, ARAMusicalContext*) {}
    virtual void willRemoveMusicalContextFromDocument (ARADocument*, ARAMusicalContext*) {}
    virtual void didReorderMusicalContextsInDocument (ARADocument*) {}
    virtual void didAddRegionSequenceToDocument (ARADocument*, ARARegionSequence*) {}
    virtual void willRemoveRegionSequenceFromDocument (ARADocument*, ARARegionSequence*) {}
    virtual void didReorderRegionSequencesInDocument (ARADocument*) {}
    virtual void didAddAudioSourceToDocument (ARADocument*, ARAAudioSource*) {}
    virtual void willRemoveAudioSourceFromDocument (ARADocument*, ARAAudioSource*) {}
    virtual void willDestroyDocument (ARADocument*) {}
};

/** The document: its musical contexts, region sequences (sorted by order
    index) and audio sources. */
class ARADocument
    : public ARAListenableModelClass<ARADocumentListener>
    , public ARAObject
{
public:
    using Listener = ARADocumentListener;
    using PropertiesPtr = kvn::ara::PropertiesPtr<ARADocumentProperties>;

    ARADocument (ARADocumentController* documentController);

    template <typename DocumentController_t = ARADocumentController>
    DocumentController_t* getDocumentController() const noexcept
    {
        return static_cast<DocumentController_t*> (documentController);
    }

    /** The host's name of the document; null when it gave none. */
    const char* getName() const noexcept { return name.get(); }

    template <typename AudioSource_t = ARAAudioSource>
    const std::vector<AudioSource_t*>& getAudioSources() const noexcept
    {
        return detail::castList<AudioSource_t> (audioSources);
    }
    template <typename MusicalContext_t = ARAMusicalContext>
    const std::vector<MusicalContext_t*>& getMusicalContexts() const noexcept
    {
        return detail::castList<MusicalContext_t> (musicalContexts);
    }
    template <typename RegionSequence_t = ARARegionSequence>
    const std::vector<RegionSequence_t*>& getRegionSequences() const noexcept
    {
        return detail::castList<RegionSequence_t> (regionSequences);
    }

    size_t getNumChildren() const noexcept override;
    ARAObject* getChild (size_t index) override;
    ARAObject* getParent() override { return nullptr; }
    void visit (ARAObjectVisitor& visitor) override { visitor.visitDocument (*this); }

    /** @internal the document controller's edits. */
    void updateProperties (PropertiesPtr properties);
    void addMusicalContext (ARAMusicalContext* context);
    void removeMusicalContext (ARAMusicalContext* context);
    void addRegionSequence (ARARegionSequence* sequence);
    void removeRegionSequence (ARARegionSequence* sequence);
    /** Re-sorts the sequences by order index; true when the order changed. */
    bool sortRegionSequencesByOrderIndex();
    void addAudioSource (ARAAudioSource* source);
    void removeAudioSource (ARAAudioSource* source);

private:
    ARADocumentController* documentController;
    OptionalText name;
    std::vector<ARAMusicalContext*> musicalContexts;
    std::vector<ARARegionSequence*> regionSequences;
    std::vector<ARAAudioSource*> audioSources;

    JUCE_DECLARE_NON_COPYABLE (ARADocument)
};

//==============================================================================
class ARAMusicalContextListener
{
public:
    virtual ~ARAMusicalContextListener() = default;
    virtual void willUpdateMusicalContextProperties (ARAMusicalContext*, PropertiesPtr<ARAMusicalContextProperties>) {}
    virtual void didUpdateMusicalContextProperties (ARAMusicalContext*) {}
    virtual void doUpdateMusicalContextContent (ARAMusicalContext*, ARAContentUpdateScopes) {}
    virtual void didAddRegionSequenceToMusicalContext (ARAMusicalContext*, ARARegionSequence*) {}
    virtual void willRemoveRegionSequenceFromMusicalContext (ARAMusicalContext*, ARARegionSequence*) {}
    virtual void didReorderRegionSequencesInMusicalContext (ARAMusicalContext*) {}
    virtual void willDestroyMusicalContext (ARAMusicalContext*) {}
};

/** A musical context (tempo and bar grid) that region sequences refer to. */
class ARAMusicalContext
    : public ARAListenableModelClass<ARAMusicalContextListener>
    , public ARAObject
{
public:
    using Listener = ARAMusicalContextListener;
    using PropertiesPtr = kvn::ara::PropertiesPtr<ARAMusicalContextProperties>;

    ARAMusicalContext (ARADocument* document, ARAMusicalContextHostRef hostRef);

    template <typename Document_t = ARADocument>
    Document_t* getDocument() const noexcept
    {
        return static_cast<Document_t*> (document);
    }
    ARAMusicalContextHostRef getHostRef() const noexcept { return hostRef; }
    const char* getName() const noexcept { return name.get(); }
    std::int32_t getOrderIndex() const noexcept { return orderIndex; }
    const ARAColor* getColor() const noexcept { return colour ? &*colour : nullptr; }

    template <typename RegionSequence_t = ARARegionSequence>
    const std::vector<RegionSequence_t*>& getRegionSequences() const noexcept
    {
        return detail::castList<RegionSequence_t> (regionSequences);
    }

    size_t getNumChildren() const noexcept override { return 0; }
    ARAObject* getChild (size_t) override { return nullptr; }
    ARAObject* getParent() override;
    void visit (ARAObjectVisitor& visitor) override { visitor.visitMusicalContext (*this); }

    /** @internal */
    void updateProperties (PropertiesPtr properties);
    void addRegionSequence (ARARegionSequence* sequence);
    void removeRegionSequence (ARARegionSequence* sequence);

private:
    ARADocument* document;
    ARAMusicalContextHostRef hostRef;
    OptionalText name;
    std::int32_t orderIndex = 0;
    std::optional<ARAColor> colour;
    std::vector<ARARegionSequence*> regionSequences;

    JUCE_DECLARE_NON_COPYABLE (ARAMusicalContext)
};

//==============================================================================
class ARARegionSequenceListener
{
public:
    virtual ~ARARegionSequenceListener() = default;
    virtual void willUpdateRegionSequenceProperties (ARARegionSequence*, PropertiesPtr<ARARegionSequenceProperties>) {}
    virtual void didUpdateRegionSequenceProperties (ARARegionSequence*) {}
    virtual void willRemovePlaybackRegionFromRegionSequence (ARARegionSequence*, ARAPlaybackRegion*) {}
    virtual void didAddPlaybackRegionToRegionSequence (ARARegionSequence*, ARAPlaybackRegion*) {}
    virtual void willDestroyRegionSequence (ARARegionSequence*) {}
};

/** A host track: its playback regions in the order they were added, name
    (may be absent), order index and colour (may be absent). */
class ARARegionSequence
    : public ARAListenableModelClass<ARARegionSequenceListener>
    , public ARAObject
{
public:
    using Listener = ARARegionSequenceListener;
    using PropertiesPtr = kvn::ara::PropertiesPtr<ARARegionSequenceProperties>;

    ARARegionSequence (ARADocument* document, ARARegionSequenceHostRef hostRef);

    template <typename Document_t = ARADocument>
    Document_t* getDocument() const noexcept
    {
        return static_cast<Document_t*> (document);
    }
    ARARegionSequenceHostRef getHostRef() const noexcept { return hostRef; }
    const char* getName() const noexcept { return name.get(); }
    std::int32_t getOrderIndex() const noexcept { return orderIndex; }
    const ARAColor* getColor() const noexcept { return colour ? &*colour : nullptr; }

    template <typename MusicalContext_t = ARAMusicalContext>
    MusicalContext_t* getMusicalContext() const noexcept
    {
        return static_cast<MusicalContext_t*> (musicalContext);
    }
    template <typename PlaybackRegion_t = ARAPlaybackRegion>
    const std::vector<PlaybackRegion_t*>& getPlaybackRegions() const noexcept
    {
        return detail::castList<PlaybackRegion_t> (playbackRegions);
    }

    /** The union of the regions' playback ranges in seconds (empty without regions). */
    juce::Range<double> getTimeRange (IncludeHeadAndTail includeHeadAndTail = IncludeHeadAndTail::no) const;
    /** The common sample rate of the regions' sources, 0 when they differ or there are none. */
    double getCommonSampleRate() const;

    size_t getNumChildren() const noexcept override { return 0; }
    ARAObject* getChild (size_t) override { return nullptr; }
    ARAObject* getParent() override;
    void visit (ARAObjectVisitor& visitor) override { visitor.visitRegionSequence (*this); }

    /** @internal */
    void updateProperties (PropertiesPtr properties, ARAMusicalContext* context);
    void addPlaybackRegion (ARAPlaybackRegion* region);
    void removePlaybackRegion (ARAPlaybackRegion* region);

private:
    ARADocument* document;
    ARARegionSequenceHostRef hostRef;
    OptionalText name;
    std::int32_t orderIndex = 0;
    std::optional<ARAColor> colour;
    ARAMusicalContext* musicalContext = nullptr;
    std::vector<ARAPlaybackRegion*> playbackRegions;

    JUCE_DECLARE_NON_COPYABLE (ARARegionSequence)
};

//==============================================================================
class ARAAudioSourceListener
{
public:
    virtual ~ARAAudioSourceListener() = default;
    virtual void willUpdateAudioSourceProperties (ARAAudioSource*, PropertiesPtr<ARAAudioSourceProperties>) {}
    virtual void didUpdateAudioSourceProperties (ARAAudioSource*) {}
    virtual void doUpdateAudioSourceContent (ARAAudioSource*, ARAContentUpdateScopes) {}
    virtual void willEnableAudioSourceSamplesAccess (ARAAudioSource*, bool) {}
    virtual void didEnableAudioSourceSamplesAccess (ARAAudioSource*, bool) {}
    virtual void willDeactivateAudioSourceForUndoHistory (ARAAudioSource*, bool) {}
    virtual void didDeactivateAudioSourceForUndoHistory (ARAAudioSource*, bool) {}
    virtual void didAddAudioModificationToAudioSource (ARAAudioSource*, ARAAudioModification*) {}
    virtual void willRemoveAudioModificationFromAudioSource (ARAAudioSource*, ARAAudioModification*) {}
    virtual void willDestroyAudioSource (ARAAudioSource*) {}
};

/** A host audio file (or other sample source) that the plug-in may read. */
class ARAAudioSource
    : public ARAListenableModelClass<ARAAudioSourceListener>
    , public ARAObject
{
public:
    using Listener = ARAAudioSourceListener;
    using PropertiesPtr = kvn::ara::PropertiesPtr<ARAAudioSourceProperties>;

    ARAAudioSource (ARADocument* document, ARAAudioSourceHostRef hostRef);

    template <typename Document_t = ARADocument>
    Document_t* getDocument() const noexcept
    {
        return static_cast<Document_t*> (document);
    }
    ARAAudioSourceHostRef getHostRef() const noexcept { return hostRef; }
    const char* getName() const noexcept { return name.get(); }
    /** The host's persistent ID; never null (empty when the host gave none). */
    const char* getPersistentID() const noexcept { return persistentID.c_str(); }
    std::int64_t getSampleCount() const noexcept { return sampleCount; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getChannelCount() const noexcept { return channelCount; }
    bool merits64BitSamples() const noexcept { return wants64Bit; }
    double getDuration() const noexcept { return sampleRate > 0.0 ? (double) sampleCount / sampleRate : 0.0; }
    ARAChannelArrangementDataType getChannelArrangementDataType() const noexcept { return arrangementType; }
    std::uint64_t getChannelArrangement() const noexcept { return arrangement; }
    /** The host allows reading samples right now. */
    bool isSampleAccessEnabled() const noexcept { return sampleAccessEnabled; }
    bool isDeactivatedForUndoHistory() const noexcept { return deactivated; }

    template <typename AudioModification_t = ARAAudioModification>
    const std::vector<AudioModification_t*>& getAudioModifications() const noexcept
    {
        return detail::castList<AudioModification_t> (audioModifications);
    }

    size_t getNumChildren() const noexcept override { return audioModifications.size(); }
    ARAObject* getChild (size_t index) override;
    ARAObject* getParent() override;
    void visit (ARAObjectVisitor& visitor) override { visitor.visitAudioSource (*this); }

    /** Tells the listeners (and, when notifyARAHost is set, the host at its next
        poll) that the source's content changed. Message thread. notifyARAHost
        must be false when the host itself reported the change. */
    void notifyContentChanged (ARAContentUpdateScopes scopes, bool notifyARAHost);

    /** @internal */
    void updateProperties (PropertiesPtr properties);
    void setSampleAccessEnabled (bool enabled) noexcept { sampleAccessEnabled = enabled; }
    void setDeactivatedForUndoHistory (bool d) noexcept { deactivated = d; }
    void addAudioModification (ARAAudioModification* modification);
    void removeAudioModification (ARAAudioModification* modification);

private:
    ARADocument* document;
    ARAAudioSourceHostRef hostRef;
    OptionalText name;
    std::string persistentID;
    std::int64_t sampleCount = 0;
    double sampleRate = 0.0;
    int channelCount = 0;
    bool wants64Bit = false;
    ARAChannelArrangementDataType arrangementType = kARAChannelArrangementUndefined;
    std::uint64_t arrangement = 0;
    std::atomic<bool> sampleAccessEnabled{ false };
    bool deactivated = false;
    std::vector<ARAAudioModification*> audioModifications;

    JUCE_DECLARE_NON_COPYABLE (ARAAudioSource)
};

//==============================================================================
class ARAAudioModificationListener
{
public:
    virtual ~ARAAudioModificationListener() = default;
    virtual void willUpdateAudioModificationProperties (ARAAudioModification*, PropertiesPtr<ARAAudioModificationProperties>) {}
    virtual void didUpdateAudioModificationProperties (ARAAudioModification*) {}
    virtual void didUpdateAudioModificationContent (ARAAudioModification*, ARAContentUpdateScopes) {}
    virtual void willDeactivateAudioModificationForUndoHistory (ARAAudioModification*, bool) {}
    virtual void didDeactivateAudioModificationForUndoHistory (ARAAudioModification*, bool) {}
    virtual void didAddPlaybackRegionToAudioModification (ARAAudioModification*, ARAPlaybackRegion*) {}
    virtual void willRemovePlaybackRegionFromAudioModification (ARAAudioModification*, ARAPlaybackRegion*) {}
    virtual void willDestroyAudioModification (ARAAudioModification*) {}
};

/** The plug-in's edit of one audio source; playback regions play it. */
class ARAAudioModification
    : public ARAListenableModelClass<ARAAudioModificationListener>
    , public ARAObject
{
public:
    using Listener = ARAAudioModificationListener;
    using PropertiesPtr = kvn::ara::PropertiesPtr<ARAAudioModificationProperties>;

    ARAAudioModification (ARAAudioSource* audioSource, ARAAudioModificationHostRef hostRef, const ARAAudioModification* cloneOf);

    template <typename AudioSource_t = ARAAudioSource>
    AudioSource_t* getAudioSource() const noexcept
    {
        return static_cast<AudioSource_t*> (audioSource);
    }
    ARAAudioModificationHostRef getHostRef() const noexcept { return hostRef; }
    const char* getName() const noexcept { return name.get(); }
    const char* getPersistentID() const noexcept { return persistentID.c_str(); }
    bool isDeactivatedForUndoHistory() const noexcept { return deactivated; }
    /** The modification this one was cloned from when it was made; null otherwise. */
    const ARAAudioModification* getClonedFrom() const noexcept { return clonedFrom; }

    template <typename PlaybackRegion_t = ARAPlaybackRegion>
    const std::vector<PlaybackRegion_t*>& getPlaybackRegions() const noexcept
    {
        return detail::castList<PlaybackRegion_t> (playbackRegions);
    }

    size_t getNumChildren() const noexcept override { return playbackRegions.size(); }
    ARAObject* getChild (size_t index) override;
    ARAObject* getParent() override { return audioSource; }
    void visit (ARAObjectVisitor& visitor) override { visitor.visitAudioModification (*this); }

    /** Tells the listeners and, with notifyARAHost, the host at its next poll
        that what this modification sounds like changed. Message thread. */
    void notifyContentChanged (ARAContentUpdateScopes scopes, bool notifyARAHost);

    /** @internal */
    void updateProperties (PropertiesPtr properties);
    void setDeactivatedForUndoHistory (bool d) noexcept { deactivated = d; }
    void addPlaybackRegion (ARAPlaybackRegion* region);
    void removePlaybackRegion (ARAPlaybackRegion* region);

private:
    ARAAudioSource* audioSource;
    ARAAudioModificationHostRef hostRef;
    const ARAAudioModification* clonedFrom;
    OptionalText name;
    std::string persistentID;
    bool deactivated = false;
    std::vector<ARAPlaybackRegion*> playbackRegions;

    JUCE_DECLARE_NON_COPYABLE (ARAAudioModification)
};

//==============================================================================
class ARAPlaybackRegionListener
{
public:
    virtual ~ARAPlaybackRegionListener() = default;
    virtual void willUpdatePlaybackRegionProperties (ARAPlaybackRegion*, PropertiesPtr<ARAPlaybackRegionProperties>) {}
    virtual void didUpdatePlaybackRegionProperties (ARAPlaybackRegion*) {}
    virtual void didUpdatePlaybackRegionContent (ARAPlaybackRegion*, ARAContentUpdateScopes) {}
    virtual void willDestroyPlaybackRegion (ARAPlaybackRegion*) {}
};

/** One region of a track playing a stretch of an audio modification. Times
    are seconds; modification time is the source's own time line. */
class ARAPlaybackRegion
    : public ARAListenableModelClass<ARAPlaybackRegionListener>
    , public ARAObject
{
public:
    using Listener = ARAPlaybackRegionListener;
    using PropertiesPtr = kvn::ara::PropertiesPtr<ARAPlaybackRegionProperties>;

    ARAPlaybackRegion (ARAAudioModification* audioModification, ARAPlaybackRegionHostRef hostRef);

    template <typename AudioModification_t = ARAAudioModification>
    AudioModification_t* getAudioModification() const noexcept
    {
        return static_cast<AudioModification_t*> (audioModification);
    }
    template <typename RegionSequence_t = ARARegionSequence>
    RegionSequence_t* getRegionSequence() const noexcept
    {
        return static_cast<RegionSequence_t*> (regionSequence);
    }
    ARAPlaybackRegionHostRef getHostRef() const noexcept { return hostRef; }
    const char* getName() const noexcept { return name.get(); }
    const ARAColor* getColor() const noexcept { return colour ? &*colour : nullptr; }
    ARAPlaybackTransformationFlags getTransformationFlags() const noexcept { return transformationFlags; }

    double getStartInAudioModificationTime() const noexcept { return startInModificationTime; }
    double getDurationInAudioModificationTime() const noexcept { return durationInModificationTime; }
    double getEndInAudioModificationTime() const noexcept { return startInModificationTime + durationInModificationTime; }
    double getStartInPlaybackTime() const noexcept { return startInPlaybackTime; }
    double getDurationInPlaybackTime() const noexcept { return durationInPlaybackTime; }
    double getEndInPlaybackTime() const noexcept { return startInPlaybackTime + durationInPlaybackTime; }

    /** Modification times in samples of the audio source's rate (rounded). */
    std::int64_t getStartInAudioModificationSamples() const noexcept;
    std::int64_t getDurationInAudioModificationSamples() const noexcept;
    std::int64_t getEndInAudioModificationSamples() const noexcept;
    /** Playback times in samples of the given rate (rounded). */
    std::int64_t getStartInPlaybackSamples (double sampleRate) const noexcept;
    std::int64_t getDurationInPlaybackSamples (double sampleRate) const noexcept;
    std::int64_t getEndInPlaybackSamples (double sampleRate) const noexcept;

    /** Seconds the plug-in renders before the start and after the end. */
    double getHeadTime() const noexcept { return headTime; }
    double getTailTime() const noexcept { return tailTime; }
    /** Changes head and tail time and tells the host at its next poll. Message thread. */
    void setHeadAndTailTime (double headTimeSeconds, double tailTimeSeconds);

    using IncludeHeadAndTail = kvn::ara::IncludeHeadAndTail;
    juce::Range<double> getTimeRange (IncludeHeadAndTail includeHeadAndTail = IncludeHeadAndTail::no) const noexcept;
    juce::Range<std::int64_t> getSampleRange (double sampleRate,
                                              IncludeHeadAndTail includeHeadAndTail = IncludeHeadAndTail::no) const noexcept;

    size_t getNumChildren() const noexcept override { return 0; }
    ARAObject* getChild (size_t) override { return nullptr; }
    ARAObject* getParent() override { return audioModification; }
    void visit (ARAObjectVisitor& visitor) override { visitor.visitPlaybackRegion (*this); }

    /** Tells the listeners and, with notifyARAHost, the host at its next poll
        that what this region sounds like changed. Message thread. */
    void notifyContentChanged (ARAContentUpdateScopes scopes, bool notifyARAHost);

    /** @internal */
    void updateProperties (PropertiesPtr properties, ARARegionSequence* sequence);

private:
    ARAAudioModification* audioModification;
    ARAPlaybackRegionHostRef hostRef;
    ARARegionSequence* regionSequence = nullptr;
    OptionalText name;
    std::optional<ARAColor> colour;
    ARAPlaybackTransformationFlags transformationFlags = 0;
    double startInModificationTime = 0.0;
    double durationInModificationTime = 0.0;
    double startInPlaybackTime = 0.0;
    double durationInPlaybackTime = 0.0;
    double headTime = 0.0;
    double tailTime = 0.0;

    JUCE_DECLARE_NON_COPYABLE (ARAPlaybackRegion)
};

} // namespace kvn::ara
