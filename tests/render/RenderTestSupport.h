#pragma once

// The real document controller and playback renderer driven by the host
// simulation, with render parameters set by hand through the engine's
// frozen copy, and a processor that counts the allocations of its renderer.

#include "ara/DocumentController.h"
#include "dsp/PhaseFir.h"
#include "platform/ara/ARAFactoryConfig.h"
#include "platform/ara/AudioProcessorARAExtension.h"
#include "platform/ara/host/AraHost.h"
#include "platform/ara/host/BoundInstanceProcessor.h"
#include "render/AllocationCounting.h"
#include "render/PlaybackRenderer.h"
#include "render/RenderParams.h"
#include "shell/TemporaryAppData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kvn::test
{

class RenderFactoryConfig : public ara::FactoryConfigFor<DocumentController>
{
public:
    const char* getFactoryID() const noexcept override { return "com.dranmoore.korvane.test.render"; }
    const char* getPlugInName() const noexcept override { return "korvane"; }
    const char* getManufacturerName() const noexcept override { return "Dranmoore"; }
    const char* getInformationURL() const noexcept override { return ""; }
    const char* getVersion() const noexcept override { return "1.0.1"; }
    const char* getDocumentArchiveID() const noexcept override { return "com.dranmoore.korvane.test.render.1"; }
};

inline const ara::ARAFactory& renderFactory()
{
    static const RenderFactoryConfig config;
    static const ara::PlugInEntry entry (config);
    return *entry.getFactory();
}

/** A processor that hands its blocks to its playback renderer, telling it
    when the host renders offline, and counts what the renderer allocates. */
class RenderTestProcessor : public ara::host::BoundInstanceProcessor
{
public:
    RenderTestProcessor()
        : BoundInstanceProcessor ("RenderTestProcessor")
    {
    }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const auto realtime = isNonRealtime() ? juce::AudioProcessor::Realtime::no : juce::AudioProcessor::Realtime::yes;
        juce::AudioPlayHead::PositionInfo position;
        if (auto* head = getPlayHead())
            if (const auto p = head->getPosition())
                position = *p;
        {
            const ScopedAllocationCount counting;
            processBlockForARA (buffer, realtime, position);
        }
        if (lastOutput.getNumChannels() != buffer.getNumChannels() || lastOutput.getNumSamples() != buffer.getNumSamples())
            lastOutput.setSize (buffer.getNumChannels(), buffer.getNumSamples());
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            lastOutput.copyFrom (c, 0, buffer, c, 0, buffer.getNumSamples());
    }
    /** The output of the last block (audio thread writes; read between runs). */
    juce::AudioBuffer<float> lastOutput;
};

/** A band-limited test signal (every tone below 2 kHz at 48 kHz, so
    fractional delays have an exact answer). Channel 1 is mostly channel 0
    with a tone of its own, as two microphones on one source are. */
inline float toneSample (int channel, double t)
{
    const double base = 0.3 * std::sin (0.021 * t) + 0.2 * std::sin (0.113 * t + 0.4) + 0.1 * std::sin (0.251 * t + 1.1);
    if (channel == 0)
        return (float) base;
    if (channel == 1)
        return (float) (0.8 * base + 0.15 * std::sin (0.067 * t + 0.3));
    return (float) (0.5 * base + 0.1 * std::sin (0.041 * t));
}

inline juce::AudioBuffer<float> toneBuffer (int channels, int numSamples)
{
    juce::AudioBuffer<float> b (channels, numSamples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, toneSample (c, i));
    return b;
}

class RenderTest : public kvn::testing::TemporaryAppData
{
protected:
    RenderTest()
    {
        installPlaybackRendering();
        EXPECT_TRUE (host.createDocumentController ("Song"));
        // The engine does nothing behind the tests' back: parameters come
        // from the frozen copy that each test sets.
        engine().stopEngineThread();
        engine().services = EngineServices{};
        installRenderServices (engine().services);
        engine().quietPeriodMs = std::numeric_limits<std::uint32_t>::max();
    }
    ~RenderTest() override { host.teardown(); }

    DocumentController& controller() { return *host.getSpecialisation<DocumentController>(); }
    AlignmentEngine& engine() { return controller().engine; }

