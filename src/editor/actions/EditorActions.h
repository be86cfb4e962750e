#pragma once

namespace kvn
{

/** Fills the window frame's service slots (EditorServices) with the user's
    actions: the snapshot of the engine, the settings changes, undo and redo,
    colours, grouping, wheel trims and the window's own choices. The module
    and korvane-host call it once at load. Message thread. */
void installEditorActions();

} // namespace kvn
