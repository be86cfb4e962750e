// Work that copied an object's record and let the lock go, while the host
// removes the object's track and destroys its file: a pair worker's
// measurement and a listening session's hints. Their reads of that object
// fail; none of them reads the destroyed source.

#include "../engine/core/PairTestSupport.h"
#include "ControllerTestSupport.h"
#include "engine/core/PairCaches.h"

namespace kvn::test
{
namespace
{
using ara::host::AraHost;

constexpr int rate = 48000;
constexpr int lengthSamples = 4 * rate;

class RemovedSourceReads : public ControllerTest
{
protected:
    RemovedSourceReads()
    {
        const auto kit = drumLikeNoise (lengthSamples, 5);
        {
            const AraHost::ScopedEdit edit (host);
            overhead = addMicrophone ("Overhead", kit);
            snare = addMicrophone ("Snare", delayedCopy (kit, 37));
        }
        engine().stopEngineThread();
        markRead (overhead.region, 0x0e);
        markRead (snare.region, 0x5a);
    }

    struct Microphone
    {
        int track = -1, source = -1, region = -1;
    };

    Microphone addMicrophone (const juce::String& name, const std::vector<float>& samples)
    {
        Microphone m;
        m.track = host.addTrack (name);
        m.source = host.addAudioSource (name + ".wav", bufferOf ({ samples }), rate, name + "-id");
        m.region = host.addPlaybackRegion (host.addAudioModification (m.source), m.track, { 0.0, 4.0, 0.0 }, name);
        return m;
    }

    /** The object's record as work takes it before letting the lock go. */
    SourceRecord copyOf (const Microphone& m)
    {
        const juce::ScopedLock lock (engine().mainLock);
        return objectOf (m.region);
    }

    /** The host removes the snare's track and destroys its file. */
    void removeSnareWithItsFile()
    {
        auto* region = regionOf (snare.region);
        {
            const AraHost::ScopedEdit edit (host);
            host.removeTrack (snare.track);
            host.removeAudioSource (snare.source);
        }
        // The edit's walk starts the engine thread; the test does its work.
        engine().stopEngineThread();
        const juce::ScopedLock lock (engine().mainLock);
        ASSERT_EQ (engine().objects.count (region), 0u) << "the controller keeps the removed object";
    }

    Microphone overhead, snare;
};

TEST_F (RemovedSourceReads, APairMeasurementOfADestroyedSourceIsAFailedReadNeitherCachedNorKept)
{
    const auto a = copyOf (overhead);
    const auto b = copyOf (snare);
    removeSnareWithItsFile();
    markLog();

    // As a pair worker measures, from the copies it took.
    engine().analyseBoth (a, b);

    EXPECT_TRUE (engine().hostReadFailed.load());
    {
        const juce::ScopedLock lock (engine().pairCacheLock);
        EXPECT_EQ (engine().pairCache.count (fullPairKey (a, b)), 0u);
        EXPECT_EQ (engine().pairCache.count (fullPairKey (b, a)), 0u);
    }
    const auto log = logSinceMark();
    EXPECT_NE (log.find ("pair 'Overhead'@0.000 x 'Snare'@0.000"), std::string::npos) << log;
    EXPECT_NE (log.find ("[host read failures]"), std::string::npos) << log;
}

TEST_F (RemovedSourceReads, ListeningHintsOfADestroyedSourceMeasureNothing)
{
    auto session = std::make_shared<AlignmentEngine::LiveSess>();
    session->track = trackOf (overhead.track);
    session->partnerTrack = trackOf (snare.track);
    session->state = 1;
    session->heardWindows = 1;
    {
        const juce::ScopedLock lock (engine().mainLock);
        engine().liveSessions[session->track] = session;
    }
    // Nothing heard yet: the hints are made from the objects as they are.
    engine().liveHintStep();
    ASSERT_EQ (session->hints.size(), 1u);
    ASSERT_EQ (session->hints[0]->objectB.name, "Snare");

    removeSnareWithItsFile();
    {
        const juce::ScopedLock lock (engine().mainLock);
        session->heard.add (0, lengthSamples);
    }
    engine().liveHintStep();

    const auto& hint = *session->hints[0];
    EXPECT_EQ (hint.windowsAdded, 0);
    EXPECT_EQ (std::count (hint.done.begin(), hint.done.end(), 1), 0) << "a window of the destroyed source was read";
    EXPECT_TRUE (session->hintLags.empty());
}

} // namespace
} // namespace kvn::test
