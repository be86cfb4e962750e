// The user edits while an analysis runs: the real document controller and
// engine thread over the host simulation, with the pass held at a stage while
// the host removes a track with its file, changes a file's audio, cuts an
// object or moves it to another track, or closes the document. Every case
// ends with results that describe the audio the document holds then.

#include "../engine/core/PairTestSupport.h"
#include "ControllerTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

namespace kvn::test
{
namespace
{
using ara::host::AraHost;
using namespace std::chrono_literals;

constexpr int rate = 48000;
constexpr int lengthSamples = 4 * rate;

/** Holds the engine thread the first time the pass reaches one stage, until
    the test lets it go or the thread is asked to exit. */
class StageGate
{
public:
    explicit StageGate (PassStage s)
        : stage (s)
    {
    }

    /** The stage hook. Engine thread, no lock held. */
    void reach (AlignmentEngine& engine, PassStage reachedStage)
    {
        std::unique_lock<std::mutex> lock (mutex);
        if (reachedStage != stage || !armed)
            return;
        armed = false;
        holding = true;
        changed.notify_all();
        // Polled, since the exit request does not wake this condition.
        while (!released && !engine.threadShouldExit())
            changed.wait_for (lock, 2ms);
        holding = false;
    }

    /** Takes turns of the host (its message loop, the clock) until the
        engine thread waits at the stage. */
    template <typename Turn>
    bool waitUntilHeld (Turn&& turn)
    {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < end)
        {
            {
                const std::lock_guard<std::mutex> lock (mutex);
                if (holding)
                    return true;
            }
            turn();
        }
        return false;
    }

    void release()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        released = true;
        changed.notify_all();
    }

private:
    const PassStage stage;
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = true;
    bool holding = false;
    bool released = false;
};

enum class Edit
{
    removeTrackWithItsFile,
    changeFileAudio,
    cutObject,
    moveObjectToAnotherTrack,
    closeDocument
};

const char* nameOf (PassStage stage)
{
    switch (stage)
    {
        case PassStage::read:
            return "Read";
        case PassStage::readResults:
            return "ReadResults";
        case PassStage::coarse:
            return "Coarse";
        case PassStage::refine:
            return "Refine";
        case PassStage::spectral:
            return "Spectral";
        case PassStage::closing:
            return "Closing";
    }
    return "?";
}

const char* nameOf (Edit edit)
{
    switch (edit)
    {
        case Edit::removeTrackWithItsFile:
            return "RemoveTrackWithItsFile";
        case Edit::changeFileAudio:
            return "ChangeFileAudio";
        case Edit::cutObject:
            return "CutObject";
        case Edit::moveObjectToAnotherTrack:
            return "MoveObjectToAnotherTrack";
        case Edit::closeDocument:
            return "CloseDocument";
    }
    return "?";
}

/** Three microphones of one kit: the overhead as it is, the snare 37 samples
    later, the tom 25 samples later and quieter. */
class EditDuringPass
    : public kvn::testing::TemporaryAppData
    , public ::testing::WithParamInterface<std::tuple<PassStage, Edit>>
{
protected:
    EditDuringPass()
        : gate (std::get<0> (GetParam()))
    {
        EXPECT_TRUE (host.createDocumentController ("Song"));
        auto& e = engine();
        e.quietPeriodMs = 0;
        e.services.onPassStage = [this] (AlignmentEngine& en, PassStage s) { gate.reach (en, s); };

        const auto kit = drumLikeNoise (lengthSamples, 11);
        const AraHost::ScopedEdit edit (host);
        overhead = addMicrophone ("Overhead", kit);
        snare = addMicrophone ("Snare", delayedCopy (kit, 37));
        tom = addMicrophone ("Tom", delayedCopy (kit, 25, 0.7f));
    }

    ~EditDuringPass() override
    {
        gate.release();
        host.teardown();
    }

    struct Microphone
    {
        int track = -1, source = -1, modification = -1, region = -1;
    };

    Microphone addMicrophone (const juce::String& name, const std::vector<float>& samples)
    {
        Microphone m;
        m.track = host.addTrack (name);
        m.source = host.addAudioSource (name + ".wav", bufferOf ({ samples }), rate, name + "-id");
        m.modification = host.addAudioModification (m.source);
        m.region = host.addPlaybackRegion (m.modification, m.track, { 0.0, 4.0, 0.0 }, name);
        return m;
    }

    DocumentController& controller() { return *host.getSpecialisation<DocumentController>(); }
    AlignmentEngine& engine() { return controller().engine; }

    bool atRest()
    {
        auto& e = engine();
        const juce::ScopedLock lock (e.mainLock);
        return e.analysedOnce && !e.analysisRunning && !e.analysisRequested && !e.busy.load() && e.comparePassQueue.empty()
               && e.recalcQueue.empty();
    }

    /** One turn of the host: its message loop (the walks, the engine's
        updates) runs and the engine clock moves on, so requests fall due. */
    void turn()
    {
        engine().notify();
        host.runMessageLoop (5);
        clock.advanceMs (10.0);
    }

    /** Takes turns until the engine has been at rest for a few in a row. */
    bool settle()
    {
        const auto end = std::chrono::steady_clock::now() + 120s;
        int quietTurns = 0;
        while (std::chrono::steady_clock::now() < end)
        {
            turn();
            quietTurns = atRest() ? quietTurns + 1 : 0;
            if (quietTurns >= 5)
                return true;
        }
        return false;
    }

    void applyEdit (Edit edit)
    {
        switch (edit)
        {
            case Edit::removeTrackWithItsFile:
            {
                const AraHost::ScopedEdit scope (host);
                host.removeTrack (tom.track);
                host.removeAudioSource (tom.source);
                break;
            }
            case Edit::changeFileAudio:
                host.replaceAudioSourceSamples (snare.source, bufferOf ({ delayedCopy (drumLikeNoise (lengthSamples, 11), 80) }));
                snareDelay = 80;
                break;
            case Edit::cutObject:
            {
                const AraHost::ScopedEdit scope (host);
                host.updatePlaybackRegion (snare.region, { 0.0, 2.0, 0.0 });
                host.addPlaybackRegion (snare.modification, snare.track, { 2.0, 2.0, 2.0 }, "Snare 2");
                break;
            }
            case Edit::moveObjectToAnotherTrack:
            {
                const AraHost::ScopedEdit scope (host);
                room = host.addTrack ("Room");
                host.movePlaybackRegionToTrack (tom.region, room);
                break;
            }
            case Edit::closeDocument:
                host.teardown();
                break;
        }
    }

    /** The content key a fresh read of the object's present audio gives. */
    std::uint64_t presentContentKey (const SourceRecord& s)
    {
        RobustResult lr;
        bool stereo = false;
        std::uint64_t key = 0;
        std::shared_ptr<const SpecAccum> spectra;
        EXPECT_TRUE (engine().loadObject (s.audioSource, s.fileStart, s.length, s.sampleRate, lr, stereo, key, spectra, nullptr, nullptr,
                                          nullptr, nullptr, 0));
        return key;
    }

    const TrackState* trackNamed (const juce::String& name)
    {
        for (const auto& [track, state] : engine().tracks)
            if (state.name == name)
                return &state;
        return nullptr;
    }

    /** The delay the analysis shows for a track against the overhead, whose
        sign follows the engine's convention (later audio is shifted back). */
    void expectDelay (const juce::String& name, double delay)
    {
        const auto* state = trackNamed (name);
        ASSERT_NE (state, nullptr) << name;
        EXPECT_TRUE (state->alignment.inGroup) << name;
        EXPECT_NEAR (std::abs (state->shift), delay, 1.0) << name << " shows " << state->shift;
        EXPECT_EQ (state->polarity, 1) << name;
    }

    os::TestClock clock{ 100000 };
    AraHost host{ controllerFactory() };
    StageGate gate;
    Microphone overhead, snare, tom;
    int room = -1;
    double snareDelay = 37.0;
};

