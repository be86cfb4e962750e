#include "editor/shell/FrameTrackRow.h"

namespace kvn
{

void FrameTrackRow::showTrack (const TrackState& track, bool isOpen)
{
    if (name != track.name || open != isOpen)
    {
        name = track.name;
        open = isOpen;
        repaint();
    }
}

void FrameTrackRow::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId).brighter (0.08f));
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.drawText (name, getLocalBounds().reduced (12, 0), juce::Justification::centredLeft, true);
}

} // namespace kvn
