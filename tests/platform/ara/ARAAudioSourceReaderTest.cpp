/*
 * Reads a plug-in-side audio source through ARAAudioSourceReader and compares the result, sample
 * by sample, with the buffer the host object holds. The fixture builds the document through the
 * host, and tests make readers on its source pointer. The recurring subject is validity: a loss of
 * sample access is temporary, while new samples or removal of the source ends a reader's use
 * permanently. The later tests put reads, listener removal and reader lifetimes on other threads,
 * so their signals and joins decide what may be checked when.
 */
#include "platform/ara/ARAAudioSourceReader.h"
#include "TestPlugIn.h"
#include "platform/ara/host/AraHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace kvn::ara
{
namespace
{
using host::AraHost;

/** One stereo source of 10000 samples with sample access on. */
struct ReaderFixture : ::testing::Test
{
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
        // source.
        ASSERT_TRUE (host.createDocumentController());
        track = host.addTrack ("Guitar");
        sourceId = host.addAudioSource ("guitar.wav", test::makeSignal (2, 10000, 4.0f), 44100.0, "guitar-id");
        // The region plays from 0.0 s for 0.2 s, which fits in the source's 10000 / 44100 = about
        // 0.227 s.
        host.addPlaybackRegion (host.addAudioModification (sourceId), track, { 0.0, 0.2, 0.0 }, "Guitar 1");
        source = host.getPlugInSource (sourceId);
    }

    /** Reads through JUCE's reader interface into a fresh buffer. */
    static bool readInto (ARAAudioSourceReader& reader, juce::AudioBuffer<float>& into, juce::int64 start)
    {
        // Clearing first means that non-zero samples afterwards come from this read and not from
        // an earlier one.
        into.clear();
        return reader.read (&into, 0, into.getNumSamples(), start, true, true);
    }

    AraHost host{ test::testFactory() };
    int track = 0, sourceId = 0;
    // Points into the plug-in's model, which owns the object. It must not be used once the host
    // has removed the source.
    ARAAudioSource* source = nullptr;
};

TEST_F (ReaderFixture, ReadsEqualTheHostsSamplesAnywhere)
{
    ARAAudioSourceReader reader (source);
    ASSERT_TRUE (reader.isValid());
    EXPECT_EQ (reader.lengthInSamples, 10000);
    EXPECT_EQ (reader.numChannels, 2u);
    EXPECT_DOUBLE_EQ (reader.sampleRate, 44100.0);
    EXPECT_TRUE (reader.usesFloatingPointData);

    const auto& expected = host.getSourceSamples (sourceId);
    struct Case
    {
        juce::int64 start;
        int length;
    };
    // Covers a single first and last sample (9999 + 1 = 10000, exactly the end), the whole source,
    // and starts and lengths that are not powers of two.
    for (const auto c : { Case{ 0, 1 }, Case{ 0, 10000 }, Case{ 1234, 777 }, Case{ 9999, 1 }, Case{ 4096, 4096 }, Case{ 17, 33 } })
    {
        juce::AudioBuffer<float> got (2, c.length);
        ASSERT_TRUE (readInto (reader, got, c.start)) << c.start << "+" << c.length;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.length; ++i)
                ASSERT_EQ (got.getSample (ch, i), expected.getSample (ch, (int) c.start + i)) << c.start << "+" << i;
    }

    // Past either end the reader gives silence around the real samples.
    juce::AudioBuffer<float> edge (2, 20);
    // readSamples takes int pointers even for a floating-point reader, so the float channels are
    // passed with a cast.
    edge.clear();
    const std::array<int*, 2> edgeChannels{ reinterpret_cast<int*> (edge.getWritePointer (0)),
                                            reinterpret_cast<int*> (edge.getWritePointer (1)) };
    // Starting at 9990, indices 0 to 9 receive source samples 9990 to 9999, and index 10 is the
    // first one past the end.
    ASSERT_TRUE (reader.readSamples (edgeChannels.data(), 2, 0, 9990, 20));
    EXPECT_EQ (edge.getSample (1, 9), expected.getSample (1, 9999));
    EXPECT_EQ (edge.getSample (1, 10), 0.0f);
}

TEST_F (ReaderFixture, ReadsOnlyTheChannelsAskedFor)
{
    ARAAudioSourceReader reader (source);
    // The reader has two channels but the buffer only one, so just the source's channel 0 is
    // delivered. Index 5 of a read from 100 is source sample 105.
    juce::AudioBuffer<float> mono (1, 64);
    ASSERT_TRUE (readInto (reader, mono, 100));
    EXPECT_EQ (mono.getSample (0, 5), host.getSourceSamples (sourceId).getSample (0, 105));
}

