#pragma once

#include "engine/core/TrackState.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace kvn
{

/** Widths of single lines of row text, laid out in the window's typeface
    (Inter from Debian's fonts-inter, else JUCE's default sans-serif) and
    rounded up to whole pixels. Message thread. */
class RowTextMeasurer
{
public:
    /** Measures in the window's own faces (Inter regular and semi-bold). */
    RowTextMeasurer();
    RowTextMeasurer (juce::Typeface::Ptr plain, juce::Typeface::Ptr bold);

    /** Width in pixels of one line of text at the given font height. */
    int width (const juce::String& text, float height, bool bold) const;

    /** Name of the typeface the plain texts are measured in. */
    juce::String plainTypefaceName() const;

private:
    juce::Font plainFont, boldFont;
};

/** A track in display order: its region sequence and the window's copy of its record. */
using DisplayTrack = std::pair<ara::ARARegionSequence*, TrackState>;

/** What the column measurement reads of the window. */
struct RowColumnInputs
{
    /** Height read from "window.txt"; 0 when none. */
    int savedHeight = 0;
    /** The track this plug-in instance sits on. */
    const ara::ARARegionSequence* hostTrack = nullptr;
    /** Members per effective group, and groups that get a folder row with fewer members. */
    std::map<int, int> groupSizes;
    std::set<int> extraFolderGroups;
    /** Groups whose folder row is folded. */
    std::set<int> foldedGroups;
    /** Rows shown alone, and rows shown with their object strip but no spectrum rows. */
    std::set<const ara::ARARegionSequence*> collapsedTracks;
    std::set<const ara::ARARegionSequence*> stripOnlyTracks;
};

/** The column positions of the track list and the window sizes that fit it. */
struct RowColumnLayout
{
    std::array<int, 16> columnX{};
    std::array<int, 15> columnWidth{};
    int wantedWidth = 0;
    int wantedHeight = 0;
    int allRowsHeight = 0;

    /** Where the header component of a column goes (it is then hidden). */
    juce::Rectangle<int> headerBounds (int column) const;
};

/** Row heights of the track list, pixels. */
inline constexpr int trackRowHeight = 42;
inline constexpr int folderRowHeight = 42;
inline constexpr int objectStripHeight = 42;
inline constexpr int spectrumRowHeight = 162;

/** The track is shown inside its group: analysed with another track, in a
    group or a hand group, and not a stereo file aligned only inside itself
    (unless it is in a group and not set alone). */
bool showsInGroup (const TrackState& track) noexcept;

/** The track is shown inside a group that has a folder row. */
bool isInFolder (const TrackState& track, const RowColumnInputs& window);

/** The track's row is hidden because its group's folder is folded. */
bool isTrackRowHidden (const TrackState& track, const RowColumnInputs& window);

/** Measures the name and status texts the tracks can show, sets the columns
    and works out the window size to ask for and the height at which every
    open row fits. The constructor's call passes no tracks. Message thread. */
RowColumnLayout measureRowColumns (const std::vector<DisplayTrack>& tracks, const RowColumnInputs& window, const RowTextMeasurer& measurer);

} // namespace kvn
