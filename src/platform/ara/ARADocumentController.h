#pragma once

#include "platform/ara/ARAArchiveStreams.h"
#include "platform/ara/ARAFactoryConfig.h"
#include "platform/ara/ARAModelObjects.h"

#include <memory>
#include <vector>

namespace kvn::ara
{

class PlugInEntry;
class ARAPlaybackRenderer;
class ARAEditorRenderer;
class ARAEditorView;
class ARADocumentController;

/** The plug-in's document controller: derive from this, override the hooks
    and the listener operations it inherits, and hand it out through a
    FactoryConfig (ARAFactoryConfig.h). The listener operations answer for
    every model object of the document. Everything runs on the message
    thread, as the host delivers it; no exception reaches the host. */
class ARADocumentControllerSpecialisation
    : public ARADocumentListener
    , public ARAMusicalContextListener
    , public ARARegionSequenceListener
    , public ARAAudioSourceListener
    , public ARAAudioModificationListener
    , public ARAPlaybackRegionListener
{
public:
    /** Built by the factory's createDocumentController for one host instance;
        builds the framework implementation that the host talks to. */
    ARADocumentControllerSpecialisation (const PlugInEntry* entry, const ARADocumentControllerHostInstance* instance);
    ~ARADocumentControllerSpecialisation() override;

    /** The framework implementation (what the factory hands the host). */
    ARADocumentController* getDocumentController() noexcept { return documentController.get(); }

    /** The specialisation behind a framework document controller, or null. */
    template <typename Specialisation = ARADocumentControllerSpecialisation>
    static Specialisation* getSpecialisedDocumentController (ARADocumentController* dc) noexcept
    {
        return static_cast<Specialisation*> (getSpecialisedDocumentControllerImpl (dc));
    }

    /** The document; null until the factory has made it. */
    template <typename DocumentType = ARADocument>
    DocumentType* getDocument() const noexcept
    {
        return static_cast<DocumentType*> (getDocumentImpl());
    }

protected:
    /** Restores the plug-in's data from the host's archive; false on failure.
        The filter is never null (the whole document when the host gave none). */
    virtual bool doRestoreObjectsFromStream (ARAInputStream& input, const ARARestoreObjectsFilter* filter) = 0;
    /** Writes the plug-in's data to the host's archive; false on failure.
        The filter is never null (the whole document when the host gave none). */
    virtual bool doStoreObjectsToStream (ARAOutputStream& output, const ARAStoreObjectsFilter* filter) = 0;

    /** Role objects for an instance that the host binds; the defaults make
        the framework's base objects. */
    virtual ARAPlaybackRenderer* doCreatePlaybackRenderer();
    virtual ARAEditorRenderer* doCreateEditorRenderer();
    virtual ARAEditorView* doCreateEditorView();

    /** Model object creation, for plug-ins with their own model types. */
    virtual ARADocument* doCreateDocument();
    virtual ARAMusicalContext* doCreateMusicalContext (ARADocument* document, ARAMusicalContextHostRef hostRef);
    virtual ARARegionSequence* doCreateRegionSequence (ARADocument* document, ARARegionSequenceHostRef hostRef);
    virtual ARAAudioSource* doCreateAudioSource (ARADocument* document, ARAAudioSourceHostRef hostRef);
    virtual ARAAudioModification* doCreateAudioModification (ARAAudioSource* audioSource, ARAAudioModificationHostRef hostRef,
                                                             const ARAAudioModification* optionalModificationToClone);
    virtual ARAPlaybackRegion* doCreatePlaybackRegion (ARAAudioModification* modification, ARAPlaybackRegionHostRef hostRef);

private:
    friend class ARADocumentController;
    static ARADocumentControllerSpecialisation* getSpecialisedDocumentControllerImpl (ARADocumentController* dc) noexcept;
    ARADocument* getDocumentImpl() const noexcept;

    std::unique_ptr<ARADocumentController> documentController;

    JUCE_DECLARE_NON_COPYABLE (ARADocumentControllerSpecialisation)
};

//==============================================================================
/** The framework side of one document controller: it takes the host's calls,
    keeps the model graph, tells the specialisation and every object's
    listeners of each change (the specialisation first), queues the plug-in's
    content changes until the host polls, and keeps the role objects bound to
    it. Message thread unless a method says otherwise. */
class ARADocumentController final : public DocumentControllerInterface
{
public:
    ARADocumentController (const PlugInEntry* entry, const ARADocumentControllerHostInstance* instance,
                           ARADocumentControllerSpecialisation* specialisation);
    ~ARADocumentController();

    template <typename Document_t = ARADocument>
    Document_t* getDocument() const noexcept
    {
        return static_cast<Document_t*> (document.get());
    }
    ARADocumentControllerSpecialisation* getSpecialisation() const noexcept { return specialisation; }
    const PlugInEntry* getPlugInEntry() const noexcept { return entry; }

