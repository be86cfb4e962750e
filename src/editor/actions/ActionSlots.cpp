/*
 * Connects the editor's controls to the functions that carry them out, by filling the function
 * slots of EditorServices. A function whose parameters already match is stored directly; the
 * lambdas adapt the others. No lambda stores a reference to the services, an engine or an insert:
 * each works on the editor or engine it is handed.
 */
#include "editor/actions/ActionSlots.h"

#include "editor/actions/GroupActions.h"
#include "editor/actions/RowActions.h"
#include "editor/actions/SettingsChange.h"
#include "editor/actions/UiSnapshot.h"
#include "editor/actions/UndoRedo.h"
#include "editor/actions/WindowAccess.h"
#include "editor/actions/WindowCallbacks.h"
#include "editor/actions/WindowPrefs.h"
#include "engine/core/AlignmentEngine.h"
#include "render/StereoInsert.h"

namespace kvn::actions
{

void installSettingsAndWindowSlots (EditorServices& s)
{
    using Key = EditorServices::Key;
    s.takeUiSnapshot = takeUiSnapshot;

    // Track rows
    s.applyRowSettings = applyRowSettings;
    s.applyWheelTrim = applyWheelTrim;
    // Without an engine the click does nothing.
    s.setGroupBypassFromRow = [] (KorvaneEditor& editor, Key track, bool bypass)
    {
        if (auto* engine = engineOf (editor))
            setGroupBypassFromRow (*engine, engineKey (track), bypass);
    };
    s.updateSelectionFromClick = updateSelectionFromClick;
    // The slot passes a last bool that applySpectrumSlider does not take, so it is dropped here.
    s.applySpectrumSlider = [] (KorvaneEditor& editor, Key track, TrackRowView& row, int value, bool)
    { applySpectrumSlider (editor, track, row, value); };
    s.toggleTrackObjects = toggleTrackObjects;
    s.setPendingFocusTrack = setPendingFocusTrack;
    s.applyTrackColour = applyTrackColour;

    // Group folder rows
    s.applyTrackSettingsChanges = [] (AlignmentEngine& engine, const std::vector<std::pair<Key, TrackSettings>>& changes)
    {
        // One scope spans the whole list: it is made before the first change and ends after the
        // last, so keep it outside the loop.
        const SettingsChangeScope scope (engine);
        for (const auto& [track, settings] : changes)
            applyTrackSettingsChange (engine, engineKey (track), settings);
    };
    s.pushUndoSnapshot = pushUndoSnapshot;

    // Header, list and status strip
    s.undoRedo = undoRedoFromWindow;
    s.groupSelectedTracks = groupSelectedTracks;
    s.breakGroupClasp = breakGroupClasp;
    s.toggleGlobalBypass = [] (KorvaneEditor& editor)
    {
        if (auto* engine = engineOf (editor))
            toggleGlobalBypass (*engine);
    };
    s.rescanAndRecalculate = rescanAndRecalculate;
    s.toggleShowSwitchedOff = toggleShowSwitchedOff;
    s.stopAnalysisFromPlate = stopAnalysisFromPlate;
    s.makeWindowTaller = makeWindowTaller;
    s.makeWindowShorter = makeWindowShorter;
    s.chooseTheme = chooseTheme;
    s.toggleLanguage = toggleLanguage;

    // The live insert's row
    auto onInsert = [] (auto action)
    {
        // The member pointer is captured by value because the slot outlives this call of onInsert.
        // The insert is looked up at each call, so the slot follows whichever one the editor has
        // then, and does nothing when there is none.
        return [action] (KorvaneEditor& editor)
        {
            if (auto* insert = liveInsertOf (editor))
                (insert->*action)();
        };
    };
    s.startLiveListening = onInsert (&StereoInsert::startLiveListening);
    s.cancelLiveListening = onInsert (&StereoInsert::cancelLiveListening);
    s.toggleLiveProcessing = onInsert (&StereoInsert::toggleLiveProcessing);
    // onInsert builds slots that take only the editor, so those with a value to pass on are
    // written out.
    s.setLiveProcessing = [] (KorvaneEditor& editor, bool lampOn)
    {
        if (auto* insert = liveInsertOf (editor))
            insert->setLiveProcessing (lampOn);
    };
    s.setLiveManualDelay = [] (KorvaneEditor& editor, float trimSamples)
    {
        if (auto* insert = liveInsertOf (editor))
            insert->setLiveManualDelay (trimSamples);
    };
    s.setLiveSpectralBand = setLiveSpectralBand;
}

} // namespace kvn::actions
