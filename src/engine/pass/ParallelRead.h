#pragma once

#include "dsp/RobustResult.h"
#include "engine/core/AraForward.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kvn
{

class AlignmentEngine;
struct PassContext;
struct SpecAccum;

/** One object's read: what the reading thread needs and what it delivers.
    The outputs are written only by the thread that took the job and read by
    the pass thread after the job's done byte is set. */
struct LoadJob
{
    /** The object and its source as the model held them when the jobs were
        filled; the source is only touched through a reader opened while the
        object is still in the model (openModelSourceReader). */
    ara::ARAPlaybackRegion* region = nullptr;
    ara::ARAAudioSource* audioSource = nullptr;
    /** The object's edit count then: a read is stored only while it holds. */
    std::uint32_t editCount = 0;
    std::int64_t start = 0;
    std::int64_t length = 0;
    double rate = 48000.0;
    /** 1 to read; 0 when the object had vanished when the jobs were filled. */
    std::uint8_t state = 0;
    bool ok = false;
    /** Why a read failed before it began: the object had left the model, or
        the host gave no sample access when the reader was opened. */
    bool objectGone = false;
    bool noAccess = false;
    /** A host edit changed the object's audio before its read began. */
    bool changedBeforeRead = false;

    RobustResult measurement;
    bool stereo = false;
    std::uint64_t identity = 0;
    std::shared_ptr<const SpecAccum> spectra;
    std::vector<std::pair<double, double>> windows;
    std::vector<float> thumbPeaks;
    std::vector<float> thumbRms;
};

/** What the reading threads share: the jobs, the index of the next job to
    take, a done byte per job and the stop flag they watch. */
struct ReadJobQueue
{
    ReadJobQueue (AlignmentEngine& e, std::vector<LoadJob>& j);

    AlignmentEngine& engine;
    const std::atomic<bool>* stop = nullptr;
    std::atomic<std::int32_t> next{ 0 };
    std::vector<LoadJob>& jobs;
    std::unique_ptr<std::atomic<std::uint8_t>[]> done;
    /** Reading threads that have left their loop, however they left it. */
    std::atomic<std::int32_t> finishedThreads{ 0 };
};

/** The reading loop: takes jobs by index until none is left and reads each
    one that is to be read while the stop flag is clear (a positive length,
    the object still in the model with its source and unchanged, sample
    access enabled); the reader is opened under mainLock through
    openModelSourceReader, so a source the host destroyed meanwhile is never
    touched. A throwing read fails only
    its own job. Every job taken ends with its done byte set. Reading threads,
    or the pass thread itself; no lock. */
void loadObjectJob (ReadJobQueue& queue);

/** The body of one reading thread: loadObjectJob under a guard, so that an
    exception leaving it is logged instead of ending the process, then counts
    itself finished. */
void readObjectsWorker (ReadJobQueue& queue) noexcept;

/** The read stage of a pass: sets up the per-track progress, reads the
    objects to read on worker threads while the pass thread polls them every
    40 ms, then takes the results one object at a time: verifies the audio
    against the saved analysis, stores the measurement, thumbnail and cache
    entry, hands cut pieces their file's pairs and logs every failed read.
    False when a stop or exit request ended the pass. Engine thread; takes
    the locks itself. */
bool runReadStage (PassContext& ctx);

/** The read work of an object for the progress weights: its length, at most
    300 s of audio, in samples. */
double readWorkOf (double sampleRate, std::int64_t length) noexcept;

} // namespace kvn
