/*
 * Binds an audio processor to a document controller and drives the role objects created for that
 * binding. Binding comes first; until then the processing calls return false and leave the work to
 * the caller. Afterwards, prepare and release calls are passed to whichever renderers exist and
 * switch their prepared flags, which lock the assigned lists. Audio blocks go through the playback
 * renderer and then the editor renderer in the same buffer.
 */
#include "platform/ara/AudioProcessorARAExtension.h"

#include "platform/ara/ARADocumentController.h"
#include "platform/ara/ARAFactoryConfig.h"

namespace kvn::ara
{

// Destroying a role object unregisters it from the document controller, so the controller must
// still be alive here. The explicit resets keep the order independent of how the members are
// declared.
AudioProcessorARAExtension::~AudioProcessorARAExtension()
{
    // The host's order at shutdown: editor view, editor renderer, then the
    // playback renderer.
    editorView.reset();
    editorRenderer.reset();
    playbackRenderer.reset();
}

const ARAPlugInExtensionInstance*
AudioProcessorARAExtension::bindToDocumentControllerWithRoles (DocumentControllerInterface* dc, ARAPlugInInstanceRoleFlags known,
                                                               ARAPlugInInstanceRoleFlags assigned) noexcept
{
    // An extension binds once: a second attempt returns null and leaves the first binding as it
    // was.
    if (documentController != nullptr || dc == nullptr)
        return nullptr;

    // Only controllers made by this binary's own factory can be bound here.
    if (PlugInEntry::fromFactory (dc->getFactory()) == nullptr)
        return nullptr;
    auto* controller = dynamic_cast<ARADocumentController*> (dc);
    if (controller == nullptr)
        return nullptr;

    try
    {
        documentController = controller;
        knownRoles = known;
        // Roles the host assigns but does not list as known are dropped. If it knows playback
        // renderer and editor view but assigns editor renderer and editor view, just the editor
        // view remains.
        assignedRoles = assigned & known;

        // The extension takes ownership of what the controller creates. Roles that were not
        // assigned stay null, which is why later calls test each pointer.
        if ((assignedRoles & kARAPlaybackRendererRole) != 0)
            playbackRenderer.reset (controller->createPlaybackRendererForBinding());
        if ((assignedRoles & kARAEditorRendererRole) != 0)
            editorRenderer.reset (controller->createEditorRendererForBinding());
        if ((assignedRoles & kARAEditorViewRole) != 0)
            editorView.reset (controller->createEditorViewForBinding());

        // The instance handed to the host carries plain pointers to objects owned here, so it is
        // valid no longer than this extension.
        instance.playbackRenderer = playbackRenderer.get();
        instance.editorRenderer = editorRenderer.get();
        instance.editorView = editorView.get();
        // Called last, so an override finds the roles created and the instance filled in.
        didBindToARA();
    }
    catch (...)
    {
        return &instance;
    }
    return &instance;
}

bool AudioProcessorARAExtension::getTailLengthSecondsForARA (double& tailLength) const
{
    if (!isBoundToARA())
        return false;

    // The longest tail wins: regions with tails of 0.5, 2.0 and 1.0 seconds give 2.0. With no
    // regions or no playback renderer the result is zero. The entries need no null check because
    // null is refused on assignment.
    tailLength = 0.0;
    if (playbackRenderer != nullptr)
        for (auto* region : playbackRenderer->getPlaybackRegions())
            tailLength = juce::jmax (tailLength, region->getTailTime());
    return true;
}

bool AudioProcessorARAExtension::prepareToPlayForARA (double sampleRate, int samplesPerBlock, int numChannels,
                                                      juce::AudioProcessor::ProcessingPrecision precision,
                                                      ARARenderer::AlwaysNonRealtime alwaysNonRealtime)
{
    if (!isBoundToARA())
        return false;

    if (playbackRenderer != nullptr)
    {
        playbackRenderer->prepareToPlay (sampleRate, samplesPerBlock, numChannels, precision, alwaysNonRealtime);
        // Set once the renderer has finished preparing, so on a first prepare isPrepared is still
        // false inside prepareToPlay. From here on, host requests to change the region list are
        // refused.
        playbackRenderer->prepared = true;
    }
    if (editorRenderer != nullptr)
    {
        editorRenderer->prepareToPlay (sampleRate, samplesPerBlock, numChannels, precision, alwaysNonRealtime);
        editorRenderer->prepared = true;
    }
    return true;
}

bool AudioProcessorARAExtension::releaseResourcesForARA()
{
    if (!isBoundToARA())
        return false;

    if (playbackRenderer != nullptr)
    {
        playbackRenderer->releaseResources();
        // Cleared after the release, so the region list stays locked until the renderer has let go
        // of its resources.
        playbackRenderer->prepared = false;
    }
    if (editorRenderer != nullptr)
    {
        editorRenderer->releaseResources();
        editorRenderer->prepared = false;
    }
    return true;
}

bool AudioProcessorARAExtension::processBlockForARA (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                                                     const juce::AudioPlayHead::PositionInfo& positionInfo)
{
    if (!isBoundToARA())
        return false;

    // The order matters: the playback renderer replaces the buffer's content and the editor
    // renderer adds to it, so swapping them would lose the preview.
    if (playbackRenderer != nullptr)
        playbackRenderer->processBlock (buffer, realtime, positionInfo);
    if (editorRenderer != nullptr)
        editorRenderer->processBlock (buffer, realtime, positionInfo);
    return true;
}

bool AudioProcessorARAExtension::processBlockForARA (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                                                     juce::AudioPlayHead* playHead)
{
    juce::AudioPlayHead::PositionInfo position;
    // With no play head, or one that cannot report a position at the moment, the renderers get a
    // default PositionInfo, whose optional values are unset and which reports that the transport
    // is not playing.
    if (playHead != nullptr)
        if (const auto current = playHead->getPosition())
            position = *current;
    return processBlockForARA (buffer, realtime, position);
}

//==============================================================================
AudioProcessorEditorARAExtension::AudioProcessorEditorARAExtension (juce::AudioProcessor* audioProcessor)
    : araProcessorExtension (dynamic_cast<AudioProcessorARAExtension*> (audioProcessor))
{
}

} // namespace kvn::ara
