#pragma once

#include "engine/core/AlignmentEngine.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

namespace kvn
{

/** Tells the engine's stage hook, when one is set, that the pass reached a
    stage. Engine thread, no lock held. */
void tellPassStage (AlignmentEngine& engine, PassStage stage);

/** How a pass sizes its worker threads. */
struct PassOptions
{
    /** Logical processors to plan for; 0 = those the process may run on (its CPU set). */
    int hardwareThreads = 0;
};

/** The working state of one analysis pass: the model backup taken at its
    start, the objects it reads and those whose pairs it measures anew, its
    marks, and the per-track copies of the read objects that the coarse pass
    and the refinement walk. Lives on the engine thread for the length of one
    pass; the engine's own members stay guarded by their locks. */
struct PassContext
{
    PassContext (AlignmentEngine& e, const PassOptions& o)
        : engine (e)
        , options (o)
    {
    }

    /** The worker count for a number of work items: one fewer than the
        logical processors (at least one), at most the items, at most 8. */
    int workerCount (int items) const;
    /** The logical processors the pass plans for. */
    int hardwareThreads() const;

    /** Records the wall time since the previous mark (or the pass's start)
        as the step `name`, for the pass's stage line. Engine thread. */
    void markStep (const char* name);
    /** The stage line: every marked step with its seconds, in order. */
    juce::String stepTimes() const;

    /** Adds an object to the objects whose pairs this pass measures, and to
        the engine's mirror of that set. Caller holds mainLock. */
    void addToAnalyse (ara::ARAPlaybackRegion* region);
    /** Takes an object out of both sets. Caller holds mainLock. */
    void removeFromAnalyse (ara::ARAPlaybackRegion* region);

    AlignmentEngine& engine;
    PassOptions options;
    /** The model as it was when the pass started (after a saved result was applied). */
    ModelBackup backup;
    /** Objects to read, in object-map order. */
    std::vector<ara::ARAPlaybackRegion*> toRead;
    /** Objects whose pairs this pass measures anew; engine.passWorkSet holds the same. */
    std::set<ara::ARAPlaybackRegion*> toAnalyse;
    /** A stop or exit request ended a stage: no later stage runs. */
    bool interrupted = false;
    /** Some object could not be read. */
    bool unreadable = false;
    /** A read was dropped because the host changed its object while it was read. */
    bool changedWhileRead = false;
    /** The progress work of one object pair, samples (set up by the read). */
    double pairUnit = 2.0;
    /** Pieces of a simple cut that kept their file's pairs. */
    int piecesHandled = 0;
    /** Start of the pass, high-resolution milliseconds. */
    double startMs = 0.0;
    /** The marked steps and their wall seconds, in the order they ran. */
    std::vector<std::pair<const char*, double>> stepSeconds;
    /** When the last step was marked, high-resolution milliseconds (0: not yet). */
    double lastMarkMs = 0.0;
    /** Copies of the read objects per track, taken when the coarse pass
        begins: the tracks in matrix order (tracksInMatrixOrder), each one's
        objects in the order collectTrackObjects gives. The refinement walks
        its pairs in this order and regroups after each. */
    std::vector<std::pair<ara::ARARegionSequence*, std::vector<SourceRecord>>> objectRoster;
};

} // namespace kvn
