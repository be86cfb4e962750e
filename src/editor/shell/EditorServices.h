#pragma once

#include "editor/shell/Layout.h"
#include "editor/shell/StatusStrip.h"
#include "editor/shell/WindowState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kvn::ara
{
class ARAViewSelection;
}

namespace kvn
{

class AlignmentEngine;
class KorvaneEditor;

/** The row of one track in the list, as the frame drives it. The row
    libraries provide the real rows; the frame's own row shows the track's
    name. The frame writes the fields below and installs the callbacks on
    every full refresh (each captures the window and the track); the row
    paints from the fields and calls the callbacks, never the engine.
    Message thread. */
struct TrackRowView : public juce::Component
{
    const ara::ARARegionSequence* trackKey = nullptr;
    /** The row's copy of its track, set by the frame just before showTrack. */
    TrackState track;
    /** Refreshes the row's texts, controls and colours from its track; open =
        the row is not folded shut. */
    virtual void showTrack (const TrackState& track, bool open) = 0;

    // Written by every tick (the level meter, the live glow, the flash).

    /** The level read on the last tick and the level shown, 0..1 on a 60 dB scale. */
    float meterLevel = 0.0f, meterShown = 0.0f;
    /** The live-listening glow: eased value, value shown (0 none), seconds of its last step (0 never), a repaint owed. */
    float glowValue = 0.0f, glowShown = 0.0f;
    double glowAt = 0.0;
    bool glowDirty = false;
    /** The row flash: seconds when it started (0 none; the row sets it) and its amount 0..1. */
    double flashStartedAt = 0.0;
    float flashAmount = 0.0f;

    // Written by every full refresh.

    /** 1 for a selected track, else 0; the row eases its highlight toward it. */
    float selectedTarget = 0.0f;
    /** -1 when the track's spectrum lamp is off, else 0. */
    int spectrumSwitchValue = 0;
    /** A group reference's followers, ", "-joined; empty otherwise. */
    juce::String followerNames;
    /** The recalculate icon's tooltip and its busy look. */
    juce::String recalcTooltip;
    bool recalcBusy = false;
    /** Width kept free at the row's right end for the Group button, 0 none. */
    int groupButtonMargin = 0;
    /** The row's own solo button: shown, lit and its colour (the folder synchronisation sets them). */
    bool soloShown = false, soloLit = false;
    juce::Colour soloColour{ 0xff525e9e };
    /** The window's row column table for the row: left x and width of the
        name column (1) and of the role column (2), px. */
    int nameColumnX = 22, nameColumnWidth = 160, roleColumnX = 196, roleColumnWidth = 260;
    /** The object the wheel and the delay read-out act on (null the whole
        track); kept by the window's wheel target. A settings edit keeps the
        stored trim while it is set. */
    const void* selectedObject = nullptr;

    /** The frame changed selectedTarget: the row starts easing its highlight. */
    virtual void selectionTargetChanged() {}
    /** The frame changed recalcTooltip or recalcBusy. */
    virtual void recalcIconChanged() {}
    /** The frame changed soloShown, soloLit or soloColour. */
    virtual void soloButtonChanged() {}
    /** The delay read-out: the value on its plate (kept over a rebuild) and whether it shows. */
    virtual double shownDelay() const { return 0.0; }
    virtual void restoreShownDelay (double) {}
    virtual bool delayReadoutVisible() const { return false; }

    // The callbacks the frame installs (captures: the window and the track).

