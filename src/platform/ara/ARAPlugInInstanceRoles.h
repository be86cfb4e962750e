#pragma once

#include "platform/ara/ARAModelObjects.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <vector>

namespace kvn::ara
{

class ARADocumentController;
class AudioProcessorARAExtension;

/** Common base of the playback and editor renderers. The host changes the
    regions of a renderer only while its instance is not prepared; requests
    made while prepared are refused. */
class ARARenderer
{
public:
    enum class AlwaysNonRealtime
    {
        no,
        yes
    };

    virtual ~ARARenderer() = default;

    /** Message thread, from the instance's prepareToPlay. */
    virtual void prepareToPlay (double sampleRate, int maximumSamplesPerBlock, int numChannels,
                                juce::AudioProcessor::ProcessingPrecision precision,
                                AlwaysNonRealtime alwaysNonRealtime = AlwaysNonRealtime::no);
    /** Message thread, from the instance's releaseResources. */
    virtual void releaseResources() {}
    virtual void reset() {}

    /** Audio thread. A playback renderer replaces the buffer's content, an
        editor renderer adds to it; false asks for the non-ARA fallback. */
    virtual bool processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                               const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept = 0;
    /** Double precision is not rendered: clears the block and asks for the fallback. */
    virtual bool processBlock (juce::AudioBuffer<double>& buffer, juce::AudioProcessor::Realtime realtime,
                               const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept;

    /** Between the instance's prepareToPlay and releaseResources. Any thread. */
    bool isPrepared() const noexcept { return prepared.load(); }

private:
    friend class AudioProcessorARAExtension;
    std::atomic<bool> prepared{ false };
};

//==============================================================================
/** The playback-renderer role: plays the regions the host assigned to it, in
    assignment order. */
class ARAPlaybackRenderer
    : public ARARenderer
    , public PlaybackRendererInterface
{
public:
    explicit ARAPlaybackRenderer (ARADocumentController* documentController);
    ~ARAPlaybackRenderer() override;

    template <typename DocumentController_t = ARADocumentController>
    DocumentController_t* getDocumentController() const noexcept
    {
        return static_cast<DocumentController_t*> (documentController);
    }
    template <typename PlaybackRegion_t = ARAPlaybackRegion>
    const std::vector<PlaybackRegion_t*>& getPlaybackRegions() const noexcept
    {
        return detail::castList<PlaybackRegion_t> (playbackRegions);
    }

    /** Renders nothing by default: a playback renderer replaces the host's
        signal, so the block is cleared; false asks for the fallback. */
    bool processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                       const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept override;
    using ARARenderer::processBlock;

    /** Host calls (message thread); refused while prepared. */
    void addPlaybackRegion (ARAPlaybackRegionRef region) noexcept override;
    void removePlaybackRegion (ARAPlaybackRegionRef region) noexcept override;

    /** @internal a region the host destroyed without removing it first. */
    void forgetPlaybackRegion (ARAPlaybackRegion* region);

protected:
    /** Hooks after a region was added and before one is removed. Message thread. */
    virtual void didAddPlaybackRegion (ARAPlaybackRegion*) {}
    virtual void willRemovePlaybackRegion (ARAPlaybackRegion*) {}

private:
    ARADocumentController* documentController;
    std::vector<ARAPlaybackRegion*> playbackRegions;

    JUCE_DECLARE_NON_COPYABLE (ARAPlaybackRenderer)
};

//==============================================================================
/** The editor-renderer role: previews regions and whole sequences. */
class ARAEditorRenderer
    : public ARARenderer
    , public EditorRendererInterface
{
public:
    explicit ARAEditorRenderer (ARADocumentController* documentController);
    ~ARAEditorRenderer() override;

    template <typename DocumentController_t = ARADocumentController>
    DocumentController_t* getDocumentController() const noexcept
    {
        return static_cast<DocumentController_t*> (documentController);
    }
    template <typename PlaybackRegion_t = ARAPlaybackRegion>
    const std::vector<PlaybackRegion_t*>& getPlaybackRegions() const noexcept
    {
        return detail::castList<PlaybackRegion_t> (playbackRegions);
    }
    template <typename RegionSequence_t = ARARegionSequence>
    const std::vector<RegionSequence_t*>& getRegionSequences() const noexcept
    {
        return detail::castList<RegionSequence_t> (regionSequences);
    }

    /** Adds nothing by default. */
    bool processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                       const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept override;
    using ARARenderer::processBlock;

    void addPlaybackRegion (ARAPlaybackRegionRef region) noexcept override;
    void removePlaybackRegion (ARAPlaybackRegionRef region) noexcept override;
    void addRegionSequence (ARARegionSequenceRef sequence) noexcept override;
    void removeRegionSequence (ARARegionSequenceRef sequence) noexcept override;

    /** @internal objects the host destroyed without removing them first. */
    void forgetPlaybackRegion (ARAPlaybackRegion* region);
    void forgetRegionSequence (ARARegionSequence* sequence);

protected:
    virtual void didAddPlaybackRegion (ARAPlaybackRegion*) {}
    virtual void willRemovePlaybackRegion (ARAPlaybackRegion*) {}
    virtual void didAddRegionSequence (ARARegionSequence*) {}
    virtual void willRemoveRegionSequence (ARARegionSequence*) {}

private:
    ARADocumentController* documentController;
    std::vector<ARAPlaybackRegion*> playbackRegions;
    std::vector<ARARegionSequence*> regionSequences;

    JUCE_DECLARE_NON_COPYABLE (ARAEditorRenderer)
};

//==============================================================================
/** The host's view selection as the editor view received it, null entries
    included (some hosts send them; listeners skip them). */
class ARAViewSelection
{
public:
    ARAViewSelection() = default;
    explicit ARAViewSelection (const ARAViewSelectionProperties& properties);

