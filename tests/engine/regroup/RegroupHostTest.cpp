#include "dsp/CombinePairResults.h"
#include "engine/core/PairFilling.h"
#include "engine/core/PairTestSupport.h"
#include "engine/regroup/Regroup.h"

#include <gtest/gtest.h>

namespace kvn::test
{
namespace
{
/** A recorded drum-like signal heard by five microphones: the overhead as it
    is, the kick 37 samples later, the snare 12 samples later and inverted,
    the tom 20 samples earlier and quieter; a bass plays something else. */
class RecordedKit : public HostEngineTest
{
protected:
    RecordedKit()
    {
        constexpr double seconds = 8.0;
        const auto kit = drumLikeNoise ((int) (48000 * seconds), 11);
        struct Microphone
        {
            const char* name;
            std::vector<float> samples;
        };
        const Microphone microphones[] = {
            { "Overhead", kit },
            { "Kick", delayedCopy (kit, 37, 0.8f) },
            { "Snare", delayedCopy (kit, 12, -0.9f) },
            { "Tom", delayedCopy (kit, -20, 0.6f) },
            { "Bass", drumLikeNoise ((int) (48000 * seconds), 99) },
        };
        for (const auto& m : microphones)
        {
            const int track = host.addTrack (m.name);
            const int source = addSource (juce::String (m.name) + ".wav", bufferOf ({ m.samples }));
            auto& object = addObject (track, source, 0.0, seconds, 0.0, m.name);
            EXPECT_TRUE (load (object));
            tracks.push_back (object.track);
            sources.push_back (source);
        }
    }

    /** Measures every object pair of different tracks and writes the track
        pair matrix from them, as an analysis pass would before regrouping. */
    void measureEverything()
    {
        std::vector<SourceRecord*> all;
        for (auto& [region, o] : engine.objects)
            all.push_back (&o);
        for (size_t i = 0; i < all.size(); ++i)
            for (size_t j = i + 1; j < all.size(); ++j)
                engine.analyseBoth (*all[i], *all[j]);

        const auto n = tracks.size();
        engine.matrixTracks = tracks;
        engine.pairMatrix.assign (n * n, RobustResult{});
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j)
            {
                std::vector<RobustResult> results;
                measureObjectPairs (engine, results, collectTrackObjects (engine.objects, tracks[i]),
                                    collectTrackObjects (engine.objects, tracks[j]));
                engine.pairMatrix[i * n + j] = combinePairResults (results);
            }
    }

    const TrackState& state (const char* name) const
    {
        for (const auto& [track, s] : engine.tracks)
            if (s.name == name)
                return s;
        throw std::runtime_error ("no track");
    }

    const SourceRecord& objectOf (const char* name) const
    {
        for (const auto& [region, o] : engine.objects)
            if (o.name == name)
                return o;
        throw std::runtime_error ("no object");
    }

    int reads() const
    {
        int total = 0;
        for (const int source : sources)
            total += host.getNumReads (source);
        return total;
    }

