#pragma once

namespace kvn
{
struct EditorServices;
}

namespace kvn::actions
{

/** Fills the frame's slots for the settings, undo and redo, colours,
    grouping, wheel trims, row callbacks and the window's header controls. */
void installSettingsAndWindowSlots (EditorServices& services);

} // namespace kvn::actions
