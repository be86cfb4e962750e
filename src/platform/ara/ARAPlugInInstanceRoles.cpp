/*
 * Keeps the regions and sequences that the host assigns to renderers, and passes the host's view
 * selection and hidden sequences on to listeners. Role objects register with their document
 * controller on construction and unregister on destruction, so the controller must exist for their
 * whole life. Host references are turned into object pointers by the controller and stored without
 * ownership. Because of that, the forget methods have to run when a model object goes away, or the
 * lists would keep dangling pointers.
 */
#include "platform/ara/ARAPlugInInstanceRoles.h"

#include "platform/ara/ARADocumentController.h"

#include <algorithm>

namespace kvn::ara
{
namespace
{
// Compares addresses, so the item itself is never dereferenced and two distinct objects with equal
// content count as different.
template <typename T>
bool contains (const std::vector<T*>& list, const T* item)
{
    return std::find (list.begin(), list.end(), item) != list.end();
}

// Removes every occurrence and keeps the order of the rest: erasing a from {a, b, a} leaves {b}.
// An item that is not in the list changes nothing.
template <typename T>
void eraseFrom (std::vector<T*>& list, const T* item)
{
    list.erase (std::remove (list.begin(), list.end(), item), list.end());
}

// The audio thread walks a renderer's lists while it is prepared, so the host
// may change them only in between; a request while prepared is refused.
template <typename T, typename Hook>
void addAssigned (bool prepared, std::vector<T*>& list, T* item, Hook&& didAdd)
{
    // Refusing null here lets code that walks an assigned list dereference its entries unchecked,
    // and refusing duplicates means that one removal fully undoes one addition. The assertion acts
    // in debug builds; the return is what keeps the list unchanged in release builds.
    if (prepared || item == nullptr || contains (list, item))
    {
        jassertfalse;
        return;
    }
    list.push_back (item);
    // The hook runs after the insertion, so an override that reads the list already finds the new
    // item in it.
    didAdd (item);
}

template <typename T, typename Hook>
void removeAssigned (bool prepared, std::vector<T*>& list, T* item, Hook&& willRemove)
{
    // The two refusals differ: a removal while prepared asserts, whereas an item that was never
    // assigned is passed over quietly. The forget methods rely on the quiet case.
    if (prepared || !contains (list, item))
    {
        jassert (!prepared);
        return;
    }
    // The hook comes before the erase, so an override still sees the item in the list and can
    // release what it holds for it.
    willRemove (item);
    eraseFrom (list, item);
}
} // namespace

void ARARenderer::prepareToPlay (double, int, int, juce::AudioProcessor::ProcessingPrecision, AlwaysNonRealtime) {}

bool ARARenderer::processBlock (juce::AudioBuffer<double>& buffer, juce::AudioProcessor::Realtime,
                                const juce::AudioPlayHead::PositionInfo&) noexcept
{
    buffer.clear();
    return false;
}

//==============================================================================
ARAPlaybackRenderer::ARAPlaybackRenderer (ARADocumentController* dc)
    : documentController (dc)
{
    // This runs before the constructor of a subclass, so a virtual hook called during registration
    // would reach the version in this class and not the override.
    documentController->addPlaybackRenderer (this);
}

ARAPlaybackRenderer::~ARAPlaybackRenderer()
{
    documentController->removePlaybackRenderer (this);
}

bool ARAPlaybackRenderer::processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime,
                                        const juce::AudioPlayHead::PositionInfo&) noexcept
{
    buffer.clear();
    return false;
}

void ARAPlaybackRenderer::addPlaybackRegion (ARAPlaybackRegionRef ref) noexcept
{
    addAssigned (isPrepared(), playbackRegions, ARADocumentController::fromRef (ref), [this] (auto* r) { didAddPlaybackRegion (r); });
}

void ARAPlaybackRenderer::removePlaybackRegion (ARAPlaybackRegionRef ref) noexcept
{
    removeAssigned (isPrepared(), playbackRegions, ARADocumentController::fromRef (ref),
                    [this] (auto* r) { willRemovePlaybackRegion (r); });
}

// Passes false in place of the prepared flag, so the pointer is dropped even while the renderer is
// prepared; a refusal would leave it pointing to a destroyed region. The removal hook still runs,
// and a renderer that never had the region is left as it was.
void ARAPlaybackRenderer::forgetPlaybackRegion (ARAPlaybackRegion* region)
{
    removeAssigned (false, playbackRegions, region, [this] (auto* r) { willRemovePlaybackRegion (r); });
}

//==============================================================================
ARAEditorRenderer::ARAEditorRenderer (ARADocumentController* dc)
    : documentController (dc)
{
    documentController->addEditorRenderer (this);
}

ARAEditorRenderer::~ARAEditorRenderer()
{
    documentController->removeEditorRenderer (this);
}

bool ARAEditorRenderer::processBlock (juce::AudioBuffer<float>&, juce::AudioProcessor::Realtime,
                                      const juce::AudioPlayHead::PositionInfo&) noexcept
{
    // The buffer may already hold the playback renderer's output, which the extension writes
    // first, so it is left untouched; clearing it here would silence that signal.
    return true;
}

