#include "editor/rows/ObjectStrip.h"

#include "editor/rows/RowsTestSupport.h"
#include "engine/core/ObjectThumbnails.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvn
{
namespace
{
constexpr double rate = 48000.0;
constexpr std::int64_t length = 96000; // 2 s: 375 samples per column

struct Hit
{
    double seconds;
    float level;
};

/** The hits of a short drum take: each a 180 Hz tone that dies away in 20 ms. */
const std::vector<Hit> hits{ { 0.25, 1.0f }, { 0.75, 0.6f }, { 1.0, 0.9f }, { 1.6, 0.8f } };

std::vector<float> drumTake()
{
    std::vector<float> x ((size_t) length, 0.0f);
    for (const auto& hit : hits)
    {
        const auto at = (std::int64_t) (hit.seconds * rate);
        for (std::int64_t i = 0; i < (std::int64_t) (0.15 * rate) && at + i < length; ++i)
        {
            const double t = (double) i / rate;
            x[(size_t) (at + i)] +=
                hit.level * (float) (std::exp (-t / 0.02) * std::sin (2.0 * juce::MathConstants<double>::pi * 180.0 * t));
        }
    }
    return x;
}

int columnOf (double seconds)
{
    return (int) ((std::int64_t) (seconds * rate) * thumbnailColumns / length);
}

/** The take's thumbnail, read in two halves at their offsets as the object reading does. */
std::vector<float> drumThumbnail()
{
    const auto x = drumTake();
    ThumbnailBuckets buckets;
    accumulateThumbnailBuckets (buckets, x.data(), length / 2, length, 0);
    accumulateThumbnailBuckets (buckets, x.data() + length / 2, length / 2, length, length / 2);
    std::vector<float> peaks, rms;
    finishThumbnail (buckets, peaks, &rms);
    return peaks;
}
} // namespace

TEST (ObjectStripThumbnail, TheColumnsOfADrumTakeRiseAtItsHitsAndDieAwayAfterThem)
{
    const auto peaks = drumThumbnail();
    ASSERT_EQ (peaks.size(), (size_t) thumbnailColumns);
    int loud = 0;
    for (int c = 0; c < thumbnailColumns; ++c)
        loud += peaks[(size_t) c] > 0.5f ? 1 : 0;
    EXPECT_LE (loud, (int) hits.size() * 6) << "only the hits and their first milliseconds are loud";
    for (const auto& hit : hits)
    {
        const int c = columnOf (hit.seconds);
        SCOPED_TRACE (hit.seconds);
        // The hit's column: the square root of its level against the loudest hit.
        EXPECT_NEAR (peaks[(size_t) c], std::sqrt (hit.level), 0.03f);
        EXPECT_LT (peaks[(size_t) c - 1], 0.05f) << "silence before the hit";
        // The tail dies away column by column, never back to silence and up again.
        for (int k = c + 1; k < c + 8; ++k)
        {
            EXPECT_LE (peaks[(size_t) k], peaks[(size_t) k - 1] + 1e-6f) << "column " << k;
            EXPECT_GT (peaks[(size_t) k], 0.05f) << "column " << k;
        }
    }
}

TEST (ObjectStripThumbnail, TheDrawnEnvelopeStandsUpAtTheHitsAndNowhereElse)
{
    ObjectRow row;
    row.thumbPeaks = drumThumbnail();
    const juce::Rectangle<float> box (10.0f, 4.0f, 532.0f, 34.0f);
    juce::Image image (juce::Image::ARGB, 552, 42, true);
    {
        juce::Graphics g (image);
        drawObjectThumbnail (g, box, row, juce::Colour (0xff5468c8u), 1.0f, false, {});
    }
    // The height of the envelope's upper edge above the centre line, per pixel
    // column: its topmost drawn pixel between the outline and the centre.
    const float yc = box.getCentreY(), amp = 0.44f * box.getHeight();
    const int left = (int) box.getX() + 2, right = (int) box.getRight() - 2;
    std::vector<float> height ((size_t) image.getWidth(), 0.0f);
    for (int x = left; x < right; ++x)
        for (int y = (int) box.getY() + 2; y < (int) yc - 1; ++y)
            if (image.getPixelAt (x, y).getAlpha() > 60)
            {
                height[(size_t) x] = (yc - (float) y) / amp;
                break;
            }

    // Column c of the 256 lies at x = box.x + c / 255 * box.w.
    const auto xOf = [&box] (double seconds)
    { return (int) std::lround (box.getX() + (double) columnOf (seconds) / (thumbnailColumns - 1) * box.getWidth()); };
    std::vector<int> tops;
    for (int x = left; x < right;)
    {
        if (height[(size_t) x] <= 0.5f)
        {
            ++x;
            continue;
        }
        int top = x;
        for (; x < right && height[(size_t) x] > 0.5f; ++x)
            if (height[(size_t) x] > height[(size_t) top])
                top = x;
        tops.push_back (top);
    }
    ASSERT_EQ (tops.size(), hits.size()) << "one raised stretch per hit";
    for (size_t i = 0; i < hits.size(); ++i)
    {
        SCOPED_TRACE (hits[i].seconds);
        const int at = xOf (hits[i].seconds);
        EXPECT_NEAR (tops[i], at, 3) << "the envelope peaks at the hit";
        EXPECT_NEAR (height[(size_t) tops[i]], std::sqrt (hits[i].level), 0.15f);
        EXPECT_LT (height[(size_t) at - 6], 0.2f) << "low just before the hit";
    }
    EXPECT_LT (height[(size_t) xOf (0.5)], 0.2f) << "low between the hits";
    EXPECT_LT (height[(size_t) xOf (1.9)], 0.2f) << "low after the last hit";
}

} // namespace kvn
