/*
 * Builds the same small document twice: once in a simulated host, which serves the samples, and
 * once in the maps of track and object records that the group sum code reads. A test calls
 * addTrack first, then addObject with the returned track, since the object is placed by the host
 * id stored for that track, and then passes model() to the code under test. Log output goes to a
 * temporary folder of the test's own, where logText and countInLog read it back.
 */
#pragma once

// A host-simulated document whose objects the group-sum tests describe by
// hand as the engine would: tracks, audio sources and the engine's records.

#include "../../platform/ara/TestPlugIn.h"
#include "engine/grouping/GroupSum.h"
#include "platform/ara/host/AraHost.h"
#include "platform/os/AppDataFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <unistd.h>

namespace kvn::testing
{

/** Deterministic signals at 48 kHz. */
struct Signals
{
    /** Four low sines (60-230 Hz). */
    static std::vector<float> low (int n)
    {
        // Starts at zero because the loop adds each sine onto the sum. Four sines of 0.2 can't
        // exceed 0.8, so the signal stays within full scale.
        std::vector<float> s ((size_t) n);
        for (int i = 0; i < n; ++i)
            for (const double f : { 60.0, 110.0, 170.0, 230.0 })
                s[(size_t) i] += (float) (0.2 * std::sin (2.0 * std::numbers::pi * f * i / 48000.0));
        return s;
    }

    /** White noise from a seed. */
    static std::vector<float> noise (int n, int seed, float level = 0.2f)
    {
        // The seed fixes the whole sequence, so equal seeds give equal noise. nextFloat lies in
        // [0, 1), which maps to [-level, level): at level 0.2 a draw of 0 gives -0.2 and 0.5 gives
        // 0.
        juce::Random random (seed);
        std::vector<float> s ((size_t) n);
        for (auto& x : s)
            x = level * (2.0f * random.nextFloat() - 1.0f);
        return s;
    }

    // The result has the length of a, and b must be at least that long because it is indexed
    // without a check. A bGain of -1 subtracts b.
    static std::vector<float> plus (const std::vector<float>& a, const std::vector<float>& b, float bGain = 1.0f)
    {
        auto s = a;
        for (size_t i = 0; i < s.size(); ++i)
            s[i] += bGain * b[i];
        return s;
    }

    static std::vector<float> scaled (std::vector<float> s, float gain)
    {
        for (auto& x : s)
            x *= gain;
        return s;
    }
};

struct GroupSumFixture : ::testing::Test
{
    // The members are already built here, so the app data folder is in force before the controller
    // is created. Clearing the folder drops files left by an earlier process with the same id and
    // test name.
    GroupSumFixture()
    {
        std::filesystem::remove_all (appFolder);
        EXPECT_TRUE (host.createDocumentController());
    }

    ~GroupSumFixture() override
    {
        // The host is shut down while the maps and the folder still exist. The error_code overload
        // keeps a failed delete from throwing out of the destructor.
        host.teardown();
        std::error_code error;
        std::filesystem::remove_all (appFolder, error);
    }

    /** A track in the engine's map (group 0 unless said otherwise). */
    ara::ARARegionSequence* addTrack (const juce::String& name, bool reference = false, int group = 0)
    {
        const int id = host.addTrack (name);
        auto* track = host.getPlugInTrack (id);
        // addObject needs this id to put its region on the track. A track missing from the map
        // would read as id 0 there.
        hostTrackIds[track] = id;
        auto& state = trackMap[track];
        state.name = name;
        state.alignment.group = group;
        state.alignment.inGroup = true;
        state.alignment.isReference = reference;
        state.shiftMeasured = true;
        return track;
    }

    /** An object of the track: mono samples in a source of their own, placed at
        `position` from `fileStart`, with the given alignment. */
    SourceRecord& addObject (ara::ARARegionSequence* track, const std::vector<float>& samples, std::int64_t position = 0,
                             std::int64_t fileStart = 0, double delay = 0.0, int polarity = 1, double rate = 48000.0)
    {
        return addObject (track, std::vector<std::vector<float>>{ samples }, position, fileStart, delay, polarity, rate);
    }