    template <typename PlaybackRegion_t = ARAPlaybackRegion>
    const std::vector<PlaybackRegion_t*>& getPlaybackRegions() const noexcept
    {
        return detail::castList<PlaybackRegion_t> (playbackRegions);
    }
    template <typename RegionSequence_t = ARARegionSequence>
    const std::vector<RegionSequence_t*>& getRegionSequences() const noexcept
    {
        return detail::castList<RegionSequence_t> (regionSequences);
    }
    /** The selected time range; null when the host selected none. */
    const ARAContentTimeRange* getTimeRange() const noexcept { return timeRange ? &*timeRange : nullptr; }

private:
    friend class ARAEditorView;
    std::vector<ARAPlaybackRegion*> playbackRegions;
    std::vector<ARARegionSequence*> regionSequences;
    std::optional<ARAContentTimeRange> timeRange;
};

/** The editor-view role: the host's selection and hidden tracks for the
    plug-in's window. Message thread. */
class ARAEditorView : public EditorViewInterface
{
public:
    explicit ARAEditorView (ARADocumentController* documentController);
    virtual ~ARAEditorView();

    template <typename DocumentController_t = ARADocumentController>
    DocumentController_t* getDocumentController() const noexcept
    {
        return static_cast<DocumentController_t*> (documentController);
    }
    const ARAViewSelection& getViewSelection() const noexcept { return selection; }
    template <typename RegionSequence_t = ARARegionSequence>
    const std::vector<RegionSequence_t*>& getHiddenRegionSequences() const noexcept
    {
        return detail::castList<RegionSequence_t> (hiddenSequences);
    }

    /** Someone who wants the host's selection and hidden tracks. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onNewSelection (const ARAViewSelection&) {}
        virtual void onHideRegionSequences (const std::vector<ARARegionSequence*>&) {}
    };

    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) { listeners.removeFirstMatchingValue (l); }

    void notifySelection (const ARAViewSelectionProperties* selection) noexcept override;
    void notifyHideRegionSequences (std::size_t count, const ARARegionSequenceRef* sequences) noexcept override;

    /** @internal objects the host destroyed. */
    void forgetPlaybackRegion (ARAPlaybackRegion* region);
    void forgetRegionSequence (ARARegionSequence* sequence);

protected:
    /** Hooks before the listeners hear of a new selection or hidden list. */
    virtual void doNotifySelection (const ARAViewSelection&) {}
    virtual void doNotifyHideRegionSequences (const std::vector<ARARegionSequence*>&) {}

private:
    ARADocumentController* documentController;
    ARAViewSelection selection;
    std::vector<ARARegionSequence*> hiddenSequences;
    juce::Array<Listener*> listeners;

    template <typename Fn>
    void callListeners (Fn&& fn);

    JUCE_DECLARE_NON_COPYABLE (ARAEditorView)
};

} // namespace kvn::ara
