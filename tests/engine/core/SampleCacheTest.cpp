/*
 * Checks how SampleCache keeps to its byte budget: what a block costs, which one is dropped first
 * and what is refused. Blocks are shared pointers, so dropping one from the cache does not take it
 * from a holder.
 */
#include "engine/core/SampleCache.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
// The last field stays 100 even for blocks of 50 or 251 samples; the sizes counted come from the
// vectors.
SampleCache::Key key (std::int64_t start)
{
    return { 7, start, 100 };
}

std::shared_ptr<const std::vector<float>> samples (std::size_t count, float value)
{
    return std::make_shared<const std::vector<float>> (count, value);
}

TEST (SampleCache, KeepsItsBudgetByDroppingTheLeastRecentlyUsedFirst)
{
    // Three blocks of 400 bytes fit a budget of 1200, a fourth does not.
    SampleCache cache (1200);
    const auto block = samples (100, 0.5f);
    for (int i = 0; i < 3; ++i)
        cache.insert (key (i), block);
    EXPECT_EQ (cache.sizeBytes(), 1200u);

    const auto found = cache.find (key (0)); // block 0 is now the most recent
    ASSERT_NE (found, nullptr);
    EXPECT_EQ (*found, *block);

    // This would make 1600 bytes. After the find the oldest is block 1, so it goes.
    cache.insert (key (3), block);
    EXPECT_EQ (cache.size(), 3u);
    EXPECT_TRUE (cache.contains (key (0)));
    EXPECT_FALSE (cache.contains (key (1)));
    EXPECT_TRUE (cache.contains (key (2)));
    EXPECT_TRUE (cache.contains (key (3)));
    EXPECT_LE (cache.sizeBytes(), cache.budgetBytes());

    // A block found before its eviction stays whole for its holder.
    const auto held = cache.find (key (2));
    cache.setBudgetBytes (0);
    EXPECT_FALSE (cache.contains (key (2)));
    ASSERT_NE (held, nullptr);
    EXPECT_EQ (*held, *block);
}

TEST (SampleCache, ReplacingAnEntryCountsItsNewSizeAndTooLargeBlocksAreNotKept)
{
    SampleCache cache (1000);
    cache.insert (key (0), samples (100, 1.0f));
    cache.insert (key (0), samples (50, 2.0f));
    // The 400 bytes of the replaced block are taken off again.
    EXPECT_EQ (cache.sizeBytes(), 200u);
    EXPECT_EQ (cache.size(), 1u);

    // Refused outright, without dropping block 0 to make room.
    cache.insert (key (1), samples (251, 1.0f)); // 1004 bytes
    EXPECT_FALSE (cache.contains (key (1)));
    EXPECT_TRUE (cache.contains (key (0)));

    // Lowering the budget evicts at once, without waiting for an insert.
    cache.setBudgetBytes (100);
    EXPECT_EQ (cache.size(), 0u);
    EXPECT_EQ (cache.sizeBytes(), 0u);
}

TEST (SampleCache, ClearEmptiesEverything)
{
    SampleCache cache;
    cache.insert (key (0), samples (10, 1.0f));
    cache.clear();
    EXPECT_EQ (cache.find (key (0)), nullptr);
    EXPECT_EQ (cache.sizeBytes(), 0u);
}

} // namespace
} // namespace kvn
