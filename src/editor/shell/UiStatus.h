#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace kvn
{

/** The engine's status as one full refresh of a window sees it: filled with
    the track copies by the non-blocking snapshot of the engine, read by the
    status strip, the status line and the row list. A plain value record;
    message thread. */
struct UiStatus
{
    /** An analysis pass runs, or the overall progress bar of a pass sequence is up. */
    bool running = false;
    /** The last pass finished or was stopped by the user; cleared when the user asks for a recalculation. */
    bool analysisDone = false;
    /** The document grew after the analysis and was not analysed automatically. */
    bool objectsChanged = false;
    /** An analysis request waits to start. */
    bool queued = false;
    /** The engine's status text, in the interface language. */
    juce::String statusText;
    /** Progress of the pass, 0..1. */
    double progress = 0.0;
    /** Tracks whose settings switch them off (hidden). */
    std::int32_t switchedOffCount = 0;
    /** Tracks whose audio file is not found. */
    std::int32_t missingFileCount = 0;
    /** The document walk waited too long for audio and offers a recalculation. */
    bool audioWaitTimedOut = false;
    /** A track still waits for its data, or there is no track. */
    bool waitingForData = false;
    /** A pass runs or is requested over a project that has a complete result. */
    bool reanalysing = false;
    /** The spectral phase stage runs. */
    bool spectralStage = false;
    /** The sources changed since the analysis, or a settings change regrouped the tracks. */
    bool updateRecommended = false;

    bool operator== (const UiStatus&) const = default;
};

} // namespace kvn
