/*
 * Runs the plug-in's window. fullRefresh takes a snapshot of the engine's tracks, filters and
 * orders it, and synchroniseRows turns it into row components, which measureRows, fitWindowToRows
 * and resized then size and place. The struct state is the memory these steps share, and callbacks
 * often only mark a refresh as due in it. The rows list holds for each track its track row, two
 * spectrum rows and, when the track has objects, an object strip; refreshing and layout rely on
 * that order. Many user actions are looked up in EditorServices::installed(), with a plain
 * fallback or no effect when a service is absent.
 */
#include "editor/shell/KorvaneEditor.h"

#include "ara/DocumentController.h"
#include "ara/DocumentWalk.h"
#include "editor/shell/FrameTrackRow.h"
#include "editor/shell/HeaderControls.h"
#include "editor/shell/RowTick.h"
#include "editor/shell/Theme.h"
#include "editor/shell/TrackFacts.h"
#include "platform/os/Clock.h"
#include "platform/os/Process.h"
#include "render/LevelMeters.h"
#include "shell/Guard.h"
#include "shell/KorvaneProcessor.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kvn
{

namespace
{
// Milliseconds. The row animations and the fit's animation age count in seconds, so those places
// divide by 1000; anchorDeadline and the resize times stay in milliseconds.
double nowMs()
{
    return os::highResolutionMilliseconds();
}

juce::String tr (const char* russian)
{
    return translate (russian);
}

// Rounded up, so that a text 71.2 pixels wide gets 72 and does not lose its last fraction.
int textWidth (const juce::String& text, float height, bool bold)
{
    const juce::Font font (height, bold ? juce::Font::bold : juce::Font::plain);
    return (int) std::ceil (font.getStringWidthFloat (text));
}

// Turns an ARA sequence into the plain form the track resolution reads. Null gives an entry with a
// null track, which the resolution skips.
HostTrackSequence sequenceOf (const ara::ARARegionSequence* s)
{
    HostTrackSequence out;
    out.track = s;
    if (s == nullptr)
        return out;
    // A sequence may have no name; it then counts as unnamed instead of handing a null pointer to
    // the string.
    out.name = juce::String::fromUTF8 (s->getName() != nullptr ? s->getName() : "");
    // Without a colour the field stays 0, which means none. Black is still distinct from it,
    // because the alpha byte makes it 0xff000000. The channels (1, 0.5, 0) become 0xffff8000,
    // since 127.5 rounds to 128; values outside 0..1 are clamped.
    if (const auto* c = s->getColor())
    {
        const auto channel = [] (float v) { return (std::uint32_t) std::clamp ((int) std::lround (v * 255.0f), 0, 255); };
        out.colour = 0xff000000u | (channel (c->r) << 16) | (channel (c->g) << 8) | channel (c->b);
    }
    return out;
}
} // namespace

// The caller takes ownership of the new editor.
juce::AudioProcessorEditor* makeKorvaneEditor (KorvaneProcessor& processor)
{
    return new KorvaneEditor (processor);
}

// Builds the window in an order that later steps lean on: first the ARA link and a document walk,
// then the painter and the viewport, then the size, the controls and the theme, and last the first
// full layout and the timer, so that no tick meets a half-built window.
KorvaneEditor::KorvaneEditor (KorvaneProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processor (p)
    , sizeWriter (nowMs, [] (int w, int h) { writeWindowSize (windowFile(), w, h); })
{
    // Comes before the captions and button texts below, which are translated when they are made.
    chooseUiLanguage();
    // Goes through the rows at the time of the call, so it stays valid after rebuildRows has
    // replaced them all.
    state.repaintSpectrumRows = [this]
    {
        for (auto* row : rows)
            if (dynamic_cast<SpecRowView*> (row) != nullptr && row->isShowing())
                row->repaint();
    };

    // No editor view, or one whose controller is of another type, leaves documentController null.
    // The rest of the class takes that as having no ARA document.
    editorView = processor.getEditorView();
    if (editorView != nullptr)
    {
        editorView->addListener (this);
        if (auto* framework = editorView->getDocumentController())
            documentController = dynamic_cast<DocumentController*> (framework->getSpecialisation());
    }
    // The document's other windows and this one show the same solos and meters.
    state.document = shownStateOf (documentController);
    // The seen counters start level with the shared ones, so solo edits and meter takes from
    // before this window opened are not news to it.
    state.soloEditsSeen = state.document->soloEdits;
    state.meterTakesSeen = state.document->meterTakes;

    // There is no snapshot yet, so this first answer rests on the ARA bindings and the host's name
    // and colour alone.
    const auto owning = resolveHostTrack (nullptr);
    logLine ("editor created build " + juce::String (KorvaneProcessor::buildTag) + "; ARA editor view: "
             + (documentController != nullptr ? "yes" : "no") + " playbackRenderer " + (processor.isPlaybackRenderer() ? "1" : "0")
             + " editorRenderer " + (processor.isEditorRenderer() ? "1" : "0") + " owning '" + owning.name + "'");

    // A fault in the first walk leaves the document as the engine had it;
    // the window opens all the same and the next walk tries again.
    if (documentController != nullptr)
        guarded ("KorvaneEditor document walk",
                 [this]
                 {
                     if (auto* document = documentController->getDocument())
                     {
                         documentController->installLive();
                         walkDocument (documentController->engine, *document, true, false);
                     }
                 });
    // Has to exist before the first paint: paintUnder, paintOver and getBackdrop use it without a
    // null check.
    looks = std::make_unique<WindowLooks> (*this, documentController);
    if (const auto& makeTip = EditorServices::installed().makeTooltipWindow)
        tooltipWindow = makeTip (*this);
    // A service may be absent or return null. The fallback keeps tooltipWindow non-null, which the
    // scroll callback below depends on.
    if (tooltipWindow == nullptr)
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this);
    // Set only when nobody has set it yet. The lambda captures nothing and takes the editor as an
    // argument, so it goes on working for other windows after this one has closed.
    if (auto& backdropOf = EditorServices::installed().windowBackdrop; !backdropOf)
        backdropOf = [] (const KorvaneEditor& editor) { return editor.getBackdrop(); };

    // Promises JUCE that paint covers the whole area, so nothing behind the window is drawn for
    // it.
    setOpaque (true);
    if (const auto& makeViewport = EditorServices::installed().makeListViewport)
        viewport = makeViewport();
    if (viewport == nullptr)
        viewport = std::make_unique<juce::Viewport>();
    // The false keeps the viewport from deleting rowContent, which is a member of the editor.
    viewport->setViewedComponent (&rowContent, false);
    // A child of the row content, so that it scrolls with the rows. It starts invisible and
    // transparent until placeGroupButton shows it.
    rowContent.addChildComponent (groupButton);
    groupButton.setAlpha (0.0f);
    viewport->getVerticalScrollBar().addListener (&scrollWatch);
    // The rows move under a resting pointer while scrolling, so a tip or readout would otherwise
    // stay over the wrong place.
    scrollWatch.onMove = [this]
    {
        tooltipWindow->hideTip();
        for (auto* row : rows)
            if (auto* spec = dynamic_cast<SpecRowView*> (row))
                spec->hideReadoutOnScroll();
    };
    if (const auto& makePairLinks = EditorServices::installed().makePairLinks)
        pairLinks = makePairLinks();
    addAndMakeVisible (*viewport);
    addAndMakeVisible (waitLabel);
    waitLabel.setJustificationType (juce::Justification::centredTop);
    // Brings clicks on the empty row area to mouseDown. The false leaves out clicks on child
    // components, so a click on a row does not arrive here as well.
    rowContent.addMouseListener (this, false);
    rowContent.setComponentID (componentIds::rowContent);
    setWantsKeyboardFocus (true);

    const bool ara = documentController != nullptr;
    if (ara)
    {
        addAndMakeVisible (recalcButton);
        addAndMakeVisible (bypassTab);
        addChildComponent (showOffButton);
        columnHeaders = makeColumnCaptions (hostDisplayName());
        for (auto& caption : columnHeaders)
            addAndMakeVisible (*caption);
    }
    else
    {
        // Without a document there are no rows to measure; the window takes a fixed size of 1040 x
        // 416, which measureRows leaves alone.
        viewport->setVisible (false);
        waitLabel.setVisible (false);
        state.waitingForHost = false;
        state.neededWidth = 1040;
        state.neededHeight = 416;
        state.rowContentInset = 62;
    }

    setResizable (false, false);
    // Reaper alone gets a window the host may resize. resized asks isResizable to know whether a
    // size set by the host becomes the new fitted size.
    if (hostProgramFromName (os::hostIdentity().name) == HostProgram::reaper)
    {
        setResizable (true, false);
        setResizeLimits (1040, 200, 4000, 3000);
    }

    // A valid saved height counts as the user's own choice, which measureRows prefers to the
    // height of the rows.
    const auto saved = readWindowSize (windowFile());
    if (saved.valid)
        state.userWindowHeight = saved.height;
    if (ara)
    {
        // Set before measuring and applied again as a floor after it, since the measurement may
        // overwrite both values. Saved 1200 x 700 with 1100 x 500 measured gives 1200 x 700.
        state.neededWidth = saved.width;
        state.neededHeight = saved.height;
        measureRows ({});
        state.neededWidth = std::max (state.neededWidth, saved.width);
        state.neededHeight = std::max (state.neededHeight, saved.height);
    }
    fitWindowToRows (true);
    logLine ("editor: initial size " + juce::String (getWidth()) + "x" + juce::String (getHeight()) + " (needed "
             + juce::String (state.neededWidth) + "x" + juce::String (state.neededHeight) + ")");

    configureControls();
    for (auto* b : themeButtons)
        addAndMakeVisible (*b);
    for (auto* b : { &languageButton, &undoButton, &redoButton, &shorterButton, &tallerButton })
        addAndMakeVisible (*b);
    applyTheme (*this, &bypassTab, { themeButtons[0], themeButtons[1], themeButtons[2] }, [this] { refreshBypass(); });

    if (!ara)
    {
        // Has to follow the loop that adds these buttons, because addAndMakeVisible shows them.
        for (auto* b : { &bypassTab, &undoButton, &redoButton, &shorterButton, &tallerButton })
            b->setVisible (false);
        logLine (juce::String::fromUTF8 ("editor: host gave no ARA document -> «ARA не поддерживается» message, audio passes through"));
    }
    else
        for (auto* link : { &stopLink, &applyLink, &cancelLink })
            addChildComponent (*link);

    // The fit above ran before the buttons were added and themed, and JUCE does not call resized
    // when the size stays the same, so the layout is asked for outright.
    resized();
    // A tick about every 16 ms, some 60 a second. It drives refreshTick.
    startTimer (16);
}

// Takes things down in reverse dependence: the timer first, so no refresh runs on a half-destroyed
// window, then the listeners, which hold plain pointers to this object and to scrollWatch, then
// the rows.
KorvaneEditor::~KorvaneEditor()
{
    stopTimer();
    viewport->getVerticalScrollBar().removeListener (&scrollWatch);
    if (editorView != nullptr)
        editorView->removeListener (this);
    rowContent.removeMouseListener (this);
    // Rows go first, the last one first, before the members they refer to.
    while (!rows.isEmpty())
        rows.removeLast();
    folderRows.clear();
    // Last: the document may switch its test mode off and lift its solo mute when this was its last window.
    looks.reset();
    logLine ("editor destroyed");
}

void KorvaneEditor::timerCallback()
{
    refreshTick();
}

// Only passes the selection on and marks a refresh as due. The rows are not rebuilt inside the
// host's notification.
void KorvaneEditor::onNewSelection (const ara::ARAViewSelection& selection)
{
    guarded ("KorvaneEditor::onNewSelection",
             [&]
             {
                 if (const auto& take = EditorServices::installed().onHostSelection)
                     take (*this, selection);
                 state.fullRefreshDue = true;
             });
}

// The framework's own catch around callbacks is compiled out in this build,
// so every entry point the host's message loop calls runs inside the guard:
// an exception (a failed allocation copying a large project, say) is logged
// and the window goes on with its next event.
void KorvaneEditor::paint (juce::Graphics& g)
{
    guarded ("KorvaneEditor::paint", [&] { paintUnder (g); });
}

// Copies what the painter needs from state, the theme and the button positions into one struct.
// The strip's progress is handed over as a pointer into state, which outlives the call.
void KorvaneEditor::paintUnder (juce::Graphics& g)
{
    WindowLooks::Under under;
    under.width = getWidth();
    under.height = getHeight();
    under.logoAnimation = state.logoAnimation;
    auto& strip = under.strip;
    strip.kind = state.strip.kind;
    strip.title = state.strip.title;
    strip.detail = state.strip.detail;
    strip.percent = state.stripPercent;
    strip.progress = &state.stripProgress;
    // Settled wins over the kind: a strip of kind 1 gives 2 once settled and 1 before that; other
    // kinds give 0 until settled.
    strip.liveState = state.stripLiveSettled ? 2 : (state.strip.kind == 1 ? 1 : 0);
    strip.liveGlow = state.stripLiveGlow;
    strip.shade = currentThemeRow().stripShade;
    strip.secondText = currentThemeRow().stripSecondText;
    strip.windowWidth = getWidth();
    strip.bypassTab = bypassTab.getBounds();
    strip.applyLinkX = applyLink.getX();
    looks->paint (g, under);
}

void KorvaneEditor::paintOverChildren (juce::Graphics& g)
{
    guarded ("KorvaneEditor::paintOverChildren", [&] { paintOver (g); });
}

// Collects what lies above the child components: the old theme's picture while it fades and the
// drop marker of a dragged row.
void KorvaneEditor::paintOver (juce::Graphics& g)
{
    WindowLooks::Over over;
    over.width = getWidth();
    over.height = getHeight();
    over.themeFadeImage = themeFadeImage;
    over.themeFadeAmount = state.themeFadeAmount;
    // The marker needs a dragged row, a valid line and a mouse button still held, so it disappears
    // on release even if draggedRow has not been reset yet.
    over.dragging = state.draggedRow != nullptr && state.dropLineY >= 0 && juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown();
    over.marker.lineY = state.dropLineY;
    over.marker.targetGroup = state.dropTargetGroup;
    over.marker.target = state.dropTargetBounds;
    over.marker.targetColour = state.dropTargetColour;
    looks->paintOver (g, over);
}

WindowBackdrop KorvaneEditor::getBackdrop() const
{
    return looks->sharedBackdrop();
}

// Gives the buttons their texts and actions. It runs again after a language change, so every
// action it sets must bear being set twice.
void KorvaneEditor::configureControls()
{
    HeaderControls c;
    c.waitLabel = &waitLabel;
    c.recalcButton = &recalcButton;
    c.bypassTab = &bypassTab;
    c.showOffButton = &showOffButton;
    c.groupButton = &groupButton;
    for (size_t i = 0; i < 3; ++i)
        c.themeButtons[i] = themeButtons[i];
    c.languageButton = &languageButton;
    c.shorterButton = &shorterButton;
    c.tallerButton = &tallerButton;
    c.undoButton = &undoButton;
    c.redoButton = &redoButton;
    c.stopLink = &stopLink;
    c.applyLink = &applyLink;
    c.cancelLink = &cancelLink;

    const auto& services = EditorServices::installed();
    // The returned action keeps a reference to the service, not a copy, so a service installed
    // after this point is still called; an empty one does nothing. This relies on the installed
    // services outliving the buttons.
    const auto call = [this] (const std::function<void (KorvaneEditor&)>& action)
    {
        return [this, &action]
        {
            if (action)
                action (*this);
        };
    };
    HeaderActions a;
    a.recalculate = [this, call, &services]
    {
        // Disabled before the request goes out, so that a second click cannot repeat it in the
        // meantime.
        recalcButton.setEnabled (false);
        call (services.rescanAndRecalculate)();
    };
    a.toggleBypass = [this, call, &services]
    {
        call (services.toggleGlobalBypass)();
        refreshBypass();
    };
    a.toggleShowSwitchedOff = call (services.toggleShowSwitchedOff);
    a.toggleLanguage = [this, call, &services]
    {
        // The language changes first; then all texts are set again in the new language, and the
        // bypass button after them because its text depends on its state.
        call (services.toggleLanguage)();
        configureControls();
        refreshBypass();
    };
    a.makeShorter = call (services.makeWindowShorter);
    a.makeTaller = call (services.makeWindowTaller);
    // The undo and redo buttons go through keyPressed, so a click and a key press share the same
    // guard, the same undo call and the same refresh afterwards. commandModifier is Cmd on macOS
    // and Ctrl elsewhere.
    a.undo = [this] { keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)); };
    a.redo = [this] { keyPressed (juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0)); };
    a.stopAnalysis = call (services.stopAnalysisFromPlate);
    a.applyOrUpdate = call (services.applyOrUpdateAnalysis);
    a.cancelFromStrip = call (services.cancelFromStatusStrip);
    a.chooseTheme = [this] (int theme) { chooseThemeFromButton (theme); };
    a.groupSelected = call (services.groupSelectedTracks);
    configureHeaderControls (c, a, hostDisplayName());
}

