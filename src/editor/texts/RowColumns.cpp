/*
 * Decides which tracks sit in folders and turns text widths and open states into column positions
 * and window sizes. measureRowColumns makes one pass over the tracks for the widths of the name
 * and status columns, then one for a compact height and one for the full height. Both height
 * passes remember the groups already met, so a folder row counts once however many tracks it
 * holds. The folder tests build on each other: showsInGroup, then isInFolder, then
 * isTrackRowHidden.
 */
#include "editor/texts/RowColumns.h"

#include "editor/shell/EmbeddedFonts.h"
#include "editor/texts/TrackExplanation.h"
#include "editor/texts/TrackNames.h"
#include "editor/texts/TrackReadings.h"
#include "editor/texts/TrackStatus.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
juce::Font fontFor (juce::Typeface::Ptr typeface, bool bold)
{
    if (typeface != nullptr)
        return juce::Font (typeface);
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), 16.0f, bold ? juce::Font::bold : juce::Font::plain);
}

bool isGroupReference (const TrackState& t)
{
    return t.analysed && trackCount (t) >= 2 && inGroup (t) && isReference (t);
}

bool hasFolderRow (int group, const RowColumnInputs& window)
{
    const auto size = window.groupSizes.find (group);
    return (size != window.groupSizes.end() && size->second >= 2) || window.extraFolderGroups.count (group) > 0;
}
} // namespace

RowTextMeasurer::RowTextMeasurer()
    : RowTextMeasurer (interRegular(), interSemiBold())
{
}

// A missing bold face falls back to the plain one, so bold texts then measure in the plain
// typeface; only when both are null does the bold font become the default sans-serif in bold.
RowTextMeasurer::RowTextMeasurer (juce::Typeface::Ptr plain, juce::Typeface::Ptr bold)
    : plainFont (fontFor (plain, false))
    , boldFont (fontFor (bold != nullptr ? bold : plain, true))
{
}

int RowTextMeasurer::width (const juce::String& text, float height, bool bold) const
{
    const auto font = (bold ? boldFont : plainFont).withHeight (height);
    return (int) std::ceil (font.getStringWidthFloat (text));
}

juce::String RowTextMeasurer::plainTypefaceName() const
{
    return plainFont.getTypefaceName();
}

juce::Rectangle<int> RowColumnLayout::headerBounds (int column) const
{
    // The limit is 14 because columnWidth has 15 entries, one fewer than columnX. A column without
    // width gets a header of zero width, not one of 8 pixels.
    const int c = juce::jlimit (0, 14, column);
    return { columnX[(size_t) c], 96, columnWidth[(size_t) c] > 0 ? columnWidth[(size_t) c] + 8 : 0, 30 };
}

bool showsInGroup (const TrackState& t) noexcept
{
    // A group number of 0 or more in the settings is enough here even when inGroup is false. The
    // second line is stricter for a stereo track with lrState 2 or 3: it must really be in a group
    // and its group setting must not be -2.
    return t.analysed && trackCount (t) >= 2 && (inGroup (t) || t.settings.group >= 0)
           && (!isStereoTrack (t) || (t.lrState != 2 && t.lrState != 3) || (inGroup (t) && t.settings.group != -2));
}

bool isInFolder (const TrackState& t, const RowColumnInputs& window)
{
    return showsInGroup (t) && hasFolderRow (t.alignment.group, window);
}

bool isTrackRowHidden (const TrackState& t, const RowColumnInputs& window)
{
    return isInFolder (t, window) && window.foldedGroups.count (t.alignment.group) > 0;
}

