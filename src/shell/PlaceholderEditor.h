#pragma once

#include "shell/EditorSizeLog.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace kvn
{

class KorvaneProcessor;

/** The window the processor opens until the real editor is plugged in with
    KorvaneProcessor::setEditorFactory: the product's name on a plain
    background. It records the host's size changes and its own size requests
    in its own EditorSizeLog. Message thread. */
class PlaceholderEditor : public juce::AudioProcessorEditor
{
public:
    explicit PlaceholderEditor (KorvaneProcessor& processor);

    /** Asks for a new size through the size log's re-entry guard. */
    void requestSize (int width, int height);

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    EditorSizeLog sizeLog;
    bool settingOwnSize = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PlaceholderEditor)
};

} // namespace kvn
