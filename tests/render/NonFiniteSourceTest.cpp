// Host audio is outside input: NaN and infinite samples in a source play as
// silence, as the analysis reads them, instead of ringing through the delay
// kernel and the phase filter.

#include "render/RenderTestSupport.h"

#include <cmath>
#include <limits>

namespace kvn::test
{
namespace
{
class NonFiniteSourceTest : public RenderTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int block = 256;
};

// Plays a source with bad samples and a twin with zeros in their places side by side, in the same
// pass and with the same parameters. Any trace that a bad sample leaves in the delay kernel or
// filter shows up as a difference.
TEST_F (NonFiniteSourceTest, NonFiniteSamplesPlayAsTheSilenceOfACleanTwin)
{
    auto broken = toneBuffer (2, 48000), clean = toneBuffer (2, 48000);
    // Two of the positions are neighbours, so one kernel span meets a NaN and an infinity
    // together.
    const int at[] = { 10000, 10001, 20000, 30500 };
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() };
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 2; ++c)
        {
            broken.setSample (c, at[k], bad[k]);
            clean.setSample (c, at[k], 0.0f);
        }

    struct Case
    {
        const char* what;
        RegionRenderParams params;
    };
    auto filtered = shifted (2.5);
    filtered.fir0 = filtered.fir1 = delayFilter (3);
    const Case cases[] = { { "fractional delay", shifted (2.5, -1) }, { "delay and phase filter", filtered } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own pair of tracks, which are removed at its end.
        const auto brokenTrack = host.addTrack ("broken"), cleanTrack = host.addTrack ("clean");
        const auto brokenRegion =
            host.addPlaybackRegion (addSource (juce::String ("broken ") + c.what, broken), brokenTrack, { 0.0, 1.0, 0.0 });
        const auto cleanRegion =
            host.addPlaybackRegion (addSource (juce::String ("clean ") + c.what, clean), cleanTrack, { 0.0, 1.0, 0.0 });
        const auto brokenInstance = addInstance (brokenTrack), cleanInstance = addInstance (cleanTrack);
        host.prepare ({ rate, block, false });
        setParams (brokenRegion, c.params);
        setParams (cleanRegion, c.params);

        host.setCaptureOutput (true);
        host.seekToSample (0);
        host.play();
        // 48000 / 256 rounds down to 187 blocks, or 47872 samples, which still covers the last bad
        // position at 30500.
        host.runBlocks (48000 / block);
        host.stop();
        // These refer to captures held by the host, so the comparison comes before the instances
        // are removed.
        const auto& got = host.getCapturedOutput (brokenInstance);
        const auto& expected = host.getCapturedOutput (cleanInstance);
        ASSERT_EQ (got.getNumSamples(), expected.getNumSamples());
        // The comparison is exact, and a NaN in the output would fail it as well, because NaN
        // equals nothing.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < got.getNumSamples(); ++i)
                ASSERT_EQ (got.getSample (ch, i), expected.getSample (ch, i)) << "channel " << ch << " sample " << i;
        host.setCaptureOutput (false);
        host.removeInstance (brokenInstance);
        host.removeInstance (cleanInstance);
        host.removeTrack (brokenTrack);
        host.removeTrack (cleanTrack);
    }
}

} // namespace
} // namespace kvn::test
