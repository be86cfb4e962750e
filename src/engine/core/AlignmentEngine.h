#pragma once

#include "dsp/HeardMask.h"
#include "dsp/RobustResult.h"
#include "engine/core/AraForward.h"
#include "engine/core/ArchivedSourceState.h"
#include "engine/core/ConditionedLinks.h"
#include "engine/core/EngineServices.h"
#include "engine/core/FileDelayRecord.h"
#include "engine/core/GroupCheckState.h"
#include "engine/core/HeardRing.h"
#include "engine/core/LiveSession.h"
#include "engine/core/PairCacheEntry.h"
#include "engine/core/PairCacheMap.h"
#include "engine/core/PassRecord.h"
#include "engine/core/RegionRenderParams.h"
#include "engine/core/SampleCache.h"
#include "engine/core/TrackFeatureCache.h"
#include "engine/core/SourceRecord.h"
#include "engine/core/SourceSpanKey.h"
#include "engine/core/StoredResultSets.h"
#include "engine/core/StoredTrackResult.h"
#include "engine/core/TrackSettings.h"
#include "engine/core/TrackState.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace kvn
{

struct PhaseMeasure;
struct SpecAccum;
struct ModelSourceReader;
struct ObjectLoadOutputs;
class CachedPairIndex;
struct KeptRegroupResults;

namespace live
{
struct ObjPairResult;
}

/** The analysis model of one ARA document and the thread that rebuilds it.

    The engine owns one record per object (Source) and per track (TrackState),
    the stored result sets, the pair caches and pair matrix, the thumbnails,
    the frozen render parameters, the settings history, the queues through
    which the window and the host hand work to the engine thread, the progress
    the window shows and the ring through which the audio threads report what
    was heard. It is the thread "korvane analysis" (built stopped; the document
    walk starts it) and an asynchronous updater that tells the document
    controller which audio sources have new results.

    Threads and locks. Other threads only ask for work: they set flags and
    queues under mainLock (trims under trimQueueLock) and call notify(); nobody
    waits for the engine thread. All six locks are recursive. Lock order:
      - pairCacheLock may be taken while mainLock is held, never mainLock
        while pairCacheLock is held;
      - uiCopyLock may be taken inside mainLock, trimQueueLock inside uiCopyLock;
      - progressLock and sampleCacheLock are always taken alone, and neither
        is taken inside pairCacheLock;
      - nothing reads from the host under pairCacheLock or sampleCacheLock.
    The audio thread touches only the heard ring, lastHeardPosition,
    runningLiveCount, changeCounter and a try of mainLock; the window's
    refresh only tries mainLock. Members below without a lock of their own
    and not atomic are guarded by mainLock. */
class AlignmentEngine
    : public juce::Thread
    , public juce::AsyncUpdater
{
public:
    using Source = SourceRecord;
    using CacheEntry = PairCacheEntry;
    using LiveSess = LiveSession;
    using SnapRec = SourceResultSnapshot;

    /** Progress of one work item of the current progress phase, in the caller's units. */
    struct ProgressWork
    {
        double doneWork = 0.0;
        double expectedWork = 0.0;
    };

    /** An object trim read from the document archive, applied when the object appears. */
    struct RestoredObjectTrim
    {
        std::string sourceId;
        std::int64_t fileStart = 0;
        std::int64_t fileEnd = 0;
        double trim = 0.0;
    };

    /** Key of the regrouping's per-track file records. */
    struct TrackFileKey
    {
        ara::ARARegionSequence* track = nullptr;
        juce::String sourceId;
        std::int64_t value = 0;

        bool operator<(const TrackFileKey& o) const noexcept
        {
            return std::tie (track, sourceId, value) < std::tie (o.track, o.sourceId, o.value);
        }
    };

    /** A result text of the regrouping. */
    struct TrackResultText
    {
        juce::String text;
    };

    /** Key of the sample-read cache: content key, start (samples) and length. */
    using SampleCacheKey = SampleCache::Key;

    /** Builds the engine with every member at its initial value; the thread
        is not started. Message thread (inside the document controller's construction). */
    AlignmentEngine();

    /** Stops the thread (stopEngineThread) and destroys the model. Message thread. */
    ~AlignmentEngine() override;

    /** Asks the thread to exit, raises the stop flag so a pass inside a long
        read ends within one block, wakes the thread and cancels a pending
        asynchronous update; from another thread it then waits up to 10 s for
        the thread to end by itself (it is never killed). Empties isRegionLive,
        then onContentChanged. Returns false only when the thread is still
        running after the wait. On the engine thread it only signals. */
    bool stopEngineThread();

    //==============================================================================
    // The thread loop (EngineThreadLoop.cpp)

    /** The thread's whole life: turns until the thread is asked to exit or a
        fault in the analysis pass ends it. */
    void run() override;

    /** One turn of the loop after its wait: trims, due requests, the pass, the
        settings and deferred regroups, queued recalculations, compare passes,
        thumbnails and live hints. Returns false when the thread is to end.
        The engine thread calls it; tests drive turns with it on their own
        thread (with threadStopFlag pointing at stopFlag, as on the engine thread). */
    bool runTurn();

    /** The wait before the next turn: 30 ms while a deferred regroup is
        pending, else 300 ms. Takes mainLock. */
    int turnWaitMs();

    /** The live hint step of a turn (LiveHints.cpp). Engine thread, no lock held. */
    void liveHintStep();

    /** Tells the document controller which audio sources may have new
        results: under a try of mainLock collects the distinct sources of all
        objects (when the lock is busy it comes round again on a short timer,
        so the message thread neither waits for a pass nor spins on the lock),
        raises changeCounter, then calls onContentChanged once per source in
        address order and once with null. Message thread. */
    void handleAsyncUpdate() override;

    /** An update found the model busy and waits for its retry. Message thread. */
    bool isUpdateRetryScheduled() const noexcept { return updateRetry.isTimerRunning(); }

    //==============================================================================
    // The heard ring

    /** Reports a rendered block: nothing while no live session listens, for
        an empty block, or when the play head did not move; dropped when the
        ring is full. True when the entry was taken. Audio threads, any
        number at once: no lock, no allocation. */
    bool pushHeard (std::int64_t position, std::int32_t blockLength, double sampleRate) noexcept;

    /** Hands every complete entry to visit, oldest first. The live pump
        (the ring's one reader); it needs no lock. */
    template <typename Visitor>
    int drainHeard (Visitor&& visit)
    {
        return heardRing.drain (std::forward<Visitor> (visit));
    }

    //==============================================================================
    // Hand trims and the settings regroup (HandTrims.cpp, SettingsRegroup.cpp)

    /** Queues a track trim (samples) for the engine thread, replacing an
        older one of the track, and wakes the thread. Message thread; takes
        trimQueueLock only. */
    void queueTrackTrim (ara::ARARegionSequence* track, float trimSamples);
    /** The same for one object of a track. */
    void queueObjectTrim (ara::ARARegionSequence* track, ara::ARAPlaybackRegion* object, float trimSamples);

    /** Applies both trim queues (tracks first, then objects, in key order).
        Engine thread, no lock held. */
    void applyQueuedTrims();

    /** Sets a track's manual trim, clamped to +-20 ms of its rate; logs the
        change, sets the deferred regroup 120 ms ahead when none is pending,
        triggers the asynchronous update and wakes the thread. Nothing for an
        unknown track or an unchanged trim. Message thread (direct path) or
        engine thread; takes mainLock itself and logs after leaving it. */
    void setTrackTrim (ara::ARARegionSequence* track, float trimSamples);

    /** Gives one object of a track its own trim (clamped as above), splitting
        it out of a glued row of the track; always stored and logged. Nothing
        for an unknown track or object or an object of another track. Threads
        and locks as setTrackTrim. */
    void setObjectTrim (ara::ARARegionSequence* track, ara::ARAPlaybackRegion* object, float trimSamples);

    /** Refreshes shownTrim and ownTrim of the track's rows from its objects.
        Caller holds mainLock. */
    void refreshRowTrims (ara::ARARegionSequence* track);

    /** Answers a settings change: a regroup from the pairs already measured
        when the latest analysis ended more than 30 s ago (the window then
        asks to update the analysis when pairs are missing or groups changed),
        otherwise the missing pairs are measured first. Engine thread; takes
        the locks itself; phaseCode 2 while it runs. */
    void regroupAfterSettingsChange();

    /** Every track's group (or -1 when not in a group) in map order, each
        followed by ",". Caller holds mainLock. */
    static juce::String groupingSignature (const std::map<ara::ARARegionSequence*, TrackState>& tracks);

    /** The stored-result operations' view of the engine's maps. Caller holds mainLock. */
    ResultSetModel resultSetModel();

    //==============================================================================
    // Object loading and pair work (ObjectLoading.cpp, EnginePairWork.cpp, PairCaches.cpp).
    // None of these takes mainLock; analyseEntry may be called while the caller holds it.

    /** Reads one object (a span of an audio source) and measures it by
        itself: stereo flag, content key, thumbnail and, for two channels,
        its L/R time and polarity (see loadObjectSamples). Logs its
        "   load: " lines. Analysis workers or the engine thread, no lock. */
    bool loadObject (ara::ARAAudioSource* source, std::int64_t start, std::int64_t length, double sampleRate, RobustResult& lrResult,
                     bool& isStereo, std::uint64_t& contentKey, std::shared_ptr<const SpecAccum>& objectSpec,
                     std::vector<std::pair<double, double>>* lrPoints, std::vector<float>* thumbPeaks, std::vector<float>* thumbRms,
                     const araLive::HeardMask* mask, std::int64_t maskOffset);

    /** loadObject through a reader opened beforehand (openModelSourceReader):
        an object that was no longer in the model when it was opened fails as
        an unread object, and so does one without a reader (no host access).
        Analysis workers or the engine thread, no lock. */
    bool loadOpenedObject (ModelSourceReader& opened, std::int64_t start, std::int64_t length, double sampleRate,
                           const ObjectLoadOutputs& out, const araLive::HeardMask* mask, std::int64_t maskOffset);

    /** A reader of the source's samples (services.makeSourceReader when set,
        else the ARA layer's reader), or null when the host gives no access. */
    std::unique_ptr<juce::AudioFormatReader> openSourceReader (ara::ARAAudioSource* source);

    /** The measurement of the ordered pair (a, b): from a pair cache (the
        reverse order mirrored), from an earlier full measurement, or measured
        now; inside an instant regroup only the coarse cache is asked. */
    CacheEntry analyseEntry (const Source& a, const Source& b);
    /** analyseEntry for the result alone: the same look-ups, measurement and
        stores, without copying the entry's windows and envelope scan. */
    RobustResult analyseEntryResult (const Source& a, const Source& b);

    /** Makes sure the pair is cached in both orders: one order is measured,
        the other mirrored. */
    void analyseBoth (const Source& a, const Source& b);

    /** Whether analyseEntry (a, b) would measure the pair over its whole
        common range now: no cache holds it, no earlier measurement gives it,
        it is not heard live and this is no instant regroup. Takes mainLock
        (recursively) and pairCacheLock. */
    bool fullPairWouldBeMeasured (const Source& a, const Source& b);
    /** Measures side by side, on up to `workers` threads, the pairs of the
        list that analyseEntry would measure now, each the one way round that
        analyseEntry measures it, and stores them in the list's order as
        analyseEntry stores them; the answers are the same to the bit and
        later asks find them cached. Below two pairs to measure or two
        workers it measures nothing and leaves the list to analyseEntry. The
        readers are opened on the calling thread and the workers take no lock
        of the model, so the caller may hold mainLock (and keeps the objects
        alive). Returns the number of pairs stored. */
    int measureFullPairsAhead (const std::vector<std::pair<const Source*, const Source*>>& pairs, int workers);

    /** While a live compare pass runs: the heard windows of the pair's common
        range plus coarse grid windows over the rest; false (not live) otherwise.
        Reads liveTrack and liveMask under mainLock (taken here), since pair
        workers call it while the compare pass may set them. */
    bool heardWindowsOfPair (const Source& a, const Source& b, std::vector<std::pair<std::int64_t, std::int64_t>>& windows) const;
    /** Whether heardWindowsOfPair answers live for the pair: a live compare
        pass runs on one of its tracks and has not heard everything. Caller
        holds mainLock. */
    bool pairHeardLive (const Source& a, const Source& b) const noexcept;
    /** pairHeardLive for a pair of objects on these tracks. Caller holds mainLock. */
    bool pairHeardLive (const ara::ARARegionSequence* trackA, const ara::ARARegionSequence* trackB) const noexcept;

    /** Puts a full measurement that the analysis pass moved aside back into
        the pair cache (both orders) instead of reading again. */
    bool reuseEarlierPairMeasurement (const Source& a, const Source& b, CacheEntry& out);

    /** Looks the ordered pair up in the live and full caches (either order,
        the reverse mirrored); stores nothing. */
    bool findCachedPairResult (const Source& a, const Source& b, CacheEntry& out);
    /** The same look-up for the result alone: the entry's windows and
        envelope scan are not copied (the regroup asks this for many pairs).
        With ownHits, the entry's own-hit measurement too (oriented as the pair). */
    bool findCachedPairMeasurement (const Source& a, const Source& b, RobustResult& out, OwnHitPair* ownHits = nullptr);
    /** The same look-up for the envelope scan alone (mirrored for the reverse order). */
    bool findCachedEnvelopeScan (const Source& a, const Source& b, LagScan& out);

    /** Logs the pair line and caches a measurement (with its mirror); a full
        measurement with read failures is not cached and marks hostReadFailed. */
    void storePairResult (CacheEntry& out, const Source& a, const Source& b, const live::ObjPairResult& r, bool live,
                          std::int32_t heardWindows);

    /** Caches the mirror of an entry for the order (b, a) unless that key is present. */
    void cachePairResult (const Source& a, const Source& b, const CacheEntry& entry, bool live);

    //==============================================================================
    // Members, in the order the archive code and the other subsystems expect.

    /** Installed by the document controller (message thread): called per audio
        source whose aligned audio may have changed, then once with null. */
    std::function<void (ara::ARAAudioSource*)> onContentChanged;
    /** Installed by the document controller: whether a region counts as live. */
    std::function<bool (ara::ARAPlaybackRegion*)> isRegionLive;
    /** The services of the subsystems above the core; set before the thread starts. */
    EngineServices services;

    std::atomic<bool> stopForNewRequest{ false };
    bool fullRecalcRequested = false;
    std::set<TrackPair> forcedRefinePairs;
    std::uint32_t recalcRequestMs = 0;
    std::atomic<std::int32_t> recalcObjectCount{ 0 };
    std::map<ara::ARARegionSequence*, std::int32_t> savedResultChoice;
    /** Raised on every asynchronous update; starts at 1 so a renderer starting from 0 sees a change. */
    std::atomic<std::int32_t> changeCounter{ 1 };

    /** Guards the two trim queues. */
    juce::CriticalSection trimQueueLock;
    std::map<ara::ARARegionSequence*, float> queuedTrackTrims;
    std::map<std::pair<ara::ARARegionSequence*, ara::ARAPlaybackRegion*>, float> queuedObjectTrims;

    std::vector<RestoredObjectTrim> restoredObjectTrims;
    /** The alignment is switched off for the whole document. Read by the audio thread. */
    std::atomic<bool> globalBypass{ false };
    /** The host's play position in seconds (also while stopped): stored by
        the playback renderers' audio threads at every block whose time is
        valid, read by the window without a lock. */
    std::atomic<double> playHeadSeconds{ 0.0 };
    /** A pass (or chain of passes) is under way; thumbnails and live hints wait. */
    std::atomic<bool> busy{ false };
    /** 0 idle, 1 thumbnails, 2 settings regroup, 3 deferred regroup. */
    std::atomic<std::int32_t> phaseCode{ 0 };
    /** Fraction done of the step of phaseCode or of a pair filling, 0..1; -1 none. */
    std::atomic<double> progress{ -1.0 };
    std::atomic<std::uint32_t> stopHonouredMs{ 0 };
    std::vector<std::map<ara::ARARegionSequence*, TrackSettings>> undoStack;
    std::vector<std::map<ara::ARARegionSequence*, TrackSettings>> redoStack;
    /** Milliseconds of the high-resolution counter of the last undo step
        opened or extended; 0 after an undo or redo. */
    double lastUndoPushMs = 0.0;
    /** An undo or redo is handing its saved settings back; no step is opened meanwhile. */
    bool restoringSettings = false;

    /** Guards the window's published copy of the tracks. */
    juce::CriticalSection uiCopyLock;
    std::vector<std::pair<ara::ARARegionSequence*, TrackState>> uiTracks;
    /** The window's published status record beside uiTracks (its type
        belongs to the window's libraries); null until the first snapshot. */
    std::shared_ptr<void> uiStatusCopy;
    /** The solos of the document's windows, kept while no window is open: a
        new window takes them over, every folder synchronisation writes them
        back. Message thread. */
    std::set<std::int32_t> savedSoloGroups;
    std::set<const ara::ARARegionSequence*> savedSoloTracks;

    bool walkRequestedRegroup = false;
    std::map<TrackFileKey, std::vector<std::pair<std::int64_t, std::int64_t>>> trackFileRecords;
    std::map<const void*, TrackResultText> trackResultTexts;

    std::map<SourceSpanKey, ObjectThumbnail> thumbnails;
    std::set<SourceSpanKey> thumbnailsTried;
    std::map<SourceSpanKey, std::int32_t> thumbnailFailures;
    std::uint32_t lastThumbnailMs = 0;

    /** Render parameters captured by refreshRenderSnapshot, played while renderFrozen is set. */
    std::map<ara::ARAPlaybackRegion*, RegionRenderParams> renderSnapshot;
    std::atomic<bool> renderFrozen{ false };

    /** Guards the model. */
    juce::CriticalSection mainLock;
    /** Guards livePairCache, pairCache, earlierPairCache, setAsidePairCache and coarsePairCache. */
    juce::CriticalSection pairCacheLock;

    std::int32_t readRetryPasses = 0;
    std::atomic<bool> hostReadFailed{ false };
    bool analysedOnce = false;

    std::map<ara::ARAPlaybackRegion*, Source> objects;
    std::map<ara::ARAPlaybackRegion*, Source> objectsCopy;
    std::map<ara::ARARegionSequence*, TrackState> tracks;

    std::map<ara::ARARegionSequence*, std::shared_ptr<LiveSess>> liveSessions;
    std::map<ara::ARARegionSequence*, araLive::HeardMask> heardMasks;
    std::map<ara::ARARegionSequence*, StoredResultSlots> storedResults;
    std::vector<ComparePassRequest> comparePassQueue;
    std::set<ara::ARARegionSequence*> recalculatedDuringPass;

    ara::ARARegionSequence* liveTrack = nullptr;
    araLive::HeardMask liveMask;
    PairCacheMap<LivePairKey> livePairCache;

    /** Asks long reads and passes to stop. */
    std::atomic<bool> stopFlag{ false };
    std::uint32_t stopRequestMs = 0;

    /** Play positions reported by the renderers for live listening. */
    HeardRing heardRing;
    /** Live sessions in the listening state; the renderers push only while it is above 0. */
    std::atomic<std::int32_t> runningLiveCount{ 0 };
    /** Play position of the latest pushed entry; 2^62 is one no play position takes. */
    std::atomic<std::int64_t> lastHeardPosition{ std::int64_t (1) << 62 };

    std::map<SourceSpanKey, ObjectCacheEntry> objectCache;

    std::vector<ara::ARARegionSequence*> matrixTracks;
    /** n x n track pair results, indexed by matrixTracks. */
    std::vector<RobustResult> pairMatrix;
    PairCacheMap<FullPairKey> pairCache;
    PairCacheMap<FullPairKey> earlierPairCache;
    PairCacheMap<FullPairKey> setAsidePairCache;
    /** Raised whenever an entry of the pair caches is stored, mirrored,
        replaced, taken back, set aside or cleared (by the pair work, the
        read stage, a stop, a recalculation or an archive restore), so that
        a caller can tell whether what a matrix rebuild reads has changed
        since the last one. Which entries changed each cache logs itself
        (PairCacheMap::visitChangesSince); code that changes an entry
        through an iterator tells the cache with noteChanged as well.
        Guarded by pairCacheLock. */
    std::uint64_t pairCacheEdits = 0;

    std::set<ara::ARAPlaybackRegion*> markedForReread;
    std::set<const void*> passWorkSet;
    std::vector<ara::ARARegionSequence*> recalcQueue;
    std::set<ara::ARARegionSequence*> recalcQueued;

    bool analysisDone = false;
    bool analysisRunning = false;
    bool analysisRequested = false;
    bool settingsRegroupRequested = false;
    bool documentGrown = false;
    bool settingsNeedAnalysis = false;
    /** The next settings regroup first measures every missing pair, however
        old the analysis is (the user asked to update it). Main lock. */
    bool measureMissingPairs = false;
    std::atomic<bool> knownPairsOnlyRegroup{ false };

    std::uint32_t analysisEndMs = 0;
    /** Clock of the latest analysis request; 0 for requests made by the user (due at once). */
    std::uint32_t requestTimeMs = 0;
    juce::String analysisTimeText;
    /** Clock at which a deferred regroup becomes due; 0 = none. */
    std::uint32_t regroupDeadlineMs = 0;

    //==============================================================================
    // What the document walk and the host's notifications keep between walks.

    /** Audio sources whose samples the host reported as changed; the next walk reads their objects again and empties it. */
    std::set<ara::ARAAudioSource*> contentChangedSources;
    /** The last walk saw no region sequence while tracks were still known and was ignored. Any thread. */
    std::atomic<bool> emptyWalkPending{ false };
    /** Clock at which the present wait for audio began; 0 = no object waits. */
    std::uint32_t audioWaitSinceMs = 0;
    /** Some object has waited for its audio for 15 s or more. */
    bool audioWaitTimedOut = false;
    /** Object measurements taken over from objectCache since the walk's last report line. */
    std::int32_t cacheTakeoversSinceReport = 0;
    /** Raised by one on every model change that the window must pick up. Any thread. */
    std::atomic<std::int32_t> modelChangeCount{ 0 };
    /** Clock at which the first completed analysis pass ended; 0 until then. The pass
        writes it once, never as 0; the walk's and content changes' 30 s rule reads it. */
    std::uint32_t firstAnalysisEndMs = 0;
    /** The last pass completed or was stopped by the user, and no recalculation or content change came since. */
    bool analysisAtRest = false;
    /** The window asks the user to update the analysis (the document changed
        too long after the first analysis to start one unasked); a completed
        pass and the user's recalculation requests clear it. Guarded by mainLock. */
    bool updateSuggested = false;

    /** Progress of the analysis as a whole, 0..1; only raised (raiseOverallProgress). */
    std::atomic<double> overallProgress{ 0.0 };
    std::atomic<bool> progressCarriesOver{ false };

    /** Guarded by progressLock. */
    double phaseLow = 0.0;
    double phaseHigh = 0.0;
    bool progressActive = false;
    double progressBase = 0.0;
    ara::ARARegionSequence* measuringPairA = nullptr;
    ara::ARARegionSequence* measuringPairB = nullptr;

    /** Guards sampleCache. */
    juce::CriticalSection sampleCacheLock;
    SampleCache sampleCache;
    /** What the pair workers measure of one object's window alone; cleared
        with sampleCache. Any thread: it has its own lock. */
    TrackFeatureCache trackFeatureCache;

    PairCacheMap<LivePairKey> coarsePairCache;

    /** Phase measurements of the spectral stage by the key of their inputs
        (object, reference, placements, shift and polarity), so that inputs
        measured once are never read again. Guarded by pairCacheLock; kept in
        the document archive. */
    std::map<std::uint64_t, std::shared_ptr<const PhaseMeasure>> phaseMeasureCache;
    /** The spectral stage's decided delay refinement per key of
        phaseMeasureCache, samples (0 = the delay was kept). Guarded by
        pairCacheLock; kept in the document archive beside the measurements. */
    std::map<std::uint64_t, double> spectralDelayCache;

    /** What the regroup asked to be measured against the other close tracks,
        and what the pass measured of it. Guarded by mainLock; not archived:
        a pass measures it again. */
    ConditionedLinks conditionedLinks;

    /** Guards phaseLow, phaseHigh, progressActive, progressBase, the measuring pair and progressWork. */
    juce::CriticalSection progressLock;
    std::map<const void*, ProgressWork> progressWork;

    /** The analysis pass's own state (see PassRecord for its locks). */
    PassRecord passRecord;

    /** Track settings restored from an archive before their track was
        known, keyed by the archive key (source ID) of one of its objects; the
        regrouping moves each into its track once the track is known. */
    std::map<juce::String, TrackSettings> pendingTrackSettings;
    /** Result summaries restored from the document archive by source ID;
        the end of a pass gives tracks their live and attack results back from
        them, and those of sources not in the document go into the next archive. */
    std::map<juce::String, SnapRec> restoredSnapshots;
    /** Live records of earlier versions restored from the archive, by source ID. */
    std::map<juce::String, SavedLiveRecord> savedLiveRecords;
    /** Keys of phase measurements restored from the archive: kept in the
        next archive even before an object uses them again. Guarded by pairCacheLock. */
    std::set<std::uint64_t> archivedMeasureKeys;
    /** The group checks' verdicts and the regrouping's memories of what it
        has logged; per document, never shared between engines. */
    GroupCheckState groupChecks;
    /** The pair caches as the last instant regroup indexed them, kept for
        the next one (made by the regrouping when it first needs it; it
        checks itself against the caches). Guarded by mainLock; reads the
        caches under pairCacheLock. */
    std::unique_ptr<CachedPairIndex> knownPairIndex;
    /** What the last instant regroups derived from the pair caches and the
        objects' placement alone, for the next one (made by the regrouping;
        it checks itself against the model). Guarded by mainLock. */
    std::unique_ptr<KeptRegroupResults> keptRegroupResults;
    /** The file delays of the latest regroup (emptied and refilled by every
        regroup), and those of the last analysis pass that completed without
        reason to run again, with every object readable (the pass copies the
        first into the second); a file cut since then keeps its committed
        delay, and a change of a source's samples drops its committed delays.
        Guarded by mainLock. */
    FileDelayRecords fileDelayRecords;
    FileDelayRecords committedFileDelayRecords;

    /** Quiet period of analysis requests made by the document walk, ms. The
        process-wide value; tests may change it before driving turns. */
    std::uint32_t quietPeriodMs;

private:
    bool handlePassFault (std::uint32_t code);

    /** The cache look-up both find functions share: hands the entry found
        and whether it is of the reverse order to take. */
    template <typename Take>
    bool visitCachedPair (const Source& a, const Source& b, Take&& take);
    /** What analyseEntry does, handing the entry it answers with to take. */
    template <typename Take>
    void visitAnalysedEntry (const Source& a, const Source& b, Take&& take);

    /** Brings a busy asynchronous update round again after a short wait. Message thread. */
    struct UpdateRetry : juce::Timer
    {
        explicit UpdateRetry (AlignmentEngine& e) noexcept
            : engine (e)
        {
        }
        void timerCallback() override
        {
            stopTimer();
            engine.handleAsyncUpdate();
        }
        AlignmentEngine& engine;
    };
    UpdateRetry updateRetry{ *this };

    JUCE_DECLARE_NON_COPYABLE (AlignmentEngine)
};

/** Quiet period of walk requests in the present host (os::hostIdentity):
    1000 ms under Samplitude, 5000 ms in every other host. Each engine takes
    it when it is made. Any thread. */
std::uint32_t processQuietPeriodMs();

/** The suffix by which glued object rows are recognised, in the window's
    language. Any thread. */
juce::String gluedRowSuffix();

/** Runs the analysis pass service. Engine thread. */
void analysisPassBody (AlignmentEngine& engine);

/** Runs analysisPassBody and catches everything that escapes it: true when it
    returned normally, else false with code set (0xe06d7363 for the
    language's own exceptions, the only kind that can be caught here).
    Engine thread. */
bool guardedAnalysisPass (AlignmentEngine& engine, std::uint32_t& code) noexcept;

/** The stability of a live hint's history: 0 empty, 1 fewer than four
    entries, 2 when the last four are reliable, share the last polarity and
    lie within 1.0 sample of each other, else 1. */
std::int32_t hintStability (const std::vector<double>& lags, const std::vector<std::int32_t>& polarities,
                            const std::vector<bool>& reliable);

/** Makes the next pass treat a track as new: sets aside its cached pair
    measurements, re-reads its changed or suspicious objects, forces its pairs
    into the refinement and requests a pass due at once (stopping a running
    pass first). Nothing beyond the stop for an unknown track. Message thread
    (menu) or engine thread; takes the locks itself. */
void recalculateTrack (AlignmentEngine& engine, ara::ARARegionSequence* track);

/** Ends the render freeze and captures the render parameters of every object
    that has them. Caller holds mainLock. */
void refreshRenderSnapshot (AlignmentEngine& engine);

} // namespace kvn