    /** The host's interfaces; the model-update and playback controllers are
        null when the host has none. Any thread. */
    HostAudioAccessController* getHostAudioAccessController() const noexcept { return host.audioAccessController; }
    HostArchivingController* getHostArchivingController() const noexcept { return host.archivingController; }
    HostModelUpdateController* getHostModelUpdateController() const noexcept { return host.modelUpdateController; }
    HostPlaybackController* getHostPlaybackController() const noexcept { return host.playbackController; }
    ARADocumentControllerHostRef getHostRef() const noexcept { return host.hostRef; }

    /** True between the host's beginEditing and endEditing. */
    bool isHostEditingDocument() const noexcept { return editing; }

    template <typename PlaybackRenderer_t = ARAPlaybackRenderer>
    const std::vector<PlaybackRenderer_t*>& getPlaybackRenderers() const noexcept
    {
        return detail::castList<PlaybackRenderer_t> (playbackRenderers);
    }
    template <typename EditorRenderer_t = ARAEditorRenderer>
    const std::vector<EditorRenderer_t*>& getEditorRenderers() const noexcept
    {
        return detail::castList<EditorRenderer_t> (editorRenderers);
    }
    template <typename EditorView_t = ARAEditorView>
    const std::vector<EditorView_t*>& getEditorViews() const noexcept
    {
        return detail::castList<EditorView_t> (editorViews);
    }

    /** Plug-in side content changes: the listeners hear at once; with
        notifyARAHost the host hears at its next poll (if it has a model-update
        controller). Repeated changes of one object before a poll are merged. */
    void notifyAudioSourceContentChanged (ARAAudioSource* source, ARAContentUpdateScopes scopes, bool notifyARAHost);
    void notifyAudioModificationContentChanged (ARAAudioModification* modification, ARAContentUpdateScopes scopes, bool notifyARAHost);
    void notifyPlaybackRegionContentChanged (ARAPlaybackRegion* region, ARAContentUpdateScopes scopes, bool notifyARAHost);

    /** Content changes waiting for the host's poll. */
    size_t getNumPendingContentChanges() const noexcept { return pendingChanges.size(); }

    /** Model object for a plug-in ref the host passed back. */
    static ARAAudioSource* fromRef (ARAAudioSourceRef ref) noexcept { return reinterpret_cast<ARAAudioSource*> (ref); }
    static ARAPlaybackRegion* fromRef (ARAPlaybackRegionRef ref) noexcept { return reinterpret_cast<ARAPlaybackRegion*> (ref); }
    static ARARegionSequence* fromRef (ARARegionSequenceRef ref) noexcept { return reinterpret_cast<ARARegionSequence*> (ref); }
    static ARAAudioModification* fromRef (ARAAudioModificationRef ref) noexcept { return reinterpret_cast<ARAAudioModification*> (ref); }
    static ARAMusicalContext* fromRef (ARAMusicalContextRef ref) noexcept { return reinterpret_cast<ARAMusicalContext*> (ref); }

