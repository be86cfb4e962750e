#include "engine/core/ObjectLoading.h"
#include "engine/core/ObjectThumbnails.h"

#include "PairTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvn
{
namespace
{
using test::bufferOf;

constexpr int rate = 48000;
constexpr int length = rate * 12; // two five-second windows, at 0 s and 7 s; 2250 samples per column

/** Adds a drum-like hit at `seconds`: a 180 Hz tone that dies away in 20 ms. */
void addHit (std::vector<float>& x, double seconds, float level)
{
    const auto at = (int) (seconds * rate);
    for (int i = 0; i < rate / 5 && at + i < (int) x.size(); ++i)
    {
        const double t = (double) i / rate;
        x[(size_t) (at + i)] += level * (float) (std::exp (-t / 0.02) * std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t));
    }
}

int columnOf (double seconds)
{
    return (int) ((std::int64_t) (seconds * rate) * thumbnailColumns / length);
}

class ObjectThumbnailRead : public test::HostEngineTest
{
};
} // namespace

TEST_F (ObjectThumbnailRead, AStereoDrumTakeShowsEachHitInItsOwnColumn)
{
    // Hits in the left channel only, in the right only and in both: the
    // thumbnail follows the mono mix, so a one-sided hit shows at half level.
    struct Hit
    {
        double seconds;
        float left, right;
    };
    const std::vector<Hit> hits{ { 1.0, 0.8f, 0.0f }, { 3.0, 0.0f, 0.8f }, { 8.0, 1.0f, 1.0f }, { 10.5, 0.5f, 0.0f } };
    std::vector<float> left ((size_t) length, 0.0f), right ((size_t) length, 0.0f);
    for (const auto& h : hits)
    {
        addHit (left, h.seconds, h.left);
        addHit (right, h.seconds, h.right);
    }
    const int source = addSource ("kit.wav", bufferOf ({ left, right }));

    RobustResult lr;
    bool stereo = false;
    std::uint64_t key = 0;
    std::shared_ptr<const SpecAccum> spec;
    std::vector<float> peaks, rms;
    ASSERT_TRUE (
        engine.loadObject (host.getPlugInSource (source), 0, length, rate, lr, stereo, key, spec, nullptr, &peaks, &rms, nullptr, 0));
    ASSERT_EQ (peaks.size(), (size_t) thumbnailColumns);
    ASSERT_EQ (rms.size(), (size_t) thumbnailColumns);

    int raised = 0;
    for (int c = 0; c < thumbnailColumns; ++c)
    {
        raised += peaks[(size_t) c] > 0.3f ? 1 : 0;
        EXPECT_LE (rms[(size_t) c], peaks[(size_t) c] + 1e-6f) << "column " << c;
    }
    EXPECT_LE (raised, (int) hits.size() * 3) << "only the hits and their short tails stand up";
    for (const auto& h : hits)
    {
        SCOPED_TRACE (h.seconds);
        const int c = columnOf (h.seconds);
        EXPECT_NEAR (peaks[(size_t) c], std::sqrt ((h.left + h.right) / 2.0f), 0.03f);
        EXPECT_LT (peaks[(size_t) c - 1], 0.05f) << "silence before the hit";
        EXPECT_LT (peaks[(size_t) c + 3], peaks[(size_t) c]) << "the hit dies away";
    }
    // The stretch between the windows (5 s to 7 s) is not read: it is bridged
    // from the silent columns on either side.
    for (int c = columnOf (5.0) + 1; c < columnOf (7.0); ++c)
        EXPECT_LT (peaks[(size_t) c], 0.05f) << "column " << c;
}

} // namespace kvn
