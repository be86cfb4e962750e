/*
 * Carries out actions on single objects of a track: seeking the host, recording clicks, describing
 * what the graphs show, and copying one object's alignment to the rest of its track. Most of these
 * are short steps on the window state or records passed in. The copy is different: it changes the
 * engine's objects under mainLock, refreshes the render snapshot before releasing it, and only
 * then logs and notifies.
 */
#include "editor/actions/ObjectActions.h"

#include "ara/DocumentController.h"
#include "editor/shell/WindowState.h"
#include "editor/texts/RowDisplayHelpers.h"
#include "engine/core/AlignmentEngine.h"
#include "shell/Log.h"

namespace kvn::actions
{
namespace
{
/** The object's alignment result, everything a pass decides for it. */
void copyAlignmentResult (SourceRecord& to, const SourceRecord& from)
{
    // The fields are listed by hand, so a new result field has to be added here or the copies will
    // differ from their source. Track, name, lrOrigin and settingsApplied are not copied; the
    // caller sets the last two itself.
    to.lrResult = from.lrResult;
    to.lrMeasured = from.lrMeasured;
    to.lrAnalysed = from.lrAnalysed;
    to.refResult = from.refResult;
    to.refDerived = from.refDerived;
    to.refConfident = from.refConfident;
    to.hasObjectDelay = from.hasObjectDelay;
    to.objectDelay = from.objectDelay;
    to.objectPolarity = from.objectPolarity;
    to.lrState = from.lrState;
    to.lrInPhaseRestored = from.lrInPhaseRestored;
    to.curve0 = from.curve0;
    to.curve1 = from.curve1;
    to.curve0AtShift = from.curve0AtShift;
    to.curve1AtShift = from.curve1AtShift;
    to.curve0Alt = from.curve0Alt;
    to.curve1Alt = from.curve1Alt;
    to.fir0 = from.fir0;
    to.fir1 = from.fir1;
    to.measure0 = from.measure0;
    to.measure1 = from.measure1;
    to.correctionAmount0 = from.correctionAmount0;
    to.correctionAmount1 = from.correctionAmount1;
    to.designParamA = from.designParamA;
    to.designParamB = from.designParamB;
    to.designMode = from.designMode;
    to.curveSign = from.curveSign;
    to.ownCorrection0 = from.ownCorrection0;
    to.ownCorrection1 = from.ownCorrection1;
    to.spectralShift0 = from.spectralShift0;
    to.spectralShift1 = from.spectralShift1;
    to.spectralDelay = from.spectralDelay;
    to.useSpectralDelay = from.useSpectralDelay;
    to.spectralDelayAdd = from.spectralDelayAdd;
    to.spectralDelayBasis = from.spectralDelayBasis;
    to.delayCurve = from.delayCurve;
    to.lrCurve = from.lrCurve;
    to.filterLowerEdgeHz = from.filterLowerEdgeHz;
    to.filterLrLowerEdgeHz = from.filterLrLowerEdgeHz;
}
} // namespace

void requestHostSeek (DocumentController* controller, double seconds)
{
    // Rounded for the log only: 12.34567 is written as 12.346, while the host gets the full value.
    const auto at = juce::String (seconds, 3);
    if (controller == nullptr)
    {
        logLine ("UI seek " + at + " s not sent: no ARA document");
        return;
    }
    auto* playback = controller->getDocumentController()->getHostPlaybackController();
    // A host need not offer playback control, so this can be null even with an open document.
    if (playback == nullptr)
    {
        logLine ("UI seek " + at + " s not sent: host has no playback controller");
        return;
    }
    playback->requestSetPlaybackPosition (seconds);
    // The window's cursor moves before the host answers (if it does).
    controller->engine.playHeadSeconds.store (seconds);
    logLine ("UI seek requested " + at + " s (ARA requestSetPlaybackPosition; the host may ignore it)");
}

void rememberViewRange (WindowState& window, TrackKey track, double start, double end)
{
    // Replaces the track's earlier range; the values are stored as given.
    window.viewRanges[track] = { start, end };
}

void recordObjectClick (WindowState& window, HostSelectionRecords& records, TrackKey track, RegionKey region, double seconds,
                        double nowSeconds, const void* document)
{
    window.shownObjects[track] = region;
    window.shownObjectValues[track] = seconds;
    // Replaces the track's previous click. The document is kept with it so that the records can
    // tell whose object the region is.
    records.clicked[track] = { seconds, region, nowSeconds, document };
}

juce::String graphDescription (const std::vector<ObjectRow>& rows, RegionKey region, bool lrView)
{
    const auto* key = static_cast<const ara::ARAPlaybackRegion*> (region);
    // The two views have separate pickers, and below separate fields: those ending in 1 belong to
    // L/R, those ending in 0 to the cross view.
    const auto* row = lrView ? pickLrObjectRow (rows, key, -1.0) : pickObjectRow (rows, key, -1.0);
    if (row == nullptr)
        return "none";
    // The delay has two decimals, so a shift of 12.5 reads "delay 12.50 smp".
    return row->name + " delay " + juce::String (row->shownShift, 2) + " smp, " + (lrView ? "L/R" : "cross") + " max "
           + juce::String (lrView ? row->maxPhaseDeg1 : row->maxPhaseDeg0) + " deg, limit "
           + juce::String (lrView ? row->coherentLimitHz1 : row->coherentLimitHz0) + " Hz";
}

juce::String shownGraphDescription (const std::vector<ObjectRow>& rows, RegionKey region)
{
    const auto main = graphDescription (rows, region, false);
    // Comparing with "none" is unambiguous, because the text for a found row always contains "
    // delay ".
    return main != "none" ? main : graphDescription (rows, region, true);
}

int applyObjectSettingsToTrack (AlignmentEngine* engine, TrackKey track, RegionKey region)
{
    if (engine == nullptr || region == nullptr)
        return 0;
    int copies = 0;
    juce::String name;
    {
        // The lock covers only this block, so logging and notifying below happen after it is
        // released.
        const juce::ScopedLock lock (engine->mainLock);
        const auto from = engine->objects.find (static_cast<ara::ARAPlaybackRegion*> (const_cast<void*> (region)));
        // The object must also belong to the given track; a region of another track is refused
        // before anything is written.
        if (from == engine->objects.end() || from->second.track != track)
            return 0;
        auto& source = from->second;
        // The source is skipped by its key. A track with three objects therefore gives two copies.
        // Nothing is added to the map in the loop, so the source reference stays valid.
        for (auto& [other, target] : engine->objects)
            if (target.track == track && other != from->first)
            {
                copyAlignmentResult (target, source);
                // Its in-file L/R result now says it came from another object by hand.
                target.lrOrigin = 4;
                target.settingsApplied = true;
                ++copies;
            }
        // An object alone on its track leaves here before it is marked, so its state is unchanged.
        if (copies == 0)
            return 0;
        // The source is marked as well, so that it is treated like its copies and does not drift
        // away from them.
        source.settingsApplied = true;
        // Copied while the lock is held, because the log line below runs without it and must not
        // read the record.
        name = source.name;
        engine->triggerAsyncUpdate();
        // Done under the same lock as the copying, so the refreshed snapshot includes all the
        // copies and not just some of them.
        refreshRenderSnapshot (*engine);
    }
    logLine ("user: object settings '" + name + "' applied to all objects of the track (" + juce::String (copies)
             + juce::String::fromUTF8 (") — delay, polarity, spectrum and L/R"));
    engine->notify();
    return copies;
}

} // namespace kvn::actions
