#include "platform/os/RealtimeReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace kvn::os
{
namespace
{
bool tryReadOnOtherThread (const RealtimeReadWriteLock& lock)
{
    bool taken = false;
    std::thread (
        [&]
        {
            taken = lock.tryEnterRead();
            if (taken)
                lock.exitRead();
        })
        .join();
    return taken;
}

TEST (RealtimeReadWriteLockTest, ReadersShareTheLockAndAWriterKeepsThemOutButNotItself)
{
    RealtimeReadWriteLock lock;
    ASSERT_TRUE (lock.tryEnterRead());
    EXPECT_TRUE (tryReadOnOtherThread (lock));
    EXPECT_EQ (lock.getNumReaders(), 1);
    lock.exitRead();
    EXPECT_EQ (lock.getNumReaders(), 0);

    lock.enterWrite();
    EXPECT_FALSE (tryReadOnOtherThread (lock));
    EXPECT_EQ (lock.getNumReaders(), 0); // a failed try leaves no count behind
    // The writer reads and writes again inside its own write.
    ASSERT_TRUE (lock.tryEnterRead());
    lock.exitRead();
    lock.enterWrite();
    lock.exitWrite();
    EXPECT_FALSE (tryReadOnOtherThread (lock)); // still held once
    lock.exitWrite();
    EXPECT_TRUE (tryReadOnOtherThread (lock));
}

TEST (RealtimeReadWriteLockTest, AWriterWaitsForTheReadersInsideAndNoReaderSeesAHalfWrite)
{
    // Eight readers try over and over while a writer changes a pair of
    // plain values that must always be seen equal; the sanitizer builds see
    // any access the lock fails to order.
    RealtimeReadWriteLock lock;
    std::int64_t first = 0, second = 0;
    std::atomic<bool> done{ false };
    std::atomic<int> torn{ 0 }, reads{ 0 };
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t)
        readers.emplace_back (
            [&]
            {
                while (!done.load())
                {
                    // Audio threads try once a block: a reader that spun
                    // without a pause would keep the count from ever
                    // reaching zero and starve the writer for seconds.
                    if (lock.tryEnterRead())
                    {
                        if (first != second)
                            ++torn;
                        ++reads;
                        lock.exitRead();
                    }
                    std::this_thread::yield();
                }
            });
    for (int i = 1; i <= 4000; ++i)
    {
        lock.enterWrite();
        first = i;
        std::this_thread::yield();
        second = i;
        lock.exitWrite();
    }
    while (reads.load() < 1000)
        std::this_thread::yield();
    done = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (lock.getNumReaders(), 0);
}

} // namespace
} // namespace kvn::os
