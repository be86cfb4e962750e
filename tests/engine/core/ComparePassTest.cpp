/*
 * Runs compare passes on a two-track model and checks what stays behind: the stored slot, the
 * track's own alignment, the log and the live-pass state. The request's kind is also the index of
 * the slot it fills: 0 for the ARA pass, 1 for the live pass, 2 for the attack comparison. The
 * fixture replaces pair selection and regrouping, so the pair is fixed and the resulting shift is
 * known, while the pair itself is really measured from the sources. The tests end passes by
 * completion, stop, exception and refusal, and one takes an object away midway.
 */
#include "engine/core/ComparePass.h"

#include "PairTestSupport.h"

#include "platform/ara/ARAAudioSourceReader.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kvn
{
namespace
{
using test::bufferOf;
using test::delayedCopy;
using test::drumLikeNoise;

/** A kick track (its group's reference) and a room track in its group that
    hears the kick 25 samples later; both analysed. */
class ComparePass : public test::HostEngineTest
{
protected:
    // Group and reference are written by hand, so a pass finds an analysed model without a full
    // analysis having run.
    ComparePass()
    {
        const auto kickSamples = drumLikeNoise (48000 * 12, 23);
        kickSource = addSource ("kick.wav", bufferOf ({ kickSamples }));
        roomSource = addSource ("room.wav", bufferOf ({ delayedCopy (kickSamples, 25) }));
        EXPECT_TRUE (load (addObject (kickId, kickSource, 0.0, 12.0, 0.0, "Kick")));
        EXPECT_TRUE (load (addObject (roomId, roomSource, 0.0, 12.0, 0.0, "Room")));
        kick = host.getPlugInTrack (kickId);
        room = host.getPlugInTrack (roomId);
        for (auto* t : { kick, room })
        {
            auto& state = engine.tracks[t];
            state.analysed = true;
            state.alignment.group = 0;
            state.alignment.inGroup = true;
            state.alignment.isReference = t == kick;
        }
        // The pair is put in pointer order, because which of the two tracks has the lower address
        // differs from run to run.
        engine.services.selectRefinePairs = [this] (AlignmentEngine&) {
            return std::set<TrackPair>{ { std::min (kick, room), std::max (kick, room) } };
        };
        engine.services.regroup = [this] (AlignmentEngine& e)
        {
            ++regroups;
            e.tracks[room].shift = 25.0; // what a regrouping of the measured pairs would say
            e.tracks[room].shiftMeasured = true;
            // Thrown after the shift is written, so the model has already changed and the pass has
            // something to undo.
            if (throwInRegroup)
                throw std::runtime_error ("regroup failed");
        };
    }

    ComparePassRequest request (int kind) const
    {
        ComparePassRequest r;
        r.track = room;
        r.kind = kind;
        r.heard.allHeard = true;
        return r;
    }

    // What must hold after a pass however it ended: no live track, mask or live pairs, rendering
    // not frozen, the track not marked as running, and no samples kept in the cache.
    void expectNoLivePassState()
    {
        EXPECT_EQ (engine.liveTrack, nullptr);
        EXPECT_FALSE (engine.liveMask.allHeard);
        EXPECT_TRUE (engine.liveMask.ranges.empty());
        EXPECT_TRUE (engine.livePairCache.empty());
        EXPECT_FALSE (engine.renderFrozen.load());
        EXPECT_FALSE (engine.tracks[room].compareRunning);
        EXPECT_EQ (engine.sampleCache.size(), 0u);
    }

    // These initialisers run before the constructor body, which already needs both ids.
    int kickId = host.addTrack ("Kick");
    int roomId = host.addTrack ("Room");
    int kickSource = 0, roomSource = 0;
    ara::ARARegionSequence* kick = nullptr;
    ara::ARARegionSequence* room = nullptr;
    int regroups = 0;
    bool throwInRegroup = false;
};

TEST_F (ComparePass, AnAraPassStoresItsSlotAndPutsTheModelBack)
{
    runComparePass (engine, request (0));
    EXPECT_EQ (regroups, 1);
    EXPECT_EQ (logLinesWith ("results: ARA pass for 'Room' on all ARA windows (1 object(s))"), 1u);
    EXPECT_EQ (logLinesWith ("results: ARA result of 'Room' stored: shift 25.000 smp, 0 object(s) with a graph, "), 1u);
    const auto& slots = engine.storedResults.at (room);
    EXPECT_TRUE (slots[0].holdsResult);
    EXPECT_FALSE (slots[1].holdsResult);
    // The regroup's 25 samples live on in the slot only; the track itself is checked below to be
    // at 0 again.
    EXPECT_EQ (slots[0].trackState.shift, 25.0);
    EXPECT_EQ (slots[0].statusText, "");
    EXPECT_EQ (engine.tracks[room].shift, 0.0); // the model is back as before the pass
    EXPECT_EQ (engine.pairCache.size(), 2u);    // the pair measured on the way stays cached
    expectNoLivePassState();
}

TEST_F (ComparePass, AStopDuringThePairsChangesNoSlotAndLeavesNoLivePassBehind)
{
    auto r = request (1);
    r.heard.allHeard = false;
    r.heard.ranges = { { 0, 48000 * 12 } };
    // Raises the stop from inside the first host read of the room source, so the pass is caught in
    // the middle of measuring and never gets to the regroup.
    host.faultsOf (roomSource).onRead = [this] (std::int64_t, std::int64_t) { engine.stopFlag = true; };
    runComparePass (engine, r);
    engine.stopFlag = false;

    EXPECT_EQ (logLinesWith ("results: live pass for 'Room' on 12.0 s heard (1 object(s))"), 1u);
    EXPECT_EQ (logLinesWith ("results: analysis stopped -> every track back to its previous result"), 1u);
    EXPECT_EQ (regroups, 0);
    // A missing entry and an entry with an empty slot both count as unchanged; count comes first
    // so that at cannot throw.
    EXPECT_EQ (engine.storedResults.count (room) == 0 || !engine.storedResults.at (room)[1].holdsResult, true);
    EXPECT_EQ (engine.tracks[room].statusText, "live analysis stopped");
    // A read cut short by a stop must not be reported as a failure of the host.
    EXPECT_FALSE (engine.hostReadFailed.load());
    expectNoLivePassState();
}

TEST_F (ComparePass, AnExceptionInsideThePassEndsItAsAStopDoes)
{
    throwInRegroup = true;
    // The exception reaches the caller, but only after the model and the live-pass state have been
    // put back.
    EXPECT_THROW (runComparePass (engine, request (0)), std::runtime_error);
    EXPECT_EQ (engine.tracks[room].shift, 0.0);
    EXPECT_EQ (engine.storedResults.count (room) == 0 || !engine.storedResults.at (room)[0].holdsResult, true);
    expectNoLivePassState();
}

TEST_F (ComparePass, RequestsTheTrackCannotTakeEndWithoutAPass)
{
    // A track that is not analysed is turned down silently, whereas one outside a group gets a
    // status text. Neither logs a pass.
    engine.tracks[room].analysed = false;
    runComparePass (engine, request (1));
    EXPECT_EQ (logLinesWith ("results: "), 0u);
    EXPECT_EQ (engine.tracks[room].statusText, "");

    // Set again so that the missing group is the only reason left to refuse.
    engine.tracks[room].analysed = true;
    engine.tracks[room].alignment.inGroup = false;
    runComparePass (engine, request (2));
    EXPECT_EQ (engine.tracks[room].statusText, "no reference track");
    EXPECT_EQ (logLinesWith ("results: "), 0u);
    EXPECT_FALSE (engine.renderFrozen.load());
}

TEST_F (ComparePass, TheAttackComparisonChecksTheAraShiftAndStoresTheThirdSlot)
{
    engine.tracks[room].inPhase = true; // the ARA shift moves nothing: checked as 0
    runComparePass (engine, request (2));
    EXPECT_EQ (logLinesWith ("results: ARA+attacks pass for 'Room'"), 1u);
    EXPECT_EQ (logLinesWith ("attacks: 'Room' ARA 0.000 smp pol 1 | attacks "), 1u);
    // Two windows of 240000 samples at 48 kHz make up the 10 s.
    EXPECT_EQ (logLinesWith (" dB on 10 s"), 1u);
    const auto& slot = engine.storedResults.at (room)[2];
    EXPECT_TRUE (slot.holdsResult);
    EXPECT_TRUE (slot.statusText.startsWith ("ARA using attacks: ")) << slot.statusText;
    expectNoLivePassState();
}

TEST_F (ComparePass, TheAttackComparisonMakesNoReaderForAnObjectTheHostRemoved)
{
    engine.tracks[room].inPhase = true;
    // After the pair measurements the host removes the reference object while
    // the comparison reads outside the lock.
    const auto regroup = engine.services.regroup;
    // Stays false until the regroup, so readers made for the pair measurements before it neither
    // get recorded nor remove anything.
    bool armed = false;
    engine.services.regroup = [&] (AlignmentEngine& e)
    {
        regroup (e);
        armed = true;
    };
    std::vector<std::pair<ara::ARAAudioSource*, bool>> opened;
    engine.services.makeSourceReader = [&] (ara::ARAAudioSource* source) -> std::unique_ptr<juce::AudioFormatReader>
    {
        if (armed)
        {
            // The objects are searched and erased under the main lock, as the model is shared with
            // the pass.
            const juce::ScopedLock lock (engine.mainLock);
            bool inModel = false;
            // Looked up before the removal below, so the first reader still finds its source. A
            // later one for the kick source would be recorded as false.
            for (const auto& [region, object] : engine.objects)
                inModel = inModel || object.audioSource == source;
            opened.emplace_back (source, inModel);
            // erase returns the next iterator; advancing an erased one would be undefined.
            for (auto it = engine.objects.begin(); it != engine.objects.end();)
                it = it->second.track == kick ? engine.objects.erase (it) : std::next (it);
        }
        return std::make_unique<ara::ARAAudioSourceReader> (source);
    };
    runComparePass (engine, request (2));

    // Without this the loop below would pass with nothing checked.
    ASSERT_FALSE (opened.empty());
    for (const auto& [source, inModel] : opened)
        EXPECT_TRUE (inModel) << "a reader was made for a source whose object had gone";
    expectNoLivePassState();
}

// Arguments and windows are start and length in samples. One sample short of a second gives
// nothing, and 3 s is taken whole. Of 8 s the middle 240000 are used: (384000 - 240000) / 2 =
// 72000 past the start. With 12 s there is one window at each end, the second at 576000 - 240000 =
// 336000. Ten minutes give 60 windows, the last ending exactly with the overlap, and a rate of
// zero gives none.
TEST (AttackComparisonWindows, FollowTheOverlap)
{
    const double rate = 48000.0;
    EXPECT_TRUE (attackComparisonWindows (100, 47999, rate).empty());
    EXPECT_EQ (attackComparisonWindows (100, 3 * 48000, rate), (SongWindows{ { 100, 3 * 48000 } }));
    EXPECT_EQ (attackComparisonWindows (100, 8 * 48000, rate), (SongWindows{ { 100 + 72000, 240000 } }));
    EXPECT_EQ (attackComparisonWindows (0, 12 * 48000, rate), (SongWindows{ { 0, 240000 }, { 336000, 240000 } }));
    const auto w = attackComparisonWindows (0, 600 * 48000, rate);
    ASSERT_EQ (w.size(), 60u);
    EXPECT_EQ (w.back().first + w.back().second, 600 * 48000);
    EXPECT_TRUE (attackComparisonWindows (0, 600 * 48000, 0.0).empty());
}

} // namespace
} // namespace kvn
