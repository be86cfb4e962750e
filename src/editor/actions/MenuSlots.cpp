/*
 * Fills the editor's service table with lambdas that connect window events to the menu, grouping,
 * palette, drag, seek and object-selection actions. The lambdas fetch what they need from the
 * window (controller, engine, window state, and the MenuWindowData kept in its properties), call
 * functions that take these as plain arguments, and write results back to the window. An object
 * selection arrives either from a click in the editor or from the host. Both routes store it in
 * the shared hostSelectionRecords() first, then end the row's wheel hold and recompute its wheel
 * target, because the delay readout is worked out from that stored target.
 */
#include "editor/actions/MenuSlots.h"

#include "ara/DocumentController.h"
#include "editor/actions/GroupActions.h"
#include "editor/actions/ObjectActions.h"
#include "editor/actions/RecalcControl.h"
#include "editor/actions/UiSnapshot.h"
#include "editor/actions/WindowAccess.h"
#include "editor/rows/TrackRow.h"
#include "editor/shell/HostTrack.h"
#include "editor/shell/KorvaneEditor.h"
#include "editor/shell/Theme.h"
#include "platform/os/Clock.h"
#include "shell/Guard.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <set>

namespace kvn::actions
{
namespace
{
// Reading and writing the window data must use this same key, otherwise menuDataOf would make
// fresh data on each call and lose the open menu, drag and palette.
const juce::Identifier dataProperty ("kvnMenuWindowData");

// Clock for click times and wheel targets, in seconds: 2500 ms gives 2.5. onHostSelection passes
// the same clock undivided, in milliseconds, so the two values must not be mixed.
double nowSeconds()
{
    return os::highResolutionMilliseconds() / 1000.0;
}

/** Listens to every document whose objects the records hold, and makes them
    forget a document's objects when it closes: an object made later at the
    same address is then never taken for one of them. */
class DocumentCloseWatch : public ara::ARADocumentListener
{
public:
    void watch (ara::ARADocument& document)
    {
        // insert reports true only for a document not yet in the set, so repeated calls add the
        // listener once and willDestroyDocument has just one to remove.
        if (watched.insert (&document).second)
            document.addListener (this);
    }

