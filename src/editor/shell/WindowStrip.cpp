// The status strip written from a full refresh: the busy edges, the strip's
// kind, texts and links with their tooltips, the live result's settled state
// and glow, the operation report, the track summary and the status line.

#include "editor/shell/KorvaneEditor.h"

#include "ara/DocumentController.h"
#include "editor/shell/HostTrack.h"
#include "platform/os/Clock.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

// Works in a fixed order, because later steps read what earlier ones leave in the window's state.
// The busy edges are settled first, since the strip decision, the operation report and the status
// line all depend on them. The links are then laid out, and the new strip content is compared with
// the last one before it replaces it. Needs a document controller, which it uses untested; an
// empty track list switches the window to its waiting view.
void KorvaneEditor::writeStatusStrip (const UiStatus& status, const Snapshot& tracks)
{
    auto& engine = documentController->engine;
    const double now = os::highResolutionMilliseconds();
    const auto change = updateBusyEdges (state.busy, status, engine.busy.load(), now);
    if (change.rebuildRows)
        state.rowSignature.clear();
    if (change.dropSpectrumCaches)
        for (auto* component : rows)
            if (auto* spec = dynamic_cast<SpecRowView*> (component))
            {
                spec->dropDrawingCache();
                spec->repaint();
            }
    recalcButton.setEnabled (true);

    // The busy edges are timed on the high-resolution clock, the stop message and the background
    // phase on this counter, so times from the two must not be subtracted from each other.
    const auto counter = os::millisecondCounter();
    StripEngineValues values;
    values.busy = engine.busy.load();
    values.phaseCode = engine.phaseCode.load();
    values.phaseProgress = engine.progress.load();
    const bool held = state.busy.passShown || state.busy.rowProgressShown || status.running || status.queued;
    values.userStopMs = stopMessageStart (state.stopMessage, engine.stopHonouredMs.load(), held, counter);
    values.stopRequested = engine.stopFlag.load();
    values.stopForNewRequest = engine.stopForNewRequest.load();
    values.objectsRead = engine.recalcObjectCount.load();

    StripWindowInputs window;
    window.passShown = state.busy.passShown;
    window.rowProgressShown = state.busy.rowProgressShown;
    window.operationTitle = state.operationTitle;
    window.operationWatched = state.operationWatched;
    window.longPhase = trackBackgroundPhase (state.phaseSince, values.phaseCode, counter);
    window.nowCounterMs = counter;
    window.hostName = hostDisplayName();

    const auto strip = decideStrip (status, tracks, values, window);
    // Kind 2 with progress 0.42 stores 0.42 and its percentage text. Any other kind, or a negative
    // progress, stores -1 and no text, which also keeps the quick ticks from advancing the bar.
    if (strip.progress >= 0.0 && (strip.kind == 2 || strip.kind == 4))
    {
        state.stripProgress = strip.progress;
        state.stripPercent = percentText (std::min (1.0, strip.progress));
    }
    else
    {
        state.stripProgress = -1.0;
        state.stripPercent.clear();
    }

    // With kind 0 the links keep their old bounds and captions; they are only hidden further down.
    const bool refreshesLinks = strip.kind != 0;
    const bool cancelOn = strip.links == StripLinks::analysis || strip.links == StripLinks::live;
    if (refreshesLinks)
    {
        const auto bounds = stripBounds (getWidth(), getHeight(), bypassTab.getRight());
        if (cancelLink.getBounds() != bounds.cancelLink)
            cancelLink.setBounds (bounds.cancelLink);
        if (applyLink.getBounds() != bounds.applyLink)
            applyLink.setBounds (bounds.applyLink);
        // During an analysis the apply link stays visible but disabled, and its tooltip says that
        // the result switches on by itself.
        applyLink.setEnabled ((strip.links == StripLinks::live && strip.liveHasWindows) || strip.links == StripLinks::update);
        const auto applyCaption = strip.links == StripLinks::update ? translate ("Обновить анализ") : translate ("Применить");
        if (applyLink.getButtonText() != applyCaption)
            applyLink.setButtonText (applyCaption);
        cancelLink.setButtonText (translate ("Отменить"));
        const bool liveOn = strip.links == StripLinks::live;
        const auto applyTip = liveOn ? translate ("Посчитать тем же способом, что ARA, по всему прослушанному и включить.")
                                     : translate ("Результат включится сам, как только будет готов.");
        const auto cancelTip = liveOn ? translate ("Отбросить прослушанное: остаётся то, что звучало до анализа.")
                                      : translate ("Остановить: вернётся ровно то, что звучало до анализа.");
        if (applyLink.getTooltip() != applyTip)
            applyLink.setTooltip (applyTip);
        if (cancelLink.getTooltip() != cancelTip)
            cancelLink.setTooltip (cancelTip);
    }
    // Compares with the content of the previous refresh, so it has to run before state.strip is
    // overwritten.
    if (strip.kind != state.strip.kind || strip.title != state.strip.title || strip.detail != state.strip.detail
        || strip.trackName != state.strip.trackName || strip.liveTrack != state.strip.liveTrack || applyLink.isVisible() != refreshesLinks)
    {
        applyLink.setVisible (refreshesLinks && strip.links != StripLinks::hidden);
        cancelLink.setVisible (refreshesLinks && strip.links != StripLinks::hidden && cancelOn);
        repaint();
    }
    state.strip = strip;
    stopLink.setVisible (false);

    // The live result's settled state, and its glow easing 8 % of the way per refresh.
    const float glowTarget = strip.liveSettled ? 1.0f : 0.0f;
    // From 0 towards 1 the glow goes 0.08, 0.1536 and so on, the rest shrinking by a factor of
    // 0.92. On the 67th refresh the rest is about 0.0037 and the snap below sets exactly 1, which
    // the easing alone would not reach.
    float glow = state.stripLiveGlow + 0.08f * (glowTarget - state.stripLiveGlow);
    if (std::abs (glowTarget - glow) < 0.004f)
        glow = glowTarget;
    const bool glowMoved = std::abs (glow - state.stripLiveGlow) > 0.0005f;
    state.stripLiveGlow = glow;
    if (glowMoved || strip.liveSettled != state.stripLiveSettled)
    {
        state.stripLiveSettled = strip.liveSettled;
        if (refreshesLinks)
            repaint();
    }

    // The end of a watched operation is seen as the pass no longer being shown. Clearing the watch
    // flag makes the report a single event, and its time is that of this refresh.
    if (state.operationWatched && !state.busy.passShown)
    {
        state.operationReport =
            operationReportText (state.operationTitle, juce::Time::getCurrentTime().formatted ("%H:%M"), values.objectsRead);
        state.operationWatched = false;
        state.rowSignature.clear();
        logLine ("UI: " + state.operationReport);
        repaint();
    }

    state.trackSummary = trackSummaryText (tracks);
    state.statusLine = statusLineText (status, tracks, state.busy.passShown, window.hostName);
    state.objectsChangedShown = status.objectsChanged;
    waitLabel.setText (state.statusLine, juce::dontSendNotification);
    const bool waiting = tracks.empty();
    // The label's own visibility is tested too, because waitingForHost starts out true and a first
    // refresh without tracks would otherwise see no change and leave the label as it was. The
    // layout is redone only on such a switch.
    if (waiting != state.waitingForHost || waitLabel.isVisible() != waiting)
    {
        state.waitingForHost = waiting;
        waitLabel.setVisible (waiting);
        recalcButton.setVisible (waiting);
        resized();
    }
    // The hint about changed objects takes the place of the status line, except during a pass; the
    // track summary is the second line either way.
    const auto tip =
        (state.objectsChangedShown && !state.busy.passShown ? translate ("Объекты изменились — нажмите «Пересчитать»") : state.statusLine)
        + "\n" + state.trackSummary;
    if (recalcButton.getTooltip() != tip)
        recalcButton.setTooltip (tip);
}

} // namespace kvn
