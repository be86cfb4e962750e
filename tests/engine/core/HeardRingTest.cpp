#include "engine/core/HeardRing.h"
#include "engine/core/AlignmentEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace kvn
{
namespace
{
struct HeardRingTest : ::testing::Test
{
    HeardRingTest() { engine.runningLiveCount = 1; }

    std::vector<HeardEntry> drainAll()
    {
        std::vector<HeardEntry> entries;
        engine.drainHeard ([&] (const HeardEntry& e) { entries.push_back (e); });
        return entries;
    }

    AlignmentEngine engine;
};

TEST_F (HeardRingTest, KeepsTheFirst128MovingBlocksAndDropsTheRest)
{
    int taken = 0;
    for (int i = 0; i < 200; ++i)
        taken += engine.pushHeard (i * 512, 512, 44100.0) ? 1 : 0;
    EXPECT_EQ (taken, 128);
    // Every refused block is counted, so the consumer can say what was lost.
    EXPECT_EQ (engine.heardRing.droppedCountNow(), 72u);

    const auto entries = drainAll();
    ASSERT_EQ (entries.size(), 128u);
    for (int i = 0; i < 128; ++i)
    {
        EXPECT_EQ (entries[(size_t) i].position, i * 512);
        EXPECT_EQ (entries[(size_t) i].blockLength, 512);
        EXPECT_EQ (entries[(size_t) i].sampleRate, 44100.0);
    }
    EXPECT_EQ (engine.heardRing.readCountNow(), engine.heardRing.writeCountNow());

    // Drained slots are free again.
    EXPECT_TRUE (engine.pushHeard (1, 512, 44100.0));
    EXPECT_EQ (drainAll().size(), 1u);
}

TEST_F (HeardRingTest, TakesOnlyMovingBlocksWhileSomeoneListens)
{
    // The first push after construction is always taken.
    EXPECT_TRUE (engine.pushHeard (0, 256, 48000.0));
    // Transport stopped: the same position again adds nothing.
    EXPECT_FALSE (engine.pushHeard (0, 256, 48000.0));
    EXPECT_FALSE (engine.pushHeard (256, 0, 48000.0));
    engine.runningLiveCount = 0;
    EXPECT_FALSE (engine.pushHeard (512, 256, 48000.0));
    EXPECT_EQ (drainAll().size(), 1u);
}

TEST (HeardRingConcurrency, ConcurrentWritersLoseNoEntryTheReaderCouldHaveSeen)
{
    // Four renderers write distinct positions while the pump drains: every
    // entry a writer had accepted arrives exactly once and complete, and
    // nothing arrives that nobody wrote.
    HeardRing ring;
    constexpr int writers = 4, perWriter = 20000;
    std::atomic<int> accepted{ 0 };
    std::atomic<bool> writing{ true };
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back (
            [&, w]
            {
                for (int i = 0; i < perWriter; ++i)
                {
                    const std::int64_t position = (std::int64_t) w * 1000000 + i;
                    if (ring.push ({ position, (std::int32_t) (w + 1), 1000.0 + w }))
                        ++accepted;
                }
            });

    std::set<std::int64_t> seen;
    int duplicates = 0, torn = 0;
    const auto visit = [&] (const HeardEntry& e)
    {
        const auto w = (int) (e.position / 1000000);
        if (e.blockLength != w + 1 || e.sampleRate != 1000.0 + w)
            ++torn;
        if (!seen.insert (e.position).second)
            ++duplicates;
    };
    std::thread reader (
        [&]
        {
            while (writing)
                ring.drain (visit);
        });
    for (auto& t : threads)
        t.join();
    writing = false;
    reader.join();
    ring.drain (visit);

    EXPECT_EQ (duplicates, 0);
    EXPECT_EQ (torn, 0);
    EXPECT_EQ ((int) seen.size(), accepted.load());
    EXPECT_GT (accepted.load(), 0);
    EXPECT_EQ (ring.readCountNow(), ring.writeCountNow());
}

} // namespace
} // namespace kvn