    std::vector<ara::ARARegionSequence*> tracks;
    std::vector<int> sources;
};

TEST_F (RecordedKit, EveryMicrophoneIsLinkedToTheOverheadWithItsDelayAndPolarity)
{
    measureEverything();
    {
        const juce::ScopedLock lock (engine.mainLock);
        regroup (engine);
    }

    const auto& overhead = state ("Overhead");
    EXPECT_TRUE (overhead.alignment.isReference);
    EXPECT_TRUE (overhead.alignment.inGroup);

    struct Expected
    {
        const char* name;
        double delay;
        int polarity;
    };
    for (const auto e : { Expected{ "Kick", 37.0, 1 }, Expected{ "Snare", 12.0, -1 }, Expected{ "Tom", -20.0, 1 } })
    {
        const auto& s = state (e.name);
        EXPECT_TRUE (s.alignment.inGroup) << e.name;
        EXPECT_EQ (s.alignment.group, overhead.alignment.group) << e.name;
        EXPECT_TRUE (s.shiftMeasured) << e.name;
        EXPECT_NEAR (s.shift, e.delay, 0.5) << e.name;
        EXPECT_EQ (s.polarity, e.polarity) << e.name;
        const auto& o = objectOf (e.name);
        EXPECT_TRUE (o.hasObjectDelay) << e.name;
        EXPECT_NEAR (o.objectDelay, e.delay, 0.5) << e.name;
        EXPECT_EQ (o.objectPolarity, e.polarity) << e.name;
    }

    const auto& bass = state ("Bass");
    EXPECT_FALSE (bass.alignment.inGroup && bass.alignment.group == overhead.alignment.group);
    EXPECT_FALSE (objectOf ("Bass").hasObjectDelay);
    EXPECT_FALSE (objectOf ("Overhead").hasObjectDelay);
}

TEST_F (RecordedKit, EveryObjectEndsWithItsFilesDelayARowAndAStereoFileItsLeftRightShift)
{
    // A stereo room microphone: the kit 25 samples late on the left, its
    // right channel 3 samples after its left.
    const auto kit = drumLikeNoise (48000 * 8, 11);
    const int track = host.addTrack ("Room L R");
    const int source = addSource ("room.wav", bufferOf ({ delayedCopy (kit, 25, 0.7f), delayedCopy (kit, 28, 0.7f) }));
    auto& room = addObject (track, source, 0.0, 8.0, 0.0, "Room");
    ASSERT_TRUE (load (room));
    ASSERT_TRUE (room.lrAnalysed);
    room.lrMeasured = room.lrResult; // as the analysis pass keeps the measurement
    tracks.push_back (room.track);
    sources.push_back (source);
    measureEverything();
    {
        const juce::ScopedLock lock (engine.mainLock);
        regroup (engine);
    }

    EXPECT_EQ (room.lrState, 3);
    EXPECT_NEAR (room.lrResult.lag, 3.0, 0.5);
    const auto& roomTrack = state ("Room L R");
    EXPECT_NEAR (roomTrack.lrShift, 3.0, 0.5);
    EXPECT_TRUE (room.hasObjectDelay);
    // Its delay against the overhead is that of its left channel, the one its
    // right channel is moved onto as it plays (not the 26.5 of their mean as
    // recorded, which is a comb of the two).
    EXPECT_NEAR (room.objectDelay, 25.0, 0.05);

    for (const auto& [key, s] : engine.tracks)
    {
        ASSERT_EQ (s.rows.size(), 1u) << s.name;
        const auto& o = objectOf (s.name.toRawUTF8() == juce::String ("Room L R") ? "Room" : s.name.toRawUTF8());
        EXPECT_EQ (s.rows.front().region, o.region) << s.name;
        EXPECT_DOUBLE_EQ (s.rows.front().shownShift, o.hasObjectDelay ? o.objectDelay : 0.0) << s.name;
    }
}

TEST_F (RecordedKit, TheInstalledGroupChecksJudgeTheEnginesOwnModel)
{
    installRegroup (engine.services, [] (const AlignmentEngine&, ara::ARARegionSequence*, const TrackState&) { return std::uint64_t (7); });
    measureEverything();
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.services.regroup (engine);
    }
    // The snare is truly inverted: the check keeps its polarity and says so once.
    EXPECT_FALSE (engine.services.checkGroupPolarityLowEnd (engine));
    auto* snare = objectOf ("Snare").track;
    ASSERT_EQ (engine.groupChecks.polarityChecks.count (snare), 1u);
    EXPECT_FALSE (engine.groupChecks.polarityChecks.at (snare).flipUndone);
    EXPECT_EQ (logLinesWith ("   low-end check 'Snare' in the sum of its group (4 tracks)"), 1u);
    EXPECT_EQ (logLinesWith ("-> analysis polarity kept"), 1u);
    // No track carries a phase filter: nothing for the filter check.
    EXPECT_FALSE (engine.services.checkGroupFilterLowEnd (engine));
    EXPECT_TRUE (engine.groupChecks.filterChecks.empty());
}

TEST_F (RecordedKit, ARegroupFromKnownPairsReadsNothingNew)
{
    // Nothing measured yet: a regroup that may not measure reads no audio and
    // leaves every track unlinked.
    engine.matrixTracks = tracks;
    engine.pairMatrix.assign (tracks.size() * tracks.size(), RobustResult{});
    const auto readsBefore = reads();
    regroupFromKnownPairs (engine);
    EXPECT_EQ (reads(), readsBefore);
    EXPECT_TRUE (engine.pairCache.empty());
    EXPECT_FALSE (state ("Kick").shiftMeasured);
}

} // namespace
} // namespace kvn::test