    std::function<void (const TrackSettings&)> onSettingsChange;
    std::function<void (float)> onTrimChange;
    std::function<void (bool)> onGroupBypass;
    std::function<void (bool)> onPaletteClick;
    std::function<void (const juce::ModifierKeys&)> onSelectClick;
    std::function<void (const juce::MouseEvent&, int)> onRowDrag;
    std::function<void (juce::PopupMenu&)> onBuildMenu;
    std::function<bool (int)> onMenuItem;
    std::function<void()> onFlash;
    std::function<void()> onFocusRequest;
    std::function<void (int, bool)> onSpectrumSlider;
    /** The row's solo button was clicked (installed by the folder synchronisation). */
    std::function<void()> onSolo;
};

/** A spectrum row under a track row (kind 0 the track's phase curve, 1 the
    left/right curve), as the frame drives it: its open animation, its
    brightness, its track's copy and callbacks. The row libraries paint it.
    Message thread. */
struct SpecRowView : public juce::Component
{
    const ara::ARARegionSequence* trackKey = nullptr;
    int subKind = 0;
    TrackState track;
    /** The object whose result the graph shows (null the track's own). */
    const void* shownObject = nullptr;
    float openFraction = 0.0f, openTarget = 0.0f, openStart = 0.0f;
    /** Seconds of the high-resolution clock when the open animation started. */
    double openStartedAt = 0.0;
    /** Brightness 1 with the spectrum lamp on, 0 off: current, start, target, start time (s). */
    float brightness = 1.0f, brightnessStart = 1.0f, brightnessTarget = 1.0f;
    double brightnessStartedAt = 0.0;
    bool brightnessInitialised = false;
    /** The visible time range of the graph, seconds; end below start = all. */
    double viewStart = 0.0, viewEnd = -1.0;

    std::function<void (double seconds)> onSeek;
    std::function<void (double start, double end)> onViewRange;
    std::function<void (const TrackSettings&)> onSettingsChange;

    // Window-wide values the frame copies in on every tick.

    /** The host's play head as last known, seconds; -1 none. */
    double playheadSeconds = -1.0;
    /** The wheel trim being previewed (track null: none), shown before the engine's result arrives. */
    PendingWheelTrim trimPreview;
    /** An analysis runs or its busy state holds: the row paints only its background. */
    bool analysisHold = false;
    /** The row column table's indent (columnX[1]) and the role column (columnX[2], columnWidth[2]), px. */
    int columnIndent = 22, roleColumnX = 0, roleColumnWidth = 0;

    /** The frame stored the track's copy (after track, shownObject, view range). */
    virtual void showTrack (const TrackState&) {}
    /** The frame changed brightnessTarget: the row starts easing toward it. */
    virtual void brightnessTargetChanged() {}
    /** Drops the cached drawing, so that the next paint draws afresh. */
    virtual void dropDrawingCache() {}
    /** The window scrolled: a read-out shown where the mouse rested goes, and its pending wait is cancelled. */
    virtual void hideReadoutOnScroll() {}
};

/** The object strip under a track with objects. Message thread. */
struct ObjectStripView : public juce::Component
{
    const ara::ARARegionSequence* trackKey = nullptr;
    TrackState track;
    const void* shownObject = nullptr;
    /** The host's play head, seconds; -1 none. */
    double stripPlayhead = -1.0;
    double viewStart = 0.0, viewEnd = -1.0;

    std::function<void (double start, double end)> onViewRange;
    std::function<void (double seconds)> onSeek;
    std::function<void (const void* object, double seconds)> onObjectClick;
    std::function<void (const void* object)> onApplyToTrack;

    /** The frame stored the track's copy and the fields above. */
    virtual void showTrack (const TrackState&) {}
};

/** The folder row of a shown group, as the folder synchronisation drives it;
    the row libraries paint it and fill its callbacks (wireFolderRow).
    Message thread. */
struct GroupFolderRowView : public juce::Component
{
    int groupId = -1;
    int trackCount = 0;
    /** Shown groups whose first track comes before this group's first track. */
    int ordinal = 0;
    /** No member is both visible and not bypassed. */
    bool allOff = false;
    /** The group spectrum switch: shown when a member is visible, on when a visible member's lamp is on. */
    bool spectrumSwitchVisible = false, spectrumSwitchOn = false;
    bool soloLit = false;
    juce::Colour soloColour{ 0xff525e9e };
    juce::String referenceName;
    std::uint32_t colour = 0;
    std::vector<std::uint32_t> memberColours;
    bool expanded = false;
    /** The group's stored name, empty none. */
    juce::String groupName;
    /** The loudest shown meter of the member rows (the tick writes it). */
    float meterShown = 0.0f;
    /** The rows' role column (columnX[2], columnWidth[2]), px: the group's switch stands right of it. */
    int roleColumnX = 0, roleColumnWidth = 0;