void KorvaneEditor::chooseThemeFromButton (int theme)
{
    // The theme in use: no cross-fade, no file, no repaint.
    if (theme == currentTheme())
        return;
    // Taken before the theme changes, because the old look cannot be drawn afterwards. The
    // cross-fade lays this picture over the new theme.
    auto before = createComponentSnapshot (getLocalBounds());
    if (const auto& choose = EditorServices::installed().chooseTheme)
        choose (*this, theme);
    else
        setCurrentTheme (theme);
    applyTheme (*this, &bypassTab, { themeButtons[0], themeButtons[1], themeButtons[2] }, [this] { refreshBypass(); });
    themeFadeImage = std::move (before);
    // 1 means the fade is at its start, with the picture of the old theme at full strength.
    state.themeFadeAmount = 1.0f;
    repaint();
}

// Reads the bypass from the engine and not from the click, so the button shows the engine's state
// whichever way it was changed. Without a document there is nothing to show.
void KorvaneEditor::refreshBypass()
{
    if (documentController == nullptr)
        return;
    const float latch = refreshBypassButton (bypassTab, documentController->engine.globalBypass.load());
    if (const auto& latchButton = EditorServices::installed().latchGlassButton)
        latchButton (bypassTab, latch);
}

// Never returns null: a missing service and a service that returns null both end in a plain text
// button.
std::unique_ptr<juce::Button> KorvaneEditor::makeTextLink()
{
    if (const auto& make = EditorServices::installed().makeTextLink)
        if (auto link = make())
            return link;
    return std::make_unique<juce::TextButton>();
}