    void willDestroyDocument (ara::ARADocument* document) override
    {
        // The records are cleared while the pointer still identifies this document. Erasing it
        // from the set afterwards matters too: a later document at the same address would
        // otherwise count as watched and never get a listener.
        forgetDocument (hostSelectionRecords(), document);
        document->removeListener (this);
        watched.erase (document);
    }

private:
    std::set<ara::ARADocument*> watched;
};

// One watch serves the whole module, since the records it cleans are shared by all windows. It is
// built on the first call.
DocumentCloseWatch& documentCloseWatch()
{
    static DocumentCloseWatch watch;
    return watch;
}

// Gives the document as a bare pointer that tags clicks and host selections with their owner, or
// null without a controller or document. Asking also registers the close watch, so a tag handed
// out here is already covered when its document closes.
const void* documentOf (KorvaneEditor& editor)
{
    auto* controller = editor.getDocumentController();
    auto* document = controller != nullptr ? controller->getDocument() : nullptr;
    if (document != nullptr)
        forgetWhenDocumentCloses (*document);
    return document;
}

/** The window's folder rows, ascending by group id, for the groups of the
    snapshot (null: of the window's track rows, folded ones too). */
std::vector<FolderRowInfo> foldersOf (KorvaneEditor& editor, const Snapshot* tracks)
{
    // The set both sorts the ids and removes repeats: tracks in groups 3, 1, 3 yield 1, 3, which
    // gives the ascending order of the result.
    std::set<int> groups;
    if (tracks != nullptr)
        for (const auto& [key, t] : *tracks)
            groups.insert (t.alignment.group);
    else
        forEachRow<TrackRowView> (editor, [&groups] (TrackRowView& row) { groups.insert (row.track.alignment.group); });
    std::vector<FolderRowInfo> folders;
    // A group without a folder row in this window is left out, so the result can be shorter than
    // the set of groups. Bounds are converted from the parent's to the editor's coordinates.
    for (const int g : groups)
        if (auto* row = editor.getFolderRow (g))
            folders.push_back ({ g, row->ordinal, row->groupName, row->colour, row->isShowing(),
                                 editor.getLocalArea (row->getParentComponent(), row->getBounds()) });
    return folders;
}

std::vector<ListRowInfo> visibleTrackRows (KorvaneEditor& editor)
{
    std::vector<ListRowInfo> rows;
    forEachRow<TrackRowView> (editor,
                              [&] (TrackRowView& row)
                              {
                                  // Hidden rows are skipped, so the drag is given only rows that
                                  // can take a place on screen.
                                  if (!row.isVisible())
                                      return;
                                  const auto colour = trackColour (row.track);
                                  // The rectangle is in editor coordinates, the same space as the
                                  // mouse position that dragTrackInList compares it with.
                                  rows.push_back ({ row.trackKey, editor.getLocalArea (row.getParentComponent(), row.getBounds()),
                                                    showsInGroup (row.track), row.track.alignment.group, colour });
                              });
    return rows;
}

/** The closed hand the list shows while a track is dragged, drawn here
    (the framework's own one is decoded from a GIF whose decoder reads out
    of its table's bounds). */
juce::MouseCursor makeDraggingHandCursor()
{
    juce::Image image (juce::Image::ARGB, 24, 24, true);
    juce::Graphics g (image);
    juce::Path hand;
    // The palm spans x 5 to 19. The four fingers start at 5.5, 8.9, 12.3 and 15.7 and are 3.2
    // wide, so the last ends at 18.9, still over the palm, with 0.2 between neighbours.
    hand.addRoundedRectangle (5.0f, 9.0f, 14.0f, 11.0f, 4.0f);
    for (int f = 0; f < 4; ++f)
        hand.addRoundedRectangle (5.5f + 3.4f * (float) f, 6.0f, 3.2f, 7.0f, 1.6f);
    hand.addRoundedRectangle (2.5f, 11.0f, 5.0f, 3.2f, 1.6f);
    g.setColour (juce::Colours::white);
    // Fill comes before stroke so that the black outline stays on top; white inside black remains
    // readable on light and dark backgrounds.
    g.fillPath (hand);
    g.setColour (juce::Colours::black);
    g.strokePath (hand, juce::PathStrokeType (1.0f));
    // The hot spot is the middle of the 24 by 24 image.
    return juce::MouseCursor (image, 12, 12);
}

// Returns as soon as the box is shown; the work happens later in the callback, once the user has
// answered.
void confirmStartFromScratch (KorvaneEditor& editor)
{
    // The window can be closed while the question is still open, so the callback holds a pointer
    // that turns null instead of a plain reference.
    juce::Component::SafePointer<KorvaneEditor> window (&editor);
    juce::AlertWindow::showOkCancelBox (
        juce::MessageBoxIconType::QuestionIcon, translate ("Начать с нуля?"),
        translate ("Все ручные группы, названия, связи, задержки и цвета будут сброшены, сохранённые результаты анализа удалены. Плагин "
                   "заново прочитает все дорожки и проанализирует их, как только что добавленный."),
        translate ("Начать с нуля"), translate ("Отмена"), &editor,
        juce::ModalCallbackFunction::create (
            [window] (int result)
            {
                guarded ("start from scratch dialog",
                         [&]
                         {
                             if (window == nullptr)
                                 return;
                             // The controller is looked up when the answer comes, not when the
                             // question is asked, because the document may have changed in
                             // between.
                             auto* controller = window->getDocumentController();
                             startFromScratch (result, controller != nullptr ? &controller->engine : nullptr, controller,
                                               window->getState());
                             // The answer itself goes to startFromScratch, but the window drops
                             // its selection and shows the new status only after OK (a result
                             // other than 0) and with a document present.
                             if (result != 0 && controller != nullptr)
                             {
                                 clearSelection (*window);
                                 showStatusMessage (window->getState(), translate ("Анализ"));
                                 window->repaint();
                             }
                         });
            }));
}

/** Recomputes a row's wheel target; true when it changed. */
bool refreshWheelTarget (KorvaneEditor& editor, TrackRowView& view)
{
    // Creates the track's entry on first use. wheelTargetOf reads this same entry, so callers
    // refresh here before they ask for the target.
    auto& state = menuDataOf (editor).wheel[view.trackKey];
    auto* row = dynamic_cast<TrackRow*> (&view);
    juce::String line;
    const bool changed = wheelTargetText (state, line, view.track, view.trackKey, hostSelectionRecords(), editor.getState().playheadSeconds,
                                          nowSeconds(), hostDisplayName());
    // The tooltip follows the text, not the return value: the wording can differ while the target
    // is the same object. Comparing first avoids rebuilding an unchanged tooltip. A view that is
    // not a TrackRow has no tooltip to update, but its target is still recomputed.
    if (row != nullptr && line != row->delayTablo.wheelTargetLine)
    {
        row->delayTablo.wheelTargetLine = line;
        row->delayTablo.updateDelayTooltip();
    }
    return changed;
}

// Updates the delay readout for the row's stored wheel target. It does not recompute that target,
// so refreshWheelTarget has to run first when the selection has changed.
void showTargetDelay (KorvaneEditor& editor, TrackRowView& view, bool animate)
{
    auto* row = dynamic_cast<TrackRow*> (&view);
    if (row == nullptr)
        return;
    const auto& pending = editor.getState().pendingWheelTrim;
    // The pending wheel trim is passed with its own track and object, so that it can be matched
    // against this row and its target; the readout's drag state goes along for the same choice.
    const auto values =
        readoutValues (view.track, view.trackKey, wheelTargetOf (editor, view.trackKey),
                       { pending.track, pending.object, pending.trimSamples }, row->delayTablo.dragging, row->delayTablo.manualOffset);
    row->delayTablo.setDelayValues (values.delay, values.trim, view.track.sampleRate, animate);
}

// Brings the graphs and the object strip of one track into line with the row's wheel target, when
// shownObjectChoice asks for a change.
void syncGraphsObject (KorvaneEditor& editor, TrackKey track, TrackRowView& view)
{
    auto& shown = editor.getState().shownObjects;
    // Checking count before at keeps the lookup from adding an entry for a track that has shown no
    // object yet; such a track counts as null.
    const auto current = shown.count (track) > 0 ? shown.at (track) : nullptr;
    const auto choice = shownObjectChoice (view.track, wheelTargetOf (editor, track), current);
    // An empty choice means the graphs stay as they are, which avoids dropping their caches and
    // repainting for nothing.
    if (!choice)
        return;
    // Stored in the window state as well as in the rows, because the next call reads it from there
    // as the current object.
    shown[track] = *choice;
    forEachRow<SpecRowView> (editor,
                             [&] (SpecRowView& spec)
                             {
                                 if (spec.trackKey != track)
                                     return;
                                 spec.shownObject = *choice;
                                 // The cached drawing belongs to the previous object, so it has to
                                 // go before the repaint or the old curves could be shown again.
                                 spec.dropDrawingCache();
                                 spec.repaint();
                             });
    forEachRow<ObjectStripView> (editor,
                                 [&] (ObjectStripView& strip)
                                 {
                                     if (strip.trackKey != track)
                                         return;
                                     strip.shownObject = *choice;
                                     strip.repaint();
                                 });
}

void selectForGraph (KorvaneEditor& editor, TrackKey track, const void* region, double seconds)
{
    // The click must be recorded before the loop below, since refreshWheelTarget works from these
    // records.
    recordObjectClick (editor.getState(), hostSelectionRecords(), track, region, seconds, nowSeconds(), documentOf (editor));
    forEachRow<TrackRowView> (editor,
                              [&] (TrackRowView& row)
                              {
                                  if (row.trackKey != track)
                                      return;
                                  // Zero ends any running hold, so the refresh on the next line
                                  // may switch to the clicked object at once.
                                  menuDataOf (editor).wheel[track].holdUntil = 0.0;
                                  if (refreshWheelTarget (editor, row))
                                      showTargetDelay (editor, row, true);
                              });
    // Stays "none" in the log line when the track has no spectrum row in this window.
    juce::String description = "none";
    forEachRow<SpecRowView> (editor,
                             [&] (SpecRowView& spec)
                             {
                                 if (spec.trackKey != track)
                                     return;
                                 // The clicked region is set directly, without asking
                                 // shownObjectChoice: here the user has named the object.
                                 spec.shownObject = region;
                                 spec.dropDrawingCache();
                                 spec.repaint();
                                 description = shownGraphDescription (spec.track.rows, region);
                             });
    forEachRow<ObjectStripView> (editor,
                                 [&] (ObjectStripView& strip)
                                 {
                                     if (strip.trackKey != track)
                                         return;
                                     strip.shownObject = region;
                                     strip.repaint();
                                 });
    logLine ("ui: object selected on a track -> graph shows " + description);
}
} // namespace

void forgetWhenDocumentCloses (ara::ARADocument& document)
{
    documentCloseWatch().watch (document);
}

MenuWindowData& menuDataOf (KorvaneEditor& editor)
{
    auto& properties = editor.getProperties();
    // A property that is unset or holds another type gives null here and leads to new data being
    // made.
    if (auto* data = dynamic_cast<MenuWindowData*> (properties[dataProperty].getObject()))
        return *data;
    auto* data = new MenuWindowData();
    // The var takes a counted reference, which makes the property set the owner. The returned
    // reference is therefore good only while the window exists and the property is not replaced.
    properties.set (dataProperty, juce::var (data));
    return *data;
}

RegionKey wheelTargetOf (KorvaneEditor& editor, TrackKey track)
{
    const auto& wheel = menuDataOf (editor).wheel;
    // Uses find, not the index operator, so that asking about a track never creates wheel state
    // for it.
    const auto it = wheel.find (track);
    return it != wheel.end() ? it->second.wheelTarget : nullptr;
}

// Bundles the engine, controller, state and callbacks for the menu functions. Engine and
// controller are null without a document. The bundle refers to the window's own state, so it is
// built for one action and not kept.
MenuWindow menuWindowOf (KorvaneEditor& editor)
{
    auto* controller = editor.getDocumentController();
    MenuWindow w{ controller != nullptr ? &controller->engine : nullptr, controller, editor.getState(), menuDataOf (editor).menu };
    juce::Component::SafePointer<KorvaneEditor> window (&editor);
    // Repaint alone checks that the window still exists; the callbacks below capture the editor by
    // reference and must be called during its lifetime.
    w.repaint = [window]
    {
        if (window != nullptr)
            window->repaint();
    };
    w.confirmStartFromScratch = [&editor] { confirmStartFromScratch (editor); };
    w.groupSelectedTracks = [&editor] { groupSelectedTracks (editor); };
    w.clearSelection = [&editor] { clearSelection (editor); };
    w.applyTrackColour = [&editor] (TrackKey track, std::uint32_t colour) { applyTrackColour (editor, track, colour); };
    // The index is a position in the very snapshot passed with it, and the assignment built from
    // that snapshot has the same order; an index from another snapshot could point at a different
    // track.
    w.groups.unlink = [&editor] (const Snapshot& tracks, std::size_t i)
    { applyGroupChange (editor, withTrackAlone (groupAssignment (tracks), (int) i), nullptr, "unlink"); };
    w.groups.toAuto = [&editor] (const Snapshot& tracks, std::size_t i)
    { applyGroupChange (editor, withTrackUnlinked (groupAssignment (tracks), (int) i), nullptr, "to auto"); };
    // One -1 per track: three tracks give -1, -1, -1, which leaves no manual group assignment.
    w.groups.allAuto = [&editor] (const Snapshot& tracks)
    { applyGroupChange (editor, std::vector<std::int32_t> (tracks.size(), -1), nullptr, "all auto"); };
    w.groups.link = [&editor] (const Snapshot& tracks, std::size_t i, std::size_t j)
    {
        // The group change comes first, then the pair is linked and track i is aligned to track j.
        // The keys are taken from the snapshot, so they still name the same two tracks after the
        // change.
        applyGroupChange (editor, withTrackLinked (groupAssignment (tracks), (int) i, (int) j), tracks[j].first, "link");
        if (auto* engine = engineOf (editor))
        {
            linkPairNow (*engine, tracks[i].first, tracks[j].first);
            alignTrackToTrack (*engine, tracks[i].first, tracks[j].first);
        }
    };
    return w;
}

void onHostSelection (KorvaneEditor& editor, const ara::ARAViewSelection& selection)
{
    // A selection that was not stored changes nothing, so the rows are left untouched.
    if (!storeHostSelection (hostSelectionRecords(), selectionInputOf (selection, documentOf (editor)), os::highResolutionMilliseconds()))
        return;
    forEachRow<TrackRowView> (editor,
                              [&editor] (TrackRowView& row)
                              {
                                  menuDataOf (editor).wheel[row.trackKey].holdUntil = 0.0;
                                  // Rows whose target stayed the same keep their readout and
                                  // graphs. For the others the refresh must come first, because
                                  // both calls below read the new target.
                                  if (refreshWheelTarget (editor, row))
                                  {
                                      showTargetDelay (editor, row, true);
                                      syncGraphsObject (editor, row.trackKey, row);
                                  }
                              });
}

void installMenuAndSelectionSlots (EditorServices& services)
{
    services.defaultGroupName = [] (int ordinal) { return defaultGroupName (ordinal); };
    services.buildTrackMenu = [] (KorvaneEditor& editor, TrackKey track, juce::PopupMenu& menu)
    {
        auto* controller = editor.getDocumentController();
        UiStatus status;
        Snapshot tracks;
        // Without a controller the snapshot call is skipped. When no snapshot was taken, the menu
        // is built with null tracks and no folders.
        const bool taken = controller != nullptr && takeUiSnapshot (controller->engine, status, tracks);
        // The inputs point at the local snapshot, so they are valid only for the buildTrackMenu
        // call below.
        TrackMenuInputs in{ controller != nullptr,
                            taken ? &tracks : nullptr,
                            track,
                            editor.getState().selectedTracks,
                            taken ? foldersOf (editor, &tracks) : std::vector<FolderRowInfo>{},
                            controller != nullptr ? (int) controller->removedTracks.size() : 0 };
        // The menu keys live in the window's menu state, the same state pickTrackMenuItem passes
        // on with the chosen id.
        buildTrackMenu (in, menuDataOf (editor).menu.menuKeys, menu);
    };
    services.pickTrackMenuItem = [] (KorvaneEditor& editor, TrackKey track, int id)
    {
        auto w = menuWindowOf (editor);
        return groupMenuPick (w, track, id);
    };
    services.dragTrackInList = [] (KorvaneEditor& editor, TrackKey track, TrackRowView&, const juce::MouseEvent& e, int phase)
    {
        auto& state = editor.getState();
        auto& drag = menuDataOf (editor).menu.drag;
        // The window's tick ends a drag whose button was let go elsewhere.
        if (state.draggedRow == nullptr)
            endTrackDrag (drag);
        // Mouse events arrive relative to the component that got them; converting to the editor
        // makes them comparable with the row and folder rectangles.
        const auto at = e.getEventRelativeTo (&editor).getPosition();
        // Rows and folders are gathered anew for each event, so the drop position fits the current
        // layout. The null snapshot makes foldersOf take its groups from the rows, without asking
        // the engine.
        const auto step = dragTrackInList (drag, state.manualTrackOrder, state.selectedTracks, track, at, phase, visibleTrackRows (editor),
                                           foldersOf (editor, nullptr));
        // The outcome is copied to the window state. The check at the top of this lambda reads
        // draggedRow back on the next event, so clearing it elsewhere ends the drag.
        state.draggedRow = drag.dragged;
        state.dropLineY = drag.dropLineY;
        state.dropTargetGroup = drag.dropGroup;
        state.dropTargetBounds = drag.dropRect;
        state.dropTargetColour = drag.dropColour;
        // 1 asks for the closed hand and 2 for the normal cursor; other values leave the cursor
        // alone.
        if (step.cursor == 1)
        {
            // Kept by the window, so that it goes with the window's desktop.
            auto& cursor = menuDataOf (editor).draggingCursor;
            if (!cursor)
                cursor = makeDraggingHandCursor();
            editor.setMouseCursor (*cursor);
        }
        else if (step.cursor == 2)
            editor.setMouseCursor (juce::MouseCursor::NormalCursor);
        // The order changed although the tracks did not, so the signature is reset to keep the old
        // row layout from passing as current.
        if (step.orderChanged)
            state.rowSignature = {};
        // Filled only when the drag step asks for a change of group; a plain reordering leaves it
        // empty.
        if (!step.moveTracks.empty())
        {
            auto w = menuWindowOf (editor);
            moveTracksToGroup (w, step.moveTracks, step.moveTarget);
        }
        if (step.repaint)
            editor.repaint();
    };
    services.seekFromRow = [] (KorvaneEditor& editor, double seconds) { requestHostSeek (editor.getDocumentController(), seconds); };
    services.selectObjectForGraph = [] (KorvaneEditor& editor, TrackKey track, const void* region, double seconds)
    { selectForGraph (editor, track, region, seconds); };
    services.applyObjectSettingsToTrack = [] (KorvaneEditor& editor, TrackKey track, const void* region)
    { applyObjectSettingsToTrack (engineOf (editor), track, region); };
    services.wheelTargetText = [] (KorvaneEditor& editor, TrackRowView& row) { return refreshWheelTarget (editor, row); };
    services.showSelectedObjectDelay = [] (KorvaneEditor& editor, TrackRowView& row, bool animate)
    { showTargetDelay (editor, row, animate); };
    services.syncShownObject = [] (KorvaneEditor& editor, TrackKey track, TrackRowView& row) { syncGraphsObject (editor, track, row); };
    services.onHostSelection = onHostSelection;
    services.applyOrUpdateAnalysis = [] (KorvaneEditor& editor)
    {
        auto* controller = editor.getDocumentController();
        // The action is worked out from the window state at the moment of the click, and the
        // engine may be null.
        applyOrUpdateAnalysis (controller != nullptr ? &controller->engine : nullptr, stripActionOf (editor.getState()), editor.getState());
    };
    services.cancelFromStatusStrip = [] (KorvaneEditor& editor)
    {
        auto* controller = editor.getDocumentController();
        cancelFromStatusStrip (controller != nullptr ? &controller->engine : nullptr, stripActionOf (editor.getState()), editor.getState());
    };
    services.openRowPalette = [] (KorvaneEditor& editor, TrackRowView& row, bool alignLeft)
    { openPalette (editor, row, alignLeft, nullptr); };
    // The flag from the caller is ignored here: a palette opened beside a given component is
    // always left aligned.
    services.openPalette = [] (KorvaneEditor& editor, TrackRowView& row, bool, juce::Component& anchor)
    { openPalette (editor, row, true, &anchor); };
    services.clearSelection = [] (KorvaneEditor& editor) { clearSelection (editor); };
    // Returns true only when a palette was open and has been closed, which tells the caller
    // whether Escape was used up.
    services.closePaletteOnEscape = [] (KorvaneEditor& editor)
    {
        if (menuDataOf (editor).palette == nullptr)
            return false;
        dismissPalette (editor);
        return true;
    };
}

} // namespace kvn::actions