    //==============================================================================
    // DocumentControllerInterface: the host's calls.
    const ARAFactory* getFactory() const noexcept override;
    void destroyDocumentController() noexcept override;
    void beginEditing() noexcept override;
    void endEditing() noexcept override;
    void notifyModelUpdates() noexcept override;
    bool restoreObjectsFromArchive (ARAArchiveReaderHostRef reader, const ARARestoreObjectsFilterProperties* filter) noexcept override;
    bool storeObjectsToArchive (ARAArchiveWriterHostRef writer, const ARAStoreObjectsFilterProperties* filter) noexcept override;
    void updateDocumentProperties (const ARADocumentProperties* properties) noexcept override;
    ARAMusicalContextRef createMusicalContext (ARAMusicalContextHostRef hostRef,
                                               const ARAMusicalContextProperties* properties) noexcept override;
    void updateMusicalContextProperties (ARAMusicalContextRef ref, const ARAMusicalContextProperties* properties) noexcept override;
    void destroyMusicalContext (ARAMusicalContextRef ref) noexcept override;
    ARARegionSequenceRef createRegionSequence (ARARegionSequenceHostRef hostRef,
                                               const ARARegionSequenceProperties* properties) noexcept override;
    void updateRegionSequenceProperties (ARARegionSequenceRef ref, const ARARegionSequenceProperties* properties) noexcept override;
    void destroyRegionSequence (ARARegionSequenceRef ref) noexcept override;
    ARAAudioSourceRef createAudioSource (ARAAudioSourceHostRef hostRef, const ARAAudioSourceProperties* properties) noexcept override;
    void updateAudioSourceProperties (ARAAudioSourceRef ref, const ARAAudioSourceProperties* properties) noexcept override;
    void updateAudioSourceContent (ARAAudioSourceRef ref, const ARAContentTimeRange* range, ARAContentUpdateFlags flags) noexcept override;
    void enableAudioSourceSamplesAccess (ARAAudioSourceRef ref, bool enable) noexcept override;
    void deactivateAudioSourceForUndoHistory (ARAAudioSourceRef ref, bool deactivate) noexcept override;
    void destroyAudioSource (ARAAudioSourceRef ref) noexcept override;
    ARAAudioModificationRef createAudioModification (ARAAudioSourceRef source, ARAAudioModificationHostRef hostRef,
                                                     const ARAAudioModificationProperties* properties) noexcept override;
    ARAAudioModificationRef cloneAudioModification (ARAAudioModificationRef source, ARAAudioModificationHostRef hostRef,
                                                    const ARAAudioModificationProperties* properties) noexcept override;
    void updateAudioModificationProperties (ARAAudioModificationRef ref,
                                            const ARAAudioModificationProperties* properties) noexcept override;
    void deactivateAudioModificationForUndoHistory (ARAAudioModificationRef ref, bool deactivate) noexcept override;
    void destroyAudioModification (ARAAudioModificationRef ref) noexcept override;
    ARAPlaybackRegionRef createPlaybackRegion (ARAAudioModificationRef modification, ARAPlaybackRegionHostRef hostRef,
                                               const ARAPlaybackRegionProperties* properties) noexcept override;
    void updatePlaybackRegionProperties (ARAPlaybackRegionRef ref, const ARAPlaybackRegionProperties* properties) noexcept override;
    void getPlaybackRegionHeadAndTailTime (ARAPlaybackRegionRef ref, double* headTime, double* tailTime) noexcept override;
    void destroyPlaybackRegion (ARAPlaybackRegionRef ref) noexcept override;

    //==============================================================================
    /** @internal the factory makes the document right after the controller. */
    void createDocument (const ARADocumentProperties* properties);
    /** @internal role objects for an instance that the host binds (null when the
        specialisation made none), and their registration. */
    ARAPlaybackRenderer* createPlaybackRendererForBinding();
    ARAEditorRenderer* createEditorRendererForBinding();
    ARAEditorView* createEditorViewForBinding();
    void addPlaybackRenderer (ARAPlaybackRenderer* renderer);
    void removePlaybackRenderer (ARAPlaybackRenderer* renderer);
    void addEditorRenderer (ARAEditorRenderer* renderer);
    void removeEditorRenderer (ARAEditorRenderer* renderer);
    void addEditorView (ARAEditorView* view);
    void removeEditorView (ARAEditorView* view);

private:
    struct PendingChange
    {
        enum class Kind
        {
            audioSource,
            audioModification,
            playbackRegion
        };
        Kind kind = Kind::audioSource;
        const void* object = nullptr;
        ARAContentUpdateScopes scopes;
    };

    template <typename ModelObject, typename Function, typename... Args>
    void notifyListeners (Function ModelObject::Listener::*function, ModelObject* object, Args... args);
    template <typename Function, typename... Args>
    void notifyDocumentListeners (Function ARADocumentListener::*function, Args... args);

    void queueContentChange (PendingChange::Kind kind, const void* object, ARAContentUpdateScopes scopes);
    void forgetContentChanges (const void* object);
    void sendContentChange (const PendingChange& change);
    void detachRegionFromRoles (ARAPlaybackRegion* region);
    void destroyRemainingGraph();

    const PlugInEntry* entry;
    ARADocumentControllerHostInstance host;
    ARADocumentControllerSpecialisation* specialisation;
    std::unique_ptr<ARADocument> document;
    bool editing = false;
    std::vector<PendingChange> pendingChanges;
    std::vector<ARAPlaybackRenderer*> playbackRenderers;
    std::vector<ARAEditorRenderer*> editorRenderers;
    std::vector<ARAEditorView*> editorViews;

    JUCE_DECLARE_NON_COPYABLE (ARADocumentController)
};

//==============================================================================
/** A factory configuration that makes and destroys document controllers of
    one specialisation type; the plug-in adds its IDs and names. */
template <typename Specialisation>
class FactoryConfigFor : public FactoryConfig
{
public:
    ARADocumentController* createDocumentController (const PlugInEntry* entry,
                                                     const ARADocumentControllerHostInstance* instance) const noexcept override
    {
        try
        {
            return (new Specialisation (entry, instance))->getDocumentController();
        }
        catch (...)
        {
            return nullptr;
        }
    }

    void destroyDocumentController (ARADocumentController* controller) const noexcept override
    {
        delete ARADocumentControllerSpecialisation::getSpecialisedDocumentController (controller);
    }
};

} // namespace kvn::ara