// Falls back like makeTextLink. The fades flag reaches only the service; the plain button has no
// use for it.
std::unique_ptr<juce::TextButton> KorvaneEditor::makeCommandButton (bool fades)
{
    if (const auto& make = EditorServices::installed().makeGlassButton)
        if (auto button = make (fades))
            return button;
    return std::make_unique<juce::TextButton>();
}

void KorvaneEditor::mouseDown (const juce::MouseEvent& e)
{
    guarded ("KorvaneEditor::mouseDown", [&] { press (e); });
}

// Receives clicks on the window itself and on the empty row area, which it tells apart by
// eventComponent. windowPressAction picks the action from the component, the position and the
// shift key.
void KorvaneEditor::press (const juce::MouseEvent& e)
{
    const bool onWindow = e.eventComponent == this;
    // Shift counts when either the event or the current keyboard state reports it.
    const bool shift = e.mods.isShiftDown() || juce::ModifierKeys::currentModifiers.isShiftDown();
    switch (windowPressAction (e.eventComponent == &rowContent, onWindow, e.getPosition(), shift))
    {
        case WindowPress::clearSelection:
            clearSelection();
            break;
        case WindowPress::toggleTestMode:
            if (toggleOutputTestMode (documentController, e.mods.isShiftDown(), juce::ModifierKeys::currentModifiers.isShiftDown()))
                repaint();
            break;
        case WindowPress::startRipple:
            state.logoAnimation = 1.0f;
            repaint();
            break;
        case WindowPress::none:
            break;
    }
}

bool KorvaneEditor::keyPressed (const juce::KeyPress& key)
{
    // A key whose handling failed counts as taken: the host gets no half-done key.
    bool taken = true;
    guarded ("KorvaneEditor::keyPressed", [&] { taken = takeKey (key); });
    return taken;
}

// Returns true when the key is used up here. Undo and redo are taken even when nothing could be
// undone, so the host does not run its own undo for the same key press.
bool KorvaneEditor::takeKey (const juce::KeyPress& key)
{
    const auto action = windowKeyAction (key);
    if (action == WindowKey::undo || action == WindowKey::redo)
    {
        const auto& undoRedo = EditorServices::installed().undoRedo;
        if (documentController != nullptr && undoRedo && undoRedo (*this, action == WindowKey::redo))
        {
            state.fullRefreshDue = true;
            // An empty signature makes the next synchroniseRows rebuild the rows even if the
            // groups and tracks come out the same after the undo.
            state.rowSignature.clear();
            state.fit.fitOnce = true;
            repaint();
        }
        return true;
    }
    // An open palette takes the first Escape; the selection stays.
    if (action == WindowKey::escape)
        if (const auto& closePalette = EditorServices::installed().closePaletteOnEscape; closePalette && closePalette (*this))
            return true;
    // Without a selection Escape is passed on by returning false, so the host can use it.
    if (action == WindowKey::escape && !state.selectedTracks.empty())
    {
        clearSelection();
        return true;
    }
    return false;
}

// A service that is installed takes over the clearing completely. The fallback also places the
// group button again, since it is shown only for a selection of two or more tracks.
void KorvaneEditor::clearSelection()
{
    if (state.selectedTracks.empty())
        return;
    if (const auto& clear = EditorServices::installed().clearSelection)
        clear (*this);
    else
    {
        state.selectedTracks.clear();
        placeGroupButton();
    }
    rowContent.repaint();
}

// Acts only on the change from hidden to shown, which wasShowing remembers. The window then counts
// as newly opened: the next refresh may choose its track afresh and scroll to it.
void KorvaneEditor::visibilityChanged()
{
    const bool showing = isShowing();
    if (showing && !wasShowing)
    {
        state.openedForTrackKnown = false;
        state.anchorApplied = false;
    }
    wasShowing = showing;
}

// Brings the window up to date with the engine: snapshot, filter, display order, status strip and
// rows, in that order.
void KorvaneEditor::fullRefresh()
{
    // Cleared first, so that a request raised while this refresh runs is not lost.
    state.fullRefreshDue = false;
    // The constructor has no native window yet, and parentHierarchyChanged returns early without
    // one. Each refresh tries again until a rendering engine has been chosen.
    if (!state.renderEngineChosen)
        parentHierarchyChanged();
    if (documentController == nullptr)
        return;
    auto& engine = documentController->engine;

    UiStatus status;
    Snapshot tracks;
    const auto& take = EditorServices::installed().takeUiSnapshot;
    // Without a snapshot the present rows stay as they are. Only the progress of a pass is
    // updated, and it goes on being updated once shown, even if the engine is no longer busy.
    if (!take || !take (engine, status, tracks))
    {
        if (engine.busy.load() || state.busy.passShown)
        {
            state.busy.passShown = true;
            state.busy.passProgress = engine.overallProgress.load();
            repaint();
            rowContent.repaint();
        }
        return;
    }

    // Counted before tracks are dropped from the list, so a group's size includes members that the
    // window does not show.
    countGroupSizes (tracks);
    // Tracks the plug-in left and tracks the user removed from the window are left out.
    const auto& removed = documentController->removedTracks;
    const auto leftOutOfWindow = [&removed] (const SnapshotTrack& t) { return t.second.pluginLeft || removed.count (t.first) > 0; };
    juce::String leftOut;
    for (const auto& track : tracks)
        if (leftOutOfWindow (track))
            leftOut << " '" << track.second.name << (track.second.pluginLeft ? "'(off slot)" : "'(removed)");
    // Logged only when the set of left-out tracks changes; otherwise each refresh would write the
    // same line.
    if (leftOut != state.hiddenTracksText)
    {
        state.hiddenTracksText = leftOut;
        logLine ("UI: window shows " + juce::String ((int) tracks.size()) + " track(s) minus"
                 + (leftOut.isEmpty() ? juce::String (" none") : leftOut));
    }
    // remove_if keeps the order of the remaining tracks.
    tracks.erase (std::remove_if (tracks.begin(), tracks.end(), leftOutOfWindow), tracks.end());

    // A pass that is running, queued or reported by the engine gives the busy view, except in the
    // spectral stage, when the normal rows stay up.
    const bool busyView = (status.running || status.queued || engine.busy.load()) && !status.spectralStage;
    // The busy view hides the groups, not ends them: their solos keep
    // silencing the tracks outside them as the engine last grouped them.
    const auto hiddenGroups = busyView ? folderMembers (tracks) : GroupMembers{};
    // Must follow folderMembers, which reads the grouping that is wiped here. Only the local
    // snapshot changes.
    if (busyView)
        for (auto& [key, t] : tracks)
        {
            t.alignment.isReference = false;
            t.alignment.inGroup = false;
            t.analysed = false;
        }
    // The order set here is the order of the rows and of shownTracks; resized pairs the two by
    // counting track rows.
    orderForDisplay (tracks, state.manualTrackOrder);

    const auto caption =
        tr ("Выключенные (") + juce::String (status.switchedOffCount) + juce::String::fromUTF8 (state.showSwitchedOff ? ") ▴" : ") ▾");
    showOffButton.setVisible (false);
    if (showOffButton.getButtonText() != caption)
        showOffButton.setButtonText (caption);

    writeStatusStrip (status, tracks);
    synchroniseRows (tracks, busyView ? &hiddenGroups : nullptr);
}

