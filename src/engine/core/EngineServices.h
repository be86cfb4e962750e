#pragma once

#include "engine/core/AraForward.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <set>
#include <utility>

namespace kvn
{

class AlignmentEngine;
struct ComparePassRequest;
struct RegionRenderParams;

/** The moments of an analysis pass at which it tells its stage hook. */
enum class PassStage
{
    /** The objects to read are chosen and their jobs filled; nothing is read yet. */
    read,
    /** Every object is read; no read result is stored yet. */
    readResults,
    /** The coarse pass has copied the read objects; no window is read yet. */
    coarse,
    /** The refinement has its list of pairs; none is measured yet. */
    refine,
    /** The spectral stage has chosen its objects; none is measured yet. */
    spectral,
    /** The refinement is done; the last rebuild and the regroups come next. */
    closing
};

/** An ordered pair of tracks (smaller, larger) as the refinement names it. */
using TrackPair = std::pair<ara::ARARegionSequence*, ara::ARARegionSequence*>;

/** The work the engine core hands to the subsystems built on top of it: the
    analysis pass, the regrouping and its low-end checks, the spectral phase
    stage, compare passes, thumbnails, the pair filling before a regroup and
    the renderer's parameter look-up. The owner sets them before it starts the
    engine thread and leaves them alone while the thread runs; an empty one
    does nothing (a check then reports no change, a look-up fails, the pair
    filling finds no missing pair). Each says on which thread and under which
    lock the engine calls it. */
struct EngineServices
{
    /** One whole analysis pass. Engine thread, no lock held. */
    std::function<void (AlignmentEngine&)> runAnalysisPass;
    /** Readies tracks for a recalculation; takes the main lock itself.
        Message or engine thread, no lock held. */
    std::function<void (AlignmentEngine&, const std::set<ara::ARARegionSequence*>&)> prepareTracksForRecalc;
    /** The track pairs a pass would refine now. Main lock held. */
    std::function<std::set<TrackPair> (AlignmentEngine&)> selectRefinePairs;
    /** Writes the per-track alignment report under a title. Main lock held. */
    std::function<void (AlignmentEngine&, const juce::String&)> logAlignmentReport;
    /** Rebuilds the alignment from the pair results. Main lock held; may throw. */
    std::function<void (AlignmentEngine&)> regroup;
    /** Low-end polarity and filter checks of the groups; true when a track
        changed. Engine thread, no lock held. */
    std::function<bool (AlignmentEngine&)> checkGroupPolarityLowEnd;
    std::function<bool (AlignmentEngine&)> checkGroupFilterLowEnd;
    /** The spectral phase stage (force: also while a pass runs). Takes the
        main lock itself. */
    std::function<void (AlignmentEngine&, bool)> runSpectralPhaseStage;
    /** One compare pass for a copied request. Engine thread, no lock held. */
    std::function<void (AlignmentEngine&, const ComparePassRequest&)> runComparePass;
    /** One round of thumbnail reading. Engine thread, no lock held. */
    std::function<void (AlignmentEngine&)> buildThumbnails;
    /** Measures (fill true) or counts (fill false) the object pairs a regroup
        needs and lacks; returns the count. Engine thread, no lock held. */
    std::function<int (AlignmentEngine&, const juce::String&, bool)> fillPairsBeforeRegroup;
    /** Fills the render parameters of a region; false when it could not.
        Any thread; never blocks (the engine calls it with the main lock held). */
    std::function<bool (AlignmentEngine&, ara::ARAPlaybackRegion*, RegionRenderParams&)> getRegionRenderParams;
    /** A reader of an audio source's samples, or null when the host gives
        none. Engine thread. Empty: the ARA layer's reader of the source. */
    std::function<std::unique_ptr<juce::AudioFormatReader> (ara::ARAAudioSource*)> makeSourceReader;
    /** Told as a pass reaches each of its stages; empty in the product. A
        test holds the pass here to edit the document at a known point.
        Engine thread, no lock held. */
    std::function<void (AlignmentEngine&, PassStage)> onPassStage;
};

} // namespace kvn
