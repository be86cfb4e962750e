#pragma once

#include "engine/core/AraForward.h"
#include "engine/core/TrackSettings.h"

#include <map>

namespace kvn
{
class AlignmentEngine;
}

namespace kvn::actions
{

/** One undo or redo step: the settings of every track the engine held. */
using SettingsSnapshot = std::map<ara::ARARegionSequence*, TrackSettings>;

/** Changes that follow each other closer than this form one undo step, ms. */
inline constexpr double undoMergeMs = 400.0;
/** Undo steps kept. */
inline constexpr std::size_t undoStepLimit = 60;

/** The settings of every track, in key order. Caller holds the main lock. */
SettingsSnapshot takeSettingsSnapshot (const AlignmentEngine& engine);

/** Opens an undo step before a settings change, or extends the newest one
    when the previous change was less than 400 ms ago (on the high-resolution
    counter); a new step clears the redo steps and the oldest of more than 60
    steps goes. Nothing while an undo or redo restores settings. Caller holds
    the main lock. */
void pushUndoSnapshot (AlignmentEngine& engine);

/** Restores the newest undo step (redo false) or redo step: the settings
    before it go to the other stack, and every track still held gets its
    saved settings back through the settings change (its present hand trim
    and shown result kept: those are not undone), then its saved colour and
    group name; the grouping is derived again once for the whole step. Logs
    "user: undo (N track(s) changed back)". False, with nothing logged, when
    there is no step. Message thread; takes the main lock. */
bool undoRedo (AlignmentEngine& engine, bool redo);

} // namespace kvn::actions
