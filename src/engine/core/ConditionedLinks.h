#pragma once

#include "dsp/ConditionedCorrelation.h"
#include "engine/core/AraForward.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kvn
{

/** A close track's correlation with its group reference once what the other
    close tracks explain is taken out of both: asked for by a regroup,
    measured from the audio by the pass, read by the next regroup. */
struct ConditionedRequest
{
    /** Of the three tracks' objects (content, placement and file range). */
    std::uint64_t key = 0;
    ara::ARARegionSequence* track = nullptr;
    ara::ARARegionSequence* reference = nullptr;
    /** The other close tracks; the pass measures with one per instrument of them. */
    std::vector<ara::ARARegionSequence*> conditioners;
};

/** A close track's conditioned correlation as the pass measured it. */
struct MeasuredConditionedLink
{
    ConditionedCorrelation::Curves curves;
    /** The separated correlation over the track's own frames (see
        SeparatedCorrelation); empty where too few quiet frames or no other
        close track. */
    ConditionedCorrelation::Curves separated;
    /** Whether what the other close tracks explain may move the link. Not
        for a second microphone of an instrument (a kick's outer one, a
        snare's bottom, placed with the louder one it moves with) nor for an
        instrument heard in too few frames of its own (a tom that plays only
        in fills, whose correlation the others' bleed decides): only a lag
        at which the reference hears the sound first moves those. */
    bool explains = true;
    /** Another close track hears the track's own instrument too: it moves
        with the track from frame to frame (a kick's inner and outer
        microphone, a snare's top and bottom). The pair of the two places
        such a track, and the separated correlation, whose bleed paths
        cannot hold its instrument, does not. */
    bool anotherMicrophoneOfItsInstrument = false;
    /** Another close track's level rises from the track's quiet frames to
        its loud ones nearly as far as the track's own (a kick that plays
        under a tom's fills): it was left out of the separated correlation's
        bleed paths, so that curve moves the link only where the conditioned
        one leaves it. */
    bool anotherCloseTrackRisesWithIt = false;
};

/** The requests of the last regroup and the measured curves by request key.
    Guarded by the engine's main lock; the curves are shared and never change
    once stored, so the pass reads them after releasing the lock. */
struct ConditionedLinks
{
    std::vector<ConditionedRequest> requests;
    std::map<std::uint64_t, std::shared_ptr<const MeasuredConditionedLink>> curves;
};

} // namespace kvn
