#pragma once

#include "editor/shell/UiStatus.h"
#include "engine/core/TrackState.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace kvn
{

/** A track of the window's snapshot: its key (region sequence) and its copy. */
using SnapshotTrack = std::pair<ara::ARARegionSequence*, TrackState>;
using Snapshot = std::vector<SnapshotTrack>;

/** The Russian plural form of a count: 0 the "one" form (1, 21, 101), 1 the
    "few" form (2..4, 22..24), 2 the "many" form (0, 5..20, 111 ...). */
int russianPluralForm (std::int64_t n) noexcept;

/** "окно" / "окна" / "окон" for a count, in the interface language. */
juce::String windowsWord (std::int64_t n);
/** "объект" / "объекта" / "объектов" for a count, in the interface language. */
juce::String objectsWord (std::int64_t n);

/** The percentage text of a shown progress value 0..1 (already smoothed):
    the nearest whole percent, limited to 100, then " %"; a negative value
    gives "0 %". The strip and its painter both use it. */
juce::String percentText (double shownProgress);

/** The state of the strip's busy edges: per window, so that one window's
    refresh never moves another's edges. Message thread. */
struct BusyEdges
{
    /** The window shows a running pass in the strip. */
    bool passShown = false;
    /** The rows show the progress of the running pass. */
    bool rowProgressShown = false;
    /** Progress of the pass shown, 0..1. */
    double passProgress = 0.0;
    /** Until when a finished pass keeps its full bar, ms; 0 none. */
    double passEndHoldUntil = 0.0;
    bool lastBusy = false;
    bool lastBusyOrRunning = false;
};

/** What a busy decision asks of the window. */
struct BusyChange
{
    /** The busy state flipped: the rows are to be rebuilt. */
    bool rebuildRows = false;
    /** Shown-or-running flipped: the spectrum rows drop their cached drawings. */
    bool dropSpectrumCaches = false;
};

/** One step of the busy decision at a full refresh: the pass shows while the
    engine is busy (in the rows during a re-analysis or the spectral stage)
    and keeps its full bar 280 ms after it went idle. nowMs on the window's
    millisecond clock. */
BusyChange updateBusyEdges (BusyEdges& edges, const UiStatus& status, bool engineBusy, double nowMs);

/** Engine values the strip reads directly (single loads, no lock). */
struct StripEngineValues
{
    bool busy = false;
    /** Current background phase, 0 none, and its progress. */
    std::int32_t phaseCode = 0;
    double phaseProgress = -1.0;
    /** Millisecond counter of the user's last stop; 0 none. */
    std::uint32_t userStopMs = 0;
    bool stopRequested = false;
    bool stopForNewRequest = false;
    /** Objects read by the last pass. */
    std::int32_t objectsRead = 0;
};

/** Links of the strip. */
enum class StripLinks
{
    hidden,
    analysis, ///< cancel
    update,   ///< "Update analysis"
    live      ///< apply and cancel
};

/** What the strip shows; kinds 0 (nothing) to 6. */
struct StripContent
{
    std::int32_t kind = 0;
    juce::String title;
    juce::String trackName;
    juce::String detail;
    /** Raw progress to show, -1 none. */
    double progress = -1.0;
    StripLinks links = StripLinks::hidden;
    /** The strip's live track (0 none), its state and whether it measured a window. */
    const ara::ARARegionSequence* liveTrack = nullptr;
    bool liveHasWindows = false;
    bool liveSettled = false;
};

/** The window's own inputs to the strip decision. */
struct StripWindowInputs
{
    bool passShown = false;
    bool rowProgressShown = false;
    juce::String operationTitle;
    bool operationWatched = false;
    /** The background phase has lasted 601 ms or more. */
    bool longPhase = false;
    /** Millisecond counter now (compared with the user's stop). */
    std::uint32_t nowCounterMs = 0;
    /** The host's short name for "Samplitude" in the interface texts. */
    juce::String hostName;
};

/** Follows the background phase: since when it runs (0 none) and whether it is long. */
bool trackBackgroundPhase (std::uint32_t& phaseSince, std::int32_t phaseCode, std::uint32_t nowCounterMs);

/** The user's last honoured stop as the strip follows it. */
struct StopMessage
{
    /** The engine's stop time last seen, 0 none. */
    std::uint32_t honouredMs = 0;
    /** Counter value from which "stopped by you" counts, 0 not yet shown. */
    std::uint32_t shownFromMs = 0;
    /** Whether a refresh after that stop found the pass still held. */
    bool seenHeld = false;
    /** Whether the window refreshed before (a stop met at its first refresh came before it opened). */
    bool refreshed = false;
};

/** Where the four seconds of "stopped by you" start, for a full refresh:
    at the first refresh after the latest honoured stop at which the strip
    holds no pass (held: the pass or row progress is shown, or a pass runs or
    is queued). A pass that winds down for a while after the stop is
    honoured would otherwise use the message up unseen. Where no refresh
    found the pass held, or where the window opened after the stop, at the
    stop itself: a window opened long after a stop does not report it, even
    when a later pass holds its strip. Returns 0 with no stop. Message
    thread. */
std::uint32_t stopMessageStart (StopMessage& message, std::uint32_t honouredMs, bool held, std::uint32_t nowCounterMs);

/** The strip's kind, texts and links for a full refresh; the first match of
    the strip's table wins. Texts in the interface language. */
StripContent decideStrip (const UiStatus& status, const Snapshot& tracks, const StripEngineValues& engine, const StripWindowInputs& window);

/** "Ожидаю данные от Samplitude…" with the host's name in place of "Samplitude". */
juce::String waitingForHostText (const juce::String& hostName);

/** "Дорожек: N" with the aligned, not alignable and stereo L/R counts. */
juce::String trackSummaryText (const Snapshot& tracks);

/** The status line shown while the window has no tracks and in the
    recalculate tooltip. */
juce::String statusLineText (const UiStatus& status, const Snapshot& tracks, bool passShown, const juce::String& hostName);

/** The report of a finished operation the user started: title, finish time
    ("%H:%M") and the objects re-read. */
juce::String operationReportText (const juce::String& title, const juce::String& hourMinute, std::int32_t objectsRead);

} // namespace kvn
