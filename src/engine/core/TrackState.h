#pragma once

#include "dsp/RobustResult.h"
#include "engine/core/AraForward.h"
#include "engine/core/ObjectRow.h"
#include "engine/core/TrackAlignment.h"
#include "engine/core/TrackSettings.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace kvn
{

/** The engine's record of one track, that is one ARA region sequence: its
    identity, grouping result, two key pair measurements, the user's settings,
    its shift, polarity and L/R result, the texts and flags the window shows,
    the live-listening and progress state, and the object rows the window
    draws under the track.

    A plain value record: copies are deep (rows included; the rows' curves are
    shared immutable objects). The engine's records are read and written under
    its main lock; the window, stored result sets and model backups work on
    copies. linkTrack and closerGroupMember only identify other tracks. */
struct TrackState
{
    //==============================================================================
    // Identity and grouping

    /** The region sequence's name; "Track" when the host gives none. */
    juce::String name;
    /** The region sequence's order index in the host. */
    std::int32_t orderIndex = 0;
    /** Number of the track's objects, counted by every document walk. */
    std::int32_t objectCount = 0;
    /** Number of its objects with two channels; 0 means a mono track. */
    std::int32_t stereoObjectCount = 0;
    /** The grouping result (group, reference and in-group flags, delay, polarity, quality, via, path). */
    TrackAlignment alignment;
    /** Pair measurement against the reference or link partner (partnerName). */
    RobustResult refPair;
    /** Pair measurement against the most similar track (bestMatchName). */
    RobustResult bestPair;
    juce::String bestMatchName;
    /** A regrouping has given the track a result. */
    bool analysed = false;
    /** The track is its group's reference by the user's choice. */
    bool referenceByHand = false;
    /** The user's settings of the track. */
    TrackSettings settings;
    /** Sample rate of the track's audio sources, Hz. */
    double sampleRate = 48000.0;

    //==============================================================================
    // Shift and polarity

    /** Objects that took their own delay in the last regrouping. */
    std::int32_t ownDelayObjects = 0;
    /** Objects that took the track's value. */
    std::int32_t trackValueObjects = 0;
    /** Smallest and largest shift of the track's objects, samples. */
    double minObjectShift = 0.0;
    double maxObjectShift = 0.0;
    /** The track's shift, samples. */
    double shift = 0.0;
    /** The track's polarity, +1 or -1. */
    std::int32_t polarity = 1;
    /** shift and polarity are the result of a measurement. */
    bool shiftMeasured = false;
    /** At least one object uses its source file's pooled value. */
    bool fileValueUsed = false;
    /** Objects with a reliable L/R measurement (stereo, verdict 2, not weak). */
    std::int32_t lrMeasuredObjects = 0;

    //==============================================================================
    // L/R of a stereo track

    /** Shift of the second channel against the first, samples. */
    double lrShift = 0.0;
    /** Polarity between the channels. */
    std::int32_t lrPolarity = 1;
    /** lrRangeLow and lrRangeHigh hold the lowest and highest L/R lag range of its objects. */
    bool lrRangeKnown = false;
    double lrRangeLow = 0.0;
    double lrRangeHigh = 0.0;
    /** 0 not examined, 1 analysing, 2 in phase, 3 aligned, 4 different sources. */
    std::int32_t lrState = 0;
    /** The track looks like half of a Mid/Side pair. */
    bool midSideHint = false;
    /** L/R reference channel in force: 1 the first, 2 the second. */
    std::int32_t lrReferenceChannel = 1;
    /** The track is one side of a stereo pair; its L/R stays untouched. */
    bool stereoPairUntouched = false;
    /** The L/R reference-channel setting is not automatic. */
    bool lrReferenceByHand = false;
    /** abs(shift) <= 0.25 and polarity >= 1: the track needs no shift. */
    bool inPhase = false;
    /** Tracks of the pair matrix that are present and not hidden (the same for every track). */
    std::int32_t visibleTracks = 0;
    /** Name of the track it is grouped or linked with. */
    juce::String partnerName;

    //==============================================================================
    // Links and band

    /** The track follows a link to another track (through a third track or a stereo partner). */
    bool handLinked = false;
    /** Name of that track. */
    juce::String linkName;
    ara::ARARegionSequence* linkTrack = nullptr;
    /** Delay measured over the link, samples. */
    double linkDelay = 0.0;
    /** A member of the track's group whose similarity with it (at least 0.35)
        beats its similarity with the reference by at least 0.15. */
    ara::ARARegionSequence* closerGroupMember = nullptr;
    /** Polarity measured over the link. */
    std::int32_t linkPolarity = 1;
    /** The link is the fallback through the other side of a stereo pair. */
    bool stereoPairFallback = false;
    /** Alignment band of the link: -1 the full band, else the track's alignment-band setting. */
    std::int32_t bandInUse = -1;
    /** Edges of that band, Hz; an upper edge of 0 means no band. */
    double bandLowHz = 0.0;
    double bandHighHz = 0.0;
    /** Text of the band result. */
    juce::String bandText;
    /** The band result is in force. */
    bool bandApplied = false;
    /** Name of a hand link partner, shown when that link was too weak. */
    juce::String rejectedLinkName;
    /** That hand link was too weak: the automatic result stays in force. */
    bool linkRejected = false;
    /** Similarity of the rejected link, 0..1. */
    double rejectedLinkSimilarity = 0.0;
    /** The chosen band is being measured. */
    bool bandPending = false;
    /** The track's result is confirmed by other tracks. */
    bool confirmedByOthers = false;
    /** The link to the reference was decided on this close microphone's own hits. */
    bool linkedByOwnHits = false;
    /** Where those hits were not its loudest: the track whose instrument
        its loudest hits are (a hi-hat microphone that hears the snare
        loudest is linked on the hits the other tracks hear latest). Empty
        otherwise. */
    juce::String loudestHitsInstrumentOf;
    /** The regrouping found this track a close microphone: its own hits stand
        far above its floor and another track hears them later and weaker. */
    bool closeMicrophone = false;
    /** The track is linked through its secondary reference, the close
        microphone of the instrument its own hits are. */
    bool hungOnOwnInstrument = false;
    /** Name of the third track through which the band result's delay was
        cross-checked; empty when none. */
    juce::String crossCheckTrack;

    //==============================================================================
    // Progress, live listening and texts

    /** Live-listening position of the track, 0..1; -1 = no live listening. */
    double liveProgress = -1.0;
    /** The same for its L/R analysis. */
    double lrLiveProgress = -1.0;
    /** Stage in the running pass: 1 waiting, 2 reading, 3 analysing, 4 done, 5 refining; 0 none. */
    std::int32_t passPhase = 0;
    /** 0 none, 1 listening. */
    std::int32_t liveState = 0;
    /** The track's live listening compares the two channels of a stereo file. */
    bool liveLrOnly = false;
    /** Status text (live listening, compare passes, stored results), in the interface language. */
    juce::String statusText;
    /** Live-listening flags: the ARA, live and ARA-with-attacks results are held. */
    std::array<bool, 3> liveFlags{};
    /** Heard analysis windows of the track's live session. */
    std::int32_t liveHeardWindows = 0;
    /** Spans in the span list of the track's live session. */
    std::int32_t liveSpanCount = 0;
    /** A compare pass runs on the track (or its heard result is being computed). */
    bool compareRunning = false;
    /** Seconds of the track's material already heard when live listening started. */
    double liveHeardSeconds = 0.0;
    /** Seconds of a complete hearing. */
    double liveValueB = 0.0;
    /** Stability of the live hints: 0 none, 1 not stable, 2 stable. */
    std::int32_t liveValueC = 0;
    /** The heard coverage is to be shown. */
    bool liveFlagB = false;
    /** (start, end) sample ranges kept with the live-listening state. */
    std::vector<std::pair<std::int64_t, std::int64_t>> rangeList;
    /** Minus the lag of the track's attack-envelope scan when it succeeded, else 0. */
    double envelopeLag = 0.0;
    /** That scan was confident. */
    bool envelopeConfident = false;
    /** maxObjectShift - minObjectShift when shiftMeasured. */
    double objectShiftSpread = 0.0;
    /** Frames-weighted mean confidence of its confident objects' refResult, else refPair's. */
    double objectConfidence = 0.0;
    /** Number of takes (duplicates of its material) compared, and their smallest and largest shift. */
    std::int64_t takeCount = 0;
    double takeMinShift = 0.0;
    double takeMaxShift = 0.0;
    /** The rows of the track's objects. */
    std::vector<ObjectRow> rows;
    /** The last walk found at least one object of the track waiting for its audio. */
    bool audioMissing = false;
    /** The track's wait for audio (or for the host) timed out. */
    bool waitTimedOut = false;
    /** The last walk found no object on the track. */
    bool waitingForHost = false;

    //==============================================================================
    // Kept for the regrouping, the renderer and the window

    /** The track is aligned to a partner the user linked it to by hand. */
    bool linkedByHand = false;
    /** The track's objects play without their own object delay and polarity. */
    bool objectsWithoutOwnShift = false;
    /** The common shift an object's own shift is compared with, samples. */
    double commonShift = 0.0;
    /** The track's L/R result is valid (restored or measured). */
    bool lrValid = false;
    /** Number of tracks in the track's group (the window's copies). */
    std::int32_t groupSize = 0;
    /** Colour the window gives the track in its copies (32-bit ARGB); 0 none. */
    std::uint32_t shownColour = 0;
    /** The plug-in is no longer on this track. */
    bool pluginLeft = false;

    //==============================================================================
    // Set by the regrouping for the spectral phase stage

    /** A second reference the regrouping chose for the track, with the
        track's shift (samples) and polarity against it. */
    struct SecondaryReference
    {
        bool set = false;
        ara::ARARegionSequence* track = nullptr;
        double shift = 0.0;
        std::int32_t polarity = 1;
    };
    SecondaryReference secondaryReference;
    /** Band to which the track's phase correction is limited, Hz; an upper
        edge of 0 means no band. */
    double correctionBandLowHz = 0.0;
    double correctionBandHighHz = 0.0;
};

} // namespace kvn
