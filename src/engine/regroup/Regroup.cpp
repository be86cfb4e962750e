#include "engine/regroup/Regroup.h"

#include "engine/core/EngineThreadFlags.h"
#include "engine/grouping/FilterLowEndCheck.h"
#include "engine/grouping/PolarityLowEndCheck.h"
#include "engine/regroup/RegroupFrame.h"
#include "platform/os/Process.h"

#include <map>
#include <memory>
#include <set>
#include <type_traits>
#include <vector>

namespace kvn
{
namespace
{
/** Copies the fields of an object that a regroup rewrites, between the
    engine's record and a backup that names them the same way. */
template <typename To, typename From>
void copyRegroupFields (To& to, const From& from)
{
    to.refResult = from.refResult;
    to.refDerived = from.refDerived;
    to.refConfident = from.refConfident;
    to.hasObjectDelay = from.hasObjectDelay;
    to.objectDelay = from.objectDelay;
    to.objectPolarity = from.objectPolarity;
    to.ownDisagrees = from.ownDisagrees;
    to.ownMismatch = from.ownMismatch;
    to.valueFromFile = from.valueFromFile;
    to.excludedFromFilePool = from.excludedFromFilePool;
    to.fileEstimateKnown = from.fileEstimateKnown;
    to.fileSimilarity = from.fileSimilarity;
    to.fileConfidence = from.fileConfidence;
    to.delayPointsFit = from.delayPointsFit;
    to.delayVerdict = from.delayVerdict;
    to.delayCurve = from.delayCurve;
    to.lrResult = from.lrResult;
    to.lrOrigin = from.lrOrigin;
    to.lrReMeasureBlocked = from.lrReMeasureBlocked;
    to.lrState = from.lrState;
    to.lrRangeLow = from.lrRangeLow;
    to.lrRangeHigh = from.lrRangeHigh;
    to.lrRangeValid = from.lrRangeValid;
    to.lrCurve = from.lrCurve;
    to.lrVerdict = from.lrVerdict;
}

/** The fields of an object that a regroup rewrites. */
struct ObjectResults
{
    RobustResult refResult;
    bool refDerived = false;
    bool refConfident = false;
    bool hasObjectDelay = false;
    double objectDelay = 0.0;
    std::int32_t objectPolarity = 1;
    bool ownDisagrees = false;
    bool ownMismatch = false;
    bool valueFromFile = false;
    bool excludedFromFilePool = false;
    bool fileEstimateKnown = false;
    double fileSimilarity = 0.0;
    double fileConfidence = 0.0;
    std::vector<std::pair<double, double>> delayPointsFit;
    juce::String delayVerdict;
    std::shared_ptr<const DelayCurve> delayCurve;
    RobustResult lrResult;
    std::int32_t lrOrigin = 0;
    bool lrReMeasureBlocked = false;
    std::int32_t lrState = 0;
    double lrRangeLow = 0.0;
    double lrRangeHigh = 0.0;
    bool lrRangeValid = false;
    std::shared_ptr<const DelayCurve> lrCurve;
    juce::String lrVerdict;
};

/** Everything of the engine's model that a regroup writes, as it was before. */
struct RegroupBackup
{
    explicit RegroupBackup (const AlignmentEngine& engine)
        : tracks (engine.tracks)
        , pendingTrackSettings (engine.pendingTrackSettings)
        , recalcQueue (engine.recalcQueue)
        , recalcQueued (engine.recalcQueued)
        , settingsRegroupRequested (engine.settingsRegroupRequested)
        , fileDelayRecords (engine.fileDelayRecords)
    {
        for (const auto& [region, o] : engine.objects)
            copyRegroupFields (objects[region], o);
    }

    /** Keeps whole copies of the objects that the chosen stored results are
        about to replace: putting one back writes every field of an object,
        not only those a regroup rewrites. Called just before they are put
        back, so the copies hold this regroup's results. */
    void keepObjectsOfChosenResults (const AlignmentEngine& engine)
    {
        for (const auto& [track, state] : engine.tracks)
        {
            const auto slot = state.settings.resultSlot;
            if (track == engine.liveTrack || slot == araResultSlot || !isValidResultSlot (slot))
                continue;
            const auto slots = engine.storedResults.find (track);
            if (slots == engine.storedResults.end() || !slots->second[(size_t) slot].holdsResult)
                continue;
            for (const auto& [region, stored] : slots->second[(size_t) slot].storedObjects)
                if (const auto present = engine.objects.find (region); present != engine.objects.end())
                    wholeObjects.emplace (region, present->second);
        }
    }

