#include "editor/actions/WindowCallbacks.h"

#include "ara/DocumentController.h"
#include "ara/DocumentWalk.h"
#include "editor/actions/RecalcControl.h"
#include "editor/actions/UndoRedo.h"
#include "editor/actions/WindowAccess.h"
#include "engine/core/AlignmentEngine.h"
#include "render/StereoInsert.h"
#include "shell/KorvaneProcessor.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>

namespace kvn::actions
{

bool undoRedoFromWindow (KorvaneEditor& editor, bool redo)
{
    auto* engine = engineOf (editor);
    if (engine == nullptr || !undoRedo (*engine, redo))
        return false;
    auto& state = editor.getState();
    state.rowSignature.clear();
    state.fit.fitOnce = true;
    state.fullRefreshDue = true;
    editor.repaint();
    return true;
}

void toggleGlobalBypass (AlignmentEngine& engine)
{
    const bool off = !engine.globalBypass.load();
    engine.globalBypass = off;
    engine.triggerAsyncUpdate();
    logLine (juce::String ("user: global apply ")
             + (off ? "OFF (exact dry copy: no shift, no L/R, no polarity, no crossfade; latency 0 = same as ON)" : "ON (latency 0)"));
}

void rescanAndRecalculate (KorvaneEditor& editor)
{
    auto* controller = editor.getDocumentController();
    if (controller == nullptr)
        return;
    auto& engine = controller->engine;
    if (auto* document = controller->getDocument())
    {
        if (!engine.isRegionLive)
            engine.isRegionLive = [controller] (ara::ARAPlaybackRegion* region) { return controller->isRegionLive (region); };
        walkDocument (engine, *document, true, false);
    }
    recalculateAll (engine);
}

void toggleShowSwitchedOff (KorvaneEditor& editor)
{
    auto& state = editor.getState();
    state.showSwitchedOff = !state.showSwitchedOff;
    state.rowSignature.clear();
    state.fullRefreshDue = true;
}

void stopAnalysisFromPlate (KorvaneEditor& editor)
{
    if (auto* engine = engineOf (editor))
    {
        logLine ("user: stop analysis (plate button)");
        stopAnalysis (*engine);
    }
}

double liveBandUpperHz (std::int32_t v) noexcept
{
    if (v == TrackSettings::automaticLimitCode || v < 1)
        return 0.0;
    if (v <= 999)
        return 200.0 * std::pow (100.0, (double) std::min (v - 1, 99) / 99.0);
    return 200.0 * std::pow (100.0, (double) std::min (v - 1000, 9999) / 9999.0);
}

StereoInsert* liveInsertOf (KorvaneEditor& editor) noexcept
{
    auto* processor = dynamic_cast<KorvaneProcessor*> (editor.getAudioProcessor());
    return processor != nullptr ? dynamic_cast<StereoInsert*> (processor->insert.get()) : nullptr;
}

void setLiveSpectralBand (KorvaneEditor& editor, const TrackSettings& settings)
{
    if (auto* insert = liveInsertOf (editor))
        insert->setLiveSpectralBand (settings.lowerEdgeHz, liveBandUpperHz (settings.spectralLimit));
}

} // namespace kvn::actions
