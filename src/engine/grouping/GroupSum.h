#pragma once

#include "engine/core/SourceRecord.h"
#include "engine/core/TrackState.h"
#include "engine/grouping/GroupCheckState.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace kvn
{

/** A stretch of the timeline in which a group is measured, samples. */
struct GroupWindow
{
    std::int64_t start = 0;
    std::int64_t length = 0;

    bool operator== (const GroupWindow&) const = default;
};

/** One member track of a group sum with copies of its usable objects (loaded,
    with an audio source) in object-map order. The copies share the objects'
    filters, so these stay valid while the audio is read without the lock. */
struct GroupSumMember
{
    ara::ARARegionSequence* track = nullptr;
    std::vector<SourceRecord> objects;
    /** The filter check: a copy carries a filter that applies. */
    bool hasFilter = false;
    /** The channel the other one of an aligned stereo object is moved onto
        as the track plays (1 left, 2 right); 0 when its channels play as
        recorded (left/right alignment off, or the track bypassed). */
    std::int32_t lrMeetingChannel = 0;
};

/** lrMeetingChannel of a member track in this state. */
std::int32_t lrMeetingChannelOf (const TrackState& state);

/** The engine state the two group checks work on. The references are the
    engine's own members; the maps are read and written under mainLock, which
    the checks take themselves. The object's fields used as its alignment:
    hasObjectDelay, objectDelay (samples) and objectPolarity; as its phase
    filter: fir0 with correctionAmount0 and the extra shift spectralDelayAdd
    (samples); contentKey identifies what its analysis stems from. */
struct GroupCheckModel
{
    juce::CriticalSection& mainLock;
    std::map<ara::ARARegionSequence*, TrackState>& trackMap;
    std::map<ara::ARAPlaybackRegion*, SourceRecord>& objectMap;
    /** Set while the running analysis is to stop (the engine's stop flag). Read without a lock. */
    const std::atomic<bool>& stopRequest;
    /** The verdict memos (engine members). */
    GroupCheckState& state;

    /** While the engine listens live to `track`, the windows cut from what was
        heard in [start, end) at `sampleRate`; otherwise the windows as given.
        Empty: the windows are used as given. */
    std::function<std::vector<GroupWindow> (std::vector<GroupWindow> windows, ara::ARARegionSequence* track, std::int64_t start,
                                            std::int64_t end, double sampleRate)>
        limitToHeardWindows;

    /** Key of a track's spectral correction inputs (never 0); the filter check
        needs it. */
    std::function<std::uint64_t (ara::ARARegionSequence* track, const TrackState& state)> spectralSettingsKey;

    bool stopRequested() const noexcept { return stopRequest.load (std::memory_order_relaxed); }
};

/** The track's name, or "?" when the track is gone. */
juce::String trackNameOrUnknown (const std::map<ara::ARARegionSequence*, TrackState>& trackMap, ara::ARARegionSequence* track);

/** The usable objects of a track (loaded, with an audio source), copied in
    object-map order. Under the main lock. */
std::vector<SourceRecord> usableObjectsOf (const GroupCheckModel& model, ara::ARARegionSequence* track);

/** The member tracks of a group: in the group, not hidden, with at least one
    usable object, in track-map order. Under the main lock. */
std::vector<GroupSumMember> collectGroupMembers (const GroupCheckModel& model, int group);

/** Leaves out of a group sum the objects whose sample rate differs from the
    group's (they would be summed misaligned), and members left with none; one
    log line per member concerned. Returns the new index of every old member
    (-1 when left out). Under the main lock (it reads the track names). */
std::vector<int> leaveOutOtherSampleRates (std::vector<GroupSumMember>& members, double groupRate,
                                           const std::map<ara::ARARegionSequence*, TrackState>& trackMap);

/** The windows of an object at position p, length L (samples) and rate r:
    none below one second or for a rate that is not finite or below 1 Hz, the
    whole object up to five seconds, else up to 12 five-second windows spread
    from its start to its end. */
std::vector<GroupWindow> groupSumWindows (std::int64_t position, std::int64_t length, double sampleRate);

/** groupSumWindows of the window object, passed through the heard-window
    limit of the model. Without the main lock. */
std::vector<GroupWindow> groupSumWindows (const GroupCheckModel& model, const SourceRecord& windowObject);

/** A 64-tap Kaiser-windowed sinc (beta 8) that delays by a fraction. */
struct FractionalDelayKernel
{
    /** floor(-delay): the whole-sample part of the shift. */
    std::int64_t whole = 0;
    /** Taps; a unit impulse at tap 31 when the delay is whole. */
    std::array<double, 64> taps{};
};

/** The kernel that reads a signal `delaySamples` later (positive: the output
    at j is the input at j + delaySamples). */
FractionalDelayKernel makeFractionalDelayKernel (double delaySamples);

/** out[j] = polarity * sum_t in[j + 63 - t] * taps[t] for j < out.size();
    `in` holds out.size() + 64 samples. Accumulated in double. */
void applyFractionalDelay (const FractionalDelayKernel& kernel, const float* in, int polarity, std::vector<float>& out);

/** Reads `count` samples from `start` in blocks of at most 32768 and stores
    the mean of all channels in `out` (resized and cleared first). False when
    a block cannot be read or `stop` is set before a block. Reading thread. */
bool readMonoBlocks (juce::AudioFormatReader& reader, std::int64_t start, int count, std::vector<float>& out,
                     const std::atomic<bool>* stop);

/** The first object of the member that covers [start, start + length), or null. */
const SourceRecord* coveringObject (const GroupSumMember& member, std::int64_t start, std::int64_t length);

/** Fills `out` (length samples, cleared first) with the member's aligned
    signal in the window: its first covering object read from its audio file
    at the object's delay (plus its filter shift when withFilterShift and it
    has a filter) and polarity, as the mean of its channels; those of an
    aligned stereo object (left/right state 3 on a member with a meeting
    channel) each through its own delay, the other one moved onto the meeting
    channel by the object's left/right shift and sign, as they play. Stays silent without a covering object, with
    an unreadable file, or when the shift needs samples before the file's
    start. With a model, the members are copies taken under its main lock:
    the reader is opened under that lock and only while the object is still
    in the model with the same audio (the host may have removed it and
    destroyed its source since); the member stays silent otherwise. Without
    the main lock held. */
void readAlignedMember (const GroupSumMember& member, std::int64_t start, std::int64_t length, bool withFilterShift,
                        std::vector<float>& out, const std::atomic<bool>* stop = nullptr, const GroupCheckModel* model = nullptr);

} // namespace kvn
