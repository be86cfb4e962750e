#pragma once

#include "editor/shell/EditorServices.h"
#include "editor/shell/FolderSync.h"
#include "editor/shell/HostTrack.h"
#include "editor/shell/Layout.h"
#include "editor/shell/WindowFile.h"
#include "editor/shell/WindowLooks.h"
#include "editor/shell/WindowState.h"
#include "platform/ara/ARAPlugInInstanceRoles.h"
#include "shell/EditorSizeLog.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>

namespace kvn
{

class DocumentController;
class KorvaneProcessor;

/** The plug-in's window. The processor makes one each time the host opens
    the editor and the host deletes it. It decides once whether it reaches
    the ARA document controller (ARA mode: the track list, the status strip,
    the recalculate and bypass controls) or not (only the language and theme
    buttons under the notice that ARA is needed), and keeps itself current
    through a 16 ms tick that never waits for the engine's lock. Several
    windows of several documents live side by side: each keeps its own
    WindowState, and the windows of one document share that document's
    DocumentShownState (solos, mute, meters). Message thread. */
class KorvaneEditor
    : public juce::AudioProcessorEditor
    , private juce::Timer
    , private ara::ARAEditorView::Listener
{
public:
    explicit KorvaneEditor (KorvaneProcessor& processor);
    ~KorvaneEditor() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    /** The window's document controller; null in a window without ARA. */
    DocumentController* getDocumentController() const noexcept { return documentController; }
    /** The window's own state (tests and the actions read it). */
    const WindowState& getState() const noexcept { return state; }
    WindowState& getState() noexcept { return state; }
    /** The rows of the list, in display order: per track its row, two
        spectrum rows and, when it has objects, its object strip. */
    int getNumRows() const noexcept { return rows.size(); }
    juce::Component* getRow (int index) const noexcept { return rows[index]; }
    /** The folder row of a shown group; null when the group has none. */
    GroupFolderRowView* getFolderRow (int group) const;
    int getNumFolderRows() const noexcept { return (int) folderRows.size(); }

    /** One tick of the refresh (what the 16 ms timer runs), inside the exception guard. */
    void refreshTick();

    /** The blurred backdrop the rows draw behind their glass (empty before the first paint). */
    WindowBackdrop getBackdrop() const;

private:
    void timerCallback() override;
    /** The bodies of the tick, the two paint passes, the press and the key
        handler; the public handlers run them inside the exception guard. */
    void tick();
    void onAnimationBlank();
    void onProgressBlank();
    void paintUnder (juce::Graphics& g);
    void paintOver (juce::Graphics& g);
    void press (const juce::MouseEvent& e);
    bool takeKey (const juce::KeyPress& key);
    void onNewSelection (const ara::ARAViewSelection&) override;

    /** The header and strip controls' texts, properties and actions. */
    void configureControls();
    /** A theme button: the action, the theme pushed into the controls and the cross-fade from the old picture. */
    void chooseThemeFromButton (int theme);
    /** The bypass tab after the engine's global bypass flag. */
    void refreshBypass();
    void fullRefresh();
    void writeStatusStrip (const UiStatus& status, const Snapshot& tracks);
    /** hiddenGroups: the groups' members as the engine last had them while
        the busy view of a pass hides every group; null without that view. */
    void synchroniseRows (const Snapshot& tracks, const GroupMembers* hiddenGroups);
    void rebuildRows (const Snapshot& tracks);
    /** The spectrum rows and object strip of one track, from rows[index] on; moves index past them. */
    void refreshSubRows (const ara::ARARegionSequence* key, const TrackState& track, const TrackRowView& row, int& index);
    /** The track row's callbacks: each calls its action with this window and the track. */
    void installTrackRowCallbacks (TrackRowView& row, const ara::ARARegionSequence* key);
    /** Refreshes one track row in place (index: its place in the snapshot). */
    void refreshTrackRow (TrackRowView& row, const Snapshot& tracks, std::size_t index);
    /** Keeps the group folder rows, the solos and the muted set in step with
        the tracks (hiddenGroups as for synchroniseRows). */
    void syncFoldGroups (const Snapshot& tracks, const ara::ARARegionSequence* keepOpen, const GroupMembers* hiddenGroups);
    /** The tick's cheap work on the rows: meters, live glow and flash, play head, wheel targets. */
    void tickRows();
    /** A flashed track's block stays where it was in the view while rows open and close, until its deadline. */
    void keepAnchoredRowInView();
    /** Empties a non-empty selection: the rows' highlights and the Group button follow. */
    void clearSelection();
    /** The Group button beside the last selected track row, and that row's margin for it. */
    void placeGroupButton();
    /** The level meters of the track rows and their folder rows (left alone while a pass shows). */
    void tickMeters();
    /** Moves the spectrum rows' open animation one step and lays the window out. */
    void animateSpecRows();
    void measureRows (const Snapshot& tracks);
    void fitWindowToRows (bool initial);
    HostTrackChoice resolveHostTrack (const Snapshot* tracks) const;
    juce::Rectangle<int> displayUserArea() const;
    /** One of the window's command buttons: the installed glass kind (fades: the fading one), else a plain button. */
    static std::unique_ptr<juce::TextButton> makeCommandButton (bool fades);
    /** One of the status strip's links: the installed text link, else a plain button. */
    static std::unique_ptr<juce::Button> makeTextLink();

    KorvaneProcessor& processor;
    DocumentController* documentController = nullptr;
    /** The shared look-and-feel, the background pictures and the painting under and over the children. */
    std::unique_ptr<WindowLooks> looks;
    /** The window's picture before a theme change, faded out over the new theme. */
    juce::Image themeFadeImage;
    /** The window was showing at the last visibility change. */
    bool wasShowing = false;
    /** Shows the tooltips inside the window, placed by the look-and-feel. */
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    ara::ARAEditorView* editorView = nullptr;
    WindowState state;
    WindowSizeWriter sizeWriter;
    /** The size exchanges with the host, with the guard on the window's own requests. */
    EditorSizeLog sizeLog;

    /** The ordered tracks of the last full refresh; row i shows track i. */
    Snapshot shownTracks;
    /** The shadow every track row is drawn with (declared before the rows that use it). */
    juce::DropShadowEffect dropShadow;
    juce::OwnedArray<juce::Component> rows;
    /** The side bars beside the rows (groups, Mid/Side pairs, stereo files aligned inside themselves); null without the rows library. */
    std::unique_ptr<PairLinksView> pairLinks;
    /** One folder row per shown group, children of rowContent. */
    std::map<int, std::unique_ptr<GroupFolderRowView>> folderRows;
    /** What the folder rows last learnt of each group. */
    std::map<int, GroupFacts> groupFacts;
    /** The list's viewport (the rows library's eased one when it gives one). */
    std::unique_ptr<juce::Viewport> viewport;
    /** A scroll of the list hides the tooltips and the rows' resting read-outs. */
    struct ScrollWatch : public juce::ScrollBar::Listener
    {
        std::function<void()> onMove;
        void scrollBarMoved (juce::ScrollBar*, double) override
        {
            if (onMove)
                onMove();
        }
    };
    ScrollWatch scrollWatch;
    juce::Component rowContent;
    juce::Label waitLabel;
    /** The window's command buttons (glass ones from the rows library when it is installed). */
    std::unique_ptr<juce::TextButton> recalcOwned = makeCommandButton (false), bypassOwned = makeCommandButton (false);
    juce::TextButton &recalcButton = *recalcOwned, &bypassTab = *bypassOwned;
    juce::TextButton showOffButton;
    /** The column captions, placed over their columns by the row measurement. */
    std::vector<std::unique_ptr<juce::Label>> columnHeaders;
    /** "Group (n)" beside the last selected track row, while two or more tracks are selected (a child of the list). */
    std::unique_ptr<juce::TextButton> groupOwned = makeCommandButton (true);
    juce::TextButton& groupButton = *groupOwned;
    std::unique_ptr<juce::TextButton> languageOwned = makeCommandButton (false), undoOwned = makeCommandButton (false),
                                      redoOwned = makeCommandButton (false), shorterOwned = makeCommandButton (false),
                                      tallerOwned = makeCommandButton (false);
    juce::TextButton &languageButton = *languageOwned, &undoButton = *undoOwned, &redoButton = *redoOwned, &shorterButton = *shorterOwned,
                     &tallerButton = *tallerOwned;
    std::array<std::unique_ptr<juce::TextButton>, 3> themeOwned{ makeCommandButton (false), makeCommandButton (false),
                                                                 makeCommandButton (false) };
    std::array<juce::TextButton*, 3> themeButtons{ themeOwned[0].get(), themeOwned[1].get(), themeOwned[2].get() };
    /** The status strip's links (the rows library's text links when it is installed). */
    std::unique_ptr<juce::Button> applyOwned = makeTextLink(), cancelOwned = makeTextLink(), stopOwned = makeTextLink();
    juce::Button &applyLink = *applyOwned, &cancelLink = *cancelOwned, &stopLink = *stopOwned;
    /** Vertical-blank callbacks: the spectrum rows' open animation and,
        during a pass, the repaint of the pass's progress strip (or of the
        list while the rows show the progress). Declared last, so they go
        first. */
    juce::VBlankAttachment animVBlank{ this, [this] { onAnimationBlank(); } };
    juce::VBlankAttachment progressVBlank{ this, [this] { onProgressBlank(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KorvaneEditor)
};

/** Makes the window for a processor: the shell's editor factory. */
juce::AudioProcessorEditor* makeKorvaneEditor (KorvaneProcessor& processor);

} // namespace kvn