// Collects the inputs for the free function of the same name. With a snapshot the track list helps
// to match sequences by name; with null only the ARA bindings and the host's data count.
HostTrackChoice KorvaneEditor::resolveHostTrack (const Snapshot* tracks) const
{
    HostTrackInputs in;
    if (tracks != nullptr)
        for (const auto& [key, t] : *tracks)
            in.trackList.push_back ({ key, t.name, t.settings.colour });
    if (auto* renderer = processor.getPlaybackRenderer())
        for (auto* region : renderer->getPlaybackRegions())
            in.playback.push_back (sequenceOf (region->getRegionSequence()));
    if (editorView != nullptr)
    {
        const auto& selection = editorView->getViewSelection();
        for (auto* s : selection.getRegionSequences())
            if (s != nullptr)
                in.selection.push_back (sequenceOf (s));
        // Regions are consulted only when the selection names no sequence, so a selected region
        // cannot add a second track beside a selected sequence.
        if (in.selection.empty())
            for (auto* region : selection.getPlaybackRegions())
                if (region != nullptr) // hosts may send empty entries
                    in.selection.push_back (sequenceOf (region->getRegionSequence()));
    }
    if (auto* renderer = processor.getEditorRenderer())
    {
        // The other way round from the selection: regions first, whole sequences only when there
        // are none.
        for (auto* region : renderer->getPlaybackRegions())
            in.editor.push_back (sequenceOf (region->getRegionSequence()));
        if (in.editor.empty())
            for (auto* s : renderer->getRegionSequences())
                in.editor.push_back (sequenceOf (s));
    }
    {
        // Name, colour and the flag are copied under one lock, so that the name of one track is
        // never paired with the colour of another. The lock is released before the resolution
        // runs.
        const juce::ScopedLock lock (processor.hostTrackLock);
        in.hostName = processor.hostTrackName;
        in.hostColour = processor.hostTrackColour;
        in.hostColourGiven = processor.hostTrackColourSet;
    }
    // The qualifier is needed because the member function hides the free one inside this class.
    return kvn::resolveHostTrack (in);
}

// Makes the rows match the snapshot: it settles the host track and the folding, rebuilds the rows
// only when their signature changed, refreshes each row in place, then measures, fits and lays
// out, and finally follows the focus. A non-null hiddenGroups also means that the busy view is
// wanted.
void KorvaneEditor::synchroniseRows (const Snapshot& tracks, const GroupMembers* hiddenGroups)
{
    const bool busyView = hiddenGroups != nullptr;
    const bool samplitude = os::hostIdentity().isSamplitude();
    const ara::ARARegionSequence* answerTrack = nullptr;
    if (!tracks.empty())
    {
        auto answer = resolveHostTrack (&tracks);
        // When the host gives no answer now, the last known track stands in, and its name is
        // looked up in the snapshot.
        if (answer.track == nullptr && state.hostTrack != nullptr)
        {
            answer.track = state.hostTrack;
            if (answer.source.isEmpty())
                answer.source = "editor focus";
            for (const auto& [key, t] : tracks)
                if (key == answer.track)
                    answer.name = t.name;
        }
        answerTrack = answer.track;
        // The answer can be a track that the snapshot lacks, for instance one left out of the
        // window; it must not drive the folding below.
        const bool found = answer.track != nullptr
                           && std::any_of (tracks.begin(), tracks.end(), [&] (const SnapshotTrack& t) { return t.first == answer.track; });
        // In Samplitude the window follows the track it was opened for: on each new opening or
        // change of track, that track and its group are opened and the others folded.
        if (found && samplitude && (!state.openedForTrackKnown || state.openedForTrack != answer.track))
        {
            state.openedForTrackKnown = true;
            state.openedForTrack = answer.track;
            for (const auto& [key, t] : tracks)
            {
                state.seenTracks.insert (key);
                if (key == answer.track)
                {
                    state.collapsedTracks.erase (key);
                    state.fold.foldedGroups.erase (groupOf (t));
                }
                else
                    state.collapsedTracks.insert (key);
            }
            logLine ("editor opened for track '" + answer.name + "' (" + answer.source + ")");
            state.anchorApplied = false;
            // Compared before hostTrack is overwritten. The focus moves only when the host's track
            // really changed or there was no focus, so a focus chosen by the user survives
            // ordinary refreshes.
            const bool changed = state.hostTrack != answer.track;
            state.hostTrack = answer.track;
            if (changed || state.focusTrack == nullptr)
                state.focusTrack = answer.track;
            state.ambiguityLogged = false;
        }
        else if (!found && answer.ambiguous && !state.ambiguityLogged)
        {
            // Logged once; the flag is cleared when a track has been found again.
            state.ambiguityLogged = true;
            juce::String names;
            for (const auto& name : answer.candidateNames)
                names << "'" << name << "' ";
            logLine ("editor: this instance has regions from " + juce::String (answer.candidateCount) + " tracks (" + names
                     + "); cannot tell which track the window was opened from");
        }
        // A track that appears after the opening starts folded, once. Because seenTracks remembers
        // it, the user can open it and the next refresh leaves it open.
        if (state.openedForTrackKnown && samplitude)
            for (const auto& [key, t] : tracks)
                if (state.seenTracks.insert (key).second && key != state.openedForTrack)
                    state.collapsedTracks.insert (key);
    }

    // The folder rows follow the groups; the track whose group stays open is
    // the one the window was opened for, else the host's, else the focus.
    const ara::ARARegionSequence* keepOpen = state.openedForTrack;
    if (keepOpen == nullptr)
        keepOpen = answerTrack;
    if (keepOpen == nullptr)
        keepOpen = state.focusTrack;
    syncFoldGroups (tracks, keepOpen, hiddenGroups);

    if (busyView)
    {
        // The busy view folds every track. The earlier fold state is not kept; the branch below
        // sets a new one when the pass is over.
        for (const auto& [key, t] : tracks)
            state.collapsedTracks.insert (key);
        state.fold.groupTrackCounts.clear();
    }
    else if (state.busyViewShown)
    {
        // After the busy view only the track the window was opened for, or else the focus track,
        // is opened again. The scroll to the focus is also allowed again.
        const auto* open = state.openedForTrack != nullptr ? state.openedForTrack : state.focusTrack;
        for (const auto& [key, t] : tracks)
            if (key == open)
            {
                state.collapsedTracks.erase (key);
                state.fold.foldedGroups.erase (groupOf (t));
            }
            else
                state.collapsedTracks.insert (key);
        state.anchorApplied = false;
        state.focusScrollBlocked = false;
    }
    // Forces a rebuild on entering and leaving the busy view, whatever the signature says.
    if (state.busyViewShown != busyView)
    {
        state.busyViewShown = busyView;
        state.rowSignature.clear();
    }

    // Has to be set before resized runs, which takes pointers to these tracks for the layout.
    shownTracks = tracks;
    // Computed after all changes to the folding above. While it stays the same the components are
    // kept, and with them any running drag or animation.
    const auto signature = rowSignature (busyView, state.fold, tracks);
    state.handGroupNames = handGroupNames (tracks);
    if (signature != state.rowSignature)
    {
        state.rowSignature = signature;
        rebuildRows (tracks);
    }

    // index walks the rows in step with the tracks: one step for the track row here, the sub-rows
    // inside refreshSubRows. For a track with objects that makes four, so the second such track
    // starts at 4.
    int index = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (auto* row = index < rows.size() ? dynamic_cast<TrackRowView*> (rows[index]) : nullptr)
        {
            ++index;
            refreshTrackRow (*row, tracks, i);
            refreshSubRows (tracks[i].first, tracks[i].second, *row, index);
        }

    // Each step feeds the next: measuring sets the needed size, the fit may resize the window to
    // it, and the layout uses neededWidth. resized is called outright because the fit may leave
    // the size unchanged.
    measureRows (tracks);
    fitWindowToRows (false);
    resized();

    const auto* previous = state.focusTrack;
    // Asked again without the snapshot, so the focus follows the host's own bindings and not a
    // match against the window's list.
    const auto answer = resolveHostTrack (nullptr);
    if (answer.track != nullptr)
    {
        const bool changed = state.hostTrack != answer.track;
        state.hostTrack = answer.track;
        if (changed || state.focusTrack == nullptr)
            state.focusTrack = answer.track;
    }
    if (state.focusTrack != previous)
    {
        state.anchorApplied = false;
        juce::String name = answer.name;
        for (const auto& [key, t] : tracks)
            if (name.isEmpty() && key == state.focusTrack)
                name = t.name;
        if (name.isEmpty())
            name = "(not in the list yet)";
        logLine ("editor focus track '" + name + "'"
                 + (answer.source.isNotEmpty() ? " from " + answer.source : juce::String (" from this instance's host track")));
    }
    // Scrolls to the focus track once. A row without height is skipped and anchorApplied stays
    // false, so the next refresh tries again after the layout.
    if (state.focusTrack != nullptr && !state.anchorApplied)
    {
        for (int i = 0; i < rows.size(); ++i)
            if (auto* row = dynamic_cast<TrackRowView*> (rows[i]);
                row != nullptr && row->trackKey == state.focusTrack && row->getHeight() > 0)
            {
                // After a click on a row the view is not moved, but the scroll counts as done.
                if (!state.focusScrollBlocked)
                {
                    // A member under a shown folder row scrolls its folder row into view.
                    int y = row->getY();
                    if (hasGroupFolder (row->track, state.fold))
                        if (auto* folder = getFolderRow (groupOf (row->track));
                            folder != nullptr && folder->isVisible() && folder->getY() < y)
                            y = folder->getY();
                    // Leaves 8 pixels above the row: at y 100 the view starts at 92. Rows starting
                    // above 9 go with the view at the very top.
                    viewport->setViewPosition (viewport->getViewPositionX(), y >= 9 ? y - 8 : 0);
                }
                state.anchorApplied = true;
                row->repaint();
                break;
            }
    }
    repaint();
}

