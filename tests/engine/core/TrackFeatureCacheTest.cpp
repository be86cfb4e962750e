#include "engine/core/TrackFeatureCache.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kvn
{
namespace
{
constexpr double rate = 48000.0;

std::vector<float> ramp (std::size_t count, float step)
{
    std::vector<float> v (count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = step * (float) (i % 977) - 0.4f;
    return v;
}

TrackFeatureCache::Key keyOf (std::int64_t start, std::int32_t length = 96000, std::uint64_t content = 7, double sampleRate = rate)
{
    return { content, start, length, sampleRate };
}

TEST (TrackFeatureCache, AWindowAskedForAtOnceIsMeasuredOnceAndSharedByAll)
{
    TrackFeatureCache cache;
    const auto samples = ramp (96000, 1e-3f);
    std::vector<std::shared_ptr<const TrackWindowFeatures>> got (8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t)
        threads.emplace_back ([&, t] { got[t] = cache.featuresOf (keyOf (0), samples.data(), samples.size()); });
    for (auto& t : threads)
        t.join();

    const auto counts = cache.counts();
    EXPECT_EQ (counts.measured, 1u);
    EXPECT_EQ (counts.reused, got.size() - 1);
    for (const auto& f : got)
        EXPECT_EQ (f, got.front());
    ASSERT_NE (got.front(), nullptr);
    const auto alone = measureTrackWindowFeatures (samples.data(), samples.size(), rate);
    EXPECT_EQ (got.front()->highBand, alone.highBand);
    EXPECT_EQ (got.front()->difference, alone.difference);
    EXPECT_EQ (counts.bytes, alone.sizeBytes());
}

TEST (TrackFeatureCache, KeepsItsBudgetByDroppingTheLeastRecentlyUsedFirst)
{
    const auto samples = ramp (96000, 1e-3f);
    const auto entryBytes = measureTrackWindowFeatures (samples.data(), samples.size(), rate).sizeBytes();
    TrackFeatureCache cache;
    const auto ask = [&] (const TrackFeatureCache::Key& key) { return cache.featuresOf (key, samples.data(), samples.size()); };

    // Content and rate each make a window of their own (the start below); the
    // budget is what these three hold.
    for (const auto& key : { keyOf (0), keyOf (0, 96000, 8), keyOf (0, 96000, 7, 44100.0) })
        ask (key);
    EXPECT_EQ (cache.counts().measured, 3u);
    const auto threeBytes = cache.counts().bytes;
    EXPECT_GE (threeBytes, 2 * entryBytes);
    cache.setBudgetBytes (threeBytes);
    EXPECT_EQ (cache.counts().entries, 3u);

    const auto held = ask (keyOf (0)); // now the most recently used
    EXPECT_EQ (cache.counts().reused, 1u);
    ask (keyOf (96000)); // past the budget: the content-8 window goes
    EXPECT_EQ (cache.counts().entries, 3u);
    EXPECT_LE (cache.counts().bytes, threeBytes);
    ask (keyOf (0));
    EXPECT_EQ (cache.counts().reused, 2u);
    ask (keyOf (0, 96000, 8));
    EXPECT_EQ (cache.counts().measured, 5u) << "the least recently used window was measured again";

    // A window larger than the whole budget is handed out and not kept;
    // one held by a caller stays whole after it leaves the cache.
    cache.setBudgetBytes (entryBytes / 2);
    EXPECT_EQ (cache.counts().entries, 0u);
    const auto big = ask (keyOf (0, 96000, 9));
    ASSERT_NE (big, nullptr);
    EXPECT_EQ (big->count, samples.size());
    EXPECT_EQ (cache.counts().entries, 0u);
    EXPECT_EQ (held->highBand.size(), samples.size());

    cache.setBudgetBytes (TrackFeatureCache::defaultBudgetBytes);
    ask (keyOf (0));
    cache.clear();
    EXPECT_EQ (cache.counts().entries, 0u);
    EXPECT_EQ (cache.counts().bytes, 0u);
    EXPECT_EQ (cache.counts().measured, 0u);
}

TEST (TrackFeatureCache, AWindowGoesAfterTheLastOfItsExpectedReads)
{
    const auto samples = ramp (96000, 1e-3f);
    TrackFeatureCache cache;
    const auto ask = [&] (const TrackFeatureCache::Key& key) { return cache.featuresOf (key, samples.data(), samples.size()); };

    // Content 7 is read by three pairs, content 8 by one, content 9 has no count.
    cache.expectReads (7, 3);
    cache.expectReads (8, 1);
    const auto first = ask (keyOf (0));
    ask (keyOf (0, 96000, 8));
    ask (keyOf (0, 96000, 9));
    EXPECT_EQ (cache.counts().entries, 2u) << "the window no other pair reads is not kept";
    EXPECT_EQ (ask (keyOf (0)), first);
    EXPECT_EQ (cache.counts().entries, 2u);
    EXPECT_EQ (ask (keyOf (0)), first);
    EXPECT_EQ (cache.counts().entries, 1u) << "its third read was its last";
    EXPECT_EQ (cache.counts().reused, 2u);
    EXPECT_EQ (cache.counts().bytes, first->sizeBytes());

    // Past its count a window is measured again, the same; once the counts
    // are forgotten, recent use alone keeps it.
    const auto again = ask (keyOf (0));
    EXPECT_EQ (cache.counts().measured, 4u);
    EXPECT_EQ (again->highBand, first->highBand);
    cache.forgetExpectedReads();
    for (int i = 0; i < 4; ++i)
        ask (keyOf (0));
    EXPECT_EQ (cache.counts().measured, 4u);
    EXPECT_EQ (cache.counts().entries, 2u);

    // Readers that ask while the window is being measured count as reads too:
    // the entry goes with its measurement when they were all it was kept for.
    cache.clear();
    cache.expectReads (7, 4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&] { ask (keyOf (96000)); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ (cache.counts().measured, 1u);
    EXPECT_EQ (cache.counts().entries, 0u);
    EXPECT_EQ (cache.counts().bytes, 0u);
}

} // namespace
} // namespace kvn