void ARAEditorRenderer::addPlaybackRegion (ARAPlaybackRegionRef ref) noexcept
{
    addAssigned (isPrepared(), playbackRegions, ARADocumentController::fromRef (ref), [this] (auto* r) { didAddPlaybackRegion (r); });
}

void ARAEditorRenderer::removePlaybackRegion (ARAPlaybackRegionRef ref) noexcept
{
    removeAssigned (isPrepared(), playbackRegions, ARADocumentController::fromRef (ref),
                    [this] (auto* r) { willRemovePlaybackRegion (r); });
}

void ARAEditorRenderer::addRegionSequence (ARARegionSequenceRef ref) noexcept
{
    addAssigned (isPrepared(), regionSequences, ARADocumentController::fromRef (ref), [this] (auto* s) { didAddRegionSequence (s); });
}

void ARAEditorRenderer::removeRegionSequence (ARARegionSequenceRef ref) noexcept
{
    removeAssigned (isPrepared(), regionSequences, ARADocumentController::fromRef (ref),
                    [this] (auto* s) { willRemoveRegionSequence (s); });
}

void ARAEditorRenderer::forgetPlaybackRegion (ARAPlaybackRegion* region)
{
    removeAssigned (false, playbackRegions, region, [this] (auto* r) { willRemovePlaybackRegion (r); });
}

void ARAEditorRenderer::forgetRegionSequence (ARARegionSequence* sequence)
{
    removeAssigned (false, regionSequences, sequence, [this] (auto* s) { willRemoveRegionSequence (s); });
}

//==============================================================================
ARAViewSelection::ARAViewSelection (const ARAViewSelectionProperties& properties)
{
    // Null entries, which some hosts send, are passed on as they are: the
    // listeners count them and skip them.
    for (std::size_t i = 0; properties.playbackRegionRefs != nullptr && i < properties.playbackRegionRefsCount; ++i)
        playbackRegions.push_back (ARADocumentController::fromRef (properties.playbackRegionRefs[i]));

    for (std::size_t i = 0; properties.regionSequenceRefs != nullptr && i < properties.regionSequenceRefsCount; ++i)
        regionSequences.push_back (ARADocumentController::fromRef (properties.regionSequenceRefs[i]));

    // The range is copied into the optional, so the selection does not depend on the host's struct
    // after the call. Without a range the optional stays empty and getTimeRange returns null.
    if (properties.timeRange != nullptr)
        timeRange = *properties.timeRange;
}

ARAEditorView::ARAEditorView (ARADocumentController* dc)
    : documentController (dc)
{
    documentController->addEditorView (this);
}

ARAEditorView::~ARAEditorView()
{
    documentController->removeEditorView (this);
}

template <typename Fn>
void ARAEditorView::callListeners (Fn&& fn)
{
    // Iterating over a copy lets a callback add or remove listeners. The second lookup skips those
    // removed meanwhile: with A, B and C registered, if A removes B, B is not called but C is. A
    // listener added during the round is first called in the next one.
    const auto snapshot = listeners;
    for (auto* l : snapshot)
        if (listeners.contains (l))
            fn (*l);
}

void ARAEditorView::notifySelection (const ARAViewSelectionProperties* properties) noexcept
{
    try
    {
        // The new selection is built completely before it replaces the old one, so an exception
        // while copying the lists leaves the previous selection in place. A null pointer from the
        // host yields an empty selection, which is still announced.
        selection = properties != nullptr ? ARAViewSelection (*properties) : ARAViewSelection();
        doNotifySelection (selection);
        callListeners ([this] (Listener& l) { l.onNewSelection (selection); });
    }
    catch (...)
    {
        // The host must never see an exception; the selection stays as far as it got.
    }
}

void ARAEditorView::notifyHideRegionSequences (std::size_t count, const ARARegionSequenceRef* sequences) noexcept
{
    try
    {
        hiddenSequences.clear();
        // A null array counts as empty whatever the count says, and null entries are dropped here,
        // unlike in the selection. For {s1, null, s2} the listeners receive {s1, s2}.
        for (std::size_t i = 0; sequences != nullptr && i < count; ++i)
            if (auto* sequence = ARADocumentController::fromRef (sequences[i]))
                hiddenSequences.push_back (sequence);

        doNotifyHideRegionSequences (hiddenSequences);
        callListeners ([this] (Listener& l) { l.onHideRegionSequences (hiddenSequences); });
    }
    catch (...)
    {
    }
}

// Erases the region from the stored selection without notifying the listeners, so a listener that
// kept its own copy of the pointer has to drop it by other means.
void ARAEditorView::forgetPlaybackRegion (ARAPlaybackRegion* region)
{
    eraseFrom (selection.playbackRegions, region);
}

void ARAEditorView::forgetRegionSequence (ARARegionSequence* sequence)
{
    eraseFrom (selection.regionSequences, sequence);
    eraseFrom (hiddenSequences, sequence);
}

} // namespace kvn::ara
