#pragma once

#include "../../platform/ara/TestPlugIn.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/EngineThreadFlags.h"
#include "platform/ara/host/AraHost.h"
#include "shell/Language.h"
#include "shell/TemporaryAppData.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kvn::test
{

/** Noise coloured toward the low mids with a decaying burst every
    0.37 s, so that both the correlation and the attack timing have material. */
inline std::vector<float> drumLikeNoise (int samples, int seed, double rate = 48000.0)
{
    juce::Random random (seed);
    std::vector<float> x ((size_t) samples);
    float state = 0.0f;
    const int burst = (int) (0.37 * rate);
    for (int i = 0; i < samples; ++i)
    {
        const float white = random.nextFloat() * 2.0f - 1.0f;
        state = 0.6f * state + 0.4f * white;
        const float envelope = 0.2f + 0.8f * std::exp (-(float) (i % burst) / (float) (0.03 * rate));
        x[(size_t) i] = 0.5f * state * envelope;
    }
    return x;
}

/** y[i] = gain * x[i - delay] (zeros outside). */
inline std::vector<float> delayedCopy (const std::vector<float>& x, int delay, float gain = 1.0f)
{
    std::vector<float> y (x.size(), 0.0f);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const auto j = (std::int64_t) i - delay;
        if (j >= 0 && j < (std::int64_t) x.size())
            y[i] = gain * x[(size_t) j];
    }
    return y;
}

inline juce::AudioBuffer<float> bufferOf (const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> b ((int) channels.size(), (int) channels.front().size());
    for (int c = 0; c < b.getNumChannels(); ++c)
        b.copyFrom (c, 0, channels[(size_t) c].data(), b.getNumSamples());
    return b;
}

/** An engine over a document of the ARA host simulation, with a log in a
    temporary folder; the test thread stands in for the engine thread. */
class HostEngineTest : public kvn::testing::TemporaryAppData
{
protected:
    HostEngineTest()
        : wasEnglish (englishUi.exchange (true))
    {
        EXPECT_TRUE (host.createDocumentController());
    }

    ~HostEngineTest() override
    {
        host.teardown();
        englishUi = wasEnglish;
    }

    int addSource (const juce::String& name, juce::AudioBuffer<float> samples, double rate = 48000.0)
    {
        return host.addAudioSource (name, std::move (samples), rate, name + "-id");
    }

    /** A region of the source on the track (seconds) and its engine record,
        not loaded yet. */
    SourceRecord& addObject (int trackId, int sourceId, double startSeconds, double durationSeconds, double offsetSeconds,
                             const juce::String& name)
    {
        const int regionId =
            host.addPlaybackRegion (host.addAudioModification (sourceId), trackId, { startSeconds, durationSeconds, offsetSeconds }, name);
        auto* region = host.getPlugInRegion (regionId);
        auto* source = host.getPlugInSource (sourceId);
        const double rate = source->getSampleRate();
        const juce::ScopedLock lock (engine.mainLock);
        auto& s = engine.objects[region];
        s.region = region;
        s.track = host.getPlugInTrack (trackId);
        s.audioSource = source;
        s.sourceId = source->getPersistentID();
        s.name = name;
        s.sampleRate = rate;
        s.channels = source->getChannelCount();
        s.position = (std::int64_t) std::llround (startSeconds * rate);
        s.fileStart = (std::int64_t) std::llround (offsetSeconds * rate);
        s.length = (std::int64_t) std::llround (durationSeconds * rate);
        s.fileEnd = s.fileStart + s.length;
        s.samplesAccessible = true;
        auto& track = engine.tracks[s.track];
        track.name = host.getName (trackId);
        track.sampleRate = rate;
        regionIds[s.region] = regionId;
        return s;
    }

    /** Loads an object as the analysis pass does and marks it loaded. */
    bool load (SourceRecord& s)
    {
        bool stereo = false;
        std::uint64_t key = 0;
        const bool ok = engine.loadObject (s.audioSource, s.fileStart, s.length, s.sampleRate, s.lrResult, stereo, key, s.objectSpec,
                                           &s.lrPoints, &s.thumbPeaks, &s.thumbRms, nullptr, 0);
        s.lrAnalysed = stereo;
        s.contentKey = key;
        s.loaded = ok;
        return ok;
    }

    /** Lines of the log that contain the text. */
    std::size_t logLinesWith (const std::string& text) const
    {
        std::istringstream lines (logText());
        std::size_t found = 0;
        for (std::string line; std::getline (lines, line);)
            found += line.find (text) != std::string::npos ? 1 : 0;
        return found;
    }

    bool wasEnglish;
    ara::host::AraHost host{ ara::test::testFactory() };
    AlignmentEngine engine;
    ScopedThreadStopFlag stopScope{ &engine.stopFlag };
    std::map<ara::ARAPlaybackRegion*, int> regionIds;
};

} // namespace kvn::test
