#pragma once

#include "editor/shell/EditorServices.h"

namespace kvn
{

/** The frame's own track row until a row library provides one: the
    track's name on the row's background. Message thread. */
struct FrameTrackRow : public TrackRowView
{
    void showTrack (const TrackState& track, bool open) override;
    void paint (juce::Graphics& g) override;

    juce::String name;
    bool open = true;
};

/** The frame's own group folder row until a row library provides one: the
    group's name (else its reference) on the row's background. */
struct FrameFolderRow : public GroupFolderRowView
{
    void paint (juce::Graphics& g) override;
};

} // namespace kvn
