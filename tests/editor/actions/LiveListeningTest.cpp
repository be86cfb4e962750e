/*
 * Runs live listening sessions through start, stop, resume and finish without playing any audio. A
 * start picks the group's reference or the file's own channels to compare with and lays out the
 * spans to hear; hear then plays the part of the live pump, and finishing queues a compare pass or
 * keeps the old result. A session lives in the engine's liveSessions under its track and is
 * mirrored in the track's state, while what it heard is kept in heardMasks for the next start.
 * Spans are in samples at 48000 per second.
 */
#include "EngineActionsFixture.h"

#include "ara/LivePump.h"
#include "editor/actions/LiveListening.h"
#include "engine/core/ComparePass.h"
#include "platform/os/Clock.h"

namespace kvn::test
{
namespace
{
using namespace actions;
using Spans = std::vector<LiveSpan>;

/** A drum track grouped with its reference, a stereo file alone and a mono track alone. */
class LiveListening : public EngineActionsTest
{
protected:
    // The tracks come first because each edit can start the engine thread again; it is held before
    // the objects are marked as read and grouped. Room lies at 2 to 12 s, fully inside Kick's 0 to
    // 20 s, so their common time is 10 s.
    LiveListening()
    {
        reference = addTrackWithRegion ("Kick", 1, 0.0, 20.0);
        member = addTrackWithRegion ("Room", 2, 2.0, 10.0);
        stereo = addTrackWithRegion ("Piano", 2, 0.0, 8.0);
        mono = addTrackWithRegion ("Bass", 1, 0.0, 8.0);
        holdEngine();
        readEverything();
        group (reference, 0, true);
        group (member, 0, false);
    }

    // Returns null when the track has no session. The shared pointer keeps a session readable for
    // the test even after the engine has dropped it.
    std::shared_ptr<AlignmentEngine::LiveSess> sessionOf (int track)
    {
        const auto it = engine().liveSessions.find (trackOf (track));
        return it != engine().liveSessions.end() ? it->second : nullptr;
    }

    /** What the live pump adds for a played stretch, in seconds. */
    void hear (int track, double from, double to)
    {
        // A session must have been started, as the pointer is not checked. The range is added as
        // start and length, then windows are counted over the target spans and seconds over the
        // needed ones. heardFraction and the track's state are left as they are.
        auto& s = *sessionOf (track);
        s.heard.add ((std::int64_t) (from * 48000.0), (std::int64_t) ((to - from) * 48000.0));
        s.heardWindows = heardCoverage (s.sampleRate, s.heard, s.targetSpans);
        s.heardSeconds = heardSecondsWithin (s.sampleRate, s.heard, s.neededSpans);
    }

