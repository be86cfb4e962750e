// Real-time playback as a host plays it: blocks at the pace of an audio
// device, files cut into many regions, starts inside a region, seeks and
// loops, and several renderers on audio threads of their own.

#include "render/RenderTestSupport.h"
#include "shell/KorvaneProcessor.h"
#include "shell/Language.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kvn::test
{
namespace
{
/** One take cut into pieces that the track plays out of order, butt to butt. */
class PacedPlaybackTest : public RenderTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int block = 256;
    /** The phase filter only delays, by this many samples. */
    static constexpr int filterDelay = 5;

    struct Piece
    {
        std::int64_t sourceStart = 0;
        std::int64_t length = 0;
        std::int64_t timelineStart = 0;
        int regionId = -1;
    };

    /** onRead, when given, is the host's own read hook (a slow disk),
        installed before the read-ahead thread starts. */
    void cutTake (int numPieces, std::int64_t pieceLength, std::function<void (std::int64_t, std::int64_t)> onRead = {})
    {
        take = toneBuffer (2, (int) (numPieces * pieceLength + 4096));
        const auto mod = addSource ("take", take);
        if (onRead)
            host.faultsOf (lastSource).onRead = std::move (onRead);
        track = host.addTrack ("Drums");
        for (int i = 0; i < numPieces; ++i)
        {
            Piece p;
            // Piece i of the timeline is piece (7 i + 3) mod n of the take.
            p.sourceStart = ((7 * i + 3) % numPieces) * pieceLength;
            p.length = pieceLength;
            p.timelineStart = i * pieceLength;
            p.regionId = host.addPlaybackRegion (
                mod, track, { (double) p.timelineStart / rate, (double) p.length / rate, (double) p.sourceStart / rate }, "piece");
            pieces.push_back (p);
        }
        instance = addInstance (track);
        host.prepare ({ rate, block, true });
        auto params = shifted (0.0);
        params.fir0 = params.fir1 = delayFilter (filterDelay);
        for (const auto& p : pieces)
            setParams (p.regionId, params);
        host.setRealTimePace (true);
        host.setCaptureOutput (true);
        cache = rendererOf (instance).getHeadCache (host.getPlugInSource (lastSource));
        ASSERT_NE (cache, nullptr);
        // As a host opens a project and the user presses play later: the heads are read first.
        for (int i = 0; i < 10000 && !allHeadsHeld(); ++i)
            host.runMessageLoop (1, false);
        ASSERT_TRUE (allHeadsHeld()) << rendererOf (instance).getHeadSpansAdded() << " added, " << cache->getNumSpans() << " held, "
                                     << rendererOf (instance).getHeadFillsFailed() << " failed";
    }

    /** Whether the cache holds the head of every piece: from 13280 samples
        before its start (a quarter second and 1280) to 58240 after it. */
    bool allHeadsHeld() const
    {
        for (const auto& p : pieces)
        {
            const auto lo = std::max<std::int64_t> (0, p.sourceStart - 13280);
            const auto hi = std::min<std::int64_t> (p.sourceStart + 58240, take.getNumSamples());
            if (!cache->holds (lo, hi - lo))
                return false;
        }
        return true;
    }

    const Piece* pieceAt (std::int64_t t) const
    {
        for (const auto& p : pieces)
            if (p.timelineStart <= t && t < p.timelineStart + p.length)
                return &p;
        return nullptr;
    }

    /** Stops at the position with the stopped blocks a host sends, until the ring is there. */
    void stopAt (std::int64_t position)
    {
        host.stop();
        host.seekToSample (position);
        const auto* p = pieceAt (position);
        ASSERT_NE (p, nullptr);
        const auto sourcePosition = p->sourceStart + position - p->timelineStart;
        for (int i = 0; i < 400 && !cache->getRing().holds (std::max<std::int64_t> (0, sourcePosition - 4096), 24000); ++i)
            host.runBlocks (4);
        ASSERT_TRUE (cache->getRing().holds (std::max<std::int64_t> (0, sourcePosition - 4096), 24000));
    }

    /** Every played block of the instance since the last check holds the take where the timeline says. */
    void expectEverySamplePlayed()
    {
        const auto& captured = host.getCapturedOutput (instance);
        for (const auto& b : host.getBlockLog())
        {
            if (b.instance != instance)
                continue;
            const auto at = checkedSamples;
            checkedSamples += b.numSamples;
            if (!b.isPlaying)
                continue;
            for (int i = 0; i < b.numSamples; ++i)
            {
                const auto t = b.timeInSamples + i;
                const auto* p = pieceAt (t);
                for (int c = 0; c < 2; ++c)
                {
                    const auto s = p == nullptr ? -1 : p->sourceStart + (t - p->timelineStart) - filterDelay;
                    const float expected = s >= 0 && s < take.getNumSamples() ? take.getSample (c, (int) s) : 0.0f;
                    ASSERT_NEAR (captured.getSample (c, (int) (at + i)), expected, 1e-5) << "at " << t << " channel " << c;
                }
            }
        }
        host.clearBlockLog();
        EXPECT_EQ (rendererOf (instance).getCounters().readMisses, 0);
        EXPECT_EQ (rendererOf (instance).getCounters().readMissFadeBlocks, 0);
    }

    int blocksFor (std::int64_t samples) const { return (int) ((samples + block - 1) / block); }

    juce::AudioBuffer<float> take;
    std::vector<Piece> pieces;
    int track = -1, instance = -1;
    HeadCachedReader* cache = nullptr;
    std::int64_t checkedSamples = 0;
};

struct PacedCase
{
    const char* what;
    int pieces;
    std::int64_t pieceLength;
    /** Where playback starts (inside a piece), and where a seek while playing goes. */
    std::int64_t startAt, seekTo;
    /** The loop, from and to. */
    std::int64_t loopFrom, loopTo;
};

class PacedPlaybackCases
    : public PacedPlaybackTest
    , public ::testing::WithParamInterface<PacedCase>
{
};

TEST_P (PacedPlaybackCases, EverySampleIsPlayedFromInsideAPieceAcrossItsJoinsSeeksAndLoops)
{
    const auto& k = GetParam();
    cutTake (k.pieces, k.pieceLength);
    const auto end = k.pieces * k.pieceLength;

    // From inside a piece, on across the joins (each a jump in the take) to the end.
    stopAt (k.startAt);
    host.play();
    host.runBlocks (blocksFor (end - k.startAt));
    expectEverySamplePlayed();

    // A seek while playing to a piece's start, and on for half a second or to the end.
    host.seekToSample (k.seekTo);
    host.runBlocks (blocksFor (std::min<std::int64_t> (24000, end - k.seekTo)));
    expectEverySamplePlayed();

    // Twice round a loop; it starts inside a piece or at a piece's start.
    stopAt (k.loopFrom);
    host.setLoop (k.loopFrom, k.loopTo);
    host.play();
    host.runBlocks (2 * blocksFor (k.loopTo - k.loopFrom) + 4);
    host.clearLoop();
    expectEverySamplePlayed();
    EXPECT_EQ (rendererOf (instance).getCounters().directReads, 0);
}

// Two pieces of 1.5 s (the second plays on past its cached head), ten of
// 0.2 s and forty of 50 ms (every start a jump served by the head cache).
INSTANTIATE_TEST_SUITE_P (Files, PacedPlaybackCases,
                          ::testing::Values (PacedCase{ "two", 2, 72000, 36000, 72000, 14400, 43200 },
                                             PacedCase{ "ten", 10, 9600, 34000, 57600, 19200, 48000 },
                                             PacedCase{ "forty", 40, 2400, 3400, 48000, 30000, 40800 }),
                          [] (const auto& info) { return std::string (info.param.what); });

// A loop longer than the ring keeps behind its play position, starting
// inside a region: the renderer reads the play head's loop, the read-ahead
// thread holds the loop start in the head cache, and the jump back plays
// from memory (without it, the jump back missed every time round).
TEST_F (PacedPlaybackTest, AJumpBackToALoopStartInsideARegionPlaysFromMemory)
{
    cutTake (1, 12 * 48000);
    constexpr std::int64_t loopFrom = 6 * 48000, loopTo = 408000, startAt = 396000;
    host.setLoop (loopFrom, loopTo);
    stopAt (startAt);
    const auto lo = loopFrom - 13280;
    for (int i = 0; i < 400 && !cache->holds (lo, 71520); ++i)
        host.runBlocks (4);
    ASSERT_TRUE (cache->holds (lo, 71520)) << cache->getNumSpans() << " spans";
    ASSERT_FALSE (cache->getRing().holds (loopFrom, block)); // the ring is not there

    host.play();
    host.runBlocks (blocksFor (loopTo - startAt) + blocksFor (24000));
    host.clearLoop();
    expectEverySamplePlayed();
    EXPECT_GT (cache->hits.load(), 0);
}

// A seek while playing into the middle of a region, where neither a head nor
// the ring is, with a phase filter in force and a disk that answers the first
// read there late: the blocks whose audio had not arrived play silence and
// are each counted, the first block that reads plays the take again (its
// filter primed anew, not fed the zeros of the miss), faded in, and every
// sample after that is the take.
TEST_F (PacedPlaybackTest, ASeekIntoARegionWithAFilterPlaysAgainFromTheFirstBlockThatReads)
{
    constexpr std::int64_t seekTo = 15 * 48000 + 1234, watched = 24000;
    const auto slowDisk = std::make_shared<std::atomic<bool>> (false);
    cutTake (1, 20 * 48000,
             [slowDisk] (std::int64_t position, std::int64_t length)
             {
                 if (position < seekTo + watched && position + length > seekTo - 20000 && slowDisk->exchange (false))
                     std::this_thread::sleep_for (std::chrono::milliseconds (25));
             });

    struct Played
    {
        std::int64_t position = 0;
        std::int32_t missFades = 0;
        std::array<std::array<float, block>, 2> samples{};
    };
    std::vector<Played> played;
    played.reserve ((size_t) blocksFor (watched) + 64);
    host.setOutputSink (
        [this, &played] (int id, std::int64_t position, const juce::AudioBuffer<float>& output)
        {
            if (id != instance || position < seekTo || output.getNumSamples() != block || played.size() == played.capacity())
                return;
            Played p;
            p.position = position;
            p.missFades = rendererOf (instance).getCounters().readMissFadeBlocks;
            for (int c = 0; c < 2; ++c)
                std::copy_n (output.getReadPointer (c), block, p.samples[(size_t) c].data());
            played.push_back (p);
        });

    stopAt (0);
    host.play();
    host.runBlocks (40);
    const auto missFadesBefore = rendererOf (instance).getCounters().readMissFadeBlocks;
    slowDisk->store (true);
    host.seekToSample (seekTo);
    host.runBlocks (blocksFor (watched));
    host.setOutputSink ({});

    ASSERT_FALSE (played.empty());
    EXPECT_EQ (played.front().position, seekTo);
    const int fadeOut = 240, fadeIn = 480; // 5 and 10 ms
    float level = 1.0f;
    int missed = 0;
    auto missFades = missFadesBefore;
    for (const auto& p : played)
    {
        const bool miss = p.missFades != missFades;
        missFades = p.missFades;
        missed += miss ? 1 : 0;
        const float startLevel = level;
        for (int c = 0; c < 2; ++c)
        {
            level = startLevel;
            for (int i = 0; i < block; ++i)
            {
                const auto t = p.position + i;
                const float expected = take.getSample (c, (int) (t - filterDelay));
                const float out = p.samples[(size_t) c][(size_t) i];
                if (miss)
                {
                    // Faded out within 5 ms, silent after.
                    if (i >= fadeOut)
                        ASSERT_EQ (out, 0.0f) << "at " << t << " channel " << c;
                    else
                        ASSERT_LE (std::abs (out), std::abs (expected) + 1e-5f) << "at " << t << " channel " << c;
                    level = 0.0f;
                }
                else
                {
                    level = std::min (level + 1.0f / (float) fadeIn, 1.0f);
                    ASSERT_NEAR (out, expected * level, 1e-4) << "at " << t << " channel " << c << ", " << missed << " blocks missed";
                }
            }
        }
    }
    EXPECT_GE (missed, 1) << "the slow disk made the seek miss";
    EXPECT_EQ (level, 1.0f);
    EXPECT_EQ (rendererOf (instance).getCounters().readMissFadeBlocks - missFadesBefore, missed);
}

//==============================================================================
/** Eight tracks with a stereo take each, filtered, on eight audio threads. */
class ParallelRenderersTest : public RenderTest
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int block = 256;
    static constexpr int tracks = 8;

    void build()
    {
        for (int t = 0; t < tracks; ++t)
        {
            auto samples = toneBuffer (2, 96000);
            samples.applyGain (1.0f / (float) (t + 1));
            const auto mod = addSource ("take " + juce::String (t), std::move (samples));
            const auto trackId = host.addTrack ("Track " + juce::String (t));
            regions.push_back (host.addPlaybackRegion (mod, trackId, { 0.0, 1.0, 0.0 }, "first"));
            regions.push_back (host.addPlaybackRegion (mod, trackId, { 1.0, 1.0, 1.0 }, "second"));
            instances.push_back (addInstance (trackId));
            trackIds.push_back (trackId);
        }
        host.prepare ({ rate, block, true });
        setAll (0);
        for (int i = 0; i < 10000 && !headsRead(); ++i)
            host.runMessageLoop (1, false);
        ASSERT_TRUE (headsRead());
    }

    bool headsRead()
    {
        for (const auto id : instances)
            if (rendererOf (id).getHeadSpansAdded() < 2)
                return false;
        return true;
    }

    /** New filters for every region: a delay and polarity that follow the round. */
    void setAll (int round)
    {
        for (const auto r : regions)
        {
            auto p = shifted (0.25 * (round % 4), round % 2 == 0 ? 1 : -1);
            p.fir0 = delayFilter (round % 3);
            p.fir1 = delayFilter (-(round % 5));
            setParams (r, p);
        }
    }

    std::vector<int> regions, instances, trackIds;
};

