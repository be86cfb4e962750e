#pragma once

// The steps of the spectral phase stage and what they hand each other. Every
// function says whether it expects the engine's main lock held.

#include "dsp/PhaseCurve.h"
#include "dsp/PhaseMeasure.h"
#include "engine/core/AlignmentEngine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvn::phase
{

//==============================================================================
// Keys, orders and windows (PhaseKeys.cpp)

/** The values of an object's identity and placement that its keys mix in. */
struct ObjectIdentity
{
    std::uint64_t identity = 0;
    std::int64_t position = 0;
    std::int64_t fileStart = 0;
    std::int64_t fileEnd = 0;
};

/** The object's own identity: its audio file and the checksum of its samples. */
ObjectIdentity currentIdentity (const SourceRecord& o);
/** The identity of the object it was cut from, with that object's placement;
    identity 0 when it is not a cut piece. */
ObjectIdentity previousIdentity (const SourceRecord& o);

/** Key of a cross measurement of o (placed as given) against r with the
    object read `shift` samples later and multiplied by `polarity`; never
    below 2. */
std::uint64_t crossKey (const ObjectIdentity& o, const SourceRecord& r, double shift, std::int32_t polarity);
/** How the two channels of a stereo object play against each other: with
    its left/right alignment in force one channel is moved onto the other
    (read `readLaterSamples` later and multiplied by `sign`). */
struct LrPlacement
{
    /** 0 none (the channels play as recorded), 1 the right one moves, 2 the left one. */
    std::int32_t movedChannel = 0;
    double readLaterSamples = 0.0;
    std::int32_t sign = 1;
};

/** A cross key with the object's left/right placement mixed in (the key
    itself without a placement, so objects played as recorded keep theirs);
    never below 2. */
std::uint64_t withLrPlacement (std::uint64_t crossKey, const LrPlacement& placement);

/** Key of an L/R measurement; never below 2. */
std::uint64_t lrKey (std::uint64_t identity, double shift, std::int32_t polarity, std::int32_t referenceChannel);

/** Cross keys 1 and 3 mark the no-overlap and Mid/Side reports. */
inline constexpr std::uint64_t noOverlapReport = 1;
inline constexpr std::uint64_t midSideReport = 3;
/** The object's cross fields hold a measured curve (a key of 2 or above 3). */
inline bool hasCrossMeasurement (std::uint64_t key) noexcept
{
    return key == 2 || key > 3;
}
/** The object's L/R fields hold a measured curve. */
inline bool hasLrMeasurement (std::uint64_t key) noexcept
{
    return key >= 2;
}

/** The object is a Mid/Side recording (its channels are not left and right). */
bool isMidSide (const SourceRecord& o);

/** The stage's object order: file key byte by byte, then position, then start in the file. */
bool objectOrderLess (const SourceRecord& a, const SourceRecord& b);

/** Timeline overlap of two objects, samples (0 or less when none). */
std::int64_t overlapOf (const SourceRecord& a, const SourceRecord& b);

/** The clamped trim an object plays with (0 for a bypassed track). */
double clampedTrim (const SourceRecord& o, const TrackState& track);

/** One analysis window {start, length} in timeline samples. */
struct MeasureWindow
{
    std::int64_t start = 0;
    std::int64_t length = 0;
};

/** Windows over [a, b) at a rate: none under 1 s, one up to 5 s, one centred
    5 s window below 10 s, else up to 12 windows of 5 s from a to b. */
std::vector<MeasureWindow> measureWindows (std::int64_t a, std::int64_t b, double rate);

/** Fixed notation with the given decimals. */
juce::String fixed (double value, int decimals);
/** The general number format with at most six significant digits. */
juce::String general (double value);
/** The English of a Russian lead-in of a log line, from the translation
    table, whatever the interface language (the log is English); the
    Russian text itself when the table lacks it. Any thread. */
juce::String leadIn (const char* russian);

inline constexpr double radToDeg = 57.29577951308232;

//==============================================================================
// Work items (PhaseWorkSelection.cpp)

/** One unit of work, made under the main lock and used outside it. */
struct PhaseWorkItem
{
    ara::ARAPlaybackRegion* region = nullptr;
    SourceRecord object;
    SourceRecord reference;
    double shift = 0.0;
    std::int32_t polarity = 1;
    std::uint64_t measureKey = 0;
    bool isLeftRight = false;
    std::int32_t lrReferenceChannel = 0;
    std::uint64_t selectionKey = 0;
    /** Cross item: how the object's channels play, so that the side measured
        is the object as it is heard. */
    LrPlacement lrPlacement = {};
};

/** Chooses the work items with the Mid/Side and no-overlap reports. Main lock held. */
std::vector<PhaseWorkItem> selectWorkItems (AlignmentEngine& engine);

/** The group reference of a group: the last reference track of the map with that group id. */
ara::ARARegionSequence* groupReferenceOf (const AlignmentEngine& engine, std::int32_t group);

//==============================================================================
// Measurement (PhaseMeasurement.cpp); no main lock held

/** What measuring one item gives. */
struct ItemMeasurement
{
    bool success = false;
    PhaseCurve curve;
    PhaseCurve secondCurve;
    std::shared_ptr<const PhaseMeasure> measure;
};

/** An empty curve: no bins, 48 kHz, not valid, every figure 0. */
PhaseCurve emptyCurve();

/** Runs job (i) for every i in [0, count) on spare threads (runOnSpareThreads),
    each helper reading as the calling thread would: under its stop flag and,
    inside an instant regroup, from the caches alone. A job writes only its
    own results. Any thread. */
void runOnSpareThreadsLikeThisThread (std::size_t count, const std::function<void (std::size_t)>& job);

/** Measures the object against the reference, the object read `shift`
    samples later and multiplied by the polarity, over the windows of their
    overlap; each side is the mean of its channels, the object's channels
    placed against each other as `placement` says. False when a reader is
    missing, a reference read fails or a stop is requested. */
bool measureObjectPhase (AlignmentEngine& engine, const SourceRecord& object, const SourceRecord& reference, double shift,
                         std::int32_t polarity, PhaseCurve& curve, PhaseCurve& secondCurve, std::shared_ptr<const PhaseMeasure>* measureOut,
                         const LrPlacement& placement = {});

/** The windows to use while the track is listened to live: the heard pieces
    when there are any, else the given windows. Takes the main lock briefly. */
std::vector<MeasureWindow> limitToHeardWindows (AlignmentEngine& engine, ara::ARARegionSequence* track, std::vector<MeasureWindow> windows,
                                                std::int64_t start, std::int64_t end, double rate);

/** Measures one item: from the cache, by the L/R or the cross measurement,
    with the nearer coherent mic for a weak cross item (which may change the
    item's reference, shift, polarity and measure key). */
ItemMeasurement measureItem (AlignmentEngine& engine, PhaseWorkItem& item);

//==============================================================================
// Decision and store (PhaseDecision.cpp)

/** The item's label, classification and band report lines. No lock. */
std::vector<juce::String> decisionLines (const PhaseWorkItem& item, const ItemMeasurement& m);

/** Stores the item's curves, measurement and keys in its object; a failed
    measurement stores nothing. Takes the main lock. */
void storeItem (AlignmentEngine& engine, const PhaseWorkItem& item, const ItemMeasurement& m);

/** Clears every cross field of an object (the no-overlap and Mid/Side
    reports): curves, measurements, shared and set keys, validity, spectral
    delay, and marks its filters for a new design. */
void clearCrossResult (SourceRecord& o);

//==============================================================================
// Later steps

/** One filter per file: pieces take their file's best curves. Main lock held. */
void shareFileCurves (AlignmentEngine& engine);

/** One common curve per track group, or each object its own. Takes the main
    lock to collect and to write back; fits without it. */
void formTrackCurves (AlignmentEngine& engine);

/** Delay refinement by the phase of the cross curves. Takes the main lock to
    collect and to write back; searches without it. */
void refineSpectralDelays (AlignmentEngine& engine);

/** One result of the filter design. */
struct ObjectFilterResult
{
    ara::ARAPlaybackRegion* region = nullptr;
    double crossKey = 0.0;
    double lrKey = 0.0;
    double lowerEdgeHz = 0.0;
    double lrLowerEdgeHz = 0.0;
    std::int32_t lrChannel = 1;
    PhaseCurve fadedCross;
    PhaseCurve fadedLr;
    std::shared_ptr<const PhaseFir> filterLeft;
    std::shared_ptr<const PhaseFir> filterRight;
    juce::String logText;
    double crossShift = 0.0;
    double lrShift = 0.0;
    double trim = 0.0;
    bool usesTrim = false;
    PhaseCurve crossAtTrim;
    PhaseCurve lrAtTrim;
};

/** One object whose filters are to be designed, made under the main lock. */
struct ObjectFilterJob
{
    ara::ARAPlaybackRegion* region = nullptr;
    double crossKey = 0.0;
    double lrKey = 0.0;
    double lowerEdgeHz = 0.0;
    double lrLowerEdgeHz = 0.0;
    double bandHighHz = 0.0;
    std::int32_t lrChannel = 1;
    std::int32_t channelCount = 1;
    std::int32_t spectralLimit = 0;
    std::int32_t lrSpectralLimit = 0;
    double crossShift = 0.0;
    double lrShift = 0.0;
    double sampleRate = 48000.0;
    double trim = 0.0;
    bool usesTrim = false;
    std::shared_ptr<const PhaseMeasure> crossMeasure;
    std::shared_ptr<const PhaseMeasure> lrMeasure;
    PhaseCurve crossCurve;
    PhaseCurve lrCurve;
    juce::String objectName;
    juce::String trackName;
    juce::String fileKey;
    double startSeconds = 0.0;
    std::int64_t fileStart = 0;
    std::int64_t fileEnd = 0;
};

/** The jobs of every object whose design inputs changed. Main lock held. */
std::vector<ObjectFilterJob> collectFilterJobs (AlignmentEngine& engine);

/** Designs the jobs in order; false, with nothing designed, when a stop or
    exit is requested. No lock held. */
bool designFilterJobs (AlignmentEngine& engine, const std::vector<ObjectFilterJob>& jobs, std::vector<ObjectFilterResult>& results);

/** Writes the results into their objects; true when at least one was
    written. Main lock held. */
bool writeBackFilters (AlignmentEngine& engine, const std::vector<ObjectFilterResult>& results);

/** Objects of equal delay share the most reliable one's filters. Main lock held. */
void groupSpectralFilters (AlignmentEngine& engine);

} // namespace kvn::phase