RowColumnLayout measureRowColumns (const std::vector<DisplayTrack>& tracks, const RowColumnInputs& window, const RowTextMeasurer& measurer)
{
    int nameMax = 0, statusMax = 0;
    const auto bold16 = [&measurer] (const juce::String& text) { return measurer.width (text, 16.0f, true); };
    const auto plain14 = [&measurer] (const juce::String& text) { return measurer.width (text, 14.0f, false); };

    for (const auto& [key, t] : tracks)
    {
        const bool groupReference = isGroupReference (t);
        // The name as the row fits it (its width plus 6), the reference
        // suffix 12 past it, the result badge with its 10 of room, and what
        // the row's paint takes from the cell: 8 of padding and 26 for the
        // recalculate icon. A name the column is measured for is never cut.
        int name = bold16 (trackDisplayName (t.name)) + 6;
        if (groupReference)
            name += plain14 (translate (" · опорная")) + 6;
        if (t.settings.altResultShown)
            name += plain14 (translate ("живой")) + 10;
        name += 34;
        nameMax = std::max (nameMax, name);

        const int label = bold16 (trackStatusText (t).label);
        // The label is also measured on a copy with the spectrum switch reversed, so the column
        // already has room for the text that appears after a toggle.
        auto flipped = t;
        flipped.settings.spectrumOff = !flipped.settings.spectrumOff;
        statusMax =
            std::max ({ statusMax, bold16 (translate ("Идёт анализ…")) + 6, label + 6, bold16 (trackStatusText (flipped).label) + 6 });
        if (!t.settings.hidden && !groupReference && t.analysed && t.liveState != 1 && rowProgress (t) < 0.0)
            statusMax = std::max (statusMax, label + 114);
        if (isStereoTrack (t))
            for (int channel : { 1, 2 })
                statusMax = std::max (statusMax, measurer.width (lrChannelLine (t, channel), 16.0f, false) + 6);
    }

    RowColumnLayout layout;
    const int minimumName = bold16 (translate ("(вручную)")) + 22;
    // The name column lies between its minimum and 325. With a minimum of 100, a longest name of
    // 80 gives 100, one of 200 gives 200 and one of 400 gives 325. Without tracks nameMax is 0, so
    // the minimum applies.
    const int nameWidth = nameMax < minimumName ? minimumName : std::min (nameMax, 325);
    const int statusWidth = std::min (statusMax, 400);

    layout.columnWidth[0] = 8;
    layout.columnWidth[1] = nameWidth;
    layout.columnWidth[2] = statusWidth;
    layout.columnX[0] = 14;
    layout.columnX[1] = 22;
    // Each column adds a gap of 12 only when it has content. A name width of 200 and a status
    // width of 150 give columnX[2] = 234, restX = 396, columnX[15] = 652 and a wanted width of
    // 664.
    layout.columnX[2] = 22 + nameWidth + (nameWidth > 0 ? 12 : 0);
    const int restX = layout.columnX[2] + statusWidth + (statusMax > 0 ? 12 : 0);
    // Columns 3 to 14 share one position and keep a width of 0.
    for (int c = 3; c <= 14; ++c)
        layout.columnX[(size_t) c] = restX;
    layout.columnX[15] = layout.columnX[3] + 256;

    const int contentWidth = layout.columnX[15];
    layout.wantedWidth = std::max (contentWidth + 12, 574);

    // Compact height: every group folded, this instance's own track open.
    int compact = 0;
    std::set<int> metGroups;
    for (const auto& [key, t] : tracks)
    {
        const bool inFolder = isInFolder (t, window);
        // insert reports true only for the first track of a group, so three tracks of one folder
        // add 42 pixels here, not 126.
        if (inFolder)
            compact += metGroups.insert (t.alignment.group).second ? folderRowHeight : 0;
        else
            compact += trackRowHeight;
        if (key != nullptr && key == window.hostTrack)
        {
            // The folder row counted above does not include the host track's own row, which has to
            // be added because that track is open.
            if (inFolder)
                compact += trackRowHeight;
            if (!t.rows.empty())
                compact += objectStripHeight;
            // The compact height has room for one spectrum row at most, while the full height
            // below counts the main and the L/R row separately.
            if (hasShownObjectRow (t) || lrRowsOnly (t))
                compact += spectrumRowHeight;
        }
    }
    // A saved height wins over the computed one. Without tracks the height is 42 + 372 = 414.
    layout.wantedHeight = window.savedHeight > 0 ? window.savedHeight : std::max (compact, trackRowHeight) + 372;

    // Full height: every row in its current open state.
    int full = 0;
    // The set still holds the groups of the compact pass; without clearing it no folder row would
    // count again.
    metGroups.clear();
    for (const auto& [key, t] : tracks)
    {
        if (isInFolder (t, window))
        {
            if (metGroups.insert (t.alignment.group).second)
                full += folderRowHeight;
            if (isTrackRowHidden (t, window))
                continue;
        }
        // A collapsed track skips the strip and the spectrum rows, so this test takes precedence
        // over stripOnlyTracks.
        if (window.collapsedTracks.count (key) > 0)
        {
            full += trackRowHeight;
            continue;
        }
        full += trackRowHeight;
        if (!t.rows.empty())
            full += objectStripHeight;
        if (window.stripOnlyTracks.count (key) == 0)
        {
            if (hasShownObjectRow (t))
                full += spectrumRowHeight;
            if (lrRowsOnly (t))
                full += spectrumRowHeight;
        }
    }
    // One open track with objects and a main spectrum row needs 42 + 42 + 162 = 246 pixels, which
    // gives 372.
    layout.allRowsHeight = std::max (full, trackRowHeight) + 126;
    return layout;
}

} // namespace kvn
