#pragma once

#include "editor/rows/TrackRow.h"
#include "editor/shell/ShellTestSupport.h"
#include "editor/texts/TextsTestSupport.h"
#include "shell/Language.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kvn::test
{

/** An analysed, aligned member of a two-track group, measured over 12 windows, in red. */
inline TrackState memberTrack()
{
    auto t = alignedMember();
    t.groupSize = 2;
    t.refPair.windows = 12;
    t.bestPair = t.refPair;
    t.settings.colour = 0xffe04848;
    return t;
}

/** The reference of that group, chosen automatically. */
inline TrackState referenceTrack()
{
    auto t = memberTrack();
    t.name = "Kick";
    t.alignment.isReference = true;
    t.shift = t.minObjectShift = t.maxObjectShift = 0.0;
    return t;
}

/** An object row of a mono (1) or stereo (2) file. */
inline ObjectRow objectRow (const char* name, int channels, double lengthSeconds = 10.0)
{
    ObjectRow o;
    o.name = name;
    o.channels = channels;
    o.lengthSeconds = lengthSeconds;
    o.samplesAccessible = true;
    return o;
}

/** A mouse event on the component at (x, y), pressed at (downX, downY). */
inline juce::MouseEvent mouseOn (juce::Component& c, float x, float y, juce::ModifierKeys mods = {}, bool dragged = false,
                                 float downX = -1.0f, float downY = -1.0f)
{
    const juce::Point<float> down (downX < 0.0f ? x : downX, downY < 0.0f ? y : downY);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                             juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), 1, dragged);
}

inline const juce::ModifierKeys leftButton{ juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys rightButton{ juce::ModifierKeys::rightButtonModifier };

/** A track row that records its menu openings instead of showing a popup,
    with every callback counting what it is sent. */
struct RecordingRow : TrackRow
{
    int menusOpened = 0;
    std::vector<TrackSettings> settings;
    std::vector<int> menuIds, dragPhases, spectrumValues;
    std::vector<juce::ModifierKeys> selectClicks;
    int palettes = 0, focuses = 0, flashes = 0, solos = 0;
    std::vector<float> trims;

    RecordingRow()
    {
        setSize (700, 42);
        onSettingsChange = [this] (const TrackSettings& s) { settings.push_back (s); };
        onMenuItem = [this] (int id)
        {
            menuIds.push_back (id);
            return true;
        };
        onRowDrag = [this] (const juce::MouseEvent&, int phase) { dragPhases.push_back (phase); };
        onSelectClick = [this] (const juce::ModifierKeys& m) { selectClicks.push_back (m); };
        onPaletteClick = [this] (bool) { ++palettes; };
        onFocusRequest = [this] { ++focuses; };
        onFlash = [this] { ++flashes; };
        onSolo = [this] { ++solos; };
        onTrimChange = [this] (float v) { trims.push_back (v); };
    }

    void showRowMenu() override { ++menusOpened; }

    /** Shows the track as the frame's refresh does. */
    void show (const TrackState& t) { updateTrackRow (*this, nullptr, t); }
};

} // namespace kvn::test