    std::function<void()> onStripRightClick, onStripClick, onSpectrumClick, onSoloClick, onRowClick, onDoubleClick;
    std::function<void (const juce::String&)> onRenamed;

    /** The inline rename is open (the synchronisation then leaves groupName alone). */
    virtual bool isRenaming() const { return false; }
    /** Opens the inline rename on the group's name. */
    virtual void startRename() {}
    /** The synchronisation changed the fields above. */
    virtual void folderChanged() { repaint(); }
};

/** The window's background as its paint last drew it, blurred, with the
    window size it was made for; the rows draw the part behind them. */
struct WindowBackdrop
{
    juce::Image image;
    int builtWidth = 0, builtHeight = 0;
};

/** The overlay over the whole list that draws the side bars of the rows
    that belong together; the layout fills sideBars on every pass (in the
    list content's coordinates). Message thread. */
struct PairLinksView : public juce::Component
{
    std::vector<SideBar> sideBars;
};

/** What the window's frame uses of the editor libraries above it (row
    texts, rows, actions). Each library fills its part once at load in its
    install function; a part left empty makes the frame do without it (no
    snapshot: the full refresh ends before it would read the engine; no
    action: the row's callback does nothing). Message thread. */
struct EditorServices
{
    using Key = const ara::ARARegionSequence*;

    //==========================================================================
    // Snapshot and measurement

    /** The non-blocking snapshot of the engine: fills the status and the
        tracks; false when the engine was busy and no copy was ever published. */
    std::function<bool (AlignmentEngine&, UiStatus&, Snapshot&)> takeUiSnapshot;

    /** Sizes the rows ask for. */
    struct RowMeasure
    {
        int neededWidth = 0, neededHeight = 0, rowsHeight = 0;
        /** The list's column table (left x and width per column), px; the frame gives it to the rows. */
        std::array<int, 16> columnX{};
        std::array<int, 15> columnWidth{};
        bool columnsKnown = false;
    };
    /** The column measurement over the ordered tracks (empty at construction). */
    std::function<RowMeasure (const Snapshot&, const WindowState&)> measureRowColumns;

    //==========================================================================
    // Row factories (empty: the frame's own bare rows)

    std::function<std::unique_ptr<TrackRowView>()> makeTrackRow;
    std::function<std::unique_ptr<SpecRowView> (int kind)> makeSpecRow;
    std::function<std::unique_ptr<ObjectStripView>()> makeObjectStrip;
    std::function<std::unique_ptr<GroupFolderRowView>()> makeFolderRow;
    /** Installs a new folder row's callbacks for its group (each captures the window and the group). */
    std::function<void (KorvaneEditor&, GroupFolderRowView&, int group)> wireFolderRow;
    /** Makes the list's viewport (the eased wheel scrolling); empty: the framework's plain one. */
    std::function<std::unique_ptr<juce::Viewport>()> makeListViewport;
    /** Makes the side-bar overlay of the list; empty: the list shows no side bars. */
    std::function<std::unique_ptr<PairLinksView>()> makePairLinks;

    /** The track has an object row its graphs show (kind 0 opens for it), and
        it has only left/right rows (kind 1 opens for it); empty: never. */
    std::function<bool (const TrackState&)> hasShownObjectRow;
    std::function<bool (const TrackState&)> lrRowsOnly;
    /** A stored track or group name as shown; empty: the name unchanged. */
    std::function<juce::String (const juce::String&)> nameForDisplay;

    //==========================================================================
    // Track row callbacks (the frame installs lambdas that call these)