// Replaces every row component. State that lives only in the components has to be read out before
// they are deleted and put back into the new ones.
void KorvaneEditor::rebuildRows (const Snapshot& tracks)
{
    // Only the spectrum rows' open animation carries over a rebuild.
    struct OpenState
    {
        float fraction, target, start;
        double startedAt;
    };
    std::map<std::pair<const ara::ARARegionSequence*, int>, OpenState> saved;
    // The delay a track row currently shows is carried over as well, keyed by track, so the new
    // row takes up from that value.
    std::map<const ara::ARARegionSequence*, double> shownDelays;
    for (auto* row : rows)
        if (auto* spec = dynamic_cast<SpecRowView*> (row))
            saved[{ spec->trackKey, spec->subKind }] = { spec->openFraction, spec->openTarget, spec->openStart, spec->openStartedAt };
        else if (auto* trackRow = dynamic_cast<TrackRowView*> (row); trackRow != nullptr && trackRow->trackKey != nullptr)
            shownDelays[trackRow->trackKey] = trackRow->shownDelay();

    // draggedRow points to a row that is about to be deleted, so the drag ends here together with
    // its drop marker.
    if (state.draggedRow != nullptr)
    {
        state.draggedRow = nullptr;
        state.dropLineY = -1;
        state.dropTargetGroup = -1000;
        state.dropTargetBounds = {};
        repaint();
    }
    while (!rows.isEmpty())
        rows.removeLast();
    rows.clear (true);
    // All track rows share this one effect. JUCE keeps only a pointer to it, so it has to outlive
    // the rows.
    dropShadow.setShadowProperties (juce::DropShadow (juce::Colour (0x8c000000u), 2, { 1, 1 }));
    const auto& services = EditorServices::installed();
    for (const auto& [key, t] : tracks)
    {
        std::unique_ptr<TrackRowView> row = services.makeTrackRow ? services.makeTrackRow() : nullptr;
        if (row == nullptr)
            row = std::make_unique<FrameTrackRow>();
        row->trackKey = key;
        if (const auto found = shownDelays.find (key); found != shownDelays.end())
            row->restoreShownDelay (found->second);
        row->setComponentEffect (&dropShadow);
        rowContent.addAndMakeVisible (*row);
        // From here the rows list owns the component; removing it from the list deletes it.
        rows.add (row.release());

        // Kind 0, then kind 1, then the strip: refreshSubRows expects exactly this order after the
        // track row.
        for (int kind : { 0, 1 })
        {
            std::unique_ptr<SpecRowView> spec = services.makeSpecRow ? services.makeSpecRow (kind) : nullptr;
            if (spec == nullptr)
                spec = std::make_unique<SpecRowView>();
            spec->subKind = kind;
            // The row draws from a cached image, which is why resized avoids needless changes of
            // its alpha.
            spec->setBufferedToImage (true);
            if (const auto found = saved.find ({ key, kind }); found != saved.end())
            {
                spec->openFraction = found->second.fraction;
                spec->openTarget = found->second.target;
                spec->openStart = found->second.start;
                spec->openStartedAt = found->second.startedAt;
                spec->trackKey = key;
            }
            rowContent.addChildComponent (*spec);
            // A spectrum row that was partly open before the rebuild is visible at once; a closed
            // one waits for refreshSubRows.
            spec->setVisible (spec->openFraction > 0.0f);
            rows.add (spec.release());
        }
        // refreshSubRows tests the same condition to decide whether a strip follows. If the two
        // disagreed, the index would point to the wrong component for the next track.
        if (!t.rows.empty())
        {
            std::unique_ptr<ObjectStripView> strip = services.makeObjectStrip ? services.makeObjectStrip() : nullptr;
            if (strip == nullptr)
                strip = std::make_unique<ObjectStripView>();
            rowContent.addAndMakeVisible (*strip);
            rows.add (strip.release());
        }
    }
    if (state.anchorTrack == nullptr)
        state.anchorApplied = false;
}

// Runs on every refresh of the row and replaces the callbacks. They belong to the row itself, so
// the plain pointer r is valid whenever one fires; the track is captured by key and not by
// position, because the order of the rows can change.
void KorvaneEditor::installTrackRowCallbacks (TrackRowView& row, const ara::ARARegionSequence* key)
{
    // Each callback looks its action up when it fires, so that a library
    // installed after the row was made still answers it.
    auto* r = &row;
    row.onSettingsChange = guardedCallback ("KorvaneEditor track row onSettingsChange",
                                            [this, key] (const TrackSettings& settings)
                                            {
                                                if (const auto& f = EditorServices::installed().applyRowSettings)
                                                    f (*this, key, settings);
                                            });
    // Called right away on each refresh, unlike the actions around it, which wait for the user.
    if (const auto& f = EditorServices::installed().wheelTargetText)
        f (*this, row);
    row.onTrimChange = guardedCallback ("KorvaneEditor track row onTrimChange",
                                        [this, key, r] (float trim)
                                        {
                                            if (const auto& f = EditorServices::installed().applyWheelTrim)
                                                f (*this, key, *r, trim);
                                        });
    row.onGroupBypass = guardedCallback ("KorvaneEditor track row onGroupBypass",
                                         [this, key] (bool bypass)
                                         {
                                             if (const auto& f = EditorServices::installed().setGroupBypassFromRow)
                                                 f (*this, key, bypass);
                                         });
    row.onPaletteClick = guardedCallback ("KorvaneEditor track row onPaletteClick",
                                          [this, r] (bool flag)
                                          {
                                              if (const auto& f = EditorServices::installed().openRowPalette)
                                                  f (*this, *r, flag);
                                          });
    row.onSelectClick = guardedCallback ("KorvaneEditor track row onSelectClick",
                                         [this, key] (const juce::ModifierKeys& mods)
                                         {
                                             if (const auto& f = EditorServices::installed().updateSelectionFromClick)
                                                 f (*this, key, mods);
                                         });
    row.onRowDrag = guardedCallback ("KorvaneEditor track row onRowDrag",
                                     [this, key, r] (const juce::MouseEvent& e, int value)
                                     {
                                         if (const auto& f = EditorServices::installed().dragTrackInList)
                                             f (*this, key, *r, e, value);
                                     });
    row.onBuildMenu = guardedCallback ("KorvaneEditor track row onBuildMenu",
                                       [this, key] (juce::PopupMenu& menu)
                                       {
                                           if (const auto& f = EditorServices::installed().buildTrackMenu)
                                               f (*this, key, menu);
                                       });
    // Without a service, or when the action throws, the answer is false.
    row.onMenuItem = guardedCallbackOr ("KorvaneEditor track row onMenuItem", false,
                                        [this, key] (int item)
                                        {
                                            const auto& f = EditorServices::installed().pickTrackMenuItem;
                                            return f ? f (*this, key, item) : false;
                                        });
    row.onFlash = guardedCallback ("KorvaneEditor track row onFlash",
                                   [this, key, r]
                                   {
                                       // A plain click on the row: the row is highlighted and its block kept
                                       // where it is on screen for 1.5 s while it folds or opens.
                                       const auto& services = EditorServices::installed();
                                       if (services.flashTrackRow)
                                           services.flashTrackRow (*this, key, *r);
                                       else
                                       {
                                           state.anchorTrack = key;
                                           // The row's distance from the top of the view: a row at
                                           // 500 with the view at 420 gives 80.
                                           // keepAnchoredRowInView holds the row at that distance.
                                           // It is recorded before the objects are toggled below,
                                           // because toggling moves the rows.
                                           state.anchorOffset = r->getY() - viewport->getViewPositionY();
                                           state.anchorDeadline = nowMs() + 1500.0;
                                           state.focusScrollBlocked = true;
                                       }
                                       if (services.toggleTrackObjects)
                                           services.toggleTrackObjects (*this, key, *r);
                                   });
    row.onFocusRequest = guardedCallback ("KorvaneEditor track row onFocusRequest",
                                          [this, key]
                                          {
                                              // An installed service takes over the request
                                              // entirely; the lines below are only the fallback.
                                              if (const auto& f = EditorServices::installed().setPendingFocusTrack)
                                                  return f (*this, key);
                                              if (key != nullptr)
                                                  state.focusTrack = key;
                                              state.anchorApplied = false;
                                          });
    row.onSpectrumSlider = guardedCallback ("KorvaneEditor track row onSpectrumSlider",
                                            [this, key, r] (int value, bool flag)
                                            {
                                                if (const auto& f = EditorServices::installed().applySpectrumSlider)
                                                    f (*this, key, *r, value, flag);
                                            });
}