TEST_P (EditDuringPass, EndsWithResultsOfThePresentAudio)
{
    const auto [stage, edit] = GetParam();
    ASSERT_TRUE (gate.waitUntilHeld ([this] { turn(); })) << "the pass never reached the stage";
    applyEdit (edit);
    gate.release();

    if (edit == Edit::closeDocument)
    {
        // The engine thread ended within its bound: the close never fell
        // back to waiting without one.
        EXPECT_EQ (logText().find ("did not end within"), std::string::npos);
        return;
    }

    ASSERT_TRUE (settle()) << "the analysis never came to rest";
    auto& e = engine();
    const juce::ScopedLock lock (e.mainLock);

    std::set<ara::ARAPlaybackRegion*> regionsInDocument;
    for (const auto trackId : host.getTrackIds())
        for (const auto regionId : host.getRegionIdsOfTrack (trackId))
            regionsInDocument.insert (host.getPlugInRegion (regionId));
    std::set<ara::ARAPlaybackRegion*> regionsInModel;
    for (const auto& [region, s] : e.objects)
        regionsInModel.insert (region);
    EXPECT_EQ (regionsInModel, regionsInDocument);

    for (const auto& [region, s] : e.objects)
    {
        EXPECT_TRUE (s.loaded) << s.name;
        EXPECT_EQ (s.contentKey, presentContentKey (s)) << s.name << ": its analysis is of audio it no longer holds";
    }

    expectDelay ("Snare", snareDelay);
    switch (edit)
    {
        case Edit::removeTrackWithItsFile:
            for (const auto& [region, s] : e.objects)
                EXPECT_NE (s.name, "Tom");
            break;
        case Edit::moveObjectToAnotherTrack:
            expectDelay ("Room", 25.0);
            for (const auto& [region, s] : e.objects)
            {
                if (s.name == "Tom")
                {
                    EXPECT_EQ (s.track, host.getPlugInTrack (room));
                }
            }
            break;
        case Edit::cutObject:
        {
            int pieces = 0;
            for (const auto& [region, s] : e.objects)
                pieces += s.track == host.getPlugInTrack (snare.track) ? 1 : 0;
            EXPECT_EQ (pieces, 2);
            expectDelay ("Tom", 25.0);
            break;
        }
        case Edit::changeFileAudio:
            expectDelay ("Tom", 25.0);
            break;
        case Edit::closeDocument:
            break;
    }
}

INSTANTIATE_TEST_SUITE_P (EveryStage, EditDuringPass,
                          ::testing::Combine (::testing::Values (PassStage::read, PassStage::readResults, PassStage::coarse,
                                                                 PassStage::refine, PassStage::spectral, PassStage::closing),
                                              ::testing::Values (Edit::removeTrackWithItsFile, Edit::changeFileAudio, Edit::cutObject,
                                                                 Edit::moveObjectToAnotherTrack, Edit::closeDocument)),
                          [] (const auto& info)
                          { return std::string (nameOf (std::get<0> (info.param))) + "_" + nameOf (std::get<1> (info.param)); });

} // namespace
} // namespace kvn::test
