#pragma once

#include "platform/ara/ARAPlugInInstanceRoles.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace kvn::ara
{

class ARADocumentController;

/** The ARA side of one plug-in instance: the host binds it to a document
    controller with a set of roles, and it then owns the role objects it got
    (playback renderer, editor renderer, editor view) until it is destroyed.
    The processor derives from it and forwards its prepare, release and
    process calls through the ...ForARA helpers. */
class AudioProcessorARAExtension
{
public:
    AudioProcessorARAExtension() = default;
    virtual ~AudioProcessorARAExtension();

    /** The host's binding call, once per instance, message thread. knownRoles
        are the roles the host uses, assignedRoles those given to this
        instance. Returns null when the instance is bound already or the
        controller is not one of this plug-in's. */
    const ARAPlugInExtensionInstance* bindToDocumentControllerWithRoles (DocumentControllerInterface* documentController,
                                                                         ARAPlugInInstanceRoleFlags knownRoles,
                                                                         ARAPlugInInstanceRoleFlags assignedRoles) noexcept;

    template <typename PlaybackRenderer_t = ARAPlaybackRenderer>
    PlaybackRenderer_t* getPlaybackRenderer() const noexcept
    {
        return static_cast<PlaybackRenderer_t*> (playbackRenderer.get());
    }
    template <typename EditorRenderer_t = ARAEditorRenderer>
    EditorRenderer_t* getEditorRenderer() const noexcept
    {
        return static_cast<EditorRenderer_t*> (editorRenderer.get());
    }
    template <typename EditorView_t = ARAEditorView>
    EditorView_t* getEditorView() const noexcept
    {
        return static_cast<EditorView_t*> (editorView.get());
    }

    bool isPlaybackRenderer() const noexcept { return playbackRenderer != nullptr; }
    bool isEditorRenderer() const noexcept { return editorRenderer != nullptr; }
    bool isEditorView() const noexcept { return editorView != nullptr; }

    /** Bound to a document controller (roles or not). */
    bool isBoundToARA() const noexcept { return documentController != nullptr; }
    template <typename DocumentController_t = ARADocumentController>
    DocumentController_t* getDocumentController() const noexcept
    {
        return static_cast<DocumentController_t*> (documentController);
    }
    ARAPlugInInstanceRoleFlags getKnownRoles() const noexcept { return knownRoles; }
    ARAPlugInInstanceRoleFlags getAssignedRoles() const noexcept { return assignedRoles; }

protected:
    /** When bound: the largest tail time of the playback renderer's regions
        (0 without any) into tailLength, and true. Otherwise false. */
    bool getTailLengthSecondsForARA (double& tailLength) const;
    /** When bound: prepares the playback then the editor renderer and marks
        them prepared; true. Otherwise false. alwaysNonRealtime is yes when
        the host renders offline (the processor's isNonRealtime()). Message
        thread. */
    bool prepareToPlayForARA (double sampleRate, int samplesPerBlock, int numChannels, juce::AudioProcessor::ProcessingPrecision precision,
                              ARARenderer::AlwaysNonRealtime alwaysNonRealtime = ARARenderer::AlwaysNonRealtime::no);
    /** When bound: releases both renderers; true. Otherwise false. */
    bool releaseResourcesForARA();
    /** When bound: the playback renderer then the editor renderer process the
        block; true. Otherwise false. Audio thread. */
    bool processBlockForARA (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                             const juce::AudioPlayHead::PositionInfo& positionInfo);
    /** As above, with the position read from the play head (defaults when it
        gives none). */
    bool processBlockForARA (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime, juce::AudioPlayHead* playHead);

    /** Called after binding, message thread. */
    virtual void didBindToARA() noexcept {}

private:
    ARADocumentController* documentController = nullptr;
    ARAPlugInInstanceRoleFlags knownRoles = 0;
    ARAPlugInInstanceRoleFlags assignedRoles = 0;
    std::unique_ptr<ARAPlaybackRenderer> playbackRenderer;
    std::unique_ptr<ARAEditorRenderer> editorRenderer;
    std::unique_ptr<ARAEditorView> editorView;
    ARAPlugInExtensionInstance instance;

    JUCE_DECLARE_NON_COPYABLE (AudioProcessorARAExtension)
};

/** The editor's access to its processor's editor view. */
class AudioProcessorEditorARAExtension
{
public:
    explicit AudioProcessorEditorARAExtension (juce::AudioProcessor* audioProcessor);

    template <typename EditorView_t = ARAEditorView>
    EditorView_t* getARAEditorView() const noexcept
    {
        return araProcessorExtension != nullptr ? araProcessorExtension->getEditorView<EditorView_t>() : nullptr;
    }
    bool isARAEditorView() const noexcept { return getARAEditorView() != nullptr; }

protected:
    ~AudioProcessorEditorARAExtension() = default;

private:
    AudioProcessorARAExtension* araProcessorExtension;
};

} // namespace kvn::ara