TEST_F (ParallelRenderersTest, EightRenderersOnEightAudioThreadsAllocateAndFreeNothing)
{
    build();
    host.setAudioThreadPerInstance (true);
    // Settle: the first blocks of each renderer, then count from here.
    host.play();
    host.runBlocks (8);
    resetCountedAllocations();
    for (int round = 1; round <= 6; ++round)
    {
        host.runBlocksAsync (40);
        // While the audio threads play: new parameters and filters, the old
        // ones retired and freed, a mute, the meters, the logs.
        setAll (round);
        controller().setMutedTracks (round % 2 == 0 ? std::set<ara::ARARegionSequence*>{ host.getPlugInTrack (trackIds[1]) }
                                                    : std::set<ara::ARARegionSequence*>{});
        host.runMessageLoop (5, false);
        host.waitForBlocks();
        if (round == 3)
            host.seekToSample (70000);
    }
    host.stop();
    host.runBlocks (4);
    EXPECT_EQ (countedAllocations(), 0);
    host.setAudioThreadPerInstance (false);
    controller().setMutedTracks ({});
}

TEST_F (ParallelRenderersTest, TheProcessorsFirstBlockAllocatesNothingAndItsLineIsWrittenLater)
{
    // The processor chooses the interface language for the whole process: the other tests keep theirs.
    const auto language = englishUi.load();
    {
        KorvaneProcessor processor;
        processor.prepareToPlay (rate, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        resetCountedAllocations();
        {
            const ScopedAllocationCount counting;
            processor.processBlock (buffer, midi);
            processor.processBlock (buffer, midi);
        }
        EXPECT_EQ (countedAllocations(), 0);
        processor.releaseResources();
    }
    englishUi = language;
    host.runMessageLoop (5, false);
    EXPECT_NE (logText().find ("first processBlock: boundToARA 0 mainCh 2 inBuses 2\r\n"), std::string::npos);
}

} // namespace
} // namespace kvn::test
