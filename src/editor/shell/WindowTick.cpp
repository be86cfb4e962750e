// The window's 16 ms tick: the drag and fit bookkeeping, the fades, the
// rows' meters, glow and flash, the quick path during a pass and the full
// refresh on every 16th tick.

#include "editor/shell/KorvaneEditor.h"

#include "ara/DocumentController.h"
#include "editor/shell/RowTick.h"
#include "editor/shell/TrackFacts.h"
#include "platform/os/Clock.h"
#include "render/LevelMeters.h"
#include "shell/Guard.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace kvn
{

namespace
{
// Milliseconds, while the row animation, glow and flash count in seconds, hence the divisions by
// 1000. Each tick first advances the window's own fades and fits, then the rows, and ends in
// either a cheap repaint of the running pass or a full refresh. The blank callbacks add repaints
// between ticks; they may step the row animation as well because it is computed from its start
// time, not from the number of calls. Meters are shared by the document's windows, the other state
// belongs to this one.
double nowMs()
{
    return os::highResolutionMilliseconds();
}
} // namespace

void KorvaneEditor::refreshTick()
{
    guarded ("KorvaneEditor::refreshTick", [this] { tick(); });
}

void KorvaneEditor::tick()
{
    // Ends a drag still on record when no button is down, whatever became of the mouse-up, so that
    // the drop line and target outline do not stay on screen.
    if (state.draggedRow != nullptr && !juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        state.draggedRow = nullptr;
        state.dropLineY = -1;
        state.dropTargetGroup = -1000;
        state.dropTargetBounds = {};
        repaint();
    }

    // A solo switched in another window raises the shared count; the flag makes this very tick run
    // the full refresh.
    if (state.soloEditsSeen != state.document->soloEdits)
    {
        state.soloEditsSeen = state.document->soloEdits;
        state.fullRefreshDue = true;
    }
    if (state.renameGroupId != -1000 && nowMs() >= state.renameAtMs)
    {
        const auto folder = folderRows.find (state.renameGroupId);
        // Forgotten before the folder is tested, so the rename is tried once: a missing or hidden
        // folder drops it.
        state.renameGroupId = -1000;
        if (folder != folderRows.end() && folder->second != nullptr && folder->second->isVisible())
            folder->second->startRename();
    }
    if (state.rowAnimating)
        animateSpecRows();
    // Fits wait until the rows have been still for 0.25 s. With the start value of -1 a window
    // that has not animated yet passes at once.
    const double secondsSinceAnimation = nowMs() / 1000.0 - state.specAnimEndedAt;
    if (state.fit.fitOnce && !state.rowAnimating && secondsSinceAnimation > 0.25)
        fitWindowToRows (false);
    if (state.fit.fitPending && !state.rowAnimating && secondsSinceAnimation > 0.25 && nowMs() - state.fit.pendingFitSince > 450.0)
    {
        // Raised for this one call only, so that other calls of the fit do not count as the
        // delayed one.
        state.fit.applyPendingFit = true;
        fitWindowToRows (false);
        state.fit.applyPendingFit = false;
    }
    if (state.themeFadeAmount > 0.0f)
    {
        // 27 steps of 1/27 leave a rounding rest in a float: the fade ends on the 27th tick.
        state.themeFadeAmount = std::max (0.0f, state.themeFadeAmount - 1.0f / 27.0f);
        if (state.themeFadeAmount < 1.0e-4f)
            state.themeFadeAmount = 0.0f;
        if (state.themeFadeAmount <= 0.0f)
            themeFadeImage = {};
        repaint();
    }
    if (looks->testModeChanged())
        repaint();
    if (state.logoAnimation > 0.0f)
    {
        state.logoAnimation = std::max (0.0f, state.logoAnimation - 1.0f / 36.0f);
        repaint();
    }
    sizeWriter.poll();
    if (documentController != nullptr)
    {
        // Read before tickRows, which hands the position to the spectrum rows and decides on their
        // repaint.
        state.playheadSeconds = documentController->engine.playHeadSeconds.load();
        if (documentController->engine.runningLiveCount.load() > 0)
            documentController->startLivePump();
    }
    tickRows();

    ++state.refreshCounter;
    // Ticks 1 to 15 take the quick path and tick 16 the full one, about every 256 ms. The counter
    // may wrap, as 2^32 is a multiple of 16.
    if (state.refreshCounter % 16 != 0 && !state.fullRefreshDue)
    {
        if (documentController == nullptr)
            return;
        auto& engine = documentController->engine;
        // Asking the engine as well lets a pass that has just begun show on this tick instead of
        // at the next full refresh.
        if (!state.busy.passShown && !engine.busy.load())
            return;
        state.busy.passShown = true;
        state.busy.passProgress = engine.overallProgress.load();
        // The bar does not step back here: at 0.42 a pass value of 0.40 changes nothing, 0.45
        // moves it on.
        if (state.strip.kind == 2 && state.stripProgress >= 0.0)
            state.stripProgress = std::max (state.stripProgress, std::clamp (state.busy.passProgress, 0.0, 1.0));
        // Only the strip and the rows draw the pass: the rest of the window stays.
        if (const auto area = stripBounds (getWidth(), getHeight(), bypassTab.getRight()).area; !area.isEmpty())
            repaint (area);
        rowContent.repaint();
        return;
    }
    fullRefresh();
}

void KorvaneEditor::tickRows()
{
    const double now = nowMs() / 1000.0;
    const auto& services = EditorServices::installed();
    // Runs before the loop because the glow reads the level set here; during a pass the rows keep
    // their last level.
    if (documentController != nullptr && !state.busy.passShown)
        tickMeters();
    for (auto* component : rows)
    {
        auto* row = dynamic_cast<TrackRowView*> (component);
        if (row == nullptr)
            continue;
        const auto glow = stepGlow (row->glowValue, row->glowShown, row->glowAt, row->glowDirty, isLive (row->track), row->meterLevel, now);
        row->glowValue = glow.value;
        row->glowShown = glow.shown;
        row->glowAt = glow.at;
        row->glowDirty = false;
        const auto flash = stepFlash (row->flashStartedAt, row->flashAmount, now);
        row->flashAmount = flash.amount;
        row->flashStartedAt = flash.startedAt;
        if (flash.repaint || glow.repaint)
            row->repaint();

        // The services may be unset, so each is tested before it is called.
        if (row->isVisible() && row->delayReadoutVisible() && services.wheelTargetText && services.wheelTargetText (*this, *row))
        {
            if (services.showSelectedObjectDelay)
                services.showSelectedObjectDelay (*this, *row, true);
            if (services.syncShownObject)
                services.syncShownObject (*this, row->trackKey, *row);
        }
    }

    // The repainted position moves only with a repaint, so steps under 1 ms add up until they
    // count. The differing start values, -1 and -2, cause a first repaint.
    const bool repaintSpectra = std::abs (state.playheadSeconds - state.repaintedPlayhead) > 0.001;
    if (repaintSpectra)
        state.repaintedPlayhead = state.playheadSeconds;
    const bool hold = state.busy.passShown || state.busy.rowProgressShown;
    for (auto* component : rows)
        if (auto* spec = dynamic_cast<SpecRowView*> (component))
        {
            // Hidden rows get the values too, so that they are current when shown.
            spec->playheadSeconds = state.playheadSeconds;
            spec->trimPreview = state.pendingWheelTrim;
            spec->analysisHold = hold;
            if (repaintSpectra && spec->isShowing())
                spec->repaint();
        }
}

void KorvaneEditor::tickMeters()
{
    auto& block = levelMeterBlock();
    // The document's windows show one set of meters: the window that saw
    // the last take takes the new peaks, the others show what it took.
    auto& document = *state.document;
    // Example: windows A and B have both seen take 5. A ticks, takes the peaks and makes it 6; B
    // sees 5 against 6, shows A's values and notes 6. Whichever ticks next takes again, so no
    // window has to be in charge and closing one does not stop the meters.
    const bool take = state.meterTakesSeen == document.meterTakes;
    if (take)
        ++document.meterTakes;
    state.meterTakesSeen = document.meterTakes;
    std::map<int, float> loudestOfGroup;
    for (auto* component : rows)
    {
        auto* row = dynamic_cast<TrackRowView*> (component);
        if (row == nullptr)
            continue;
        auto& meter = document.meters[row->trackKey];
        if (take)
        {
            meter.level = meterLevelFromPeak (block.take (levelMeterKey (row->trackKey)));
            // The fall-back is given no time, so its pace follows the number of calls; it must run
            // once per take, not once per window.
            meter.shown = meterFallBack (meter.shown, meter.level);
        }
        row->meterLevel = meter.level;
        const float shown = meter.shown;
        if (shown != row->meterShown)
        {
            row->meterShown = shown;
            if (row->getWidth() > 0 && row->getHeight() > 0)
                row->repaint (0, 0, std::min (row->getWidth(), 22), row->getHeight());
        }
        const auto& t = row->track;
        if (hasResult (t) && inGroup (t) && folderRows.count (groupOf (t)) > 0)
        {
            auto& loudest = loudestOfGroup[groupOf (t)];
            loudest = std::max (loudest, row->meterShown);
        }
    }
    for (auto& [group, folder] : folderRows)
    {
        const auto found = loudestOfGroup.find (group);
        const float level = found != loudestOfGroup.end() ? found->second : 0.0f;
        // A folder shows its loudest row, so 0.2 and 0.6 give 0.6, and one without a contributing
        // row goes to 0. Changes up to 0.004 are not stored and therefore add up.
        if (std::abs (level - folder->meterShown) > 0.004f)
        {
            folder->meterShown = level;
            if (folder->getWidth() > 0 && folder->getHeight() > 0)
                folder->repaint (0, 0, std::min (folder->getWidth(), 40), folder->getHeight());
        }
    }
}

void KorvaneEditor::onAnimationBlank()
{
    guarded ("KorvaneEditor animation blank",
             [this]
             {
                 if (state.rowAnimating)
                     animateSpecRows();
             });
}

void KorvaneEditor::onProgressBlank()
{
    guarded ("KorvaneEditor progress blank",
             [this]
             {
                 if (documentController == nullptr)
                     return;
                 // A pass repaints its strip area only; progress within rows repaints the list.
                 if (state.busy.passShown)
                 {
                     if (const auto area = passStripArea (getWidth(), getHeight()); !area.isEmpty())
                         repaint (area);
                 }
                 else if (state.busy.rowProgressShown)
                     viewport->repaint();
             });
}

void KorvaneEditor::animateSpecRows()
{
    const double now = nowMs() / 1000.0;
    bool animating = false;
    for (auto* row : rows)
        if (auto* spec = dynamic_cast<SpecRowView*> (row))
        {
            const auto step = advanceOpenFraction (spec->openStart, spec->openTarget, spec->openStartedAt, now);
            spec->openFraction = step.fraction;
            animating = animating || step.animating;
            // The target is tested too, because a row that starts to open also has fraction 0 and
            // must stay visible. A closing row is hidden only once fully shut.
            if (spec->openFraction <= 0.0f && spec->openTarget <= 0.0f && spec->isVisible())
                spec->setVisible (false);
        }
    // Compares with the previous flag, so it must come before the assignment below; the noted time
    // starts the quiet period the fits wait for.
    if (state.rowAnimating && !animating)
        state.specAnimEndedAt = now;
    state.rowAnimating = animating;
    // Lays the rows out for the new fractions, including the final step.
    resized();
}
} // namespace kvn
