#pragma once

#include "dsp/HeardMask.h"
#include "dsp/PairAnalysisState.h"
#include "engine/core/AraForward.h"
#include "engine/core/SourceRecord.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace kvn
{

/** A live-listening session of one track, exposed as AlignmentEngine::LiveSess.
    Made with std::make_shared when listening starts and held in the engine's
    session map; its fields are read and written under the engine's main lock.
    The engine thread keeps its own pointer while it measures hints outside
    the lock, so a session ended meanwhile stays alive until it lets go. */
struct LiveSession
{
    /** One live hint: an object on the listening track and one on the partner
        track, measured window by window from the heard material. The engine
        thread alone touches windows, done, state and windowsAdded once the
        hint is built. */
    struct HintPair
    {
        /** Copies of the two object records, taken when the hint was built. */
        SourceRecord objectA;
        SourceRecord objectB;
        /** {start, length} of the common stretch's windows, song samples. */
        std::vector<std::pair<std::int64_t, std::int64_t>> windows;
        /** One byte per window, 1 once it was tried. */
        std::vector<char> done;
        /** The measurement of the windows added so far. */
        PairAnalysisState state;
        /** Windows added to state. */
        std::int32_t windowsAdded = 0;
    };

    ara::ARARegionSequence* track = nullptr;
    /** The track the session measures against; null when none. */
    ara::ARARegionSequence* partnerTrack = nullptr;
    /** The session compares the two channels of a stereo file. */
    bool lrOnly = false;
    /** The channel the other is measured against, 1 left or 2 right. */
    std::int32_t referenceChannel = 1;
    double sampleRate = 48000.0;
    araLive::HeardMask heard;
    /** The session's analysis spans; the live pump only counts them. */
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    /** [start, end) song-sample ranges in which heard analysis windows are counted. */
    std::vector<std::pair<std::int64_t, std::int64_t>> targetSpans;
    /** Distinct analysis windows in heard material of targetSpans (live pump);
        the live hints start once one was heard. */
    std::int32_t heardWindows = 0;
    /** [start, end) song-sample ranges whose heard time is measured. */
    std::vector<std::pair<std::int64_t, std::int64_t>> neededSpans;
    /** Heard time that counts as complete, and heard time inside neededSpans, seconds. */
    double neededSeconds = 0.0;
    double heardSeconds = 0.0;
    /** heardSeconds / neededSeconds, at most 1; -1 until the pump first measured it. */
    double heardFraction = -1.0;
    /** The session's heard result is being computed. */
    bool computing = false;
    /** Millisecond clock at the start of the session, then whenever the live
        pump last added a heard position. */
    double lastHeardMs = 0.0;
    /** 1 = listening. */
    std::int32_t state = 0;
    std::vector<std::shared_ptr<HintPair>> hints;
    bool hintsBuilt = false;
    /** One entry per evaluation of the hints: lag (samples), polarity, reliable. */
    std::vector<double> hintLags;
    std::vector<std::int32_t> hintPolarities;
    std::vector<bool> hintReliable;
    /** 0 no hint yet, 1 not stable, 2 stable. */
    std::int32_t hintStability = 0;
};

/** One request in the engine's compare-pass queue, copied whole by the engine
    thread before its pass. */
struct ComparePassRequest
{
    ara::ARARegionSequence* track = nullptr;
    /** 0 ARA, 1 live, 2 ARA with attacks. */
    std::int32_t kind = 0;
    araLive::HeardMask heard;
    /** Switch the track to the new result when the pass ends. */
    bool selectWhenDone = false;
    /** The pass ends the track's live session. */
    bool closeLiveSession = false;
    /** Seconds heard so far and seconds of a complete hearing. */
    double heardSeconds = 0.0;
    double totalSeconds = 0.0;
};

} // namespace kvn
