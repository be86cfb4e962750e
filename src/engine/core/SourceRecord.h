#pragma once

#include "dsp/PhaseCurve.h"
#include "dsp/RobustResult.h"
#include "engine/core/AraForward.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kvn
{

struct DelayCurve;
struct PhaseFir;
struct PhaseMeasure;
struct SpecAccum;

/** The engine's record of one object, that is one ARA playback region as the
    engine sees it. The engine keeps one per region in its object map and
    exposes this struct as AlignmentEngine::Source; copies live in model
    backups, stored result sets, live hint pairs and the work items of passes.

    Each stage writes its own block of fields and reads the blocks before it:
    identity and placement (document walk), reading state (walk, analysis pass,
    sample-access notifications), the L/R measurement and analysed placement,
    point lists and thumbnail, drift curves of the L/R shift, spectral phase
    results, the object's own measurement and object-level alignment, and the
    delay curve, cut parent and spectral delay addend.

    A plain value record: copies share the curves, measurements, filters and
    spectra (immutable once published) and copy everything else. Sample
    positions and lengths are samples of the audio source's rate; channel 0 is
    the object's first channel, channel 1 its second. Every field is read and
    written under the engine's main lock. */
struct SourceRecord
{
    //==============================================================================
    // Identity and placement

    /** Persistent ID of the audio source: key of the archive's per-source
        records, of the object measurement cache and of the thumbnail map. */
    juce::String sourceId;
    /** The region's name, or the audio source's name when the region has none. */
    juce::String name;
    /** The audio source the object plays. */
    ara::ARAAudioSource* audioSource = nullptr;
    /** The region itself, the record's key in the object map. */
    ara::ARAPlaybackRegion* region = nullptr;
    /** The region sequence (track) of the region; null when it has none. */
    ara::ARARegionSequence* track = nullptr;
    /** Start on the song timeline, samples. */
    std::int64_t position = 0;
    /** fileEnd - fileStart, samples. */
    std::int64_t length = 0;
    /** First sample inside the audio source. */
    std::int64_t fileStart = 0;
    /** End (exclusive) inside the audio source. */
    std::int64_t fileEnd = 0;
    /** The object has its own hand trim; otherwise the track's manual trim applies. */
    bool ownTrim = false;
    /** The object's hand trim, samples. */
    float trim = 0.0f;
    /** The audio source's sample rate, Hz. */
    double sampleRate = 48000.0;
    /** The audio source's channel count. */
    std::int32_t channels = 1;

    //==============================================================================
    // Reading state (see SourceReadingState.h for how it moves)

    /** The host allowed sample access at the last walk or access notification. */
    bool samplesAccessible = false;
    /** The samples were read and measured by the object reading. */
    bool loaded = false;
    /** The object's measurements are present: set with loaded by every read,
        cleared with it when the object changes, kept when only sample access
        is withdrawn. */
    bool readComplete = false;
    /** The object waits for its audio to become readable. */
    bool waitingForAudio = false;
    /** Sample access was withdrawn while loaded and readComplete; the analysis stays. */
    bool keptWhileOffline = false;
    /** The next read compares the content with lastContentKey; counts as unread. */
    bool contentCheckPending = false;
    /** Checksum of the analysed samples; 0 = none. */
    std::uint64_t contentKey = 0;
    /** contentKey of the previous read. */
    std::uint64_t lastContentKey = 0;
    /** Engine clock (ms, low 32 bits) when the object began to wait; 0 = not waiting. */
    std::int32_t waitingSinceMs = 0;
    /** Raised by every host edit that changes what a read of the object
        gives (its audio, its source, its span of the file): a read that
        began under another count is of audio that is no longer there. */
    std::uint32_t editCount = 0;

    //==============================================================================
    // L/R measurement and analysed placement

    /** The L/R measurement in force: lag of the second channel against the
        first (samples) and the sign between them. */
    RobustResult lrResult;
    /** The last read found exactly two channels. */
    bool lrAnalysed = false;
    /** The L/R measurement's mid/side mark, when the read was not stereo. */
    bool lrMidSideUnanalysed = false;
    /** The walk found the object away from the placement it was analysed at. */
    bool movedSinceAnalysis = false;
    /** The four analysed* fields hold the placement of the last analysis. */
    bool analysedPlacementKnown = false;
    std::int64_t analysedPosition = 0;
    std::int64_t analysedFileStart = 0;
    std::int64_t analysedFileEnd = 0;
    ara::ARARegionSequence* analysedTrack = nullptr;

    //==============================================================================
    // Point lists and thumbnail

    /** {window centre in samples from the object's start, L/R lag in samples}
        per confident window of the reading. */
    std::vector<std::pair<double, double>> lrPoints;
    /** A second {time, L/R lag} list; with two or more points the L/R-over-time
        analyses use it instead of lrPoints. */
    std::vector<std::pair<double, double>> lrPointsLive;
    /** The object's own L/R-over-time curve may be built from the point lists. */
    bool lrPointsValid = false;
    /** The times of lrPointsLive are song positions; otherwise they count from position. */
    bool lrPointsAbsolute = false;
    /** {time, delay} points of the object's delay measurement. */
    std::vector<std::pair<double, double>> delayPoints;
    /** The object's delay-over-time curve may be built. */
    bool delayPointsValid = false;
    /** {time, delay} points that the regrouping fits into delayCurve. */
    std::vector<std::pair<double, double>> delayPointsFit;
    /** Peak column of the waveform thumbnail. */
    std::vector<float> thumbPeaks;
    /** RMS column of the waveform thumbnail. */
    std::vector<float> thumbRms;

    //==============================================================================
    // Drift curves of the L/R shift

    /** Verdict text of the object's delay-curve fit. */
    juce::String delayVerdict;
    /** Verdict text of the object's L/R-curve fit. */
    juce::String lrVerdict;
    /** The object's L/R shift over time; null when none. */
    std::shared_ptr<const DelayCurve> lrCurve;
    /** The object's L/R lag range from the L/R-over-time analysis, samples. */
    double lrRangeLow = 0.0;
    double lrRangeHigh = 0.0;
    /** lrRangeLow and lrRangeHigh are set. */
    bool lrRangeValid = false;

    //==============================================================================
    // Spectral phase results

    /** Channel 0's correction curve. */
    PhaseCurve curve0;
    /** Channel 0's spectral settings key: 0 no measurement, 1 measured with
        nothing to show, larger values key the stored phase measurement. */
    std::uint64_t spectralKey0 = 0;
    /** Channel 0's and channel 1's phase measurements against the reference. */
    std::shared_ptr<const PhaseMeasure> measure0;
    std::shared_ptr<const PhaseMeasure> measure1;
    /** Second references to measure0 / measure1 as the spectral stage stored them. */
    std::shared_ptr<const PhaseMeasure> measure0AsMeasured;
    std::shared_ptr<const PhaseMeasure> measure1AsMeasured;
    /** 0 when channel 0's (channel 1's) own measurement is stored; while
        non-zero that channel takes no curve from another object. */
    std::uint64_t borrowBlock0 = 0;
    std::uint64_t borrowBlock1 = 0;
    /** The channels' curves measured at spectralShift0 / spectralShift1. */
    PhaseCurve curve0AtShift;
    PhaseCurve curve1AtShift;
    /** Delay refinement per channel found by the spectral stage, samples; 0 = none. */
    double spectralShift0 = 0.0;
    double spectralShift1 = 0.0;
    /** Delay the renderer uses in place of the trim delay while the filters are active. */
    double spectralDelay = 0.0;
    /** spectralDelay applies. */
    bool useSpectralDelay = false;
    /** Alternative curves, shown when the channel's correction amount is above 1. */
    PhaseCurve curve0Alt;
    PhaseCurve curve1Alt;
    /** Channel 1's own measured correction applies; only then may another
        object of the track take over channel 1's curve. */
    bool ownCorrection1 = false;
    /** The same for channel 0. */
    bool ownCorrection0 = false;
    /** The record whose channel-1 (channel-0) curve this object took over;
        null when none. Only identifies it: compared, never followed. */
    const SourceRecord* donor1 = nullptr;
    const SourceRecord* donor0 = nullptr;
    /** The donor's spectral key when its curve was taken over. */
    std::uint64_t donorKey1 = 0;
    std::uint64_t donorKey0 = 0;
    /** Channel 1's correction curve. */
    PhaseCurve curve1;
    /** Channel 1's spectral settings key (as spectralKey0). */
    std::uint64_t spectralKey1 = 0;
    /** 1 or 2 once the spectral stage has run; channel 1's curve is shown with
        sign -1 when it is 1. */
    std::int32_t curveSign = 0;
    /** The channels' phase-correction filters. */
    std::shared_ptr<const PhaseFir> fir0;
    std::shared_ptr<const PhaseFir> fir1;
    /** Correction amounts of the channels; negative = not set. */
    double correctionAmount0 = -1.0;
    double correctionAmount1 = -1.0;
    /** Design values the filters were last built with; -1 = never built. */
    double designParamA = -1.0;
    double designParamB = -1.0;
    /** curveSign the filters were last built with. */
    std::int32_t designMode = 0;

    //==============================================================================
    // Measurements kept for the object

    /** The L/R measurement as the object reading produced it. */
    RobustResult lrMeasured;
    /** The accumulated L/R spectra returned by the reading. */
    std::shared_ptr<const SpecAccum> objectSpec;
    /** Where lrResult comes from: 0 the reading, 1 re-measured by the
        regrouping, 2 agrees with its file's value (within 3 samples), 3 its
        file's pooled value, 4 copied from another object by the user. */
    std::int32_t lrOrigin = 0;
    /** Cleared by the regrouping when it pools L/R per file. */
    bool lrReMeasureBlocked = false;
    /** The object's measurement against the object(s) of its track's
        reference, or its file's pooled estimate when valueFromFile is set. */
    RobustResult refResult;
    /** refResult carries the track's link to its reference, not a measurement
        of this object: its frame count stays as the track's pair left it. */
    bool refDerived = false;

    //==============================================================================
    // Object-level alignment

    /** refResult is trusted enough to give the object its own delay. */
    bool refConfident = false;
    /** objectDelay and objectPolarity apply to the object. */
    bool hasObjectDelay = false;
    /** The object's own delay, samples. */
    double objectDelay = 0.0;
    /** The object's own polarity, +1 or -1. */
    std::int32_t objectPolarity = 1;
    /** 0 not stereo, 1 stereo not measured yet, 2 in phase, 3 aligned,
        4 different sources, 5 uncertain. */
    std::int32_t lrState = 0;
    /** An old live L/R result was restored with L/R state 2. */
    bool lrInPhaseRestored = false;
    /** The object's own measurement disagrees with the others; the track value is used. */
    bool ownDisagrees = false;
    /** The object's own measurement did not match the common value. */
    bool ownMismatch = false;
    /** The regrouping pooled an estimate for the object's source file. */
    bool fileEstimateKnown = false;
    /** Similarity and confidence of that file estimate. */
    double fileSimilarity = 0.0;
    double fileConfidence = 0.0;
    /** The value in force (object delay or L/R) is the file's pooled estimate. */
    bool valueFromFile = false;
    /** The placement differs from the sibling pieces of the same file: out of
        the file's pool, no own delay, refConfident cleared. */
    bool excludedFromFilePool = false;

    //==============================================================================
    // Delay curve, cut parent and spectral delay

    /** The object's delay over time; null when none. */
    std::shared_ptr<const DelayCurve> delayCurve;
    /** The user copied one object's settings to every object of the track;
        the spectral stage leaves such objects out; recalculation clears it. */
    bool settingsApplied = false;
    /** For a piece of a simple cut: the content key of the object it was cut
        from (or that object's own cutParentKey); 0 = not a cut piece. */
    std::uint64_t cutParentKey = 0;
    /** Placement of that parent. */
    std::int64_t cutParentPosition = 0;
    std::int64_t cutParentFileStart = 0;
    std::int64_t cutParentFileEnd = 0;
    /** Amount added to objectDelay while the object's phase filters are active, samples. */
    double spectralDelayAdd = 0.0;
    /** The measure0 that spectralDelayAdd was computed from. */
    std::shared_ptr<const PhaseMeasure> spectralDelayBasis;

    //==============================================================================
    // Kept for the renderer, the spectral stage and the report

    /** The audio source the object's data was read from; null when nothing was read. */
    ara::ARAAudioSource* loadedSource = nullptr;
    /** The left/right verdict still waits for the regrouping. */
    bool lrVerdictOpen = false;
    /** While set the regrouping leaves the object out of its
        one-L/R-shift-per-stereo-file step. */
    bool lrHeldApart = false;
    /** Lower edges (Hz) the object's filters were last designed with. */
    double filterLowerEdgeHz = 0.0;
    double filterLrLowerEdgeHz = 0.0;
    /** A note of the dynamics gate for the alignment report. */
    juce::String dynGateNote;
};

} // namespace kvn