TEST_F (ReaderFixture, SampleAccessOffFailsUntilItComesBack)
{
    host.setSampleAccess (sourceId, false);
    ARAAudioSourceReader madeWhileOff (source);
    EXPECT_FALSE (madeWhileOff.isValid());
    EXPECT_EQ (host.getNumOpenReaders (sourceId), 0);

    ARAAudioSourceReader reader (source);
    juce::AudioBuffer<float> got (2, 32);
    // A leftover value that a failing read has to overwrite with silence. The test calls
    // readSamples directly because readInto would clear the buffer itself and hide the difference.
    got.setSample (0, 0, 9.0f);
    const std::array<int*, 2> channels{ reinterpret_cast<int*> (got.getWritePointer (0)),
                                        reinterpret_cast<int*> (got.getWritePointer (1)) };
    EXPECT_FALSE (reader.readSamples (channels.data(), 2, 0, 0, 32));
    EXPECT_EQ (got.getSample (0, 0), 0.0f);

    // Both objects recover without being rebuilt, including the one constructed while access was
    // off. Each then holds one host reader, hence the count of 2 below.
    host.setSampleAccess (sourceId, true);
    EXPECT_TRUE (reader.isValid());
    EXPECT_TRUE (madeWhileOff.isValid());
    EXPECT_TRUE (readInto (reader, got, 0));
    EXPECT_EQ (got.getSample (1, 31), host.getSourceSamples (sourceId).getSample (1, 31));
    EXPECT_EQ (host.getNumOpenReaders (sourceId), 2);
}

TEST_F (ReaderFixture, ChangesOfTheSourceInvalidateForGood)
{
    ARAAudioSourceReader beforeContent (source);
    // The length stays at 10000 here, so the changed samples alone are enough to invalidate the
    // reader and detach it from its source.
    host.replaceAudioSourceSamples (sourceId, test::makeSignal (2, 10000, 5.0f));
    EXPECT_FALSE (beforeContent.isValid());
    EXPECT_EQ (beforeContent.getAudioSource(), nullptr);

    ARAAudioSourceReader fresh (source);
    juce::AudioBuffer<float> got (2, 10);
    ASSERT_TRUE (readInto (fresh, got, 50));
    EXPECT_EQ (got.getSample (0, 0), host.getSourceSamples (sourceId).getSample (0, 50));

    // A new length is a property change: the old reader cannot know the new size.
    host.replaceAudioSourceSamples (sourceId, test::makeSignal (2, 5000, 6.0f));
    EXPECT_FALSE (fresh.isValid());
    EXPECT_FALSE (readInto (fresh, got, 0));

    ARAAudioSourceReader last (source);
    EXPECT_EQ (last.lengthInSamples, 5000);
    // Three reader objects are still in scope, but the two invalidated ones no longer hold a host
    // reader.
    EXPECT_EQ (host.getNumOpenReaders (sourceId), 1);
    // The last reader outlives the source in the host's document, so its destructor runs after the
    // removal.
    host.removeAudioSource (sourceId);
    EXPECT_FALSE (last.isValid());
}

TEST_F (ReaderFixture, AContentChangeThatKeepsTheSignalKeepsTheReader)
{
    ARAAudioSourceReader reader (source);
    // The null range stands for the whole source, and the flag says that its signal is unchanged,
    // so samples already promised to the reader remain right.
    host.getDocumentController()->updateAudioSourceContent (reinterpret_cast<ARAAudioSourceRef> (source), nullptr,
                                                            kARAContentUpdateSignalScopeRemainsUnchanged);
    EXPECT_TRUE (reader.isValid());
    // A rename is a property change too, but unlike a new length it leaves everything the reader
    // relies on as it was.
    host.renameAudioSource (sourceId, "guitar take 2.wav");
    EXPECT_TRUE (reader.isValid());
}

TEST_F (ReaderFixture, HostReadFailuresAreReportedAndLeaveSilence)
{
    ARAAudioSourceReader reader (source);
    juce::AudioBuffer<float> got (2, 100);

    host.faultsOf (sourceId).failReads = true;
    EXPECT_FALSE (readInto (reader, got, 0));
    EXPECT_EQ (got.getMagnitude (0, 100), 0.0f);
    EXPECT_TRUE (reader.isValid()) << "a failed read does not invalidate the reader";

    host.faultsOf (sourceId).failReads = false;
    // The limit is relative to the reads made so far: two more succeed and the third fails. With
    // the failure forced above, that makes two failed reads in total.
    host.faultsOf (sourceId).failAfterReads = host.getNumReads (sourceId) + 2;
    EXPECT_TRUE (readInto (reader, got, 0));
    EXPECT_TRUE (readInto (reader, got, 100));
    EXPECT_FALSE (readInto (reader, got, 200));
    EXPECT_EQ (host.getNumFailedReads (sourceId), 2);
}