// Copies one track of the snapshot into its row and reports to the row only what changed, so its
// change handlers do not run on every refresh.
void KorvaneEditor::refreshTrackRow (TrackRowView& row, const Snapshot& tracks, std::size_t i)
{
    const auto& [key, t] = tracks[i];
    installTrackRowCallbacks (row, key);

    // A wheel trim on its way is done once the track shows it.
    auto& trim = state.pendingWheelTrim;
    if (trim.track == key && wheelTrimShown (t, trim.object, trim.trimSamples))
        trim = {};

    const bool selected = std::find (state.selectedTracks.begin(), state.selectedTracks.end(), key) != state.selectedTracks.end();
    // Exact comparison is fine here, since the target is only ever set to 0 or 1.
    // selectionTargetChanged runs only when the target flips.
    if (row.selectedTarget != (selected ? 1.0f : 0.0f))
    {
        row.selectedTarget = selected ? 1.0f : 0.0f;
        row.selectionTargetChanged();
    }
    row.spectrumSwitchValue = t.settings.spectrumOff ? -1 : 0;
    state.spectrumSliderValues[key] = row.spectrumSwitchValue;
    row.followerNames = followerNames (tracks, i);

    // The row's own solo, as the folder synchronisation keeps it.
    std::set<int> folderGroups;
    // The groups that have a folder row at the moment; trackSoloShown needs them to decide whether
    // this row shows a solo button of its own.
    for (const auto& [g, folder] : folderRows)
        folderGroups.insert (g);
    const bool soloLit = state.document->soloTracks.count (key) > 0;
    const bool soloShown = trackSoloShown (t, folderGroups, soloLit);
    const auto soloColour = juce::Colour (trackColour (t));
    if (soloShown != row.soloShown || soloLit != row.soloLit || soloColour != row.soloColour)
    {
        row.soloShown = soloShown;
        row.soloLit = soloLit;
        row.soloColour = soloColour;
        row.soloButtonChanged();
    }
    // The name is captured by value because the snapshot it comes from is gone by the time of the
    // click.
    row.onSolo = guardedCallback ("KorvaneEditor track row onSolo",
                                  [this, key, name = t.name]
                                  {
                                      const bool on = state.document->switchTrackSolo (key);
                                      // Brings the window level with the edit it has just made, so
                                      // it is not taken for one from another window of the
                                      // document.
                                      state.soloEditsSeen = state.document->soloEdits;
                                      logLine ("user: solo " + juce::String (on ? "ON" : "OFF") + " for track '" + name + "'");
                                      state.fullRefreshDue = true;
                                  });

    // The folding decides the visibility of the row, while its component stays in the list to keep
    // the order intact.
    row.setVisible (!isTrackRowHidden (t, state.fold));
    row.trackKey = key;
    row.track = t;
    row.showTrack (t, state.collapsedTracks.count (key) == 0);

    juce::String status;
    // The first that applies wins: a running pass, then the report of the last operation, then the
    // notice about changed objects, then the ordinary status line.
    if (state.busy.passShown)
        status = recalculatingText (state.busy.passProgress);
    else if (state.operationReport.isNotEmpty())
        status = state.operationReport;
    else if (state.objectsChangedShown)
        status = tr ("Объекты изменились — пора пересчитать");
    else
        status = state.statusLine;
    const auto tip = tr ("Пересчитать дорожку и её группу · правый клик — пересчитать всё") + "\n" + status;
    // The icon is refreshed only when the tip or the busy state differs from what the row already
    // has.
    if (tip != row.recalcTooltip || row.recalcBusy != state.busy.passShown)
    {
        row.recalcTooltip = tip;
        row.recalcBusy = state.busy.passShown;
        row.recalcIconChanged();
    }
}

// Comes in with index on the first component after the track row and leaves it on the next track's
// row. It stops early if a component is not of the expected kind.
void KorvaneEditor::refreshSubRows (const ara::ARARegionSequence* key, const TrackState& t, const TrackRowView& row, int& index)
{
    const auto& services = EditorServices::installed();
    const double now = nowMs() / 1000.0;
    const auto range = state.viewRanges.find (key);
    for (int kind : { 0, 1 })
    {
        auto* spec = index < rows.size() ? dynamic_cast<SpecRowView*> (rows[index]) : nullptr;
        if (spec == nullptr)
            return;
        ++index;
        spec->track = t;
        spec->trackKey = key;
        // The refresh that starts showing a pass holds the graphs at once,
        // not a tick later (they would draw the old curves beside "0 %").
        spec->analysisHold = state.busy.passShown || state.busy.rowProgressShown;
        // A track seen for the first time gets an entry with null, meaning that no object is
        // chosen.
        spec->shownObject = state.shownObjects.try_emplace (key, nullptr).first->second;
        // Shares the track row's callback, so refreshTrackRow must have run for this row first.
        spec->onSettingsChange = row.onSettingsChange;
        const bool wish =
            spectrumOpenWish (kind, t, state.collapsedTracks.count (key) > 0, state.spectraClosedTracks.count (key) > 0, state.fold,
                              services.hasShownObjectRow && services.hasShownObjectRow (t), services.lrRowsOnly && services.lrRowsOnly (t));

        const float brightness = t.settings.spectrumOff ? 0.0f : 1.0f;
        // The first refresh sets the brightness directly, so a new row does not fade in. Later
        // changes start from the brightness reached so far, which keeps a fade reversed midway
        // from jumping.
        if (!spec->brightnessInitialised)
        {
            spec->brightness = spec->brightnessStart = spec->brightnessTarget = brightness;
            spec->brightnessInitialised = true;
        }
        else if (brightness != spec->brightnessTarget)
        {
            spec->brightnessStart = spec->brightness;
            spec->brightnessTarget = brightness;
            spec->brightnessStartedAt = now;
            spec->brightnessTargetChanged();
        }

        const float target = wish ? 1.0f : 0.0f;
        // The animation starts from the present fraction: a row that is closed again at 0.6 goes
        // down from 0.6, not from 1.
        if (target != spec->openTarget)
        {
            spec->openStart = spec->openFraction;
            spec->openTarget = target;
            spec->openStartedAt = now;
        }
        // A closing row stays visible until its fraction reaches 0; otherwise it would vanish at
        // the click.
        spec->setVisible (wish || spec->openFraction > 0.0f);
        // A difference of 0.004 or less counts as arrived. The flag is only ever raised here, and
        // the window fit reads it.
        if (std::abs (spec->openFraction - spec->openTarget) > 0.004f)
            state.rowAnimating = true;
        // An empty or reversed range is ignored, and the row keeps the view it has.
        if (range != state.viewRanges.end() && range->second.first < range->second.second)
        {
            spec->viewStart = range->second.first;
            spec->viewEnd = range->second.second;
        }
        spec->onSeek = guardedCallback ("KorvaneEditor sub-row onSeek",
                                        [this] (double seconds)
                                        {
                                            if (const auto& f = EditorServices::installed().seekFromRow)
                                                f (*this, seconds);
                                        });
        // The range is stored per track, so both spectrum rows and the object strip take it over
        // at the next refresh.
        spec->onViewRange = guardedCallback ("KorvaneEditor sub-row onViewRange",
                                             [this, key] (double start, double end) {
                                                 state.viewRanges[key] = { start, end };
                                             });
        if (auto* tips = dynamic_cast<juce::SettableTooltipClient*> (spec))
            if (const auto tip = tr ("Фаза по частотам"); tips->getTooltip() != tip)
                tips->setTooltip (tip);
        spec->showTrack (t);
        spec->repaint();
    }
    // Mirrors rebuildRows, which makes no strip for a track without objects; index then already
    // stands on the next track row.
    if (t.rows.empty())
        return;
    auto* strip = index < rows.size() ? dynamic_cast<ObjectStripView*> (rows[index]) : nullptr;
    if (strip == nullptr)
        return;
    ++index;
    strip->track = t;
    strip->trackKey = key;
    strip->stripPlayhead = state.playheadSeconds;
    strip->shownObject = state.shownObjects.try_emplace (key, nullptr).first->second;
    if (range != state.viewRanges.end())
    {
        strip->viewStart = range->second.first;
        strip->viewEnd = range->second.second;
    }
    // Besides storing the range this repaints the window, unlike the same callback of the spectrum
    // rows.
    strip->onViewRange = guardedCallback ("KorvaneEditor object strip onViewRange",
                                          [this, key] (double start, double end)
                                          {
                                              state.viewRanges[key] = { start, end };
                                              repaint();
                                          });
    strip->onSeek = guardedCallback ("KorvaneEditor object strip onSeek",
                                     [this] (double seconds)
                                     {
                                         if (const auto& f = EditorServices::installed().seekFromRow)
                                             f (*this, seconds);
                                     });
    strip->onObjectClick = guardedCallback ("KorvaneEditor object strip onObjectClick",
                                            [this, key] (const void* object, double seconds)
                                            {
                                                if (const auto& f = EditorServices::installed().selectObjectForGraph)
                                                    f (*this, key, object, seconds);
                                            });
    strip->onApplyToTrack = guardedCallback ("KorvaneEditor object strip onApplyToTrack",
                                             [this, key] (const void* object)
                                             {
                                                 if (const auto& f = EditorServices::installed().applyObjectSettingsToTrack)
                                                     f (*this, key, object);
                                             });
    // The strip shows only when its track is unfolded and the track row itself is not hidden in a
    // folded group.
    strip->setVisible (state.collapsedTracks.count (key) == 0 && !isTrackRowHidden (t, state.fold));
    strip->showTrack (t);
    strip->repaint();
}

