#pragma once

#include "editor/shell/DocumentShownState.h"
#include "editor/shell/RowList.h"
#include "editor/shell/StatusStrip.h"
#include "editor/shell/WindowFit.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace kvn
{

/** A wheel trim on its way to the engine: track (null none), object (null
    the whole track) and the trim in samples. */
struct PendingWheelTrim
{
    const ara::ARARegionSequence* track = nullptr;
    const void* object = nullptr;
    double trimSamples = 0.0;
};

/** The state one editor window keeps about itself and its document. A host
    opens one window per plug-in instance, so nothing here is shared between
    windows: the refresh counter, the busy edges and holds, the fold state,
    the hand group names, the pending wheel trim and the row inset all belong
    to the window that owns this record. What the document's windows share
    (solos, mute, meters) is the one record `document` points to. Message
    thread only. */
struct WindowState
{
    // Mode and focus

    /** The track this instance sits on, as last resolved; null none. */
    const ara::ARARegionSequence* hostTrack = nullptr;
    /** The track the list scrolls to. */
    const ara::ARARegionSequence* focusTrack = nullptr;
    /** A row action chose focusTrack. */
    bool focusChosenByRow = false;
    bool anchorApplied = false;
    const ara::ARARegionSequence* anchorTrack = nullptr;
    int anchorOffset = 0;
    /** ms of the high-resolution clock until which the anchor holds. */
    double anchorDeadline = 0.0;
    bool focusScrollBlocked = false;

    // Row list

    std::map<const ara::ARARegionSequence*, const void*> shownObjects;
    std::map<const ara::ARARegionSequence*, double> shownObjectValues;
    std::map<const ara::ARARegionSequence*, int> spectrumSliderValues;
    std::map<const ara::ARARegionSequence*, std::pair<double, double>> viewRanges;
    FoldState fold;
    std::set<int> seenGroups;
    /** What all windows of the document show alike (the solos, the muted
        set, the meters); the window's own record until the window joins its
        document's. */
    std::shared_ptr<DocumentShownState> document = std::make_shared<DocumentShownState>();
    /** The document's solo switch and meter take counts this window last saw. */
    std::uint32_t soloEditsSeen = 0, meterTakesSeen = 0;
    /** The hand group the user has just made (-1 none) and the group id it became (-1000 none). */
    int pendingHandGroup = -1;
    int pendingHandGroupId = -1000;
    /** The folder of a hand group just made opens its name for editing a
        moment after it appears: the group (-1000 none) and when, in ms. */
    int renameGroupId = -1000;
    double renameAtMs = 0.0;
    /** The left-out tracks last logged; "?" so that the first refresh logs them. */
    juce::String hiddenTracksText{ "?" };
    std::set<const ara::ARARegionSequence*> collapsedTracks, spectraClosedTracks, seenTracks;
    const ara::ARARegionSequence* openedForTrack = nullptr;
    bool openedForTrackKnown = false;
    bool busyViewShown = false;
    bool ambiguityLogged = false;
    /** Signature of the built row list; emptied to force a rebuild. */
    juce::String rowSignature;
    std::vector<const ara::ARARegionSequence*> selectedTracks;
    /** The track a Shift click extends the selection from; null none. */
    const ara::ARARegionSequence* selectionAnchor = nullptr;
    std::vector<const ara::ARARegionSequence*> manualTrackOrder;
    const ara::ARARegionSequence* draggedRow = nullptr;
    int dropLineY = -1;
    int dropTargetGroup = -1000;
    /** The group or row the dragged track would join: its bounds (window
        coordinates, empty none) and colour (ARGB). */
    juce::Rectangle<int> dropTargetBounds;
    std::uint32_t dropTargetColour = 0;
    bool showSwitchedOff = true;
    /** The hand groups' names (reference track and place in the list). */
    std::array<juce::String, 8> handGroupNames;
    PendingWheelTrim pendingWheelTrim;
    /** Repaints the window's showing spectrum rows; the rows' spectrum
        switch calls it (set by the window for itself). */
    std::function<void()> repaintSpectrumRows;
    /** Left inset of row content, px (62 in a window without a document). */
    int rowContentInset = 0;

    // Refresh

    /** Ticks of this window; a full refresh runs on every 16th. */
    std::uint32_t refreshCounter = 0;
    bool fullRefreshDue = false;
    bool waitingForHost = true;
    BusyEdges busy;
    /** The last user stop and when the strip began to report it. */
    StopMessage stopMessage;
    bool rowAnimating = false;
    /** Seconds of the high-resolution clock when the last row animation ended. */
    double specAnimEndedAt = -1.0;
    float logoAnimation = 0.0f;
    /** The host's play head as the document's renderer last saw it, seconds (-1 none), and at the last spectrum repaint. */
    double playheadSeconds = -1.0;
    double repaintedPlayhead = -2.0;
    float themeFadeAmount = 0.0f;

    // Status strip

    juce::String trackSummary, statusLine;
    bool objectsChangedShown = false;
    juce::String operationTitle, operationReport;
    bool operationWatched = false;
    double operationStartedAt = 0.0;
    StripContent strip;
    juce::String stripPercent;
    double stripProgress = -1.0;
    std::uint32_t phaseSince = 0;
    bool stripLiveSettled = false;
    float stripLiveGlow = 0.0f;

    // Size

    /** Height the user chose (window.txt, a host resize, the height buttons); 0 none. */
    int userWindowHeight = 0;
    /** Height that shows every open row. */
    int rowsHeight = 0;
    int neededWidth = 600;
    int neededHeight = 200;
    FitState fit;
    bool resizingSelf = false;
    bool renderEngineChosen = false;
};

} // namespace kvn
