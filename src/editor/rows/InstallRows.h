#pragma once

namespace kvn
{

/** Fills the window frame's row factories and row services with the real
    rows of this library (track rows, object strips, folder rows, spectrum
    rows). Called once at load by the module and by korvane-host, before a
    window opens. Message thread. */
void installEditorRows();

} // namespace kvn
