#pragma once

#include "engine/core/TrackState.h"

#include <juce_core/juce_core.h>

namespace kvn
{

// The short texts of a track row: names, group box items, the delay and L/R
// columns, the channel lines of the L/R sub-row and the text of a fine
// spectral limit. Pure functions of their arguments and the interface
// language; message thread.

/** A stored track or group name as shown: trimmed, "T: 12" written "T12",
    and, in English, the table's English text when the table holds the whole
    normalised name. */
juce::String nameForDisplay (const juce::String& stored);

/** The name column: nameForDisplay of the name, "Дорожка" / "Track" when that is empty. */
juce::String trackDisplayName (const juce::String& stored);

/** Item text of the group box: 1 by analysis, 2 within, 3.. the hand groups А to З. */
juce::String groupColumnText (int item);

/** The group box item as the row shows it for the track (items 1 and 2 name the track's role). */
juce::String groupRoleText (const TrackState& track, int item);

/** The group box item of a group setting: -2 gives 2, other negatives 1, g >= 0 gives g + 3. */
int groupItemForSetting (int group) noexcept;

/** The delay column: "-" unless the track is an aligned group member, else its delay or range. */
juce::String delayColumnText (const TrackState& track);

/** The L/R column; mode < 0 follows the track's dynamic-shift setting, else mode != 0. */
juce::String lrColumnText (const TrackState& track, int mode);

/** The channel line of the L/R sub-row for channel 1 (L) or 2 (R). */
juce::String lrChannelLine (const TrackState& track, int channel);

/** The frequency of a fine spectral limit code (1000..10999 spans 200 Hz to 20 kHz). */
juce::String fineLimitText (int code);

} // namespace kvn
