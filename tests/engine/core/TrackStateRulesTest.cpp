/*
 * Covers the small rules that derive a track's state from its objects and measurements.
 * recountTrackObjects walks the objects, rewrites the counts and waiting marks of each known
 * track, and can be called again whenever the objects change. The other two functions are pure
 * decisions on numbers.
 */
#include "engine/core/TrackStateRules.h"

#include "RecordTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{

using test::fakeRegion;
using test::fakeTrack;

TEST (TrackStateRules, WalkCountsObjectsAndMarksMissingAudioAndEmptyTracks)
{
    std::map<ara::ARARegionSequence*, TrackState> tracks;
    std::map<ara::ARAPlaybackRegion*, SourceRecord> objects;
    auto* waiting = fakeTrack (0);
    auto* empty = fakeTrack (1);
    auto* mixed = fakeTrack (2);
    // The walk has to start counting from zero: the result below is 2, not 9.
    tracks[waiting].objectCount = 7; // stale counts of an earlier walk
    tracks[empty].audioMissing = true;
    // operator[] creates the entry; without it the objects of this track would belong to a track
    // that is not held.
    tracks[mixed];

    const auto add = [&] (int index, ara::ARARegionSequence* t, int channels, bool isWaiting)
    {
        auto& o = objects[fakeRegion (index)];
        o.track = t;
        o.channels = channels;
        o.waitingForAudio = isWaiting;
    };
    add (0, waiting, 1, true);
    add (1, waiting, 2, true);
    add (2, mixed, 2, false);
    add (3, mixed, 1, false);
    // This object must not enter the counts of the other tracks.
    add (4, fakeTrack (9), 2, true); // a track the engine does not hold

    // The last argument says whether the wait is over. With false, tracks are only marked:
    // audioMissing when the objects are waiting, waitingForHost when there are none.
    recountTrackObjects (tracks, objects, false);
    EXPECT_EQ (tracks[waiting].objectCount, 2);
    EXPECT_EQ (tracks[waiting].stereoObjectCount, 1);
    EXPECT_TRUE (tracks[waiting].audioMissing);
    EXPECT_FALSE (tracks[waiting].waitingForHost);
    EXPECT_EQ (tracks[empty].objectCount, 0);
    EXPECT_FALSE (tracks[empty].audioMissing);
    EXPECT_TRUE (tracks[empty].waitingForHost);
    EXPECT_EQ (tracks[mixed].objectCount, 2);
    EXPECT_EQ (tracks[mixed].stereoObjectCount, 1);
    EXPECT_FALSE (tracks[mixed].audioMissing || tracks[mixed].waitingForHost || tracks[mixed].waitTimedOut);
    EXPECT_FALSE (tracks[waiting].waitTimedOut || tracks[empty].waitTimedOut);

    // Now both kinds of waiting track are also marked as timed out; the track with its audio
    // present is not.
    recountTrackObjects (tracks, objects, true);
    EXPECT_TRUE (tracks[waiting].waitTimedOut);
    EXPECT_TRUE (tracks[empty].waitTimedOut);
    EXPECT_FALSE (tracks[mixed].waitTimedOut);

    // The host delivers the audio: the next walk clears the marks again.
    for (auto& [region, o] : objects)
        o.waitingForAudio = false;
    // The argument is still true, so the timeout mark depends on a track actually waiting, not on
    // the argument alone.
    recountTrackObjects (tracks, objects, true);
    EXPECT_FALSE (tracks[waiting].audioMissing || tracks[waiting].waitTimedOut);
}

TEST (TrackStateRules, InPhaseAndReferenceChannel)
{
    // The limit of 0.25 is inclusive and applies to the size of the value; a polarity of -1 fails
    // even within it.
    EXPECT_TRUE (isInPhase (0.2, 1));
    EXPECT_TRUE (isInPhase (-0.25, 1));
    EXPECT_FALSE (isInPhase (0.2, -1));
    EXPECT_FALSE (isInPhase (0.26, 1));

    // A choice of 0 decides by the sign of the second argument: negative gives channel 2, zero or
    // positive gives 1. A choice of 1 or 2 wins over the sign, and an unknown one such as 5 is
    // treated like 0.
    EXPECT_EQ (lrReferenceChannelInForce (0, -1.5), 2);
    EXPECT_EQ (lrReferenceChannelInForce (0, 0.0), 1);
    EXPECT_EQ (lrReferenceChannelInForce (0, 3.0), 1);
    EXPECT_EQ (lrReferenceChannelInForce (1, -1.5), 1);
    EXPECT_EQ (lrReferenceChannelInForce (2, 3.0), 2);
    EXPECT_EQ (lrReferenceChannelInForce (5, -3.0), 2);
}

} // namespace
} // namespace kvn
