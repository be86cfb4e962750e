#include "shell/PlaceholderEditor.h"

#include "shell/KorvaneProcessor.h"
#include "shell/Language.h"

namespace kvn
{

PlaceholderEditor::PlaceholderEditor (KorvaneProcessor& processor)
    : AudioProcessorEditor (processor)
{
    chooseUiLanguage();
    settingOwnSize = true;
    setSize (640, 360);
    settingOwnSize = false;
}

void PlaceholderEditor::requestSize (int width, int height)
{
    if (!sizeLog.beginResizeRequest())
        return;

    // The VST3 wrapper forwards the new size to the host inside setSize; the
    // host's answer code is not passed back to the editor.
    settingOwnSize = true;
    setSize (width, height);
    settingOwnSize = false;
    sizeLog.endResizeRequest (width, height);
}

void PlaceholderEditor::resized()
{
    // Sizes the editor did not set itself come from the host's onSize.
    if (!settingOwnSize && !sizeLog.isResizeRequestRunning())
        sizeLog.hostOnSize (getWidth(), getHeight());
}

void PlaceholderEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff10141c));
    g.setColour (juce::Colours::white);
    g.setFont (22.0f);
    g.drawFittedText ("Korvane", getLocalBounds().reduced (20), juce::Justification::centred, 1);
}

} // namespace kvn
