#pragma once

#include "RecordTestSupport.h"
#include "engine/core/AlignmentEngine.h"
#include "engine/core/EngineThreadFlags.h"
#include "platform/os/Clock.h"
#include "shell/Language.h"
#include "shell/TemporaryAppData.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kvn::test
{

/** A reader over a buffer of float samples that can fail after a number of
    reads and runs a hook before each read (on the reading thread). */
class BufferReader : public juce::AudioFormatReader
{
public:
    explicit BufferReader (juce::AudioBuffer<float> samples, double rate = 48000.0)
        : juce::AudioFormatReader (nullptr, "test buffer")
        , buffer (std::move (samples))
    {
        sampleRate = rate;
        numChannels = (unsigned int) buffer.getNumChannels();
        lengthInSamples = buffer.getNumSamples();
        bitsPerSample = 32;
        usesFloatingPointData = true;
    }

    bool readSamples (int* const* dest, int numDest, int destOffset, juce::int64 start, int count) override
    {
        if (beforeRead)
            beforeRead (start, count);
        if (failAfterReads >= 0 && reads >= failAfterReads)
            return false;
        ++reads;
        for (int c = 0; c < numDest; ++c)
        {
            if (dest[c] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*> (dest[c]) + destOffset;
            for (int i = 0; i < count; ++i)
            {
                const auto s = start + i;
                out[i] = c < buffer.getNumChannels() && s >= 0 && s < buffer.getNumSamples() ? buffer.getSample (c, (int) s) : 0.0f;
            }
        }
        return true;
    }

    juce::AudioBuffer<float> buffer;
    int reads = 0;
    int failAfterReads = -1;
    std::function<void (juce::int64, int)> beforeRead;
};

/** Channel c, sample i of a test buffer: a value that tells both apart. */
inline float testSample (int c, int i)
{
    return (float) (c + 1) * 0.001f * (float) ((i % 997) + 1);
}

inline juce::AudioBuffer<float> testBuffer (int channels, int samples)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, testSample (c, i));
    return b;
}

/** What the engine's stand-in services were asked to do, in order; safe for
    the engine thread and the test thread. */
struct CallRecord
{
    void add (std::string call)
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            calls.push_back (std::move (call));
        }
        changed.notify_all();
    }

    std::vector<std::string> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (calls, {});
    }

    /** Waits (bounded) until a call with the given text was recorded; the
        default bound only ends a hung test on a loaded machine. */
    bool waitFor (const std::string& call, int timeoutMs = 30000)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                 [&] { return std::find (calls.begin(), calls.end(), call) != calls.end(); });
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> calls;
};

/** An engine on the test clock with a log in a temporary folder; turns are
    driven on the test thread, which stands in for the engine thread. */
class EngineTest : public kvn::testing::TemporaryAppData
{
protected:
    EngineTest()
        : wasEnglish (englishUi.exchange (true))
    {
        engine.quietPeriodMs = 5000;
    }

    ~EngineTest() override { englishUi = wasEnglish; }

    /** A track with a name and rate. */
    TrackState& addTrack (int index, const juce::String& name, double rate = 48000.0)
    {
        const juce::ScopedLock lock (engine.mainLock);
        auto& state = engine.tracks[fakeTrack (index)];
        state.name = name;
        state.sampleRate = rate;
        return state;
    }

    /** An object on a track, with one plain row for it on the track. */
    SourceRecord& addObject (int index, int trackIndex, const juce::String& name)
    {
        const juce::ScopedLock lock (engine.mainLock);
        auto& source = engine.objects[fakeRegion (index)];
        source.region = fakeRegion (index);
        source.track = fakeTrack (trackIndex);
        source.name = name;
        source.audioSource = fakeAudioSource (index);
        ObjectRow row;
        row.region = source.region;
        row.name = name;
        row.startSeconds = index;
        row.lengthSeconds = 1.0;
        engine.tracks[source.track].rows.push_back (row);
        return source;
    }

    std::size_t logCount (const std::string& text) const
    {
        const auto log = logText();
        std::size_t count = 0;
        for (auto at = log.find (text); at != std::string::npos; at = log.find (text, at + 1))
            ++count;
        return count;
    }

    bool wasEnglish;
    os::TestClock clock{ 100000 };
    AlignmentEngine engine;
    ScopedThreadStopFlag stopScope{ &engine.stopFlag };
    CallRecord record;
};

} // namespace kvn::test
