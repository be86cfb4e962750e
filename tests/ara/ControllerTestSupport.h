#pragma once

// A host simulation driving the real document controller, on the test clock,
// with the log in a temporary folder.

#include "ara/DocumentController.h"
#include "engine/core/SourceReadingState.h"
#include "platform/ara/ARAFactoryConfig.h"
#include "platform/ara/host/AraHost.h"
#include "platform/os/Clock.h"
#include "shell/TemporaryAppData.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace kvn::test
{

class ControllerFactoryConfig : public ara::FactoryConfigFor<DocumentController>
{
public:
    const char* getFactoryID() const noexcept override { return "com.dranmoore.korvane.test.controller"; }
    const char* getPlugInName() const noexcept override { return "korvane"; }
    const char* getManufacturerName() const noexcept override { return "Dranmoore"; }
    const char* getInformationURL() const noexcept override { return ""; }
    const char* getVersion() const noexcept override { return "1.0.1"; }
    const char* getDocumentArchiveID() const noexcept override { return "com.dranmoore.korvane.test.controller.1"; }
};

inline const ara::ARAFactory& controllerFactory()
{
    static const ControllerFactoryConfig config;
    static const ara::PlugInEntry entry (config);
    return *entry.getFactory();
}

/** n samples per channel of a plain test signal. */
inline juce::AudioBuffer<float> testAudio (int channels, int numSamples)
{
    juce::AudioBuffer<float> buffer (channels, numSamples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, 0.25f * std::sin (0.013f * (float) i * (float) (c + 1)));
    return buffer;
}

class ControllerTest : public kvn::testing::TemporaryAppData
{
protected:
    ControllerTest()
    {
        EXPECT_TRUE (host.createDocumentController ("Song"));
        // The engine thread does nothing on its own in these tests: no pass
        // becomes due and no service reads audio behind the test's back. The
        // next walk starts the thread again.
        engine().stopEngineThread();
        engine().services = EngineServices{};
        engine().quietPeriodMs = std::numeric_limits<std::uint32_t>::max();
    }
    ~ControllerTest() override { host.teardown(); }

    DocumentController& controller() { return *host.getSpecialisation<DocumentController>(); }
    AlignmentEngine& engine() { return controller().engine; }

    /** A source of the given seconds at 48 kHz with its modification; returns the modification. */
    int addSource (const juce::String& name, int channels = 1, int seconds = 4)
    {
        const auto source = host.addAudioSource (name, testAudio (channels, 48000 * seconds), 48000.0, name + "-id");
        lastSource = source;
        return host.addAudioModification (source);
    }

    int addRegion (int modification, int track, double start, double length, double offset = 0.0, const juce::String& name = {})
    {
        return host.addPlaybackRegion (modification, track, { start, length, offset }, name);
    }

    ara::ARAPlaybackRegion* regionOf (int regionId) { return host.getPlugInRegion (regionId); }
    ara::ARARegionSequence* trackOf (int trackId) { return host.getPlugInTrack (trackId); }

    const SourceRecord& objectOf (int regionId) { return engine().objects.at (regionOf (regionId)); }

    /** Marks an object read and analysed where it is, as a pass does. */
    void markRead (int regionId, std::uint64_t contentKey)
    {
        const juce::ScopedLock lock (engine().mainLock);
        auto& s = engine().objects.at (regionOf (regionId));
        ObjectReadOutcome read;
        read.contentKey = contentKey;
        applySuccessfulRead (s, std::move (read));
        markAnalysisPassEnded (s);
    }

    /** Runs the deferred rescan (and anything else posted). */
    void runRescan() { dispatchPendingMessages(); }

    std::size_t logCount (const std::string& text) const
    {
        const auto log = logText();
        std::size_t count = 0;
        for (auto at = log.find (text); at != std::string::npos; at = log.find (text, at + 1))
            ++count;
        return count;
    }

    /** Lines logged from here on. */
    std::string logSinceMark() const { return logText().substr (mark); }
    void markLog() { mark = logText().size(); }

    os::TestClock clock{ 100000 };
    ara::host::AraHost host{ controllerFactory() };
    int lastSource = -1;
    std::size_t mark = 0;
};

} // namespace kvn::test
