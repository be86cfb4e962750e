/*
 * Connects the row-text functions to the shared EditorServices object, through which the window
 * frame calls them. measureWindowRows adapts between the two sides: it gathers the window's
 * height, host track and fold state into RowColumnInputs, lets measureRowColumns do the work and
 * copies the layout into a RowMeasure. The slots hold these functions only once installRowTexts
 * has run.
 */
#include "editor/texts/InstallRowTexts.h"

#include "editor/shell/EditorServices.h"
#include "editor/texts/RowColumns.h"
#include "editor/texts/TrackExplanation.h"
#include "editor/texts/TrackNames.h"

namespace kvn
{

namespace
{
/** The column measurement over the window's ordered tracks and fold state. */
EditorServices::RowMeasure measureWindowRows (const Snapshot& tracks, const WindowState& state)
{
    // The typefaces are loaded once, for every window of the process.
    static const RowTextMeasurer measurer;
    RowColumnInputs inputs;
    inputs.savedHeight = state.userWindowHeight;
    inputs.hostTrack = state.hostTrack;
    inputs.groupSizes = state.fold.groupTrackCounts;
    inputs.extraFolderGroups = state.fold.handGroups;
    inputs.foldedGroups = state.fold.foldedGroups;
    inputs.collapsedTracks = state.collapsedTracks;
    inputs.stripOnlyTracks = state.spectraClosedTracks;
    const auto layout = measureRowColumns (tracks, inputs, measurer);

    EditorServices::RowMeasure measure;
    measure.neededWidth = layout.wantedWidth;
    measure.neededHeight = layout.wantedHeight;
    measure.rowsHeight = layout.allRowsHeight;
    measure.columnX = layout.columnX;
    measure.columnWidth = layout.columnWidth;
    // Tells the receiver that the column positions and widths above are filled in.
    measure.columnsKnown = true;
    return measure;
}
} // namespace

void installRowTexts()
{
    // Bound by reference, so that the assignments reach the installed object and not a copy.
    auto& services = EditorServices::installed();
    services.measureRowColumns = measureWindowRows;
    services.hasShownObjectRow = hasShownObjectRow;
    services.lrRowsOnly = lrRowsOnly;
    services.nameForDisplay = nameForDisplay;
}

} // namespace kvn
