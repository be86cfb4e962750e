#pragma once

#include "engine/core/TrackSettings.h"

namespace kvn
{
class AlignmentEngine;
class KorvaneEditor;
class StereoInsert;
} // namespace kvn

namespace kvn::actions
{

// The callbacks of the window's header, list and status-strip controls
// that act on the engine or on the window's own state. Each does nothing
// in a window without an ARA document. Message thread.

/** The undo (redo false) and redo buttons and keys: restores a step and
    makes the next refresh rebuild the rows and fit the window; true when a
    step was restored. */
bool undoRedoFromWindow (KorvaneEditor& editor, bool redo);

/** The bypass tab: switches the alignment of the whole document off or on
    (the renderers then pass the host's signal through), tells the host and logs it. */
void toggleGlobalBypass (AlignmentEngine& engine);

/** Recalculate: walks the document again (installing the controller's
    region-is-live rule when the engine has none yet) and asks for the recalculation. */
void rescanAndRecalculate (KorvaneEditor& editor);

/** The switch that shows the tracks that are off: flips it, the rows are rebuilt. */
void toggleShowSwitchedOff (KorvaneEditor& editor);

/** "Cancel" on the analysis plate: logs it and stops the analysis. */
void stopAnalysisFromPlate (KorvaneEditor& editor);

/** The live row's band edges from its settings: the upper edge in Hz of a
    limit code (0 for automatic, 101, or a code below 1). */
double liveBandUpperHz (std::int32_t spectralLimit) noexcept;

/** The live insert of the window's processor; null when it is not the
    measuring insert (a processor made without the module's insert). */
StereoInsert* liveInsertOf (KorvaneEditor& editor) noexcept;

/** The live row's band edges into the insert: the lower edge as set, the
    upper edge from the limit code (liveBandUpperHz). */
void setLiveSpectralBand (KorvaneEditor& editor, const TrackSettings& settings);

} // namespace kvn::actions