TEST_F (ReaderFixture, ASlowHostIsReadOnTheReadingThread)
{
    // The host blocks inside the read until the test lets it go; the reader
    // works on another thread meanwhile and still returns the right samples.
    juce::WaitableEvent entered, release;
    // The callback refers to locals of this test, so reads must be over before they go out of
    // scope; joining the worker ensures that.
    host.faultsOf (sourceId).onRead = [&] (std::int64_t, std::int64_t)
    {
        entered.signal();
        // Bounded against a hung test only: the checks below run while the read hangs here.
        release.wait (30000);
    };

    ARAAudioSourceReader reader (source);
    juce::AudioBuffer<float> got (2, 256);
    bool ok = false;
    std::thread worker ([&] { ok = readInto (reader, got, 300); });
    ASSERT_TRUE (entered.wait (30000));
    // The host has not counted the read yet, which shows that it is still held inside the
    // callback.
    EXPECT_EQ (host.getNumReads (sourceId), 0);
    release.signal();
    worker.join();

    // The worker writes this plain bool, and the join is what makes reading it here free of a
    // race.
    EXPECT_TRUE (ok);
    EXPECT_EQ (got.getSample (0, 255), host.getSourceSamples (sourceId).getSample (0, 555));
}

/** A listener whose call lasts until a removal from another thread has
    returned (or 300 ms have passed), and which notes whether its removal
    returned while the call was still running. */
struct SlowListener : ARAAudioSource::Listener
{
    void willEnableAudioSourceSamplesAccess (ARAAudioSource*, bool) override
    {
        // A promise can be fulfilled only once, so this listener may receive just one such call; a
        // second would throw.
        entered.set_value();
        // The wait needs its limit: a correct removal blocks until this call ends, so waiting for
        // it without a bound would deadlock.
        for (int i = 0; i < 150 && !removed.load(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        removedDuringCall = removed.load();
    }

    std::promise<void> entered;
    std::atomic<bool> removed{ false };
    bool removedDuringCall = false;
};

TEST_F (ReaderFixture, ARemovalFromAnotherThreadWaitsForTheListenerCallInProgress)
{
    // Once removeListener returns the listener may be destroyed: it must not
    // be inside a call then.
    SlowListener listener;
    source->addListener (&listener);
    std::thread remover (
        [&]
        {
            // Holds the removal back until the listener is really being called, otherwise it could
            // finish before the call starts and test nothing.
            listener.entered.get_future().wait();
            source->removeListener (&listener);
            listener.removed = true;
        });
    host.setSampleAccess (sourceId, false);
    remover.join();
    EXPECT_FALSE (listener.removedDuringCall) << "the removal returned while the listener was still being called";
}

TEST_F (ReaderFixture, ReadersMadeAndDestroyedOnThreadsWhileTheHostChangesTheSource)
{
    std::atomic<bool> stop{ false };
    std::atomic<int> made{ 0 };
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back (
            [&]
            {
                juce::AudioBuffer<float> into (2, 64);
                while (!stop.load())
                {
                    ARAAudioSourceReader reader (source);
                    // The result is ignored because access may be off or the content may change at
                    // that moment; the test is about lifetimes, not samples.
                    reader.read (&into, 0, 64, 100, true, true);
                    ++made;
                }
            });

    // The host switches sample access and changes the content while the
    // workers come and go; every listener call lands on a live reader.
    for (int round = 0; round < 200 || made.load() < 200; ++round)
    {
        // Even rounds switch access off and odd ones on. Content updates fall on rounds 0, 5, 10
        // and so on, so they meet both states.
        host.setSampleAccess (sourceId, round % 2 == 1);
        if (round % 5 == 0)
            host.updateAudioSourceContent (sourceId, kARAContentUpdateEverythingChanged);
        // Ends the loop if the workers never reach 200 readers, so the check below fails instead
        // of the test hanging.
        if (round > 100000)
            break;
    }
    host.setSampleAccess (sourceId, true);
    stop = true;
    for (auto& w : workers)
        w.join();
    EXPECT_GE (made.load(), 200);
    // Checked after the joins, when the workers' readers are all destroyed: each one must have
    // closed its host reader, whatever happened during its life.
    EXPECT_EQ (host.getNumOpenReaders (sourceId), 0);
}

} // namespace
} // namespace kvn::ara