GroupFolderRowView* KorvaneEditor::getFolderRow (int group) const
{
    const auto found = folderRows.find (group);
    return found != folderRows.end() ? found->second.get() : nullptr;
}

// Sets the size the window needs. With the measuring service it also hands the column positions to
// the rows, captions and folder rows; without it only a height is worked out.
void KorvaneEditor::measureRows (const Snapshot& tracks)
{
    const auto& measure = EditorServices::installed().measureRowColumns;
    // Without a document the fixed size from the constructor stays in force.
    if (documentController == nullptr)
        return;
    if (measure)
    {
        const auto m = measure (tracks, state);
        state.neededWidth = m.neededWidth;
        state.neededHeight = m.neededHeight;
        state.rowsHeight = m.rowsHeight;
        if (m.columnsKnown)
        {
            for (auto* component : rows)
            {
                if (auto* row = dynamic_cast<TrackRowView*> (component))
                {
                    row->nameColumnX = m.columnX[1];
                    row->nameColumnWidth = m.columnWidth[1];
                    row->roleColumnX = m.columnX[2];
                    row->roleColumnWidth = m.columnWidth[2];
                }
                else if (auto* spec = dynamic_cast<SpecRowView*> (component))
                {
                    spec->columnIndent = m.columnX[1];
                    spec->roleColumnX = m.columnX[2];
                    spec->roleColumnWidth = m.columnWidth[2];
                }
            }
            // The captions stand over their columns and are then hidden (the rows carry their texts).
            for (auto& caption : columnHeaders)
            {
                // Keeps the column index within 0..14 whatever the property holds; a caption
                // without the property counts as column 0.
                const int c = std::clamp ((int) caption->getProperties().getWithDefault ("col", 0), 0, 14);
                const int width = m.columnWidth[(size_t) c];
                caption->setBounds (m.columnX[(size_t) c], 96, width > 0 ? width + 8 : 0, 30);
                caption->setVisible (false);
            }
            // Folder rows are laid out again only when the role column really moved.
            for (auto& [group, folder] : folderRows)
                if (folder->roleColumnX != m.columnX[2] || folder->roleColumnWidth != m.columnWidth[2])
                {
                    folder->roleColumnX = m.columnX[2];
                    folder->roleColumnWidth = m.columnWidth[2];
                    folder->resized();
                }
        }
        return;
    }
    // Without the column measurement: the rows' own height below the header.
    int rowsHeight = 0;
    for (const auto& [key, t] : tracks)
        if (!isTrackRowHidden (t, state.fold))
            rowsHeight += 42;
    // 92 pixels of header, 42 for each visible track row and 32 below: five rows give 92 + 210 +
    // 32 = 334.
    state.rowsHeight = 92 + rowsHeight + 32;
    // A height set by the user wins. Otherwise the needed height only grows: 334 for the rows
    // leaves an earlier 416 in place. An empty list changes nothing.
    if (!tracks.empty())
        state.neededHeight = state.userWindowHeight > 0 ? state.userWindowHeight : std::max (state.neededHeight, state.rowsHeight);
}

//==============================================================================
juce::Rectangle<int> KorvaneEditor::displayUserArea() const
{
    // Takes the display the window is on, then the primary one, and a fixed area when no display
    // is reported, so the fit always has a size to work with. userArea leaves out task bars and
    // docks.
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    if (auto* peer = getPeer())
        if (const auto* display = displays.getDisplayForRect (peer->getBounds()))
            return display->userArea;
    if (const auto* primary = displays.getPrimaryDisplay())
        return primary->userArea;
    return { 0, 0, 1920, 1080 };
}

// Only gathers the inputs and carries out the answer; the decision lies in the free function of
// the same name, which also updates state.fit. It can run before the window has a native peer.
void KorvaneEditor::fitWindowToRows (bool initial)
{
    FitInputs in;
    in.neededWidth = state.neededWidth;
    in.neededHeight = state.neededHeight;
    const auto area = displayUserArea();
    in.displayWidth = area.getWidth();
    in.displayHeight = area.getHeight();
    in.currentWidth = getWidth();
    in.currentHeight = getHeight();
    in.initial = initial;
    in.passShown = state.busy.passShown;
    in.rowAnimating = state.rowAnimating;
    in.secondsSinceAnimationEnd = nowMs() / 1000.0 - state.specAnimEndedAt;
    in.nowMs = nowMs();
    in.hasDocument = documentController != nullptr;
    in.scale = juce::Component::getApproximateScaleFactorForComponent (this);

    const auto action = kvn::fitWindowToRows (state.fit, FitLoopGuard::processGuard(), in);
    for (const auto& line : action.logLines)
        logLine (line);
    if (action.resize)
    {
        // While the host still answers the previous request the size is not
        // asked for again: the fit stays recorded and the next one follows it.
        if (!sizeLog.beginResizeRequest())
            return;
        {
            // setSize calls resized before it returns. The flag lets resized tell this change from
            // one made by the host, and it is restored when the block ends, even after an
            // exception.
            const juce::ScopedValueSetter<bool> self (state.resizingSelf, true);
            setSize (action.width, action.height);
        }
        // Pairs with beginResizeRequest, so it must be reached after every request that was begun.
        sizeLog.endResizeRequest (action.width, action.height);
        if (action.writeWindowFile)
            sizeWriter.request (action.width, action.height);
        repaint();
    }
}

// JUCE calls this when the window is attached or moved to another parent, and fullRefresh calls it
// until a rendering engine has been chosen. Without a native window there is nothing to do yet.
void KorvaneEditor::parentHierarchyChanged()
{
    auto* top = getTopLevelComponent();
    auto* peer = top != nullptr && top->isOnDesktop() ? top->getPeer() : nullptr;
    if (peer == nullptr)
        return;
    if (!state.renderEngineChosen)
    {
        const auto engines = peer->getAvailableRenderingEngines();
        // -1 when the platform has no such engine; the default one then stays, and the choice
        // still counts as made.
        const int software = engines.indexOf ("Software Renderer");
        if (software >= 0)
            peer->setCurrentRenderingEngine (software);
        logLine ("editor peer engines: " + engines.joinIntoString (",") + " -> using " + (software >= 0 ? "software" : "default"));
        state.renderEngineChosen = true;
    }
    // Shortfalls of up to 16 pixels are accepted. With a needed width of 1040 the limit is 1056 -
    // 16 = 1040, so a host that attaches the window at 1039 triggers a new fit.
    if (state.neededWidth > 0 && state.neededHeight > 0
        && (getWidth() < std::max (1056, state.neededWidth) - 16 || getHeight() < std::max (166, state.neededHeight) - 16))
    {
        logLine ("editor: host attached at " + juce::String (getWidth()) + "x" + juce::String (getHeight())
                 + juce::String::fromUTF8 (" — fitting to ") + juce::String (state.neededWidth) + "x" + juce::String (state.neededHeight));
        fitWindowToRows (true);
    }
}

