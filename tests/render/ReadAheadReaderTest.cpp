#include "render/ReadAheadReader.h"
#include "render/RampReader.h"
#include "render/ReadAheadThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kvn::test
{
namespace
{
class ReadAheadReaderTest : public ::testing::Test
{
protected:
    ReadAheadReaderTest()
    {
        auto r = std::make_unique<RampReader> (2, 500000, 1000000);
        ramp = r.get();
        thread.start();
        ring = std::make_unique<ReadAheadReader> (std::move (r), thread, 48000, 24000);
    }
    ~ReadAheadReaderTest() override
    {
        ring.reset();
        thread.stop();
    }

    /** Reads like the audio thread does until the ring serves it (each try
        turns the ring there). The bound only ends a hung test: a loaded
        machine can keep the read-ahead thread waiting for a long while. */
    bool readWhenReady (juce::AudioBuffer<float>& out, std::int64_t start, int n)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        do
        {
            if (ring->read (out.getArrayOfWritePointers(), out.getNumChannels(), start, n))
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        } while (std::chrono::steady_clock::now() < giveUp);
        return false;
    }

    void expectRamp (const juce::AudioBuffer<float>& out, std::int64_t start, int n)
    {
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
            {
                const auto p = start + i;
                const float expected = p < 0 || p >= 500000 ? 0.0f : (float) (std::min (c, 1) * 1000000 + p);
                ASSERT_EQ (out.getSample (c, i), expected) << start << " ch " << c << " i " << i;
            }
    }

    ReadAheadThread thread{ nullptr };
    RampReader* ramp = nullptr;
    std::unique_ptr<ReadAheadReader> ring;
};

TEST_F (ReadAheadReaderTest, ARealTimeMissReturnsAtOnceAndTheRingThenHoldsTheSecondAhead)
{
    juce::AudioBuffer<float> out (2, 20000);
    // Far from where the ring was: nothing there yet, silence and false at
    // once. The read-ahead thread is held meanwhile: running, it can fill the
    // block between the read's turn to the new place and its copy.
    thread.stop();
    EXPECT_FALSE (ring->read (out.getArrayOfWritePointers(), 2, 300000, 1000));
    EXPECT_EQ (out.getMagnitude (0, 0, 1000), 0.0f);
    thread.start();
    ASSERT_TRUE (readWhenReady (out, 300000, 1000));
    expectRamp (out, 300000, 1000);
    // The miss woke the thread, which fills the second ahead without being asked again.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (!ring->holds (300000, 48000) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (ring->holds (300000, 48000));
    // Reads across block edges and up to and beyond the source's end.
    for (const std::int64_t start : { 300000 + 8190, 300000 + 16000, 499000 })
    {
        ASSERT_TRUE (readWhenReady (out, start, 20000)) << start;
        expectRamp (out, start, 20000);
    }
}

TEST_F (ReadAheadReaderTest, WhatWasPlayedStaysBehindForALoopBackAndOfflineReadsWait)
{
    juce::AudioBuffer<float> out (2, 4096);
    ASSERT_TRUE (readWhenReady (out, 100000, 4096));
    // Play on for half a second; the start is still held behind the play position.
    for (std::int64_t p = 100000; p < 124000; p += 4096)
        ASSERT_TRUE (readWhenReady (out, p, 4096));
    EXPECT_TRUE (ring->read (out.getArrayOfWritePointers(), 2, 100000, 4096));
    expectRamp (out, 100000, 4096);

    // With the wait on, a read far off waits for its audio and gets it.
    ring->setReadTimeout (-1);
    ASSERT_TRUE (ring->read (out.getArrayOfWritePointers(), 2, 400000, 4096));
    expectRamp (out, 400000, 4096);
    // A host that fails ends the unlimited wait with false, and the block is read once it answers again.
    ramp->failing = true;
    EXPECT_FALSE (ring->read (out.getArrayOfWritePointers(), 2, 200000, 4096));
    ramp->failing = false;
    ASSERT_TRUE (ring->read (out.getArrayOfWritePointers(), 2, 200000, 4096));
    expectRamp (out, 200000, 4096);
}

TEST_F (ReadAheadReaderTest, ReadsWhileTheThreadRefillsNeverSeeAHalfWrittenBlock)
{
    // The audio side jumps between two far places so the thread keeps
    // rewriting slots; every read that succeeds must be exact.
    juce::AudioBuffer<float> out (2, 512);
    int served = 0, round = 0;
    for (; served < 200 && round < 400000; ++round)
    {
        const std::int64_t start = (round / 40) % 2 == 0 ? 10000 + (round % 40) * 512 : 250000 + (round % 40) * 512;
        if (ring->read (out.getArrayOfWritePointers(), 2, start, 512))
        {
            ++served;
            expectRamp (out, start, 512);
        }
        std::this_thread::sleep_for (std::chrono::microseconds (20));
    }
    EXPECT_EQ (served, 200);
}

/** A host whose reads hang until the test lets them go. */
class HangingReader : public RampReader
{
public:
    HangingReader()
        : RampReader (2, 500000, 1000000)
    {
    }
    bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int n) override
    {
        entered.signal();
        // Bounded, so a fault cannot hang the test run.
        release.wait (10000);
        return RampReader::readSamples (dest, numDest, offset, start, n);
    }
    juce::WaitableEvent entered, release{ true };
};

// The thread is stopped as a host read ends, never in the middle of one, and
// starts no further read once it is told to stop: the stop waits for the
// hanging read, which then completes and is kept, and the other ring waiting
// for its audio gets none.
TEST (ReadAheadThreadStop, WaitsForTheReadInHandAndStartsNoOther)
{
    ReadAheadThread thread{ nullptr };
    auto hanging = std::make_unique<HangingReader>();
    auto* host = hanging.get();
    ReadAheadReader first (std::move (hanging), thread, 48000, 24000);
    auto plain = std::make_unique<RampReader> (2, 500000, 1000000);
    auto* other = plain.get();
    ReadAheadReader second (std::move (plain), thread, 48000, 24000);
    // Both rings want audio; the thread goes to the first and hangs there.
    thread.start();
    ASSERT_TRUE (host->entered.wait (10000));

    std::atomic<bool> stopped{ false };
    std::thread stopper (
        [&]
        {
            thread.stop();
            stopped = true;
        });
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (stopped.load()) << "the stop returned while a host read was still running";
    host->release.signal();
    stopper.join();

    EXPECT_FALSE (thread.isRunning());
    EXPECT_EQ (host->reads.load(), 1);
    EXPECT_EQ (first.getBlocksRead(), 1);
    EXPECT_TRUE (first.holds (0, ReadAheadReader::blockSamples));
    EXPECT_EQ (other->reads.load(), 0);
    EXPECT_EQ (second.getBlocksRead(), 0);
}

} // namespace
} // namespace kvn::test
