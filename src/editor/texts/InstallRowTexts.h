#pragma once

namespace kvn
{

/** Fills the window frame's row-text services: the column measurement, the
    two questions that open a track's spectrum rows and the display form of
    names. Called once at load by the module and by korvane-host, before a
    window opens. Message thread. */
void installRowTexts();

} // namespace kvn