//==============================================================================
void KorvaneEditor::resized()
{
    // Lays out the whole window from the present size and state. It is also called directly after
    // a refresh, so it has to give the same result when nothing has changed.
    const int w = getWidth(), h = getHeight();
    const double now = nowMs();
    const bool ara = documentController != nullptr;
    // Only sizes that come from the host are recorded, not those of a request made by this window.
    if (!state.resizingSelf && !sizeLog.isResizeRequestRunning())
        sizeLog.hostOnSize (w, h);
    if (!state.resizingSelf && state.fit.fittedOnce && ara)
    {
        // A host that adds a few pixels right after the window's own resize is ignored.
        if (w == state.fit.fittedWidth && h - state.fit.fittedHeight >= 1 && h - state.fit.fittedHeight <= 30
            && now - state.fit.lastOwnResizeAt < 600.0)
        {
            repaint();
            return;
        }
        // The same host size is logged and taken over once, although resized runs on every
        // refresh.
        if (w != state.fit.hostSetWidth || h != state.fit.hostSetHeight)
        {
            state.fit.hostSetWidth = w;
            state.fit.hostSetHeight = h;
            logLine ("editor: host set " + juce::String (w) + "x" + juce::String (h) + " (fitted " + juce::String (state.fit.fittedWidth)
                     + "x" + juce::String (state.fit.fittedHeight) + ") - accepted");
            // In a window that cannot be resized, the host's size is logged but does not become
            // the fitted size.
            if (isResizable())
            {
                state.fit.fittedWidth = w;
                state.fit.fittedHeight = h;
                // From now on measureRows keeps this height instead of the one the rows would
                // need.
                state.userWindowHeight = h;
                // A host that resizes on every step of a drag: the file is written once the size settles.
                sizeWriter.request (w, h);
            }
        }
    }

    // Both bypass texts are measured, not just the current one, so the layout can leave room for
    // either state. The widths are taken anew each time because the language can change.
    FrameTextWidths widths;
    widths.bypassOff = textWidth (tr ("Байпас"), 16.0f, true);
    widths.bypassOn = textWidth (tr ("Байпас ВКЛ"), 16.0f, true);
    widths.recalculate = textWidth (tr ("Пересчитать"), 16.0f, true);
    widths.headerWidest = textWidth ("EN", 12.0f, false);
    for (const char* name : { "Облака", "Ночь", "Воздух" })
        widths.headerWidest = std::max (widths.headerWidest, textWidth (tr (name), 12.0f, false));

    const auto f = layoutFrame (w, h, widths, state.waitingForHost, ara, waitLabel.isVisible());
    bypassTab.setBounds (f.bypassTab);
    recalcButton.setBounds (f.recalcButton);
    recalcButton.setVisible (ara && f.recalcVisible);
    if (f.recalcVisible)
        recalcButton.toFront (false);
    languageButton.setBounds (f.languageButton);
    for (size_t i = 0; i < 3; ++i)
        themeButtons[i]->setBounds (f.themeButtons[i]);
    shorterButton.setBounds (f.shorterButton);
    tallerButton.setBounds (f.tallerButton);
    undoButton.setBounds (f.undoButton);
    redoButton.setBounds (f.redoButton);
    showOffButton.setBounds (f.showOffButton);
    viewport->setBounds (f.viewport);
    waitLabel.setBounds (f.waitLabel);
    if (f.waitLabelVisible)
        waitLabel.toFront (false);

    // Uses the content height of the previous layout, since the new one is known only after the
    // rows have been stacked.
    const int scrollBar = rowContent.getHeight() > viewport->getHeight() ? viewport->getScrollBarThickness() : 0;
    // With a needed width of 1040 the rows are at least 1028 wide, even in a narrower viewport; in
    // a wider one they fill the space beside the scroll bar.
    const int rowWidth = std::max (state.neededWidth - 12, viewport->getWidth() - scrollBar);
    std::vector<LayoutRow> layoutRows ((size_t) rows.size());
    size_t block = 0;
    for (int i = 0; i < rows.size(); ++i)
    {
        auto& r = layoutRows[(size_t) i];
        if (dynamic_cast<TrackRowView*> (rows[i]) != nullptr)
        {
            r.kind = LayoutRow::Kind::track;
            // The n-th track row belongs to the n-th shown track. The pointer is used only during
            // this layout, while shownTracks does not change.
            r.track = block < shownTracks.size() ? &shownTracks[block].second : nullptr;
            ++block;
        }
        else if (auto* spec = dynamic_cast<SpecRowView*> (rows[i]))
        {
            r.kind = LayoutRow::Kind::spectrum;
            r.openFraction = spec->openFraction;
        }
        // A track row is wanted even when invisible, because stackRows gets the fold state itself;
        // for the other rows the visibility set by the refresh counts.
        r.wanted = rows[i]->isVisible() || r.kind == LayoutRow::Kind::track;
    }
    const auto stack = stackRows (layoutRows, state.fold, rowWidth);
    for (int i = 0; i < rows.size(); ++i)
    {
        rows[i]->setBounds (stack.bounds[(size_t) i]);
        if (dynamic_cast<SpecRowView*> (rows[i]) != nullptr)
        {
            // The alpha changes only when it differs, so that a still row keeps its cached image.
            const float alpha = stack.alpha[(size_t) i];
            if (std::abs (rows[i]->getAlpha() - alpha) > 1.0f / 512.0f)
                rows[i]->setAlpha (alpha);
        }
    }
    std::set<int> placed;
    for (const auto& [group, y] : stack.folders)
        if (auto* folder = getFolderRow (group))
        {
            folder->setBounds (0, y, rowWidth, 40);
            placed.insert (group);
        }
    // Folder rows that got no place are given zero height, so none is left standing at its old
    // position.
    for (const auto& [group, folder] : folderRows)
        if (placed.count (group) == 0)
            folder->setBounds (0, 0, rowWidth, 0);
    // The new content size has to come before the anchoring, because the viewport limits its
    // position to the content. The group button comes after both, since it takes its place from
    // the final row bounds.
    rowContent.setSize (rowWidth, rowContentHeight (stack.height, viewport->getHeight()));
    keepAnchoredRowInView();
    placeGroupButton();

    if (pairLinks != nullptr)
    {
        std::vector<SideBarRow> barRows;
        barRows.reserve ((size_t) rows.size());
        for (int i = 0; i < rows.size(); ++i)
        {
            SideBarRow r;
            r.y = rows[i]->getY();
            r.height = rows[i]->getHeight();
            r.visible = rows[i]->isVisible();
            if (layoutRows[(size_t) i].kind == LayoutRow::Kind::track && layoutRows[(size_t) i].track != nullptr)
            {
                r.track = layoutRows[(size_t) i].track;
                r.groupColour = groupColour (*r.track);
                r.trackColour = trackColour (*r.track);
            }
            barRows.push_back (r);
        }
        pairLinks->sideBars = buildSideBars (barRows);
        // Added to the row content by the first layout only; later layouts find it there already.
        if (pairLinks->getParentComponent() != &rowContent)
            rowContent.addAndMakeVisible (*pairLinks);
        pairLinks->setBounds (0, 0, rowWidth, stack.height);
        // The links span the whole stack, so they have to lie above the rows to be seen.
        pairLinks->toFront (false);
        pairLinks->repaint();
    }
}

// Holds the clicked row at its place on screen while rows above or below it open and close. Every
// layout calls it until the deadline has passed.
void KorvaneEditor::keepAnchoredRowInView()
{
    if (state.anchorTrack == nullptr)
        return;
    if (nowMs() > state.anchorDeadline)
    {
        state.anchorTrack = nullptr;
        return;
    }
    for (int i = 0; i < rows.size(); ++i)
    {
        auto* row = dynamic_cast<TrackRowView*> (rows[i]);
        if (row == nullptr || row->trackKey != state.anchorTrack)
            continue;
        // The row is folded away for now. The anchor stays and the next layout tries again.
        if (row->getHeight() <= 0)
            return;
        // The track's block: the row and its sub-rows up to the next track row.
        int blockBottom = row->getBottom();
        // Closed sub-rows have no height and are passed over, so the bottom is that of the last
        // sub-row that takes up space.
        for (int j = i + 1; j < rows.size() && dynamic_cast<TrackRowView*> (rows[j]) == nullptr; ++j)
            if (rows[j]->getHeight() > 0)
                blockBottom = rows[j]->getBottom();
        const int top = anchoredViewTop (row->getY(), blockBottom, state.anchorOffset, viewport->getViewHeight(), rowContent.getHeight());
        // The view moves only when the position differs, which spares the scroll callback that
        // hides tips and readouts.
        if (top != viewport->getViewPositionY() && viewport->getViewedComponent() != nullptr)
            viewport->setViewPosition (viewport->getViewPositionX(), top);
        // Marks the focus scroll as done as well, so synchroniseRows does not move the view away
        // again.
        state.anchorApplied = true;
        return;
    }
}

// Puts the button on the last visible row of the selection. It shows only for two or more selected
// tracks, and the count includes selected tracks whose rows are hidden.
void KorvaneEditor::placeGroupButton()
{
    const auto& selected = state.selectedTracks;
    TrackRowView* anchor = nullptr;
    for (auto* component : rows)
        if (auto* row = dynamic_cast<TrackRowView*> (component);
            row != nullptr && row->isVisible() && std::find (selected.begin(), selected.end(), row->trackKey) != selected.end())
            anchor = row;
    const bool shown = anchor != nullptr && selected.size() > 1;
    if (anchor != nullptr)
    {
        // Measured with a fixed one-digit count, so the button keeps its width as the selection
        // changes. A text of 150 pixels gives a button 180 wide that ends 16 pixels before the
        // row's right edge.
        const int t = textWidth (tr ("Сгруппировать (8)"), 16.0f, true);
        groupButton.setBounds (anchor->getRight() - t - 46, anchor->getY() + (anchor->getHeight() - 30) / 2, t + 30, 30);
        groupButton.toFront (false);
    }
    const auto caption = tr ("Сгруппировать (") + juce::String ((int) selected.size()) + ")";
    // The text is left alone while the button is hidden, so a button fading out keeps its last
    // count.
    if (shown && groupButton.getButtonText() != caption)
        groupButton.setButtonText (caption);
    if (const auto& fade = EditorServices::installed().fadeGlassButton)
        fade (groupButton, shown);
    else
    {
        groupButton.setVisible (shown);
        groupButton.setAlpha (shown ? 1.0f : 0.0f);
    }
    // Only the row under the button makes room for it; every other row goes back to 0, including
    // the one that held the button before.
    for (auto* component : rows)
        if (auto* row = dynamic_cast<TrackRowView*> (component))
            row->groupButtonMargin = row == anchor && shown ? groupButton.getWidth() + 24 : 0;
}

} // namespace kvn
