/*
 * Draws plain track and folder rows from the look-and-feel's colours, using the state last stored
 * in the row.
 */
#include "editor/shell/FrameTrackRow.h"

namespace kvn
{

void FrameTrackRow::showTrack (const TrackState& track, bool isOpen)
{
    // Repaints only when something changed, so repeated calls with the same track are cheap.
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

void FrameFolderRow::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ResizableWindow::backgroundColourId).brighter (0.16f));
    // A colour of 0 means none was given, and the strip at the left edge takes a fixed one.
    g.setColour (juce::Colour (colour != 0 ? colour : 0xff525e9eu));
    g.fillRect (0, 0, 6, getHeight());
    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (juce::Font (15.0f, juce::Font::bold));
    // The group's own name wins over the reference's: Drums with three tracks reads "Drums  (3)".
    const auto text = (groupName.isNotEmpty() ? groupName : referenceName) + "  (" + juce::String (trackCount) + ")";
    // The arrows are UTF-8 bytes, which a plain juce::String constructor would not decode.
    g.drawText (juce::String::fromUTF8 (expanded ? "▾ " : "▸ ") + text, getLocalBounds().reduced (14, 0), juce::Justification::centredLeft,
                true);
}

} // namespace kvn
