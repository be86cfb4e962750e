/*
 * Reads the audio of the objects listed in ctx.toRead, on several threads where the worker count
 * allows, then stores the results one at a time on the calling thread. runReadStage first sets up
 * progress, then copies what each read needs from the model into jobs under mainLock, and lets the
 * workers write their results only into the job they took. As the host may edit the document
 * meanwhile, storeRead compares each job with the model again before accepting it. Items, jobs and
 * progress marks share one index, so their vectors must keep the same order and size.
 */
#include "engine/pass/ParallelRead.h"

#include "engine/core/AlignmentEngine.h"
#include "engine/core/EngineProgress.h"
#include "engine/core/EngineThreadFlags.h"
#include "engine/core/ModelSourceReader.h"
#include "engine/core/ObjectLoading.h"
#include "engine/core/ObjectThumbnails.h"
#include "engine/core/SourceReadingState.h"
#include "engine/pass/CutPieces.h"
#include "engine/pass/PassContext.h"
#include "engine/pass/StopHandling.h"
#include "platform/ara/ARAModelObjects.h"
#include "platform/os/Clock.h"
#include "shell/Guard.h"
#include "shell/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace kvn
{

// The queue works on the caller's job list, so engine and list must outlive it, and the list must
// not be resized while threads run.
ReadJobQueue::ReadJobQueue (AlignmentEngine& e, std::vector<LoadJob>& j)
    : engine (e)
    , stop (&e.stopFlag)
    , jobs (j)
    , done (new std::atomic<std::uint8_t>[j.size()])
{
    // Before C++20 a default-constructed atomic has no defined value, so each flag is cleared
    // explicitly.
    for (size_t i = 0; i < j.size(); ++i)
        done[i] = 0;
}

// Work is counted in samples and capped at 300 seconds. At 48000 Hz the cap is 14,400,000, so a
// ten-minute object weighs as much as a five-minute one, while a one-minute object counts in full
// with 2,880,000.
double readWorkOf (double sampleRate, std::int64_t length) noexcept
{
    const auto cap = (std::int64_t) std::trunc (sampleRate * 300.0);
    return (double) std::min (cap, length);
}

// Takes jobs until the counter passes the end of the list. fetch_add hands every index to exactly
// one thread, so a job needs no lock of its own.
void loadObjectJob (ReadJobQueue& queue)
{
    const ScopedThreadStopFlag stopScope (queue.stop);
    for (;;)
    {
        const auto i = (size_t) queue.next.fetch_add (1);
        if (i >= queue.jobs.size())
            return;
        auto& job = queue.jobs[i];
        // Set first, so that a job skipped by the test below counts as a failed read.
        job.ok = false;
        // After a stop the remaining jobs are still taken and marked done, only without reading,
        // so the queue empties quickly.
        if (job.state == 1 && !queue.stop->load() && job.audioSource != nullptr && job.length > 0)
        {
            try
            {
                // Carries the source and edit count noted when the job was made, against which the
                // opener tells whether the object is still there and unchanged.
                SourceRecord expected;
                expected.region = job.region;
                expected.audioSource = job.audioSource;
                expected.editCount = job.editCount;
                auto opened = openModelSourceReader (queue.engine, expected);
                job.objectGone = !opened.objectPresent;
                job.changedBeforeRead = opened.audioChanged;
                // Set only for an object that is present and unchanged, which keeps the three
                // failure causes apart for noteFailedRead.
                job.noAccess = opened.objectPresent && !opened.audioChanged && !opened.sampleAccess;
                if (opened.objectPresent && !opened.audioChanged && opened.sampleAccess)
                {
                    // The outputs point straight into the job, which therefore must stay in place
                    // until the load returns.
                    const ObjectLoadOutputs out{ &job.measurement, &job.stereo,     &job.identity, &job.spectra,
                                                 &job.windows,     &job.thumbPeaks, &job.thumbRms };
                    job.ok = queue.engine.loadOpenedObject (opened, job.start, job.length, job.rate, out, nullptr, 0);
                }
            }
            catch (...)
            {
                // The outputs may be partly filled by now; clearing ok keeps them out of the
                // model. Logging has its own guard so that a second exception cannot end the loop.
                job.ok = false;
                guarded ("object reading", [&]
                         { logLine ("   object load EXCEPTION range " + juce::String (job.start) + " len " + juce::String (job.length)); });
            }
        }
        // Must come last: the polling thread takes a 1 to mean that the job is finished.
        queue.done[i].exchange (1);
    }
}

void readObjectsWorker (ReadJobQueue& queue) noexcept
{
    // A fault that escapes the loop costs the jobs this thread had not
    // finished (they count as failed reads), never the host process.
    guarded ("object reading thread", [&] { loadObjectJob (queue); });
    // Counted even after a caught fault, because readAll relies on this number to stop waiting.
    queue.finishedThreads.fetch_add (1);
}

namespace
{
// One object to read and its share of the progress. Track stays null and work zero when the object
// has left the model; counted tells whether the work was already reported.
struct ReadItem
{
    ara::ARAPlaybackRegion* region = nullptr;
    ara::ARARegionSequence* track = nullptr;
    double work = 0.0;
    bool stereo = false;
    bool counted = false;
};

/** Steps 1 to 4: per-track work of the whole pass and the read phase. */
void setUpProgress (PassContext& ctx, std::vector<ReadItem>& items)
{
    auto& engine = ctx.engine;
    std::map<ara::ARARegionSequence*, TrackProgress> progress;
    std::map<const void*, double> readWeights;
    {
        const juce::ScopedLock lock (engine.mainLock);
        double total = 0.0;
        for (auto* region : ctx.toRead)
        {
            ReadItem item{ region };
            if (const auto it = engine.objects.find (region); it != engine.objects.end())
            {
                item.track = it->second.track;
                item.work = readWorkOf (it->second.sampleRate, it->second.length);
                item.stereo = it->second.channels == 2;
            }
            // Added even for a vanished object, so that the index still matches.
            items.push_back (item);
            total += item.work;
            auto& p = progress[item.track];
            p.totalWork += item.work;
            if (item.stereo)
                p.stereoWork += item.work;
            readWeights[item.track] += item.work;
        }

        // One pair weighs six times the average read: three objects with 6,000,000 samples in
        // total give 12,000,000 per pair. The 2.0 avoids dividing by zero when nothing is to be
        // read.
        const double pairUnit = items.empty() ? 2.0 : 6.0 * total / (double) items.size();
        ctx.pairUnit = pairUnit;
        // Starting b after a visits each unordered pair once. A pair counts only across two
        // different tracks and with at least one object to analyse, and its weight is added to
        // both tracks.
        for (auto a = engine.objects.begin(); a != engine.objects.end(); ++a)
            for (auto b = std::next (a); b != engine.objects.end(); ++b)
            {
                const auto* ta = a->second.track;
                const auto* tb = b->second.track;
                if (ta == nullptr || tb == nullptr || ta == tb)
                    continue;
                if (ctx.toAnalyse.count (a->first) == 0 && ctx.toAnalyse.count (b->first) == 0)
                    continue;
                progress[a->second.track].totalWork += pairUnit;
                progress[b->second.track].totalWork += pairUnit;
            }
        // Objects without a track were summed under the null key, which is no real track.
        progress.erase (nullptr);

        // Taken while mainLock is held; code that needs both must keep this order to avoid a
        // deadlock.
        const juce::ScopedLock progressLock (engine.progressLock);
        auto& old = engine.passRecord.trackProgress;
        // Carries over the progress already shown, also for tracks without work in this pass,
        // before the old map is replaced.
        for (const auto& [track, record] : old)
            progress[track].shownProgress = record.shownProgress;
        for (auto& [track, record] : progress)
            if (record.state == 0)
                record.state = 1;
        old = std::move (progress);
        engine.measuringPairA = nullptr;
        engine.measuringPairB = nullptr;
    }
    enterProgressPhase (engine, 0.0, 0.1, readWeights);
}

/** Steps 5 to 10: the jobs, read on worker threads or on this thread. */
void readAll (PassContext& ctx, const std::vector<ReadItem>& items, std::vector<LoadJob>& jobs, std::vector<ReadItem>& counted)
{
    auto& engine = ctx.engine;
    jobs.resize (items.size());
    {
        const juce::ScopedLock lock (engine.mainLock);
        // A job whose object is gone is not given state 1, and only jobs in state 1 are read and
        // evaluated.
        for (size_t i = 0; i < items.size(); ++i)
            if (const auto it = engine.objects.find (items[i].region); it != engine.objects.end())
            {
                auto& job = jobs[i];
                job.region = items[i].region;
                job.audioSource = it->second.audioSource;
                job.editCount = it->second.editCount;
                job.start = it->second.fileStart;
                job.length = it->second.length;
                job.rate = it->second.sampleRate;
                job.state = 1;
            }
    }

    tellPassStage (engine, PassStage::read);
    const int workers = ctx.workerCount ((int) jobs.size());
    if (workers >= 2)
        logLine ("analysis: " + juce::String ((int) jobs.size()) + " object(s) read in parallel on " + juce::String (workers) + " core(s)");

    {
        const juce::ScopedLock progressLock (engine.progressLock);
        for (const auto& item : items)
            if (const auto it = engine.passRecord.trackProgress.find (item.track); it != engine.passRecord.trackProgress.end())
                it->second.state = 2;
    }

    ReadJobQueue queue (engine, jobs);
    std::vector<std::thread> threads;
    // This thread watches the progress instead of reading, so four workers mean three started
    // threads.
    if (workers >= 2)
        for (int w = 0; w < workers - 1; ++w)
        {
            try
            {
                threads.emplace_back ([&queue] { readObjectsWorker (queue); });
            }
            catch (...)
            {
                // The threads that did start take every job.
                break;
            }
        }

    // Reached with fewer than two workers or when no thread could be started. Progress is then
    // reported afterwards by runReadStage, as no item has been marked as counted.
    if (threads.empty())
    {
        loadObjectJob (queue);
        return;
    }

    for (;;)
    {
        bool allDone = true;
        for (size_t i = 0; i < jobs.size(); ++i)
        {
            if (queue.done[i].load() == 0)
            {
                allDone = false;
                continue;
            }
            // The loop passes over finished jobs repeatedly, so the mark makes each add its work
            // once.
            if (!counted[i].counted)
            {
                counted[i].counted = true;
                addProgressWork (engine, items[i].track, items[i].work);
            }
        }
        // The second condition covers a thread that ended through a fault: its job never gets the
        // done flag, and waiting for that alone would not end.
        if (allDone || queue.finishedThreads.load() == (int) threads.size())
            break;
        // Passes an exit request on to the flag the workers test; the loop still waits for them,
        // as they use the local queue.
        if (engine.threadShouldExit())
            engine.stopFlag = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
    }
    // After the joins no other thread touches the jobs, so they can be read without a lock.
    for (auto& t : threads)
        t.join();
}

/** Step 15: the verified read result goes into the model, unless the host
    changed the object's audio, source or span while it was read: that read
    is of audio that is gone, and the object stays unread for the pass the
    edit asked for. Caller holds mainLock. */
void storeRead (PassContext& ctx, ara::ARAPlaybackRegion* region, LoadJob& job)
{
    auto& engine = ctx.engine;
    const auto it = engine.objects.find (region);
    if (it == engine.objects.end())
        return;
    auto& s = it->second;
    if (job.changedBeforeRead || s.editCount != job.editCount || s.audioSource != job.audioSource || s.fileStart != job.start
        || s.length != job.length)
    {
        logLine ("   object read dropped: '" + s.name + "' changed while it was read -> read again");
        s.loaded = false;
        s.contentCheckPending = false;
        ctx.changedWhileRead = true;
        return;
    }

    // Both values are taken before the read result is applied to s, as they describe the state
    // from before the read.
    const bool fromCache = s.contentCheckPending;
    const auto expected = s.lastContentKey;
    // Zero stands for an unknown key, so an object without an earlier key is never a mismatch.
    if (expected != 0 && job.identity != 0 && expected != job.identity)
    {
        // Results restored from the cache turned out to belong to other audio, so the object joins
        // those to analyse.
        if (fromCache)
            ctx.addToAnalyse (region);
        logLine ("document: audio for '" + s.name + "' does not match the saved analysis " + juce::String::fromUTF8 ("\xe2\x80\x94")
                 + " re-analysing");
        const juce::ScopedLock cacheLock (engine.pairCacheLock);
        // Drops each cached pair with the old content on either side. The iterator continues from
        // what erase returns, since the erased one is invalid.
        for (auto p = engine.pairCache.begin(); p != engine.pairCache.end();)
            p = p->first.contentKeyA == expected || p->first.contentKeyB == expected ? engine.pairCache.erase (p) : std::next (p);
        ++engine.pairCacheEdits;
    }

    ObjectReadOutcome outcome;
    outcome.contentKey = job.identity;
    outcome.lrMeasured = job.measurement;
    outcome.stereo = job.stereo;
    // Spectra and windows are moved out of the job and are gone from it afterwards; the thumbnail
    // data is copied because makeThumbnail needs it again below.
    outcome.spectra = std::move (job.spectra);
    outcome.lrPoints = std::move (job.windows);
    outcome.thumbPeaks = job.thumbPeaks;
    outcome.thumbRms = job.thumbRms;
    applySuccessfulRead (s, std::move (outcome));
    s.loadedSource = s.audioSource;

    // Source id and file span together form the key, so two cuts from one source get separate
    // entries in both maps.
    const SourceSpanKey key{ s.sourceId.toStdString(), s.fileStart, s.fileEnd };
    engine.thumbnails[key] = makeThumbnail (job.thumbPeaks, job.thumbRms);

    // Filled from s after the read was applied, so the cache holds the accepted values. An
    // existing entry for the same span is overwritten.
    auto& cached = engine.objectCache[key];
    cached.sourceId = key.sourceId;
    cached.fileStart = s.fileStart;
    cached.fileEnd = s.fileEnd;
    cached.cacheIdentity = s.contentKey;
    cached.channels = s.channels;
    cached.loadResult = s.lrMeasured;
    cached.measurement = s.lrMeasured;
    cached.loadFlag = s.lrAnalysed;
    cached.multichannelMidSide = s.lrMidSideUnanalysed;

    // A piece without a parent key, or with the same content as its parent, has nothing to take
    // over.
    if (s.cutParentKey != 0 && s.cutParentKey != s.contentKey)
        takeFilePairsForCutPiece (ctx, s);
}

/** Step 16: a failed read. */
void noteFailedRead (PassContext& ctx, ara::ARAPlaybackRegion* region, const LoadJob& job)
{
    // The job's source is not asked again here: the host may have destroyed it.
    const char* reason = job.objectGone                               ? "object no longer in the document"
                         : job.audioSource == nullptr || job.noAccess ? "sample access disabled"
                                                                      : "host read error";
    logLine (juce::String ("   object load FAILED (") + reason + ") range " + juce::String (job.start) + " len "
             + juce::String (job.length));
    ctx.unreadable = true;

    // The object may have vanished during the read; then only the log line and ctx.unreadable
    // record the failure.
    const juce::ScopedLock lock (ctx.engine.mainLock);
    if (const auto it = ctx.engine.objects.find (region); it != ctx.engine.objects.end())
    {
        it->second.waitingForAudio = true;
        it->second.loaded = false;
        it->second.contentCheckPending = false;
    }
}
} // namespace

// Returns false as soon as a stop ends the pass; objects stored up to then keep their new data.
bool runReadStage (PassContext& ctx)
{
    auto& engine = ctx.engine;
    std::vector<ReadItem> items;
    setUpProgress (ctx, items);

    std::vector<LoadJob> jobs;
    // A separate copy, so that marking progress leaves the items themselves unchanged.
    auto counted = items;
    readAll (ctx, items, jobs, counted);
    tellPassStage (engine, PassStage::readResults);

    for (size_t i = 0; i < items.size(); ++i)
    {
        if (passMustEnd (ctx))
            return false;
        auto& job = jobs[i];
        if (job.state != 1)
            continue;

        const auto& item = items[i];
        bool countNow = false;
        {
            const juce::ScopedLock lock (engine.progressLock);
            if (const auto p = engine.passRecord.trackProgress.find (item.track); p != engine.passRecord.trackProgress.end())
            {
                p->second.readWorkDone += item.work;
                if (item.stereo)
                    p->second.stereoWorkDone += item.work;
            }
            // The exchange yields the earlier mark: work the polling loop already reported is not
            // added twice, and anything it missed is added here.
            countNow = !std::exchange (counted[i].counted, true);
        }
        if (countNow)
            addProgressWork (engine, item.track, item.work);
        {
            const juce::ScopedLock lock (engine.progressLock);
            if (engine.passRecord.progressTrack == item.track)
                engine.passRecord.progressTrack = nullptr;
            // State 4 means reading was all the track had to do. With objects of 100 and 50 and no
            // pairs, the total of 150 is reached after the second one; any pair work raises the
            // total and leaves state 1. The 1e-9 absorbs rounding in the sums.
            if (const auto p = engine.passRecord.trackProgress.find (item.track); p != engine.passRecord.trackProgress.end())
                p->second.state = p->second.totalWork > 0.0 && p->second.totalWork <= p->second.readWorkDone + 1e-9 ? 4 : 1;
        }

        // Asked again just before storing, so a stop that came in meanwhile leaves the model as it
        // is.
        if (checkStopRequest (ctx))
            return false;

        // A job found changed before its read goes to storeRead too, which drops it for a new read
        // instead of reporting a failure.
        if (job.ok || job.changedBeforeRead)
        {
            const juce::ScopedLock lock (engine.mainLock);
            storeRead (ctx, item.region, job);
        }
        else
        {
            noteFailedRead (ctx, item.region, job);
        }
    }

    logCutPieceSummary (ctx);
    // Measured from ctx.startMs, not from the start of this function, and converted from
    // milliseconds to seconds.
    engine.passRecord.readSeconds = (os::highResolutionMilliseconds() - ctx.startMs) / 1000.0;
    return true;
}

} // namespace kvn