    void restore (AlignmentEngine& engine) noexcept
    {
        static_assert (std::is_nothrow_move_assignable_v<SourceRecord>);
        // Whole records first, as they were before the stored results went
        // in; then the regroup's own fields as they were before the call.
        for (auto& [region, saved] : wholeObjects)
            if (const auto present = engine.objects.find (region); present != engine.objects.end())
                present->second = std::move (saved);

        // Assignments of records that already exist: the maps keep their nodes.
        try
        {
            for (auto& [track, state] : engine.tracks)
                if (const auto saved = tracks.find (track); saved != tracks.end())
                    state = saved->second;
            for (auto& [region, o] : engine.objects)
                if (const auto saved = objects.find (region); saved != objects.end())
                    copyRegroupFields (o, saved->second);
            engine.pendingTrackSettings = pendingTrackSettings;
            engine.recalcQueue = recalcQueue;
            engine.recalcQueued = recalcQueued;
            engine.settingsRegroupRequested = settingsRegroupRequested;
            engine.fileDelayRecords = fileDelayRecords;
        }
        catch (...)
        {
            // Out of memory while putting the model back: the next regroup
            // rebuilds every result from the measurements.
        }
    }

    std::map<ara::ARARegionSequence*, TrackState> tracks;
    std::map<ara::ARAPlaybackRegion*, ObjectResults> objects;
    std::map<juce::String, TrackSettings> pendingTrackSettings;
    std::vector<ara::ARARegionSequence*> recalcQueue;
    std::set<ara::ARARegionSequence*> recalcQueued;
    bool settingsRegroupRequested = false;
    FileDelayRecords fileDelayRecords;
    std::map<ara::ARAPlaybackRegion*, SourceRecord> wholeObjects;
};

void runRegroup (AlignmentEngine& engine, RegroupBackup& backup)
{
    RegroupFrame f (engine);
    f.trackList = engine.matrixTracks;
    f.trackCount = (int) f.trackList.size();
    engine.fileDelayRecords.clear();
    engine.conditionedLinks.requests.clear();

    mergePendingSettings (f);
    if (f.trackCount == 0)
        return;

    f.index.build (engine.objects);
    f.indexCachedPairs();
    copyPairMatrix (f);
    gatherOwnHits (f);
    presetGroupsAndPairHeads (f);
    cutUnsurePairs (f);
    buildGroupingMatrix (f);
    groupTracksByPriority (f);
    buildReferenceTrees (f);
    measureReferencePairsAhead (f, os::usableProcessors());

    std::vector<bool> linkedThisCall ((size_t) f.trackCount, false);
    for (const int t : perTrackOrder (f))
    {
        TrackPass pass;
        pass.t = t;
        pass.track = f.trackList[(size_t) t];
        pass.state = f.stateOf (t);
        if (pass.state == nullptr)
            continue;
        linkToGroupReference (f, pass);
        measureObjectsAgainstReference (f, pass);
        poolSiblingPieces (f, pass);
        applyGlobalEnvelope (f, pass);
        checkTrackConsensus (f, pass);
        placeByMajorityDelay (f, pass);
        applyHandLink (f, pass, linkedThisCall);
        checkAgainstOtherCloseTracks (f, pass);
        linkToDirectInput (f, pass);
        classifyLink (f, pass);
        limitCorrectionToLinkBand (pass);
        buildMotionFiles (f, pass);
        alignLeftRight (f, pass);
        passObjectCurves (pass);
        delayPerFile (f, pass);
        oneLrShiftPerFile (pass);
        undoCheckedPolarityFlip (f, pass);
        publishObjectRows (f, pass);
        linkedThisCall[(size_t) t] = true;
    }
    backup.keepObjectsOfChosenResults (engine);
    finishRegroup (f);
}

GroupCheckModel checkModelOf (AlignmentEngine& engine, const SpectralKeyFunction& spectralKey)
{
    GroupCheckModel model{ engine.mainLock, engine.tracks, engine.objects, engine.stopFlag, engine.groupChecks, {}, {} };
    if (spectralKey)
        model.spectralSettingsKey = [&engine, spectralKey] (ara::ARARegionSequence* track, const TrackState& state)
        { return spectralKey (engine, track, state); };
    return model;
}
} // namespace

void regroup (AlignmentEngine& engine)
{
    RegroupBackup backup (engine);
    try
    {
        runRegroup (engine, backup);
    }
    catch (...)
    {
        backup.restore (engine);
        throw;
    }
}

void regroupFromKnownPairs (AlignmentEngine& engine)
{
    const bool wasInstant = threadInInstantRegroup;
    threadInInstantRegroup = true;
    struct Restore
    {
        bool previous;
        ~Restore() { threadInInstantRegroup = previous; }
    } restore{ wasInstant };
    const juce::ScopedLock lock (engine.mainLock);
    regroup (engine);
}

void installRegroup (EngineServices& services, SpectralKeyFunction spectralSettingsKey)
{
    services.regroup = [] (AlignmentEngine& engine) { regroup (engine); };
    services.checkGroupPolarityLowEnd = [] (AlignmentEngine& engine)
    {
        auto model = checkModelOf (engine, {});
        return checkGroupPolarityLowEnd (model);
    };
    services.checkGroupFilterLowEnd = [spectralSettingsKey] (AlignmentEngine& engine)
    {
        auto model = checkModelOf (engine, spectralSettingsKey);
        return checkGroupFilterLowEnd (model);
    };
}

} // namespace kvn