    int reference = 0, member = 0, stereo = 0, mono = 0;
};

TEST_F (LiveListening, AGroupMemberListensAgainstItsReferenceOverTheirCommonTime)
{
    // Has to be set up before the start, which takes its time for lastHeardMs from the clock.
    const os::TestClock clock (5000);
    ASSERT_TRUE (startLiveInAra (engine(), trackOf (member)));
    const auto s = sessionOf (member);
    ASSERT_NE (s, nullptr);
    EXPECT_DOUBLE_EQ (s->lastHeardMs, 5000.0) << "the session counts as heard from its start";
    EXPECT_EQ (s->partnerTrack, trackOf (reference));
    EXPECT_FALSE (s->lrOnly);
    EXPECT_EQ (s->state, 1);
    // Room's 2 to 12 s at 48000 samples per second give 96000 to 576000.
    EXPECT_EQ (s->targetSpans, (Spans{ { 96000, 576000 } }));
    EXPECT_EQ (s->neededSpans, (Spans{ { 96000, 576000 } }));
    EXPECT_DOUBLE_EQ (s->neededSeconds, 10.0);
    EXPECT_DOUBLE_EQ (s->heardFraction, 0.0);
    EXPECT_EQ (s->heardWindows, 0);
    EXPECT_EQ (s->spans.size(), 2u) << "ten seconds hold two dense five-second windows";
    EXPECT_EQ (engine().runningLiveCount.load(), 1);

    const auto& t = stateOf (member);
    // The track's state carries a copy of the session's values, checked here separately because
    // both have to agree.
    EXPECT_EQ (t.liveState, 1);
    EXPECT_FALSE (t.liveLrOnly);
    EXPECT_EQ (t.liveSpanCount, 2);
    EXPECT_TRUE (logHas ("live-in-ara: start listening 'Room' vs 'Kick': up to 2 dense 5 s window(s) over the heard time"));
}

TEST_F (LiveListening, WhoMayListen)
{
    // The reference itself and a mono track alone have nothing to listen against.
    EXPECT_FALSE (startLiveInAra (engine(), trackOf (reference)));
    EXPECT_FALSE (startLiveInAra (engine(), trackOf (mono)));
    EXPECT_TRUE (logHas ("live-in-ara: cannot start on 'Bass' (need a group reference or a stereo file)"));
    EXPECT_FALSE (startLiveInAra (engine(), reinterpret_cast<ara::ARARegionSequence*> (0x10))) << "an unknown track";
    EXPECT_TRUE (engine().liveSessions.empty());

    // A stereo file alone listens to its own channels, against the right one
    // when its left channel comes late.
    stateOf (stereo).lrShift = -3.0;
    ASSERT_TRUE (startLiveInAra (engine(), trackOf (stereo)));
    EXPECT_TRUE (sessionOf (stereo)->lrOnly);
    // The shift of -3.0 set above is negative, which selects channel 2. There is no partner track
    // in this mode, and the target is the file's own 8 s, 8 * 48000 = 384000 samples.
    EXPECT_EQ (sessionOf (stereo)->referenceChannel, 2);
    EXPECT_EQ (sessionOf (stereo)->partnerTrack, nullptr);
    EXPECT_EQ (sessionOf (stereo)->targetSpans, (Spans{ { 0, 384000 } }));
    EXPECT_TRUE (stateOf (stereo).liveLrOnly);
    EXPECT_TRUE (logHas ("live-in-ara: start listening 'Piano' L/R inside the file: "));

    // A hidden member may not listen.
    stateOf (member).settings.hidden = true;
    // Room could start as a grouped stereo track, so the refusal comes from the hidden flag alone.
    EXPECT_FALSE (startLiveInAra (engine(), trackOf (member)));
}

TEST_F (LiveListening, TheReferenceChannelIsTheUsersChoiceElseTheSideOfTheMeasuredShift)
{
    struct Case
    {
        std::int32_t setting;
        double lrShift;
        std::int32_t channel;
    };
    // Setting 0 leaves the choice to the shift: below zero gives channel 2, zero or above gives
    // channel 1. Settings 1 and 2 name the channel directly, whatever the shift says.
    const Case cases[] = { { 0, -3.0, 2 }, { 0, 0.0, 1 }, { 0, 2.5, 1 }, { 1, -3.0, 1 }, { 2, 4.0, 2 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "setting " << c.setting << ", shift " << c.lrShift);
        // A running session would be kept with its old channel, so it is ended before each case.
        // In the first round there is none and the call does nothing.
        stopLiveListening (engine(), trackOf (stereo));
        stateOf (stereo).settings.lrReferenceChannel = c.setting;
        stateOf (stereo).lrShift = c.lrShift;
        ASSERT_TRUE (startLiveInAra (engine(), trackOf (stereo)));
        EXPECT_EQ (sessionOf (stereo)->referenceChannel, c.channel);
    }
}

TEST_F (LiveListening, StartingTwiceKeepsTheSession)
{
    ASSERT_TRUE (startLiveInAra (engine(), trackOf (member)));
    const auto first = sessionOf (member);
    // 4.5 - 2.0 gives the 2.5 s of coverage named in the log line below.
    hear (member, 2.0, 4.5);
    EXPECT_TRUE (startLiveInAra (engine(), trackOf (member)));
    EXPECT_EQ (sessionOf (member), first);
    EXPECT_TRUE (logHas ("live-in-ara: already listening 'Room', coverage kept (2.5 s)"));
}

TEST_F (LiveListening, AStoppedSessionResumesFromWhatItHeard)
{
    ASSERT_TRUE (startLiveInAra (engine(), trackOf (member)));
    // The two windows are 2 to 7 s and 7 to 12 s. Hearing 2 to 8 s fills the first, but only one
    // second of the other, so one window counts.
    hear (member, 2.0, 8.0);
    EXPECT_EQ (sessionOf (member)->heardWindows, 1);
    stopLiveListening (engine(), trackOf (member));
    EXPECT_EQ (sessionOf (member), nullptr);
    EXPECT_EQ (stateOf (member).liveState, 0);
    EXPECT_EQ (engine().runningLiveCount.load(), 0);
    EXPECT_TRUE (logHas ("live-in-ara: listening stopped, coverage kept (6.0 s, 1 window(s))"));

    ASSERT_TRUE (startLiveInAra (engine(), trackOf (member)));
    const auto s = sessionOf (member);
    EXPECT_EQ (s->heardWindows, 1) << "the earlier heard window counts at once";
    EXPECT_DOUBLE_EQ (s->heardSeconds, 6.0);
    // 6 of the 10 needed seconds. The start works this out from the kept ranges, before anything
    // new is heard.
    EXPECT_DOUBLE_EQ (s->heardFraction, 0.6);
    EXPECT_EQ (stateOf (member).liveHeardWindows, 1);
    EXPECT_TRUE (logHas ("live-in-ara: start listening 'Room' vs 'Kick': resume, already heard 6.0 s, up to 2 dense 5 s window(s)"));

    // Stopping a track without a session does nothing.
    stopLiveListening (engine(), trackOf (mono));
}

TEST_F (LiveListening, TheStoredLiveResultSeedsANewSessionWhenNothingWasKept)
{
    // No session has run for Room yet, so there is no kept mask and the start falls back to the
    // stored live result. The range begins at 2 s and is 3 s long, all of it within the needed
    // span.
    auto& slots = engine().storedResults[trackOf (member)];
    slots[(size_t) liveResultSlot].heard.add (96000, 48000 * 3);
    ASSERT_TRUE (startLiveInAra (engine(), trackOf (member)));
    EXPECT_DOUBLE_EQ (sessionOf (member)->heardSeconds, 3.0);

    // A mask that counts everything as heard, without ranges, is taken over as such.
    stopLiveListening (engine(), trackOf (member));
    // Replaces the mask that the stop has just kept. Both windows then count as heard, while the
    // seconds stay at 0 because they are summed from ranges and there are none.
    engine().heardMasks[trackOf (member)] = araLive::HeardMask{ true, {} };
    ASSERT_TRUE (startLiveInAra (engine(), trackOf (member)));
    EXPECT_TRUE (sessionOf (member)->heard.allHeard);
    EXPECT_EQ (sessionOf (member)->heardWindows, 2);
    EXPECT_DOUBLE_EQ (sessionOf (member)->heardSeconds, 0.0);
}

TEST_F (LiveListening, FinishingWithTooLittleHeardKeepsThePreviousResult)
{
    ASSERT_TRUE (startLiveInAra (engine(), trackOf (member)));
    // Pieces shorter than a second never make a window.
    hear (member, 2.0, 2.9);
    // The gap from 2.9 to 3.0 s keeps the two pieces apart, so together they are not one stretch
    // of 1.8 s, and two ranges remain in the kept mask.
    hear (member, 3.0, 3.9);
    finishLiveListening (engine(), trackOf (member));
    EXPECT_EQ (sessionOf (member), nullptr);
    // No pass is queued and the session is gone at once, instead of staying in the computing
    // state.
    EXPECT_TRUE (engine().comparePassQueue.empty());
    EXPECT_EQ (stateOf (member).statusText,
               juce::String::fromUTF8 ("прослушано слишком мало (нужно хотя бы несколько секунд подряд) — прежний результат на месте"));
    EXPECT_EQ (engine().heardMasks.at (trackOf (member)).ranges.size(), 2u) << "what was heard is kept";
    EXPECT_TRUE (logHas (
        "live-in-ara: \xc2\xab\xd0\x93\xd0\xbe\xd1\x82\xd0\xbe\xd0\xb2\xd0\xbe\xc2\xbb with nothing heard -> previous result kept"));
}

TEST_F (LiveListening, FinishingQueuesOneLiveComparePass)
{
    ASSERT_TRUE (startLiveInAra (engine(), trackOf (member)));
    // Hearing 2 to 9 s fills the window at 2 to 7 s and leaves the one at 7 to 12 s with 2 s,
    // hence 1/2 in the log.
    hear (member, 2.0, 9.0);
    finishLiveListening (engine(), trackOf (member));

    ASSERT_EQ (engine().comparePassQueue.size(), 1u);
    // This refers into the queue and is used until the end of the test, so nothing may be added or
    // taken out in between. The second finish below is expected to add nothing.
    const auto& request = engine().comparePassQueue.front();
    EXPECT_EQ (request.track, trackOf (member));
    EXPECT_EQ (request.kind, 1);
    EXPECT_EQ (request.heard.ranges, (Spans{ { 96000, 432000 } }));
    EXPECT_TRUE (request.selectWhenDone);
    EXPECT_TRUE (request.closeLiveSession);
    EXPECT_DOUBLE_EQ (request.heardSeconds, 7.0);
    EXPECT_DOUBLE_EQ (request.totalSeconds, 10.0);

    const auto s = sessionOf (member);
    // The session stays in liveSessions while the pass is pending, so that a further start or
    // finish can see that it is computing.
    EXPECT_TRUE (s->computing);
    EXPECT_EQ (s->state, 2);
    EXPECT_EQ (engine().runningLiveCount.load(), 0) << "a computing session no longer listens";
    EXPECT_EQ (stateOf (member).liveState, 2);
    EXPECT_TRUE (stateOf (member).compareRunning);
    EXPECT_TRUE (logHas ("on 'Room': heard 1/2 dense window(s), 7.0 s -> ARA per-window analysis on the heard time"));

    // A second finish and a new start are refused while it computes.
    finishLiveListening (engine(), trackOf (member));
    EXPECT_EQ (engine().comparePassQueue.size(), 1u);
    // Unlike a start on a session that still listens, which returns true and keeps it, a start
    // during computing returns false.
    EXPECT_FALSE (startLiveInAra (engine(), trackOf (member)));
    EXPECT_TRUE (logHas ("live-in-ara: 'Room' is already computing the heard result"));

    // The pass's end erases the session and resets the track.
    endPassLiveSession (engine(), request, "done");
    // The pass's end is called by hand above, since the held engine thread does not work through
    // the queue.
    EXPECT_EQ (sessionOf (member), nullptr);
    EXPECT_EQ (stateOf (member).liveState, 0);
}

TEST_F (LiveListening, OverlappingObjectsCountOnceInTheMaterial)
{
    {
        // The edit ends with this block, before the engine is held again. The new object then has
        // to be marked as read like the others, and the grouping is written once more.
        const AraHost::ScopedEdit edit (host);
        addRegion (addSource ("Room2.wav", 2, 20), member, 6.0, 10.0);
    }
    holdEngine();
    readEverything();
    group (reference, 0, true);
    group (member, 0, false);
    ASSERT_TRUE (startLiveInAra (engine(), trackOf (member)));
    const auto s = sessionOf (member);
    // Room lies at 2 to 12 s and the new region at 6 to 16 s. Merged they give 2 to 16 s, so 14 s
    // are needed and not the sum of 20.
    EXPECT_EQ (s->neededSpans, (Spans{ { 96000, 768000 } }));
    EXPECT_DOUBLE_EQ (s->neededSeconds, 14.0);
    // The target spans stay separate for each object and may overlap: 6 s is sample 288000 and 16
    // s is 768000.
    EXPECT_EQ (s->targetSpans, (Spans{ { 96000, 576000 }, { 288000, 768000 } }));
}

} // namespace
} // namespace kvn::test