    std::function<void (KorvaneEditor&, Key, const TrackSettings&)> applyRowSettings;
    std::function<void (KorvaneEditor&, Key, TrackRowView&, float trim)> applyWheelTrim;
    std::function<void (KorvaneEditor&, Key, bool bypass)> setGroupBypassFromRow;
    std::function<void (KorvaneEditor&, TrackRowView&, bool)> openRowPalette;
    std::function<void (KorvaneEditor&, Key, const juce::ModifierKeys&)> updateSelectionFromClick;
    std::function<void (KorvaneEditor&, Key, TrackRowView&, const juce::MouseEvent&, int)> dragTrackInList;
    std::function<void (KorvaneEditor&, Key, juce::PopupMenu&)> buildTrackMenu;
    std::function<bool (KorvaneEditor&, Key, int itemId)> pickTrackMenuItem;
    std::function<void (KorvaneEditor&, Key, TrackRowView&)> flashTrackRow;
    std::function<void (KorvaneEditor&, Key, TrackRowView&, int value, bool)> applySpectrumSlider;
    /** A plain click on the row body or its chevron: the row folds shut, or opens (fully). */
    std::function<void (KorvaneEditor&, Key, TrackRowView&)> toggleTrackObjects;
    /** A click on the row body that opens no menu: the list scrolls to the track. */
    std::function<void (KorvaneEditor&, Key)> setPendingFocusTrack;
    /** Stores a user colour for the track and shows it in the track's rows at once. */
    std::function<void (KorvaneEditor&, Key, std::uint32_t colour)> applyTrackColour;

    //==========================================================================
    // Header, list and status-strip controls (the frame repaints what it owns)

    /** Undo (redo false) or redo of the settings; true when a step was
        restored (the rows are then rebuilt and the window fitted again). */
    std::function<bool (KorvaneEditor&, bool redo)> undoRedo;
    /** The Group button, and a click on a group's bracket (the group id). */
    std::function<void (KorvaneEditor&)> groupSelectedTracks;
    std::function<void (KorvaneEditor&, int group)> breakGroupClasp;
    /** The bypass tab with a document (the frame then refreshes the tab). */
    std::function<void (KorvaneEditor&)> toggleGlobalBypass;
    /** The Recalculate button (the frame disables it before the call). */
    std::function<void (KorvaneEditor&)> rescanAndRecalculate;
    /** The switch that shows the tracks that are off. */
    std::function<void (KorvaneEditor&)> toggleShowSwitchedOff;
    /** "Cancel" on the analysis plate. */
    std::function<void (KorvaneEditor&)> stopAnalysisFromPlate;
    /** The status strip's "Apply" / "Update analysis" and "Cancel" links. */
    std::function<void (KorvaneEditor&)> applyOrUpdateAnalysis, cancelFromStatusStrip;
    /** The host's new view selection (its null entries included, which the
        action skips); the frame then refreshes in full. */
    std::function<void (KorvaneEditor&, const ara::ARAViewSelection&)> onHostSelection;
    /** The two height buttons. */
    std::function<void (KorvaneEditor&)> makeWindowTaller, makeWindowShorter;
    /** A theme button (its theme 0..2); the frame applies the new theme to its controls after the call. */
    std::function<void (KorvaneEditor&, int theme)> chooseTheme;
    /** The language button; the frame relabels its header controls after the call. */
    std::function<void (KorvaneEditor&)> toggleLanguage;

    //==========================================================================
    // The live insert's row (a window with or without a document; the frame
    // refreshes its bypass tab and live row after each call)

    /** "Listen" (a second press asks to apply what was heard) and its "Cancel". */
    std::function<void (KorvaneEditor&)> startLiveListening, cancelLiveListening;
    /** The bypass tab without a document, and the live row's lamp (on: processing). */
    std::function<void (KorvaneEditor&)> toggleLiveProcessing;
    std::function<void (KorvaneEditor&, bool lampOn)> setLiveProcessing;
    /** The live row's delay read-out: the hand trim, samples. */
    std::function<void (KorvaneEditor&, float trimSamples)> setLiveManualDelay;
    /** The live spectrum row's band edges, from the live row's settings copy. */
    std::function<void (KorvaneEditor&, const TrackSettings&)> setLiveSpectralBand;

