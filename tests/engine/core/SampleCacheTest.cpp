#include "engine/core/SampleCache.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
SampleCache::Key key (std::int64_t start)
{
    return { 7, start, 100 };
}

TEST (SampleCache, KeepsItsBudgetByDroppingTheLeastRecentlyUsedFirst)
{
    // Three blocks of 400 bytes fit a budget of 1200, a fourth does not.
    SampleCache cache (1200);
    const std::vector<float> block (100, 0.5f);
    for (int i = 0; i < 3; ++i)
        cache.insert (key (i), block);
    EXPECT_EQ (cache.sizeBytes(), 1200u);

    std::vector<float> out;
    ASSERT_TRUE (cache.find (key (0), out)); // block 0 is now the most recent
    EXPECT_EQ (out, block);

    cache.insert (key (3), block);
    EXPECT_EQ (cache.size(), 3u);
    EXPECT_TRUE (cache.contains (key (0)));
    EXPECT_FALSE (cache.contains (key (1)));
    EXPECT_TRUE (cache.contains (key (2)));
    EXPECT_TRUE (cache.contains (key (3)));
    EXPECT_LE (cache.sizeBytes(), cache.budgetBytes());
}

TEST (SampleCache, ReplacingAnEntryCountsItsNewSizeAndTooLargeBlocksAreNotKept)
{
    SampleCache cache (1000);
    cache.insert (key (0), std::vector<float> (100, 1.0f));
    cache.insert (key (0), std::vector<float> (50, 2.0f));
    EXPECT_EQ (cache.sizeBytes(), 200u);
    EXPECT_EQ (cache.size(), 1u);

    cache.insert (key (1), std::vector<float> (251, 1.0f)); // 1004 bytes
    EXPECT_FALSE (cache.contains (key (1)));
    EXPECT_TRUE (cache.contains (key (0)));

    cache.setBudgetBytes (100);
    EXPECT_EQ (cache.size(), 0u);
    EXPECT_EQ (cache.sizeBytes(), 0u);
}

TEST (SampleCache, ClearEmptiesEverything)
{
    SampleCache cache;
    cache.insert (key (0), std::vector<float> (10, 1.0f));
    cache.clear();
    std::vector<float> out{ 3.0f };
    EXPECT_FALSE (cache.find (key (0), out));
    EXPECT_EQ (out, std::vector<float>{ 3.0f });
    EXPECT_EQ (cache.sizeBytes(), 0u);
}

} // namespace
} // namespace kvn
