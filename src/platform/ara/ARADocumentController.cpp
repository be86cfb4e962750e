/*
 * Applies the host's edits to the model graph and tells the plug-in and the other listeners about
 * each one. The refs given to the host are the object pointers themselves, cast to opaque types. A
 * create call has the specialisation build the object, fills in its properties, links it to its
 * parent and then notifies; a destroy call notifies first, then unlinks and deletes. Content
 * changes meant for the host wait in pendingChanges until notifyModelUpdates(), so an object has
 * to leave that queue before it is deleted. Children go before their parents throughout.
 */
#include "platform/ara/ARADocumentController.h"

#include "platform/ara/ARAFactoryConfig.h"
#include "platform/ara/ARAPlugInInstanceRoles.h"

#include <algorithm>

namespace kvn::ara
{
namespace
{
// Removes every occurrence and keeps the order of the rest; an item that is not listed changes
// nothing. Only the pointer goes, the object itself is not deleted.
template <typename T>
void eraseFrom (std::vector<T*>& list, const T* item)
{
    list.erase (std::remove (list.begin(), list.end(), item), list.end());
}

// Every host call runs through this: the host must never see an exception, and
// a failed notification leaves the graph as far as it got.
template <typename Fn>
void guarded (Fn&& fn) noexcept
{
    // Results come back through variables the lambda captures. They keep whatever value they had
    // when the exception struck, so a create call whose factory throws returns a null ref.
    try
    {
        fn();
    }
    catch (...)
    {
    }
}
} // namespace

//==============================================================================
ARADocumentControllerSpecialisation::ARADocumentControllerSpecialisation (const PlugInEntry* entry,
                                                                          const ARADocumentControllerHostInstance* instance)
    : documentController (std::make_unique<ARADocumentController> (entry, instance, this))
{
}

ARADocumentControllerSpecialisation::~ARADocumentControllerSpecialisation() = default;

ARADocumentControllerSpecialisation*
ARADocumentControllerSpecialisation::getSpecialisedDocumentControllerImpl (ARADocumentController* dc) noexcept
{
    return dc != nullptr ? dc->getSpecialisation() : nullptr;
}

ARADocument* ARADocumentControllerSpecialisation::getDocumentImpl() const noexcept
{
    return documentController != nullptr ? documentController->getDocument() : nullptr;
}

ARAPlaybackRenderer* ARADocumentControllerSpecialisation::doCreatePlaybackRenderer()
{
    return new ARAPlaybackRenderer (getDocumentController());
}

ARAEditorRenderer* ARADocumentControllerSpecialisation::doCreateEditorRenderer()
{
    return new ARAEditorRenderer (getDocumentController());
}
ARAEditorView* ARADocumentControllerSpecialisation::doCreateEditorView()
{
    return new ARAEditorView (getDocumentController());
}
ARADocument* ARADocumentControllerSpecialisation::doCreateDocument()
{
    return new ARADocument (getDocumentController());
}

// The destroy calls free graph objects with a plain delete, so what this factory and the ones
// below return has to come from new.
ARAMusicalContext* ARADocumentControllerSpecialisation::doCreateMusicalContext (ARADocument* document, ARAMusicalContextHostRef hostRef)
{
    return new ARAMusicalContext (document, hostRef);
}

ARARegionSequence* ARADocumentControllerSpecialisation::doCreateRegionSequence (ARADocument* document, ARARegionSequenceHostRef hostRef)
{
    return new ARARegionSequence (document, hostRef);
}

ARAAudioSource* ARADocumentControllerSpecialisation::doCreateAudioSource (ARADocument* document, ARAAudioSourceHostRef hostRef)
{
    return new ARAAudioSource (document, hostRef);
}

// The last argument is null for a new modification and the original for a clone, so this one
// factory serves both createAudioModification() and cloneAudioModification().
ARAAudioModification*
ARADocumentControllerSpecialisation::doCreateAudioModification (ARAAudioSource* audioSource, ARAAudioModificationHostRef hostRef,
                                                                const ARAAudioModification* optionalModificationToClone)
{
    return new ARAAudioModification (audioSource, hostRef, optionalModificationToClone);
}

ARAPlaybackRegion* ARADocumentControllerSpecialisation::doCreatePlaybackRegion (ARAAudioModification* modification,
                                                                                ARAPlaybackRegionHostRef hostRef)
{
    return new ARAPlaybackRegion (modification, hostRef);
}

//==============================================================================
ARADocumentController::ARADocumentController (const PlugInEntry* e, const ARADocumentControllerHostInstance* instance,
                                              ARADocumentControllerSpecialisation* spec)
    : entry (e)
    , host (instance != nullptr ? *instance : ARADocumentControllerHostInstance{})
    , specialisation (spec)
{
}

ARADocumentController::~ARADocumentController()
{
    // Role objects belong to the plug-in instances, which the host destroys
    // before the document controller.
    jassert (playbackRenderers.empty() && editorRenderers.empty() && editorViews.empty());

    // No document exists if createDocument() never ran.
    if (document == nullptr)
        return;

    // What the host left behind goes without notifications: the specialisation
    // is already gone at this point.
    std::vector<ARAObject*> remaining;
    // The objects are collected first because deleting them during the walk would pull the graph
    // away from under traverse().
    document->traverse ([&] (ARAObject& object) { remaining.push_back (&object); });
    // Deletes in the reverse of the order visited, so an object reached through its parent goes
    // before that parent. The document is skipped because its smart pointer deletes it.
    for (auto it = remaining.rbegin(); it != remaining.rend(); ++it)
        if (*it != document.get())
            delete *it;
}

template <typename ModelObject, typename Function, typename... Args>
void ARADocumentController::notifyListeners (Function ModelObject::Listener::*function, ModelObject* object, Args... args)
{
    // The specialisation hears first, then the object's own listeners; none of
    // them may let an exception reach the host.
    using Listener = typename ModelObject::Listener;
    // This conversion requires the specialisation to be a listener of every model type notified
    // here. It also needs specialisation to be non-null.
    Listener& first = *specialisation;
    try
    {
        (first.*function) (object, args...);
    }
    catch (...)
    {
    }
    // The lambda copies the function pointer, the object and the arguments. The try block sits
    // inside it, around a single listener, so one that throws does not keep the next from being
    // called.
    object->notifyListeners (
        [=] (Listener& l)
        {
            try
            {
                (l.*function) (object, args...);
            }
            catch (...)
            {
            }
        });
}

template <typename Function, typename... Args>
void ARADocumentController::notifyDocumentListeners (Function ARADocumentListener::*function, Args... args)
{
    // The model type is deduced from document.get(), so a document must exist before anything is
    // sent this way.
    notifyListeners (function, document.get(), args...);
}

void ARADocumentController::createDocument (const ARADocumentProperties* properties)
{
    // This cannot happen in the constructor: the specialisation is still being built then, and its
    // documentController member is not set until make_unique returns. The default factory needs
    // that member to construct the document.
    document.reset (specialisation->doCreateDocument());
    // The initial properties are applied without notifying anyone, unlike those of
    // updateDocumentProperties().
    document->updateProperties (properties);
}

const ARAFactory* ARADocumentController::getFactory() const noexcept
{
    return entry != nullptr ? entry->getFactory() : nullptr;
}

void ARADocumentController::destroyRemainingGraph()
{
    // A host that left objects behind gets them destroyed in its own order:
    // regions, modifications, sources, sequences, contexts.
    for (auto* sequence : std::vector<ARARegionSequence*> (document->getRegionSequences()))
        for (auto* region : std::vector<ARAPlaybackRegion*> (sequence->getPlaybackRegions()))
            destroyPlaybackRegion (reinterpret_cast<ARAPlaybackRegionRef> (region));

    // Here and in the other loops a copy of the list is walked, because each destroy call removes
    // its object from the live list and would invalidate the iteration.
    for (auto* source : std::vector<ARAAudioSource*> (document->getAudioSources()))
    {
        for (auto* modification : std::vector<ARAAudioModification*> (source->getAudioModifications()))
        {
            // Picks up regions that belong to no sequence, which the loop over the sequences could
            // not reach. Without this, destroyAudioModification() would refuse the modification,
            // and destroyAudioSource() would then refuse its source.
            for (auto* region : std::vector<ARAPlaybackRegion*> (modification->getPlaybackRegions()))
                destroyPlaybackRegion (reinterpret_cast<ARAPlaybackRegionRef> (region));
            destroyAudioModification (reinterpret_cast<ARAAudioModificationRef> (modification));
        }
        destroyAudioSource (reinterpret_cast<ARAAudioSourceRef> (source));
    }

    // Sequences have to go before contexts, since destroyMusicalContext() refuses a context that
    // still has sequences. Their regions are gone by now, which destroyRegionSequence() requires
    // in turn.
    for (auto* sequence : std::vector<ARARegionSequence*> (document->getRegionSequences()))
        destroyRegionSequence (reinterpret_cast<ARARegionSequenceRef> (sequence));
    for (auto* context : std::vector<ARAMusicalContext*> (document->getMusicalContexts()))
        destroyMusicalContext (reinterpret_cast<ARAMusicalContextRef> (context));
}

void ARADocumentController::destroyDocumentController() noexcept
{
    guarded (
        [&]
        {
            if (document != nullptr)
            {
                destroyRemainingGraph();
                // Sent after the graph has been taken down, so the listeners have already heard
                // the destruction of the single objects.
                notifyDocumentListeners (&ARADocumentListener::willDestroyDocument);
            }
        });

    // Stands outside the guarded block so that it is reached even when a step of the teardown
    // threw. It must stay last: the config is handed this object to destroy, so no member may be
    // touched afterwards.
    if (entry != nullptr)
        entry->getFactoryConfig().destroyDocumentController (this);
}

void ARADocumentController::beginEditing() noexcept
{
    jassert (!editing);
    // Set before the listeners run, so that edits they make in response pass the jassert (editing)
    // checks. It is a plain flag and not a counter: begin and end calls must alternate and cannot
    // nest.
    editing = true;
    guarded ([&] { notifyDocumentListeners (&ARADocumentListener::willBeginEditing); });
}

void ARADocumentController::endEditing() noexcept
{
    jassert (editing);
    // Cleared before the notification, so the edit cycle already counts as closed when
    // didEndEditing arrives.
    editing = false;
    guarded ([&] { notifyDocumentListeners (&ARADocumentListener::didEndEditing); });
}

void ARADocumentController::notifyModelUpdates() noexcept
{
    guarded (
        [&]
        {
            // Goes out before the queue is taken, so a change that a listener queues in this call
            // still belongs to the current batch. Both bracketing notifications are sent even when
            // nothing is pending.
            notifyDocumentListeners (&ARADocumentListener::willNotifyModelUpdates);

            // Taken out first: a listener of the delivery may queue the next batch.
            const auto changes = std::exchange (pendingChanges, {});
            // Changes go out in the order in which their objects were first queued, one per
            // object, because queueContentChange() merges repeats.
            for (const auto& change : changes)
                sendContentChange (change);

            notifyDocumentListeners (&ARADocumentListener::didNotifyModelUpdates);
        });
}

bool ARADocumentController::restoreObjectsFromArchive (ARAArchiveReaderHostRef reader,
                                                       const ARARestoreObjectsFilterProperties* filter) noexcept
{
    if (host.archivingController == nullptr || document == nullptr)
        return false;

    try
    {
        HostArchiveReader archiveReader (*host.archivingController, reader);
        ARAInputStream input (&archiveReader);
        // The filter refers to the document and looks sources up when asked, so it also finds a
        // source that was added after the filter was made.
        const ARARestoreObjectsFilter restoreFilter (*document, filter);
        const bool ok = specialisation->doRestoreObjectsFromStream (input, &restoreFilter);
        // A read the host refused fails the restore even if the plug-in carried on with the zeros
        // it got. Merely reaching the end of the archive does not set the flag.
        return ok && !input.failed();
    }
    catch (...)
    {
        // Nothing is rolled back here: what the plug-in restored before it threw stays in the
        // document.
        return false;
    }
}

bool ARADocumentController::storeObjectsToArchive (ARAArchiveWriterHostRef writer, const ARAStoreObjectsFilterProperties* filter) noexcept
{
    if (host.archivingController == nullptr || document == nullptr)
        return false;

    try
    {
        HostArchiveWriter archiveWriter (*host.archivingController, writer);
        ARAOutputStream output (&archiveWriter);
        // The lists of sources and modifications are fixed at this point, before the plug-in
        // writes anything.
        const ARAStoreObjectsFilter storeFilter (*document, filter);
        const bool ok = specialisation->doStoreObjectsToStream (output, &storeFilter);
        // A refused write is a failed store even when the plug-in ignored it.
        return ok && !output.failed();
    }
    catch (...)
    {
        return false;
    }
}

void ARADocumentController::updateDocumentProperties (const ARADocumentProperties* properties) noexcept
{
    guarded (
        [&]
        {
            // Listeners get the new properties while the document still holds the old ones, so
            // they can compare the two. The update methods below follow the same pattern.
            notifyDocumentListeners (&ARADocumentListener::willUpdateDocumentProperties, properties);
            document->updateProperties (properties);
            notifyDocumentListeners (&ARADocumentListener::didUpdateDocumentProperties);
        });
}

//==============================================================================
ARAMusicalContextRef ARADocumentController::createMusicalContext (ARAMusicalContextHostRef hostRef,
                                                                  const ARAMusicalContextProperties* properties) noexcept
{
    // Stays null if the factory throws, and the host then receives a null ref.
    ARAMusicalContext* context = nullptr;
    guarded (
        [&]
        {
            jassert (editing);
            context = specialisation->doCreateMusicalContext (document.get(), hostRef);
            // The properties are filled in before the context joins the document, so nobody who
            // finds it there or hears of its arrival sees it half set up.
            context->updateProperties (properties);
            document->addMusicalContext (context);
            notifyDocumentListeners (&ARADocumentListener::didAddMusicalContextToDocument, context);
        });
    // The ref is the object's address, so it is valid only until the matching destroy call deletes
    // the object.
    return reinterpret_cast<ARAMusicalContextRef> (context);
}

void ARADocumentController::updateMusicalContextProperties (ARAMusicalContextRef ref,
                                                            const ARAMusicalContextProperties* properties) noexcept
{
    guarded (
        [&]
        {
            auto* context = fromRef (ref);
            notifyListeners (&ARAMusicalContextListener::willUpdateMusicalContextProperties, context, properties);
            context->updateProperties (properties);
            notifyListeners (&ARAMusicalContextListener::didUpdateMusicalContextProperties, context);
        });
}

void ARADocumentController::destroyMusicalContext (ARAMusicalContextRef ref) noexcept
{
    guarded (
        [&]
        {
            auto* context = fromRef (ref);
            // Sequences still referring to it would be left with a dangling context.
            if (!context->getRegionSequences().empty())
            {
                jassertfalse;
                return;
            }
            // Both notifications go out while the context is still linked, so listeners can
            // navigate from it to the document and back. The document's listeners hear before the
            // context's own.
            notifyDocumentListeners (&ARADocumentListener::willRemoveMusicalContextFromDocument, context);
            notifyListeners (&ARAMusicalContextListener::willDestroyMusicalContext, context);
            document->removeMusicalContext (context);
            delete context;
        });
}

//==============================================================================
ARARegionSequenceRef ARADocumentController::createRegionSequence (ARARegionSequenceHostRef hostRef,
                                                                  const ARARegionSequenceProperties* properties) noexcept
{
    ARARegionSequence* sequence = nullptr;
    guarded (
        [&]
        {
            jassert (editing);
            sequence = specialisation->doCreateRegionSequence (document.get(), hostRef);
            // The context is passed along with the properties and linking the two is left to
            // updateProperties(); only the document gets an explicit add. The properties are
            // dereferenced here, so they must not be null.
            sequence->updateProperties (properties, fromRef (properties->musicalContextRef));
            document->addRegionSequence (sequence);
            // Moves the new sequence from the end of the list to its place before anyone is told.
            // The result is ignored, as the add notification already announces a change to the
            // list.
            document->sortRegionSequencesByOrderIndex();
            notifyDocumentListeners (&ARADocumentListener::didAddRegionSequenceToDocument, sequence);
            if (auto* context = sequence->getMusicalContext())
                notifyListeners (&ARAMusicalContextListener::didAddRegionSequenceToMusicalContext, context, sequence);
        });
    return reinterpret_cast<ARARegionSequenceRef> (sequence);
}

void ARADocumentController::updateRegionSequenceProperties (ARARegionSequenceRef ref,
                                                            const ARARegionSequenceProperties* properties) noexcept
{
    guarded (
        [&]
        {
            jassert (editing);
            auto* sequence = fromRef (ref);
            // Has to be read before updateProperties() replaces it; afterwards there would be no
            // way to tell which context was left.
            auto* oldContext = sequence->getMusicalContext();
            auto* newContext = fromRef (properties->musicalContextRef);

            notifyListeners (&ARARegionSequenceListener::willUpdateRegionSequenceProperties, sequence, properties);
            // A move from context A to B is reported as will update, will remove from A, did add
            // to B, did update. If the context stays the same, the two middle calls are left out;
            // if there was none before, only the removal is.
            if (oldContext != nullptr && oldContext != newContext)
                notifyListeners (&ARAMusicalContextListener::willRemoveRegionSequenceFromMusicalContext, oldContext, sequence);

            sequence->updateProperties (properties, newContext);

            if (newContext != nullptr && oldContext != newContext)
                notifyListeners (&ARAMusicalContextListener::didAddRegionSequenceToMusicalContext, newContext, sequence);
            notifyListeners (&ARARegionSequenceListener::didUpdateRegionSequenceProperties, sequence);

            // Listeners are told about a new order only when the sort reports one, so a mere
            // rename or colour change does not trigger it.
            if (document->sortRegionSequencesByOrderIndex())
                notifyDocumentListeners (&ARADocumentListener::didReorderRegionSequencesInDocument);
        });
}

void ARADocumentController::destroyRegionSequence (ARARegionSequenceRef ref) noexcept
{
    guarded (
        [&]
        {
            jassert (editing);
            auto* sequence = fromRef (ref);
            // The host destroys a track's regions first; a sequence with regions
            // stays so that no region points at a destroyed track.
            if (!sequence->getPlaybackRegions().empty())
            {
                jassertfalse;
                return;
            }

            // The context hears first, then the document, then the sequence's own listeners, all
            // while the links still stand.
            if (auto* context = sequence->getMusicalContext())
                notifyListeners (&ARAMusicalContextListener::willRemoveRegionSequenceFromMusicalContext, context, sequence);
            notifyDocumentListeners (&ARADocumentListener::willRemoveRegionSequenceFromDocument, sequence);
            notifyListeners (&ARARegionSequenceListener::willDestroyRegionSequence, sequence);

            // Editor renderers and views can hold on to a sequence, so they must drop it before
            // the delete below. Playback renderers are only ever asked to forget regions.
            for (auto* renderer : editorRenderers)
                renderer->forgetRegionSequence (sequence);
            for (auto* view : editorViews)
                view->forgetRegionSequence (sequence);

            // Unlinked from both parents before the delete, so neither list is left with a
            // dangling pointer.
            if (auto* context = sequence->getMusicalContext())
                context->removeRegionSequence (sequence);
            document->removeRegionSequence (sequence);
            delete sequence;
        });
}

//==============================================================================
ARAAudioSourceRef ARADocumentController::createAudioSource (ARAAudioSourceHostRef hostRef,
                                                            const ARAAudioSourceProperties* properties) noexcept
{
    ARAAudioSource* source = nullptr;
    guarded (
        [&]
        {
            // Creating and destroying objects belongs between beginEditing() and endEditing(). The
            // check exists in debug builds only; release builds carry on regardless.
            jassert (editing);
            source = specialisation->doCreateAudioSource (document.get(), hostRef);
            source->updateProperties (properties);
            document->addAudioSource (source);
            notifyDocumentListeners (&ARADocumentListener::didAddAudioSourceToDocument, source);
        });
    return reinterpret_cast<ARAAudioSourceRef> (source);
}

void ARADocumentController::updateAudioSourceProperties (ARAAudioSourceRef ref, const ARAAudioSourceProperties* properties) noexcept
{
    guarded (
        [&]
        {
            jassert (editing);
            auto* source = fromRef (ref);
            // Must precede the update: ARAAudioSourceReader compares the source's current sample
            // count, rate and channel count with the new ones and invalidates itself if they
            // differ. After the update they would match, and the reader would go on with outdated
            // values.
            notifyListeners (&ARAAudioSourceListener::willUpdateAudioSourceProperties, source, properties);
            source->updateProperties (properties);
            notifyListeners (&ARAAudioSourceListener::didUpdateAudioSourceProperties, source);
        });
}

void ARADocumentController::updateAudioSourceContent (ARAAudioSourceRef ref, const ARAContentTimeRange*,
                                                      ARAContentUpdateFlags flags) noexcept
{
    // The time range is ignored, so listeners have to treat the change as affecting the whole
    // source. The change came from the host and is therefore not queued to be sent back to it.
    guarded ([&] { notifyListeners (&ARAAudioSourceListener::doUpdateAudioSourceContent, fromRef (ref), ARAContentUpdateScopes (flags)); });
}

void ARADocumentController::enableAudioSourceSamplesAccess (ARAAudioSourceRef ref, bool enable) noexcept
{
    guarded (
        [&]
        {
            // There is no editing check here, so the host may switch access outside an edit cycle.
            auto* source = fromRef (ref);
            // When access is switched off, each ARAAudioSourceReader drops its host reader in this
            // call, waiting for a read in progress. Once the call returns, those readers no longer
            // use the host's sample access.
            notifyListeners (&ARAAudioSourceListener::willEnableAudioSourceSamplesAccess, source, enable);
            // Set before the second notification, in which existing readers open their host
            // readers again. A reader constructed from now on goes by this flag.
            source->setSampleAccessEnabled (enable);
            notifyListeners (&ARAAudioSourceListener::didEnableAudioSourceSamplesAccess, source, enable);
        });
}

void ARADocumentController::deactivateAudioSourceForUndoHistory (ARAAudioSourceRef ref, bool deactivate) noexcept
{
    guarded (
        [&]
        {
            auto* source = fromRef (ref);
            // The flag changes between the two calls, so listeners still see the old state in the
            // first and the new one in the second.
            notifyListeners (&ARAAudioSourceListener::willDeactivateAudioSourceForUndoHistory, source, deactivate);
            source->setDeactivatedForUndoHistory (deactivate);
            notifyListeners (&ARAAudioSourceListener::didDeactivateAudioSourceForUndoHistory, source, deactivate);
        });
}

void ARADocumentController::destroyAudioSource (ARAAudioSourceRef ref) noexcept
{
    guarded (
        [&]
        {
            jassert (editing);
            auto* source = fromRef (ref);
            // Modifications keep a pointer to their source, so a source that still has some is
            // left alive.
            if (!source->getAudioModifications().empty())
            {
                jassertfalse;
                return;
            }

            notifyDocumentListeners (&ARADocumentListener::willRemoveAudioSourceFromDocument, source);
            // ARAAudioSourceReader lets go of the source and unregisters itself in this call, so
            // it has to come before the delete.
            notifyListeners (&ARAAudioSourceListener::willDestroyAudioSource, source);
            // Comes after the notifications because a listener may still queue a change for this
            // source. An entry left behind would make sendContentChange() read the host ref of a
            // deleted object.
            forgetContentChanges (source);
            document->removeAudioSource (source);
            delete source;
        });
}

//==============================================================================
ARAAudioModificationRef ARADocumentController::createAudioModification (ARAAudioSourceRef sourceRef, ARAAudioModificationHostRef hostRef,
                                                                        const ARAAudioModificationProperties* properties) noexcept
{
    ARAAudioModification* modification = nullptr;
    guarded (
        [&]
        {
            jassert (editing);
            auto* source = fromRef (sourceRef);
            // The null argument marks this as a fresh modification and not a clone.
            modification = specialisation->doCreateAudioModification (source, hostRef, nullptr);
            modification->updateProperties (properties);
            source->addAudioModification (modification);
            notifyListeners (&ARAAudioSourceListener::didAddAudioModificationToAudioSource, source, modification);
        });
    return reinterpret_cast<ARAAudioModificationRef> (modification);
}

ARAAudioModificationRef ARADocumentController::cloneAudioModification (ARAAudioModificationRef originalRef,
                                                                       ARAAudioModificationHostRef hostRef,
                                                                       const ARAAudioModificationProperties* properties) noexcept
{
    ARAAudioModification* modification = nullptr;
    guarded (
        [&]
        {
            jassert (editing);
            auto* original = fromRef (originalRef);
            // The clone always joins the same source as its original; the host passes no source of
            // its own.
            auto* source = original->getAudioSource();
            modification = specialisation->doCreateAudioModification (source, hostRef, original);
            // Applied after construction, so the host's properties win over anything the
            // constructor took from the original.
            modification->updateProperties (properties);
            source->addAudioModification (modification);
            notifyListeners (&ARAAudioSourceListener::didAddAudioModificationToAudioSource, source, modification);
        });
    return reinterpret_cast<ARAAudioModificationRef> (modification);
}

void ARADocumentController::updateAudioModificationProperties (ARAAudioModificationRef ref,
                                                               const ARAAudioModificationProperties* properties) noexcept
{
    guarded (
        [&]
        {
            auto* modification = fromRef (ref);
            // Sent before the change so that listeners can compare the modification's current
            // properties with the incoming ones.
            notifyListeners (&ARAAudioModificationListener::willUpdateAudioModificationProperties, modification, properties);
            modification->updateProperties (properties);
            notifyListeners (&ARAAudioModificationListener::didUpdateAudioModificationProperties, modification);
        });
}

void ARADocumentController::deactivateAudioModificationForUndoHistory (ARAAudioModificationRef ref, bool deactivate) noexcept
{
    guarded (
        [&]
        {
            auto* modification = fromRef (ref);
            // Same sequence as for audio sources: announced, applied, confirmed. The modification
            // stays in its source either way; only its flag changes.
            notifyListeners (&ARAAudioModificationListener::willDeactivateAudioModificationForUndoHistory, modification, deactivate);
            modification->setDeactivatedForUndoHistory (deactivate);
            notifyListeners (&ARAAudioModificationListener::didDeactivateAudioModificationForUndoHistory, modification, deactivate);
        });
}

void ARADocumentController::destroyAudioModification (ARAAudioModificationRef ref) noexcept
{
    guarded (
        [&]
        {
            jassert (editing);
            auto* modification = fromRef (ref);
            // Playback regions point to their modification, so it is kept as long as any are left.
            if (!modification->getPlaybackRegions().empty())
            {
                jassertfalse;
                return;
            }

            // Fetched up front because the source is needed both for the notification and for the
            // unlinking below.
            auto* source = modification->getAudioSource();
            notifyListeners (&ARAAudioSourceListener::willRemoveAudioModificationFromAudioSource, source, modification);
            notifyListeners (&ARAAudioModificationListener::willDestroyAudioModification, modification);
            // Has to follow the listeners, which may queue one last change, and precede the
            // delete.
            forgetContentChanges (modification);
            source->removeAudioModification (modification);
            delete modification;
        });
}

//==============================================================================
ARAPlaybackRegionRef ARADocumentController::createPlaybackRegion (ARAAudioModificationRef modificationRef, ARAPlaybackRegionHostRef hostRef,
                                                                  const ARAPlaybackRegionProperties* properties) noexcept
{
    ARAPlaybackRegion* region = nullptr;
    guarded (
        [&]
        {
            jassert (editing);
            auto* modification = fromRef (modificationRef);
            region = specialisation->doCreatePlaybackRegion (modification, hostRef);
            // A region has two parents. The sequence comes with the properties and may change
            // later, whereas the modification is fixed when the region is made.
            region->updateProperties (properties, fromRef (properties->regionSequenceRef));
            modification->addPlaybackRegion (region);
            notifyListeners (&ARAAudioModificationListener::didAddPlaybackRegionToAudioModification, modification, region);
            // A region may have no sequence, in which case only the modification's listeners hear
            // of it.
            if (auto* sequence = region->getRegionSequence())
                notifyListeners (&ARARegionSequenceListener::didAddPlaybackRegionToRegionSequence, sequence, region);
        });
    return reinterpret_cast<ARAPlaybackRegionRef> (region);
}

void ARADocumentController::updatePlaybackRegionProperties (ARAPlaybackRegionRef ref,
                                                            const ARAPlaybackRegionProperties* properties) noexcept
{
    guarded (
        [&]
        {
            jassert (editing);
            auto* region = fromRef (ref);
            // Remembered before the update overwrites it, for the comparisons below.
            auto* oldSequence = region->getRegionSequence();
            auto* newSequence = fromRef (properties->regionSequenceRef);

            notifyListeners (&ARAPlaybackRegionListener::willUpdatePlaybackRegionProperties, region, properties);
            // Moving a region from sequence A to B gives will update, will remove from A, did add
            // to B, did update. With the same sequence before and after, only the outer two are
            // sent.
            if (oldSequence != nullptr && oldSequence != newSequence)
                notifyListeners (&ARARegionSequenceListener::willRemovePlaybackRegionFromRegionSequence, oldSequence, region);

            // The switch happens between the removal and the add, so the old sequence's listeners
            // still find the region there and the new one's already do.
            region->updateProperties (properties, newSequence);

            if (newSequence != nullptr && oldSequence != newSequence)
                notifyListeners (&ARARegionSequenceListener::didAddPlaybackRegionToRegionSequence, newSequence, region);
            notifyListeners (&ARAPlaybackRegionListener::didUpdatePlaybackRegionProperties, region);
        });
}

void ARADocumentController::getPlaybackRegionHeadAndTailTime (ARAPlaybackRegionRef ref, double* headTime, double* tailTime) noexcept
{
    auto* region = fromRef (ref);
    // Either output pointer may be null if the host wants just one value. A null region yields 0.0
    // for both, so the outputs asked for are always written.
    if (headTime != nullptr)
        *headTime = region != nullptr ? region->getHeadTime() : 0.0;
    if (tailTime != nullptr)
        *tailTime = region != nullptr ? region->getTailTime() : 0.0;
}

void ARADocumentController::detachRegionFromRoles (ARAPlaybackRegion* region)
{
    // A host removes a region from its renderers before destroying it; one
    // that did not would leave renderers with a dangling region.
    for (auto* renderer : playbackRenderers)
        renderer->forgetPlaybackRegion (region);
    // Every list is covered because any of these roles can hold regions; playback and editor
    // renderers keep theirs separately.
    for (auto* renderer : editorRenderers)
        renderer->forgetPlaybackRegion (region);
    for (auto* view : editorViews)
        view->forgetPlaybackRegion (region);
}

void ARADocumentController::destroyPlaybackRegion (ARAPlaybackRegionRef ref) noexcept
{
    guarded (
        [&]
        {
            jassert (editing);
            auto* region = fromRef (ref);
            auto* modification = region->getAudioModification();

            // The sequence is told first, then the modification, then the region's own listeners,
            // and the region is still linked to both parents during all three.
            if (auto* sequence = region->getRegionSequence())
                notifyListeners (&ARARegionSequenceListener::willRemovePlaybackRegionFromRegionSequence, sequence, region);
            notifyListeners (&ARAAudioModificationListener::willRemovePlaybackRegionFromAudioModification, modification, region);
            notifyListeners (&ARAPlaybackRegionListener::willDestroyPlaybackRegion, region);

            // Done once the listeners have finished with the region and before it is unlinked, so
            // no renderer or view still refers to it when it is deleted.
            detachRegionFromRoles (region);
            forgetContentChanges (region);
            // The sequence is optional, so it is checked; the modification is a fixed parent and
            // is used without a check.
            if (auto* sequence = region->getRegionSequence())
                sequence->removePlaybackRegion (region);
            modification->removePlaybackRegion (region);
            delete region;
        });
}

//==============================================================================
void ARADocumentController::queueContentChange (PendingChange::Kind kind, const void* object, ARAContentUpdateScopes scopes)
{
    // Without an update controller nobody would receive the change, so it is not kept at all.
    if (host.modelUpdateController == nullptr)
        return;

    // One entry per object: a change of notes followed by a change of tempo for the same region
    // leaves a single entry with both scopes, at its original place in the queue. The address
    // alone identifies the object, which works only because forgetContentChanges() clears it
    // before the memory can be reused.
    for (auto& change : pendingChanges)
        if (change.object == object)
        {
            change.scopes = change.scopes + scopes;
            return;
        }

    pendingChanges.push_back ({ kind, object, scopes });
}

void ARADocumentController::forgetContentChanges (const void* object)
{
    // Called by the destroy calls of sources, modifications and regions, the three kinds that can
    // be queued. An object with no entry leaves the queue as it was.
    pendingChanges.erase (
        std::remove_if (pendingChanges.begin(), pendingChanges.end(), [object] (const auto& c) { return c.object == object; }),
        pendingChanges.end());
}

void ARADocumentController::sendContentChange (const PendingChange& change)
{
    auto* controller = host.modelUpdateController;
    if (controller == nullptr)
        return;

    const auto flags = change.scopes.getFlags();
    // The object is stored as a void pointer and kind is the only record of its type, so each cast
    // must match the type passed in by the notify method that queued it.
    switch (change.kind)
    {
        case PendingChange::Kind::audioSource:
            // The host knows the object by its own ref, not by our pointer. No time range is
            // recorded with a pending change, hence the null.
            controller->notifyAudioSourceContentChanged (static_cast<const ARAAudioSource*> (change.object)->getHostRef(), nullptr, flags);
            break;
        case PendingChange::Kind::audioModification:
            controller->notifyAudioModificationContentChanged (static_cast<const ARAAudioModification*> (change.object)->getHostRef(),
                                                               nullptr, flags);
            break;
        case PendingChange::Kind::playbackRegion:
            controller->notifyPlaybackRegionContentChanged (static_cast<const ARAPlaybackRegion*> (change.object)->getHostRef(), nullptr,
                                                            flags);
            break;
    }
}

void ARADocumentController::notifyAudioSourceContentChanged (ARAAudioSource* source, ARAContentUpdateScopes scopes, bool notifyARAHost)
{
    // The two audiences hear at different times: the host at the next notifyModelUpdates(), the
    // listeners right away below. Passing false keeps the change inside the plug-in.
    if (notifyARAHost)
        queueContentChange (PendingChange::Kind::audioSource, source, scopes);
    // The same callback as for changes coming from the host, so an ARAAudioSourceReader is also
    // invalidated when the plug-in itself reports changed samples.
    notifyListeners (&ARAAudioSourceListener::doUpdateAudioSourceContent, source, scopes);
}

void ARADocumentController::notifyAudioModificationContentChanged (ARAAudioModification* modification, ARAContentUpdateScopes scopes,
                                                                   bool notifyARAHost)
{
    if (notifyARAHost)
        queueContentChange (PendingChange::Kind::audioModification, modification, scopes);
    // Runs even when the host is not to be told or has no update controller.
    notifyListeners (&ARAAudioModificationListener::didUpdateAudioModificationContent, modification, scopes);
}

void ARADocumentController::notifyPlaybackRegionContentChanged (ARAPlaybackRegion* region, ARAContentUpdateScopes scopes,
                                                                bool notifyARAHost)
{
    if (notifyARAHost)
        queueContentChange (PendingChange::Kind::playbackRegion, region, scopes);
    // Only the region's own listeners and the specialisation are told; its sequence and
    // modification are not notified.
    notifyListeners (&ARAPlaybackRegionListener::didUpdatePlaybackRegionContent, region, scopes);
}

//==============================================================================
ARAPlaybackRenderer* ARADocumentController::createPlaybackRendererForBinding()
{
    // The specialisation chooses the concrete type. The caller receives a raw pointer, and this
    // controller does not delete it, as role objects belong to the plug-in instances.
    return specialisation->doCreatePlaybackRenderer();
}
ARAEditorRenderer* ARADocumentController::createEditorRendererForBinding()
{
    return specialisation->doCreateEditorRenderer();
}
ARAEditorView* ARADocumentController::createEditorViewForBinding()
{
    return specialisation->doCreateEditorView();
}

void ARADocumentController::addPlaybackRenderer (ARAPlaybackRenderer* renderer)
{
    // The list borrows the pointer. A renderer must be removed before it is destroyed, because
    // destroyPlaybackRegion() calls every entry; the destructor asserts that the list is empty.
    playbackRenderers.push_back (renderer);
}
void ARADocumentController::removePlaybackRenderer (ARAPlaybackRenderer* renderer)
{
    // Removing a renderer that was never added does nothing.
    eraseFrom (playbackRenderers, renderer);
}
void ARADocumentController::addEditorRenderer (ARAEditorRenderer* renderer)
{
    // Editor renderers are called when a region is destroyed and also when a sequence is, so the
    // same rule of removal before destruction applies.
    editorRenderers.push_back (renderer);
}
void ARADocumentController::removeEditorRenderer (ARAEditorRenderer* renderer)
{
    eraseFrom (editorRenderers, renderer);
}
void ARADocumentController::addEditorView (ARAEditorView* view)
{
    // Views are borrowed in the same way and are asked to forget both regions and sequences.
    editorViews.push_back (view);
}
void ARADocumentController::removeEditorView (ARAEditorView* view)
{
    eraseFrom (editorViews, view);
}

} // namespace kvn::ara
