/*
 * Mixes a drum beat from installed recordings, makes a second microphone out of it with an
 * all-pass and a delay of 37 samples, and checks on the rendered output that the phase stage
 * brings the two into phase. An empty beat means the recordings could not be read, and the test is
 * then skipped rather than failed.
 */
#include "../../dsp/TestSignals.h"
#include "PhaseStageFixture.h"

namespace kvn::testing
{
namespace
{

/** Twenty seconds of kick, snare and hi-hat hits of a recorded hydrogen kit. */
std::vector<float> recordedBeat (double& rate)
{
    const std::string kit = "/usr/share/hydrogen/data/drumkits/ForzeeStereo/";
    const auto kick = readWav (kit + "Kick-1.wav");
    const auto snare = readWav (kit + "Snare-2.wav");
    const auto hat = readWav (kit + "HiHatClosed-1.wav");
    if (kick.channels.empty() || snare.channels.empty() || hat.channels.empty())
        return {};
    // The rate is written only once all three files have loaded. The kick's rate places every hit,
    // since nothing here resamples.
    rate = kick.sampleRate;
    std::vector<float> beat ((size_t) (20.0 * rate), 0.0f);
    const auto addAt = [&] (const WavFile& hit, double seconds, float gain)
    {
        const auto start = (size_t) (seconds * rate);
        // Hits add up where they overlap, and a tail that runs past 20 s is cut off.
        for (size_t i = 0; i < hit.channels[0].size() && start + i < beat.size(); ++i)
            beat[start + i] += gain * hit.channels[0][i];
    };
    // Steps are 0.25 s apart, so there are 80 of them: the kick falls on whole seconds (step 4 is
    // 1.0 s) and the snare half a second later (step 2 is 0.5 s).
    for (int step = 0; step * 0.25 < 20.0; ++step)
    {
        addAt (hat, step * 0.25, 0.3f + 0.05f * (float) (step % 4));
        if (step % 4 == 0)
            addAt (kick, step * 0.25, 0.8f);
        if (step % 4 == 2)
            addAt (snare, step * 0.25, 0.7f);
    }
    return beat;
}

TEST_F (PhaseStageFixture, ASecondMicrophoneOfRecordedDrumsPlaysInPhaseThroughItsFilter)
{
    double rate = 0.0;
    const auto beat = recordedBeat (rate);
    if (beat.empty())
        GTEST_SKIP() << "hydrogen-drumkits is not installed";
    const auto farMic = PhaseSignals::delayed (PhaseSignals::allPass (beat, rate, { 150.0, 600.0 }), 37);

    const auto close = addObject (addTrack ("Kick In", true, rate), { beat }, rate);
    const auto far = addObject (addTrack ("Kick Out", false, rate), { farMic }, rate, 37.0);
    const double before = meanPhaseDegrees (beat, render (far, 0), rate, 60.0, 1500.0);

    runStage();

    ASSERT_NE (object (far).fir0, nullptr);
    EXPECT_EQ (object (close).fir0, nullptr);
    const double after = meanPhaseDegrees (beat, render (far, 0), rate, 60.0, 1500.0);
    EXPECT_GT (before, 40.0);
    EXPECT_LT (after, 8.0) << "before " << before;
    EXPECT_NE (logText().find (": APPLY: coherence "), std::string::npos);
}

} // namespace
} // namespace kvn::testing