    /** A source with the given samples and its modification; returns the modification. */
    int addSource (const juce::String& name, juce::AudioBuffer<float> samples, double rate = 48000.0)
    {
        lastSource = host.addAudioSource (name, std::move (samples), rate, name + "-id");
        return host.addAudioModification (lastSource);
    }

    /** An instance on the track playing its regions, with this many input and output channels. */
    int addInstance (int trackId, int channels = 2)
    {
        auto processor = std::make_unique<RenderTestProcessor>();
        if (channels != 2)
        {
            const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::discreteChannels (channels);
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (set);
            layout.outputBuses.add (set);
            EXPECT_TRUE (processor->setBusesLayout (layout));
        }
        const auto id = host.addInstance (std::move (processor), ara::kARAPlaybackRendererRole, trackId);
        host.assignTrackToInstance (id, trackId);
        return id;
    }

    PlaybackRenderer& rendererOf (int instanceId) { return *host.getExtension (instanceId).getPlaybackRenderer<PlaybackRenderer>(); }
    RenderTestProcessor& processorOf (int instanceId) { return dynamic_cast<RenderTestProcessor&> (host.getInstance (instanceId)); }

    /** The test's own edits of the document wake the engine thread. A
        renderer that finds the engine's lock held keeps the parameters it
        has for that block, so a turn of the thread would move a change a
        block later: it is stopped again before parameters are set or blocks
        play, unless the test lets it run. */
    void keepEngineStill()
    {
        if (!engineMayRun)
            engine().stopEngineThread();
    }

    /** Plays the region with these parameters from now on. */
    void setParams (int regionId, const RegionRenderParams& params)
    {
        keepEngineStill();
        const juce::ScopedLock lock (engine().mainLock);
        engine().renderSnapshot[host.getPlugInRegion (regionId)] = params;
        engine().renderFrozen = true;
    }

    /** Plays numBlocks blocks from the given sample and returns the instance's output. */
    juce::AudioBuffer<float> playFrom (int instanceId, std::int64_t from, int numBlocks)
    {
        keepEngineStill();
        host.setCaptureOutput (true);
        const auto before = host.getCapturedOutput (instanceId).getNumSamples();
        host.seekToSample (from);
        host.play();
        host.runBlocks (numBlocks);
        host.stop();
        const auto& all = host.getCapturedOutput (instanceId);
        juce::AudioBuffer<float> out (all.getNumChannels(), all.getNumSamples() - before);
        for (int c = 0; c < all.getNumChannels(); ++c)
            out.copyFrom (c, 0, all, c, before, out.getNumSamples());
        host.setCaptureOutput (false);
        return out;
    }

    static RegionRenderParams shifted (double delay, int polarity = 1)
    {
        RegionRenderParams p;
        p.delay0 = p.delay1 = delay;
        p.polarity0 = p.polarity1 = polarity;
        return p;
    }

    ara::host::AraHost host{ renderFactory() };
    int lastSource = -1;
    /** Set by a test that runs the engine thread beside the audio threads. */
    bool engineMayRun = false;
};

/** A filter that only delays: one tap of gain at the centre tap + extra. */
inline std::shared_ptr<const PhaseFir> delayFilter (int extra, float gain = 1.0f)
{
    auto fir = std::make_shared<PhaseFir>();
    fir->taps.assign ((size_t) PhaseFir::tapCount, 0.0f);
    fir->taps[(size_t) (PhaseFir::centreTap + extra)] = gain;
    return fir;
}

/** One track with one region of a tone source, an instance on it, prepared. */
class OneTrackRenderTest : public RenderTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int block = 256;

    /** A region of 2 s (from regionStart seconds) of a sourceChannels tone, on an instance of outputChannels. */
    void buildTrack (bool realtime = false, int sourceChannels = 2, double regionStart = 0.0, int outputChannels = 2)
    {
        source = toneBuffer (sourceChannels, 96000);
        const auto mod = addSource ("tone", source);
        track = host.addTrack ("Drums");
        region = host.addPlaybackRegion (mod, track, { regionStart, 2.0, 0.0 }, "tone");
        instance = addInstance (track, outputChannels);
        host.prepare ({ rate, block, realtime });
    }

    float sourceAt (int channel, std::int64_t index) const
    {
        return index >= 0 && index < source.getNumSamples() ? source.getSample (channel, (int) index) : 0.0f;
    }

    juce::AudioBuffer<float> source;
    int track = -1, region = -1, instance = -1;
};

} // namespace kvn::test
