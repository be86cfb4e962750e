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
    EXPECT_EQ (got.front()->normalisedDifference, alone.normalisedDifference);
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
    EXPECT_EQ (cache.counts().peakBytes, threeBytes);
    cache.setBudgetBytes (threeBytes);
    EXPECT_EQ (cache.counts().entries, 3u);

    const auto held = ask (keyOf (0)); // now the most recently used
    EXPECT_EQ (cache.counts().reused, 1u);
    ask (keyOf (96000)); // past the budget: the content-8 window goes
    EXPECT_EQ (cache.counts().entries, 3u);
    EXPECT_LE (cache.counts().bytes, threeBytes);
    EXPECT_EQ (cache.counts().peakBytes, threeBytes) << "the most held within the budget";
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
    EXPECT_EQ (cache.counts().peakBytes, 0u);
    EXPECT_EQ (cache.counts().measured, 0u);
}

TEST (TrackFeatureCache, TellsAboutHowManyObjectsItsBudgetKeeps)
{
    // Objects of twelve five-second windows, the budget five objects' worth
    // of measured features: the estimate, made without measuring, is near.
    const std::size_t window = 240000;
    const auto samples = ramp (window, 1e-3f);
    const auto entryBytes = measureTrackWindowFeatures (samples.data(), window, rate).sizeBytes();
    TrackFeatureCache cache (5 * 12 * entryBytes);
    const auto kept = cache.objectsKept (12 * (std::int64_t) window);
    EXPECT_GE (kept, 4u);
    EXPECT_LE (kept, 6u);

    cache.setBudgetBytes (1);
    EXPECT_EQ (cache.objectsKept (12 * (std::int64_t) window), 1u) << "at least one";
    EXPECT_GE (cache.objectsKept (0), 1u);
}

TEST (TrackFeatureCache, ALargeSessionAddsToTheBudgetWhileItsPairsRun)
{
    constexpr std::size_t mib = std::size_t (1) << 20;
    struct Case
    {
        std::size_t objects, addedMiB;
    };
    for (const auto& [objects, added] :
         { Case{ 0, 0 }, Case{ 16, 0 }, Case{ 32, 0 }, Case{ 33, 20 }, Case{ 48, 320 }, Case{ 64, 640 }, Case{ 500, 640 } })
        EXPECT_EQ (TrackFeatureCache::sessionBudgetBytes (objects), added * mib) << objects << " objects";

    // What a session adds stays when the budget set changes, and goes, with
    // the entries past the budget set, when the session's pairs are done.
    const auto samples = ramp (96000, 1e-3f);
    const auto entryBytes = measureTrackWindowFeatures (samples.data(), samples.size(), rate).sizeBytes();
    TrackFeatureCache cache (entryBytes);
    cache.budgetForSession (33);
    for (std::int64_t i = 0; i < 4; ++i)
        cache.featuresOf (keyOf (i * 96000), samples.data(), samples.size());
    EXPECT_EQ (cache.counts().entries, 4u);
    EXPECT_GE (cache.objectsKept (4 * 96000), 4u);
    cache.setBudgetBytes (2 * entryBytes);
    EXPECT_EQ (cache.counts().entries, 4u);
    cache.budgetForSession (0);
    EXPECT_EQ (cache.counts().entries, 2u);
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

TEST (TrackFeatureCache, AWindowMeasuredAgainStillGoesAfterItsLastExpectedRead)
{
    const auto samples = ramp (96000, 1e-3f);
    const auto entryBytes = measureTrackWindowFeatures (samples.data(), samples.size(), rate).sizeBytes();
    TrackFeatureCache cache (entryBytes);
    const auto ask = [&] (const TrackFeatureCache::Key& key) { return cache.featuresOf (key, samples.data(), samples.size()); };

    // Room for one window: content 9, without a count, pushes out the
    // window of content 7 after the first of its three reads.
    cache.expectReads (7, 3);
    ask (keyOf (0));
    ask (keyOf (0, 96000, 9));
    ask (keyOf (0));
    EXPECT_EQ (cache.counts().measured, 3u);
    ask (keyOf (0));
    EXPECT_EQ (cache.counts().entries, 0u) << "the third read was its last, although the entry made only two of them";
    EXPECT_EQ (cache.counts().bytes, 0u);
}

TEST (TrackFeatureCache, AFullBudgetDropsTheWindowReadFurthestAhead)
{
    const auto samples = ramp (96000, 1e-3f);
    const auto entryBytes = measureTrackWindowFeatures (samples.data(), samples.size(), rate).sizeBytes();
    const auto ask = [&] (TrackFeatureCache& cache, std::uint64_t content)
    { return cache.featuresOf (keyOf (0, 96000, content), samples.data(), samples.size()); };

    // Four objects of one window each, room for two. Walked pair by pair,
    // the window read next stays and the one read last goes: 2 is read again
    // by the third pair, 1 and 3 only by the last.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> order{ { 1, 2 }, { 3, 4 }, { 2, 4 }, { 1, 3 } };
    TrackFeatureCache cache (2 * entryBytes);
    cache.expectPairs (order);
    std::vector<std::size_t> measuredAfter;
    for (std::size_t i = 0; i < order.size(); ++i)
    {
        cache.pairStarted (i);
        ask (cache, order[i].first);
        ask (cache, order[i].second);
        EXPECT_LE (cache.counts().bytes, 2 * entryBytes);
        measuredAfter.push_back (cache.counts().measured);
    }
    EXPECT_EQ (measuredAfter, (std::vector<std::size_t>{ 2, 4, 4, 6 })) << "the third pair found both its windows";
    EXPECT_EQ (cache.counts().entries, 0u) << "every window went after its last read";

    // A window that a started pair is still to read stays over one whose
    // next pair is still to start, however long ago it was used: the second
    // pair starts beside the first and reads 7 before 6.
    TrackFeatureCache side (2 * entryBytes);
    side.expectPairs ({ { 6, 5 }, { 7, 6 }, { 5, 7 } });
    side.pairStarted (0);
    side.pairStarted (1);
    ask (side, 6); // the first pair
    ask (side, 5);
    ask (side, 7); // the second pair
    ask (side, 6);
    EXPECT_EQ (side.counts().measured, 3u) << "the second pair read 6 where the first left it";
    ask (side, 5); // the third pair
    ask (side, 7);
    EXPECT_EQ (side.counts().measured, 4u);

    cache.forgetExpectedReads();
    ask (cache, 1);
    ask (cache, 1);
    EXPECT_EQ (cache.counts().measured, 7u) << "without an order the window is kept by recent use";
}

} // namespace
} // namespace kvn
