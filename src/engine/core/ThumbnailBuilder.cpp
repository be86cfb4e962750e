/*
 * Fills in missing object waveforms while no analysis is requested or running. A run lists the
 * objects without peaks under the main lock, answers what it can from the thumbnail memo, and
 * reads the rest from their audio sources one by one with the lock released. A result goes to the
 * memo first, then to the object and its track row. A set of tried spans stops the same span from
 * being read on every run, and interrupted spans are taken out of it again.
 */
#include "engine/core/AlignmentEngine.h"
#include "engine/core/AudioReading.h"
#include "engine/core/ModelSourceReader.h"
#include "engine/core/ObjectLoading.h"
#include "engine/core/ObjectThumbnails.h"
#include "platform/ara/ARAModelObjects.h"
#include "platform/os/Clock.h"
#include "shell/Log.h"

namespace kvn
{
namespace
{
struct ObjectThumbnailJob
{
    ara::ARAPlaybackRegion* region = nullptr;
    ara::ARAAudioSource* audioSource = nullptr;
    std::int64_t fileStart = 0;
    std::int64_t length = 0;
    SourceSpanKey key;
};

SourceSpanKey spanKeyOf (const SourceRecord& s)
{
    return { s.sourceId.toStdString(), s.fileStart, s.fileEnd };
}

/** Collects the jobs of a run and gives memo thumbnails to the objects that
    lack one; false when the model could not be entered or an analysis is due. */
bool collectThumbnailJobs (AlignmentEngine& engine, std::vector<ObjectThumbnailJob>& jobs)
{
    // Only tries the lock: when another thread holds it, this run is given up and a later call
    // starts over.
    const juce::ScopedTryLock lock (engine.mainLock);
    if (!lock.isLocked() || engine.analysisRequested || engine.analysisRunning)
        return false;

    int fromMemo = 0;
    for (auto& [region, source] : engine.objects)
    {
        if (!source.thumbPeaks.empty() || source.audioSource == nullptr || source.length <= 0)
            continue;
        auto key = spanKeyOf (source);
        if (const auto memo = engine.thumbnails.find (key); memo != engine.thumbnails.end() && !memo->second.thumbPeaks.empty())
        {
            source.thumbPeaks = memo->second.thumbPeaks;
            source.thumbRms = memo->second.thumbRms;
            storeThumbnailInRow (engine.tracks, region, source);
            ++fromMemo;
            continue;
        }
        // The insert claims the span. Of two objects cut from the same span only the first becomes
        // a job; the second finds the memo entry in a later run. Access is tested first, so an
        // object that cannot be read yet does not use up its claim.
        if (source.samplesAccessible && engine.thumbnailsTried.insert (key).second)
            jobs.push_back ({ region, source.audioSource, source.fileStart, source.length, std::move (key) });
    }
    if (fromMemo > 0)
        logLine ("thumbnails: " + juce::String (fromMemo) + " object waveform(s) taken from the thumbnail memo");
    return true;
}

/** The light read of one job: four short slices per column. False when the
    host gives no access, the span is empty or a slice read fails. */
bool readThumbnail (AlignmentEngine& engine, const ObjectThumbnailJob& job, std::vector<float>& peaks, std::vector<float>& rms,
                    double& samplesRead)
{
    // The job was collected under the lock; the host may have removed the
    // object (and destroyed its source) since.
    const auto opened = openModelSourceReader (engine, job.region, job.audioSource);
    // A reference into opened, which therefore has to stay in scope until the last slice is read.
    const auto& reader = opened.reader;
    if (reader == nullptr)
        return false;
    // The slice positions below count from the start of this clamped range, not from the start of
    // the file.
    const auto range = clampObjectRange (opened.sourceSamples, job.fileStart, job.length);
    if (range.length <= 0)
        return false;

    ThumbnailBuckets buckets;
    std::vector<float> slice;
    const bool ok = forEachThumbnailSlice (range.length,
                                           [&] (int column, std::int64_t start, std::int64_t length)
                                           {
                                               if (!readBlocks (*reader, range.start + start, (int) length, &slice, nullptr, nullptr))
                                                   return false;
                                               samplesRead += (double) length;
                                               for (const float x : slice)
                                                   addThumbnailSample (buckets, column, x);
                                               return true;
                                           });
    if (!ok)
        return false;
    finishThumbnail (buckets, peaks, &rms);
    return true;
}
} // namespace

void buildThumbnails (AlignmentEngine& engine)
{
    const auto now = os::millisecondCounter();
    // Unsigned subtraction keeps the pause right when the counter wraps: from 4294967000 to 1704
    // is 2000 ms, just enough to go on.
    if ((std::uint32_t) (now - engine.lastThumbnailMs) < 2000u)
        return;
    // Stamped before the jobs are collected, so a run that finds the lock taken or nothing to do
    // also uses up the two seconds.
    engine.lastThumbnailMs = now;

    std::vector<ObjectThumbnailJob> jobs;
    if (!collectThumbnailJobs (engine, jobs) || jobs.empty())
        return;

    const double startMs = os::highResolutionMilliseconds();
    engine.progress.exchange (-1.0);
    engine.phaseCode.exchange (1);
    int built = 0, failed = 0, silent = 0;
    double samplesRead = 0.0;
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        const auto& job = jobs[i];
        engine.progress.exchange ((double) i / (double) jobs.size());
        bool interrupted = engine.threadShouldExit();
        if (!interrupted)
        {
            // Held only to read the flag; holding it through the file read would keep a new
            // request waiting that long.
            const juce::ScopedLock lock (engine.mainLock);
            interrupted = engine.analysisRequested;
        }
        if (interrupted)
        {
            // Put the rest back so that a later run reads them.
            const juce::ScopedLock lock (engine.mainLock);
            for (size_t j = i; j < jobs.size(); ++j)
                engine.thumbnailsTried.erase (jobs[j].key);
            break;
        }

        std::vector<float> peaks, rms;
        if (!readThumbnail (engine, job, peaks, rms, samplesRead))
        {
            ++failed;
            const juce::ScopedLock lock (engine.mainLock);
            // The count is compared before it is raised. The first four failures see 0, 1, 2 and 3
            // and release the span for a later run; the fifth sees 4 and leaves it claimed, so an
            // unreadable file is not opened without end.
            if (engine.thumbnailFailures[job.key]++ <= 3)
                engine.thumbnailsTried.erase (job.key);
            continue;
        }
        if (peaks.empty())
        {
            // The read worked but gave no peaks. The span stays claimed, so later runs pass over
            // it.
            ++silent;
            continue;
        }

        const juce::ScopedLock lock (engine.mainLock);
        engine.thumbnails[job.key] = makeThumbnail (peaks, rms);
        // The object may have gone or been trimmed during the unlocked read, so it is looked up
        // again and its span compared. The memo above needs no such test, since its key names the
        // span that was read.
        if (const auto it = engine.objects.find (job.region);
            it != engine.objects.end() && it->second.fileStart == job.fileStart && it->second.length == job.length)
        {
            it->second.thumbPeaks = peaks;
            it->second.thumbRms = rms;
            storeThumbnailInRow (engine.tracks, job.region, it->second);
        }
        ++built;
    }

    juce::String line = "thumbnails: built " + juce::String (built) + " object waveform(s) by a light read (256 columns x 4 slices, "
                        + juce::String (samplesRead / 1000000.0, 2) + " M samples, "
                        + juce::String ((os::highResolutionMilliseconds() - startMs) / 1000.0, 2) + " s)";
    if (failed > 0)
        line << ", " << failed << " not readable now";
    if (silent > 0)
        line << ", " << silent << " silent";
    logLine (line);
    // An interrupted run comes through here too, so phase and progress are put back either way.
    engine.phaseCode.exchange (0);
    engine.progress.exchange (-1.0);
}

} // namespace kvn