    /** The same with a channel per vector (all of one length). */
    SourceRecord& addObject (ara::ARARegionSequence* track, const std::vector<std::vector<float>>& channels, std::int64_t position,
                             std::int64_t fileStart, double delay, int polarity, double rate = 48000.0)
    {
        // The first channel sets the length for all of them, so the list must not be empty.
        const auto& samples = channels.front();
        juce::AudioBuffer<float> buffer ((int) channels.size(), (int) samples.size());
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, channels[(size_t) c][(size_t) i]);
        const auto name = juce::String ("src") + juce::String (++sourceCount);
        const int sourceId = host.addAudioSource (name, std::move (buffer), rate, name);
        // The object runs to the end of its samples: 20000 samples from fileStart 500 give length
        // 19500. Positions count samples at the object's own rate, while the host takes seconds,
        // so position 2000 at 44100 Hz lies at about 0.045 s.
        const auto length = (std::int64_t) samples.size() - fileStart;
        const int regionId = host.addPlaybackRegion (host.addAudioModification (sourceId), hostTrackIds[track],
                                                     { position / rate, length / rate, fileStart / rate }, name);

        auto* region = host.getPlugInRegion (regionId);
        auto& o = objectMap[region];
        o.sourceId = name;
        o.name = name;
        o.region = region;
        o.audioSource = host.getPlugInSource (sourceId);
        o.track = track;
        o.position = position;
        o.length = length;
        o.fileStart = fileStart;
        o.fileEnd = (std::int64_t) samples.size();
        o.sampleRate = rate;
        o.channels = (std::int32_t) channels.size();
        o.loaded = true;
        // Differs for each object because sourceCount has just been raised: 7919 for the first,
        // 15838 for the second.
        o.contentKey = (std::uint64_t) sourceCount * 7919u;
        o.hasObjectDelay = true;
        o.objectDelay = delay;
        o.objectPolarity = polarity;
        sourceIds[o.audioSource] = sourceId;
        // Adding to a std::map doesn't move its elements, so a test may keep this reference while
        // it adds more objects.
        return o;
    }

    // The lock and the stop flag can't be copied, so the model refers to the fixture's own and
    // must not outlive it. The callback answers 42 for every track, whatever its state.
    GroupCheckModel model()
    {
        return GroupCheckModel{
            mainLock, trackMap, objectMap, stop, state, {}, [] (ara::ARARegionSequence*, const TrackState&) { return std::uint64_t (42); }
        };
    }

    /** Every log line written since the fixture began. */
    std::string logText() const
    {
        // Reads the file afresh on each call. If no log exists yet, nothing is streamed and the
        // result is empty.
        std::ifstream in (appFolder / "korvane" / "log.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    int countInLog (const std::string& text) const
    {
        const auto log = logText();
        int count = 0;
        for (auto pos = log.find (text); pos != std::string::npos; pos = log.find (text, pos + 1))
            ++count;
        return count;
    }

    // Of this process alone: a run of the same test in another build at the
    // same time must not write or roll over this test's log.
    std::filesystem::path appFolder = std::filesystem::temp_directory_path()
                                      / ("kvn-grouping-" + std::to_string (::getpid()) + "-"
                                         + std::string (::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Must stay between appFolder, which it takes, and host: members are built in this order and
    // destroyed in reverse, so the folder setting outlives the host.
    os::ScopedAppDataFolder appData{ appFolder };
    ara::host::AraHost host{ ara::test::testFactory() };
    std::map<ara::ARARegionSequence*, int> hostTrackIds;
    std::map<ara::ARAAudioSource*, int> sourceIds;
    int sourceCount = 0;

    juce::CriticalSection mainLock;
    std::map<ara::ARARegionSequence*, TrackState> trackMap;
    std::map<ara::ARAPlaybackRegion*, SourceRecord> objectMap;
    std::atomic<bool> stop{ false };
    GroupCheckState state;
};

} // namespace kvn::testing
