#include "dsp/PairAnalysisState.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kvn
{
namespace
{
using testing::delayed;
using testing::readWav;

const char* const kitFolder = "/usr/share/hydrogen/data/drumkits/ForzeeStereo/";

/** Twelve seconds of a kick and snare pattern from the recorded hits, with
    uneven spacing and levels as a player would give them. */
std::vector<float> drumPattern (const testing::WavFile& kick, const testing::WavFile& snare)
{
    const auto rate = kick.sampleRate;
    std::vector<float> out ((size_t) (12.0 * rate), 0.0f);
    const double beat = 0.25;
    for (int step = 0; step * beat < 12.0; ++step)
    {
        const auto& hit = step % 4 == 2 ? snare.channels[0] : kick.channels[0];
        const double swing = step % 2 == 1 ? 0.03 : 0.0;
        const float gain = 0.5f + 0.1f * (float) (step % 5);
        const auto start = (size_t) ((step * beat + swing) * rate);
        for (size_t i = 0; i < hit.size() && start + i < out.size(); ++i)
            out[start + i] += gain * hit[i];
    }
    return out;
}

TEST (RecordedMaterial, DelayedInvertedDrumsAreFoundWithLagAndPolarity)
{
    const auto kick = readWav (std::string (kitFolder) + "Kick-1.wav");
    const auto snare = readWav (std::string (kitFolder) + "Snare-2.wav");
    ASSERT_FALSE (kick.channels.empty() || snare.channels.empty()) << "needs the hydrogen-drumkits package";
    ASSERT_EQ (kick.sampleRate, 48000.0);
    ASSERT_EQ (snare.sampleRate, 48000.0);

    const auto rate = kick.sampleRate;
    const auto x = drumPattern (kick, snare);

    // The second track 37.4 samples later, quieter and inverted.
    const double delay = 37.4;
    const auto y = delayed (x, delay, -0.7);

    PairAnalysisState state;
    for (const auto& w : chooseAnalysisWindows (0, (int64_t) x.size(), rate))
        state.addWindow (x.data() + w.windowStart, y.data() + w.windowStart, (size_t) w.windowLength, rate);

    RobustResult r;
    state.finish (r, rate);
    EXPECT_NEAR (r.lag, delay, 1.0 / 16.0);
    EXPECT_EQ (r.polarity, -1);
    EXPECT_EQ (r.verdict, 2);
    EXPECT_EQ (r.weak, 0);
    EXPECT_GT (r.similarity, 0.9);
    EXPECT_EQ (r.windows, 2);
    EXPECT_EQ (r.envValid, 1);
    EXPECT_NEAR (r.envScan.lag, delay, 8.0);
}

} // namespace
} // namespace kvn
