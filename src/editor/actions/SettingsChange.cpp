/*
 * Stores an edited track settings record in the engine and carries out what the edit asks for.
 * changeTrackSettings lets its caller edit a copy of the stored record and hands it to
 * applyTrackSettingsChange, which logs the differences and marks the spectral work. Inside a
 * SettingsChangeScope the regroup and the wake-up are only noted, and the scope's destructor does
 * them once. The open scope is kept per thread, so scopes must end on their own thread, in reverse
 * order of opening.
 */
#include "editor/actions/SettingsChange.h"

#include "editor/actions/UndoRedo.h"
#include "editor/shell/TrackFacts.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/EngineThreadFlags.h"
#include "platform/os/Clock.h"
#include "shell/Guard.h"
#include "shell/Log.h"

#include <cmath>
#include <cstdio>

namespace kvn::actions
{
namespace
{
/** The innermost open scope of this thread (the message thread's actions). */
thread_local SettingsChangeScope* openScope = nullptr;

/** The clock value 120 ms from now, never 0 (0 means no deadline). */
std::uint32_t spectralStageDeadline()
{
    // If the unsigned sum wraps round to exactly 0, the deadline becomes 1, a millisecond later.
    // The caller sets one only when none is pending, so quick successive changes do not keep
    // pushing it back.
    const auto deadline = os::millisecondCounter() + 120u;
    return deadline != 0 ? deadline : 1u;
}

juce::String quoted (const juce::String& name)
{
    return " for '" + name + "'";
}

juce::String bandWord (std::int32_t band)
{
    switch (band)
    {
        case 1:
            return juce::String::fromUTF8 ("LOW (по басам)");
        case 2:
            return juce::String::fromUTF8 ("MID+HIGH (по средним и верхам)");
        default:
            return "auto";
    }
}

/** Everything that differs between the stored and the normalised record,
    as lines, and the follow-ups it asks for. */
struct ChangeOutcome
{
    bool lamp = false, grouping = false, spectral = false;
};

// Changes nothing in the engine. As s is already normalised, an edit that was clamped back to the
// stored value writes no line.
ChangeOutcome logChanges (const TrackState& track, const TrackSettings& stored, const TrackSettings& s)
{
    const auto forName = quoted (track.name);
    ChangeOutcome out;
    if (s.spectralLimit != stored.spectralLimit)
        logLine ("user: spectral phase limit " + generalNumber (limitCodeHz (s.spectralLimit)) + " Hz (value "
                 + juce::String (s.spectralLimit) + ")" + forName);
    if (s.lrSpectralLimit != stored.lrSpectralLimit)
        logLine ("user: spectral phase inside stereo file (L/R) " + generalNumber (limitCodeHz (s.lrSpectralLimit)) + " Hz (value "
                 + juce::String (s.lrSpectralLimit) + ")" + forName);
    if (s.lowerEdgeHz != stored.lowerEdgeHz || s.lrLowerEdgeHz != stored.lrLowerEdgeHz)
        logLine ("user: spectral phase lower edge " + generalNumber (s.lowerEdgeHz) + " Hz, L/R " + generalNumber (s.lrLowerEdgeHz)
                 + " Hz (0 = bottom)" + forName);
    if (s.spectrumOff != stored.spectrumOff)
        logLine (juce::String ("user: Spectrum lamp ") + (s.spectrumOff ? "OFF (spectral correction bypassed)" : "ON") + forName);
    if (s.lrReferenceChannel != stored.lrReferenceChannel)
        logLine (juce::String ("user: L/R reference channel inside the file -> ")
                 + (s.lrReferenceChannel == 1 ? "L" : (s.lrReferenceChannel == 2 ? "R" : "auto")) + forName);
    if (s.group != stored.group)
        logLine ("user: group setting " + juce::String (stored.group) + " -> " + juce::String (s.group)
                 + " (-1 auto, -2 alone, >= 0 hand-made)" + forName);
    if (s.msConfirmed != stored.msConfirmed)
        logLine ("user: Mid/Side "
                 + (s.msConfirmed ? juce::String::fromUTF8 ("CONFIRMED by user («this is M/S»)")
                                  : juce::String ("back to auto (only with a name hint)"))
                 + forName);
    if (s.msRejected != stored.msRejected)
        logLine (juce::String ("user: Mid/Side detection ") + (s.msRejected ? "OVERRIDDEN (not M/S: normal stereo / A-B)" : "auto")
                 + forName);

    const bool partnerChanged = s.linkPartner != stored.linkPartner;
    const bool ownPair = s.alignmentBand != stored.alignmentBand || partnerChanged;
    if (partnerChanged && s.linkPartner.isEmpty())
        logLine ("user: hand link to a partner track cleared" + forName);
    if (ownPair)
        logLine ("user: alignment band " + bandWord (s.alignmentBand) + forName + " - this track's pair only, no full recalculation");

    out.lamp = s.bypass != stored.bypass || s.hidden != stored.hidden;
    // handReference asks for a regroup without a line of its own here, while spectrumOff is logged
    // above but sets no follow-up.
    out.grouping = ownPair || s.handReference != stored.handReference || s.group != stored.group || s.msConfirmed != stored.msConfirmed
                   || s.msRejected != stored.msRejected || s.lrReferenceChannel != stored.lrReferenceChannel;
    out.spectral = s.spectralLimit != stored.spectralLimit || s.lrSpectralLimit != stored.lrSpectralLimit
                   || s.lowerEdgeHz != stored.lowerEdgeHz || s.lrLowerEdgeHz != stored.lrLowerEdgeHz;
    return out;
}
} // namespace

double limitCodeHz (std::int32_t code) noexcept
{
    // Both scales run geometrically from 200 to 20000 Hz. Code 1 gives 200, code 50 about 1954 and
    // code 100 gives 20000, as do 101 to 999. On the fine scale 1000 is 200 Hz again and 10999
    // reaches the 20000 Hz ceiling.
    if (code <= 0)
        return 0.0;
    if (code < 1000)
        return 200.0 * std::pow (100.0, (double) (std::min (code, 100) - 1) / 99.0);
    return 200.0 * std::pow (100.0, (double) std::min (code - 1000, 9999) / 9999.0);
}

juce::String generalNumber (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.6g", value);
    return text;
}

void regroupFromKnownPairsNow (AlignmentEngine& engine, const char* place)
{
    // Cleared however the regroup ends, so that no later work of this
    // thread is answered from the caches only.
    struct KnownPairsOnly
    {
        KnownPairsOnly() noexcept { threadInInstantRegroup = true; }
        ~KnownPairsOnly() { threadInInstantRegroup = false; }
    } const knownPairsOnly;
    guarded (place,
             [&engine]
             {
                 // With no regroup service set, the snapshot is still refreshed. An exception from
                 // the regroup leaves the lambda before the refresh.
                 if (engine.services.regroup)
                     engine.services.regroup (engine);
                 refreshRenderSnapshot (engine);
             });
}

void instantRegroup (AlignmentEngine& engine)
{
    engine.settingsRegroupRequested = true;
    regroupFromKnownPairsNow (engine, "instant regroup");
    logLine (juce::String ("user: grouping change applied at once from the known pairs")
             + (engine.analysisRunning ? " (analysis keeps running)" : ""));
}

void applyTrackSettingsChange (AlignmentEngine& engine, ara::ARARegionSequence* track, TrackSettings settings)
{
    {
        // The lock is re-entrant: an open SettingsChangeScope already holds it on this thread, and
        // this block gives back only its own level.
        const juce::ScopedLock lock (engine.mainLock);
        const auto it = engine.tracks.find (track);
        if (it == engine.tracks.end())
            return;
        auto& state = it->second;
        // Comes before the first write, because the loop below can also change other tracks, whose
        // old marks belong in the same undo step.
        pushUndoSnapshot (engine);

        const auto stored = state.settings;
        // Newly marking a hand reference clears the mark on the rest of its group: with A and B in
        // group 2 and B marked, marking A unmarks B. The group is the one before this edit, as
        // state still holds the old settings.
        if (settings.handReference && !stored.handReference)
            for (auto& [key, other] : engine.tracks)
                if (key != track && groupOf (other) == groupOf (state))
                    other.settings.handReference = false;

        const auto s = normaliseTrackSettings (settings, stored);
        const auto outcome = logChanges (state, stored, s);
        // A new band or partner is answered by the regroup that logChanges asks for, so the
        // track's queued recalculation is dropped.
        if (s.alignmentBand != stored.alignmentBand || s.linkPartner != stored.linkPartner)
            engine.recalcQueued.erase (track);

        if (outcome.spectral)
        {
            for (auto& [region, object] : engine.objects)
                if (object.track == track)
                {
                    // Values no setting produces: the next spectral stage
                    // designs the object's filters again with the new limits.
                    object.correctionAmount0 = -1.0;
                    object.filterLowerEdgeHz = -2.0;
                }
            // The spectral stage runs on the engine thread's next deadline.
            if (engine.regroupDeadlineMs == 0)
                engine.regroupDeadlineMs = spectralStageDeadline();
        }

        state.settings = s;
        if (stored.dynamicShift)
            logLine ("user: dynamic shift off for '" + state.name + "' role "
                     + (!inGroup (state) ? "solo" : (isReference (state) ? "group-reference" : "member"))
                     + " (cached, no re-analysis, no pair recompute)");
        // The line tells the state after the edit, not which field changed: showing a hidden track
        // that is also bypassed still logs OFF.
        if (outcome.lamp)
            logLine (juce::String ("user: track lamp ") + (s.bypass || s.hidden ? "OFF (processing off, group unchanged)" : "ON")
                     + quoted (state.name));

        // A scope on the same engine takes over the regroup, the async update and the notify.
        // Under a scope for another engine the change acts at once.
        if (openScope != nullptr && &openScope->engine == &engine)
        {
            openScope->regroupDue = openScope->regroupDue || outcome.grouping;
            openScope->changed = true;
            return;
        }
        if (outcome.grouping)
            instantRegroup (engine);
        engine.triggerAsyncUpdate();
    }
    // Outside the block, so that the woken engine thread does not run straight into the main lock
    // held here.
    engine.notify();
}

void changeTrackSettings (AlignmentEngine& engine, ara::ARARegionSequence* track, const std::function<void (TrackSettings&)>& change)
{
    // Holds the main lock from the read to the store, so the record cannot change in between. For
    // an unknown track the scope's changed stays false and its destructor wakes nobody.
    const SettingsChangeScope once (engine);
    const auto it = engine.tracks.find (track);
    if (it == engine.tracks.end())
        return;
    auto settings = it->second.settings;
    {
        // Released again before change runs the caller's code.
        const juce::ScopedLock trimLock (engine.trimQueueLock);
        if (const auto queued = engine.queuedTrackTrims.find (track); queued != engine.queuedTrackTrims.end())
            settings.manualTrim = queued->second;
    }
    change (settings);
    applyTrackSettingsChange (engine, track, settings);
}

SettingsChangeScope::SettingsChangeScope (AlignmentEngine& e)
    : engine (e)
    , outer (openScope)
{
    engine.mainLock.enter();
    openScope = this;
}

SettingsChangeScope::~SettingsChangeScope()
{
    openScope = outer;
    // With scope B nested in A on one engine, B finds A as its outer, passes its flags up and does
    // nothing else; A has no outer and acts for both.
    const bool act = changed && (outer == nullptr || &outer->engine != &engine);
    if (outer != nullptr && &outer->engine == &engine)
    {
        outer->regroupDue = outer->regroupDue || regroupDue;
        outer->changed = outer->changed || changed;
    }
    if (act)
    {
        if (regroupDue)
            instantRegroup (engine);
        engine.triggerAsyncUpdate();
    }
    // Released before the notify, for the same reason as in applyTrackSettingsChange; the regroup
    // above still needed the lock.
    engine.mainLock.exit();
    if (act)
        engine.notify();
}

} // namespace kvn::actions
