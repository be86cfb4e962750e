#pragma once

#include "editor/rows/DelayTablo.h"
#include "editor/rows/KvSoloBtn.h"
#include "editor/rows/Lamp.h"
#include "editor/rows/RainbowBtn.h"
#include "editor/rows/RecalcIcon.h"
#include "editor/rows/TrackRowRules.h"
#include "editor/shell/EditorServices.h"
#include "editor/shell/TooltipPlacement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kvn
{

/** The row of one track in the window's list: its colour stripe with the
    level, name, result badge, role and status texts, band glyph, progress,
    the recalculate icon, the solo button, the spectral-correction switch and
    the delay read-out with the hand trim.

    The frame creates it through the rows' factory, installs its callbacks
    and, on every refresh, writes its window-wide fields (TrackRowView) and
    calls showTrack, which runs updateTrackRow. The row never changes the
    engine: every edit leaves it as an edited copy of its track's settings
    through onSettingsChange, or as a request through another callback (a
    menu id, a solo click, an objects click, a spectrum value, a delay
    offset). Message thread. */
struct TrackRow
    : TrackRowView
    , juce::SettableTooltipClient
    , TipFree
    , juce::Timer
{
    TrackRow();
    ~TrackRow() override;

    //==========================================================================
    // Children (built by the constructor)

    KvSoloBtn soloButton;             ///< the track's solo button; shown exactly while soloShown
    RecalcIcon recalcIcon;            ///< recalculate the track (left) or everything (right)
    juce::TextButton referenceButton; ///< never shown: its click is the hand-reference toggle
    Lamp lamp;                        ///< never shown: its click is the processing toggle
    juce::ComboBox polarityBox;       ///< never shown: the polarity choice the menu lists
    RainbowBtn rainbowButton;         ///< the spectral-correction switch
    DelayTablo delayTablo;            ///< the delay read-out with the hand offset

    //==========================================================================
    // State

    float edgeHoverShown = 0.0f, edgeHoverTarget = 0.0f; ///< hover of the edge zones, eased and target
    float highlightShown = 0.0f;                         ///< selection highlight, eased toward selectedTarget
    float pointerInside = 0.0f;                          ///< 1 while the mouse is over the row
    bool pressPending = false;                           ///< the next release turns the press into a selection click
    juce::String tipText;                                ///< the band glyph's tooltip
    int tipKind = -1;                                    ///< the band glyph drawn: 2 bass, 3 mids and highs, -1 none
    juce::Rectangle<int> tipArea;                        ///< where the band glyph is (written by paint)
    int lastLiveState = 0;                               ///< the track's live state at the previous update
    /** The user changed the hand offset on the shown read-out and the track
        does not show that trim yet: a settings edit then carries it. */
    bool trimEditedOnReadout = false;

    //==========================================================================
    // Handlers (children's clicks; the input code fires some of them)

    /** The edited copy of the track's settings, the manual trim as it must
        stay: the stored one, unless the user changed the offset on the shown
        read-out (for the whole track) and the track does not show it yet. */
    TrackSettings settingsForEdit() const;
    /** Sends an edited copy through onSettingsChange. */
    void sendSettings (const TrackSettings& edited);

    void polarityChosen();
    void spectrumSwitchClicked();
    void processingToggled();
    void handReferenceToggled();
    void recalcClicked (bool right);
    void delayOffsetChanged (float offset);

    //==========================================================================
    // Menu

    /** Fills the row's context menu: the window's items, then the reference,
        in-file reference channel and polarity choices. */
    void fillRowMenu (juce::PopupMenu& menu);
    /** Carries out a menu result (0: dismissed). */
    void menuResult (int id);
    /** The menu's result callback: holds only a safe pointer to the row. */
    static std::function<void (int)> menuCallbackFor (TrackRow& row);
    /** Opens the menu asynchronously at the mouse position (virtual so that
        a test can walk the menu without showing it). */
    virtual void showRowMenu();

    //==========================================================================
    // Frame interface

    void showTrack (const TrackState& track, bool open) override;
    void selectionTargetChanged() override;
    void recalcIconChanged() override;
    void soloButtonChanged() override;
    double shownDelay() const override;
    void restoreShownDelay (double value) override;
    bool delayReadoutVisible() const override;

    //==========================================================================
    // Component

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    juce::String getTooltip() override;
    juce::Rectangle<int> tipFreeArea() const override;
    void timerCallback() override;

    /** The window's row column table as the frame wrote it. */
    RowColumns columns() const noexcept { return { nameColumnX, nameColumnWidth, roleColumnX, roleColumnWidth }; }
    /** The delay read-out's bounds while it shows, else empty. */
    juce::Rectangle<int> shownReadoutBounds() const;
    /** The point lies on the role cell. */
    bool isOverRoleCell (juce::Point<int> p) const;

private:
    /** The edge zone the last press was in (-1 none) and whether the left button made it. */
    int pressEdge = -1;
    bool pressEdgeLeft = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackRow)
};

/** Brings the row in line with its track: the copy, the live flash stamp,
    the texts and tooltips, the menu model, the read-out's range, visibility
    and values, the switches' states, then layout and repaint. Recomputes
    everything from the record on every call; only the last live state is
    kept. Message thread. */
void updateTrackRow (TrackRow& row, const ara::ARARegionSequence* key, const TrackState& state);

/** The base tooltip of the delay read-out, with the host's name. */
juce::String delayReadoutHint();

/** The colour of the track the row paints its stripe in. */
juce::Colour rowTrackColour (const TrackState& track);

} // namespace kvn