    //==========================================================================
    // Sub-row callbacks

    std::function<void (KorvaneEditor&, double seconds)> seekFromRow;
    std::function<void (KorvaneEditor&, Key, const void* object, double seconds)> selectObjectForGraph;
    std::function<void (KorvaneEditor&, Key, const void* object)> applyObjectSettingsToTrack;

    //==========================================================================
    // Group folder rows and their actions

    /** The name of a group without a name of its own, by its ordinal among
        the shown groups, in the interface language; empty: "Группа " and
        the ordinal + 1. */
    std::function<juce::String (int ordinal)> defaultGroupName;
    /** Applies the edited settings of several tracks as one user action: one
        undo step, the per-field "user: " lines and at most one regroup; takes
        the engine's main lock. Empty: the group actions leave the engine alone. */
    std::function<void (AlignmentEngine&, const std::vector<std::pair<Key, TrackSettings>>&)> applyTrackSettingsChanges;
    /** Opens or extends the undo step before a change; the caller holds the engine's main lock. */
    std::function<void (AlignmentEngine&)> pushUndoSnapshot;
    /** Opens the colour and group palette for a track row (forGroup: for its
        whole group), placed by the anchor component. */
    std::function<void (KorvaneEditor&, TrackRowView&, bool forGroup, juce::Component& anchor)> openPalette;
    /** Escape over the window: when a colour palette is open (closing or
        not), the catcher behind it goes and its closing starts; true then.
        Empty: the window has no palette to close. */
    std::function<bool (KorvaneEditor&)> closePaletteOnEscape;
    /** Empties the window's selection and its anchor, then brings the rows'
        highlights and the Group button in line. Empty: the frame only
        empties the selection. */
    std::function<void (KorvaneEditor&)> clearSelection;

    //==========================================================================
    // The tick's wheel targets

    /** Refreshes what the wheel over the row would shift; true when that target changed. */
    std::function<bool (KorvaneEditor&, TrackRowView&)> wheelTargetText;
    /** Puts the delay of the wheel's target into the row's read-out. */
    std::function<void (KorvaneEditor&, TrackRowView&, bool animate)> showSelectedObjectDelay;
    /** Keeps the object shown in the track's graphs valid. */
    std::function<void (KorvaneEditor&, Key, TrackRowView&)> syncShownObject;

    /** The window's blurred backdrop for the rows' glass; empty: the rows show only their tints. */
    std::function<WindowBackdrop (const KorvaneEditor&)> windowBackdrop;

    /** The rows' progress smoothing and progress line, for the status
        strip's bar (key: the address of the value shown); empty: the strip
        shows the raw value in a plain bar. */
    std::function<double (const void* key, double raw)> smoothProgress;
    std::function<void (juce::Graphics&, juce::Rectangle<int>, double value, const void* key)> drawRowProgress;

    /** Makes the window's tooltip window as a child of the window; empty: the framework's plain one. */
    std::function<std::unique_ptr<juce::TooltipWindow> (juce::Component& window)> makeTooltipWindow;
    /** Makes one of the window's own command buttons, the glass kind that
        draws its component properties (fades: the Group button, which fades
        in and out); empty: the framework's plain button. */
    std::function<std::unique_ptr<juce::TextButton> (bool fades)> makeGlassButton;
    /** Makes one of the status strip's text links (drawn as plain text with
        a glow under the mouse); empty: the framework's plain button. */
    std::function<std::unique_ptr<juce::Button>()> makeTextLink;
    /** Eases a glass button's pressed-in state toward target (0 or 1); does
        nothing to another button. Empty: buttons show no pressed-in state. */
    std::function<void (juce::Button&, float target)> latchGlassButton;
    /** Fades a fading glass button in (visible) or out, hidden at the end;
        does nothing to another button. Empty: the button shows and hides at once. */
    std::function<void (juce::Button&, bool visible)> fadeGlassButton;

    /** The services in force. */
    static EditorServices& installed();
};

} // namespace kvn
