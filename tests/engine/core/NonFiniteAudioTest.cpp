/*
 * Feeds NaN and infinite samples through the block reads and through a whole pair measurement, and
 * checks that they count as silence while their neighbours arrive unchanged. The first two tests
 * read prepared buffers and compare samples. The recorded-pair tests build two drum tracks in the
 * host simulation, damage the second, load and analyse both, then look at the cached result and
 * the log text. They need drum samples installed on the machine and fail at once without them.
 */
#include "EngineTestSupport.h"
#include "PairTestSupport.h"
#include "engine/core/AudioReading.h"
#include "engine/core/PairCaches.h"

#include "../../dsp/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

namespace kvn
{
namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST (NonFiniteAudio, TheEnginesReadsGiveSilenceForNaNAndInfiniteSamples)
{
    auto samples = test::testBuffer (2, 70000);
    const struct
    {
        int channel, index;
        // The places include the first and the last sample of the read, and index 40000 in both
        // channels at once.
        float value;
    } poison[] = { { 0, 0, nan }, { 1, 5, inf }, { 0, 40000, -inf }, { 1, 40000, nan }, { 0, 69999, -nan } };
    for (const auto& p : poison)
        samples.setSample (p.channel, p.index, p.value);
    test::BufferReader reader (samples);

    std::vector<float> mono, left, right;
    ASSERT_TRUE (readBlocks (reader, 0, 70000, &mono, &left, &right));
    for (const auto& p : poison)
    {
        SCOPED_TRACE (p.index);
        const auto other = test::testSample (1 - p.channel, p.index);
        // Where both channels are damaged mono must be 0. Elsewhere it is (0 + other) / 2, half of
        // the clean channel, because the silenced one still counts in the average.
        const bool bothPoisoned = p.index == 40000;
        EXPECT_EQ ((p.channel == 0 ? left : right)[(size_t) p.index], 0.0f);
        EXPECT_FLOAT_EQ (mono[(size_t) p.index], bothPoisoned ? 0.0f : other / 2.0f) << "the poisoned channel counts as silence";
    }
    // Everything else arrives as it was.
    EXPECT_FLOAT_EQ (left[1], test::testSample (0, 1));
    EXPECT_FLOAT_EQ (right[39999], test::testSample (1, 39999));
    EXPECT_FLOAT_EQ (mono[12345], (test::testSample (0, 12345) + test::testSample (1, 12345)) / 2.0f);
}

TEST (NonFiniteAudio, ANonFiniteSampleAnywhereInABlockOfAnyLengthIsSilencedAndOnlyIt)
{
    // Blocks are first tested for such samples as a whole, several samples
    // at a time: every position of short blocks, the last ones of a block not
    // a multiple of those, and the last block of a long read.
    std::vector<std::pair<int, int>> cases; // {samples read, where the sample is}
    // Every position of every short length gives 109 cases. With the four long ones below and
    // three values each, the loop makes 339 reads.
    for (const int count : { 1, 3, 7, 8, 9, 17, 31, 33 })
        for (int at = 0; at < count; ++at)
            cases.emplace_back (count, at);
    // The read is one full block plus five samples. The places are the first and last sample of
    // the full block and the first and last of the five left over.
    for (const int at : { 0, readBlockSamples - 1, readBlockSamples, readBlockSamples + 4 })
        cases.emplace_back (readBlockSamples + 5, at);
    for (const auto& [count, at] : cases)
        for (const float value : { nan, inf, -inf })
        {
            SCOPED_TRACE (::testing::Message() << count << " samples, at " << at);
            auto samples = test::testBuffer (1, count);
            samples.setSample (0, at, value);
            test::BufferReader reader (samples);
            std::vector<float> mono;
            ASSERT_TRUE (readBlocks (reader, 0, count, &mono, nullptr, nullptr));
            for (int i = 0; i < count; ++i)
                EXPECT_EQ (mono[(size_t) i], i == at ? 0.0f : test::testSample (0, i)) << i;
        }
}

/** Recorded drums on a close track and on a room track that hears them 25
    samples later, the room track's audio broken by a burst of NaNs and one
    infinite sample as a faulty host or plug-in chain can deliver. */
class NonFiniteRecordedPair : public test::HostEngineTest
{
protected:
    // Lays 48 hits over 12 seconds, one per quarter second, with the snare on every fourth step
    // and the kick on the others. Hits are added to what is already there, so long tails overlap,
    // and a tail past the end is cut. Returns an empty vector if a drum sample can't be read,
    // which the tests must check before they index into the pattern.
    static std::vector<float> drumPattern()
    {
        const std::string kit = "/usr/share/hydrogen/data/drumkits/ForzeeStereo/";
        const auto kick = testing::readWav (kit + "Kick-1.wav");
        const auto snare = testing::readWav (kit + "Snare-2.wav");
        std::vector<float> out (48000 * 12, 0.0f);
        if (kick.channels.empty() || snare.channels.empty())
            return {};
        for (int step = 0; step * 0.25 < 12.0; ++step)
        {
            const auto& hit = step % 4 == 2 ? snare.channels[0] : kick.channels[0];
            // Odd steps come 30 ms late, so the gaps alternate between 0.28 s and 0.22 s. Step 1,
            // for example, starts at 0.28 s, sample 13440.
            const auto start = (size_t) ((step * 0.25 + (step % 2 == 1 ? 0.03 : 0.0)) * 48000.0);
            for (size_t i = 0; i < hit.size() && start + i < out.size(); ++i)
                out[start + i] += (0.5f + 0.1f * (float) (step % 5)) * hit[i];
        }
        return out;
    }

    // Runs the real path from host source to cached result. Both objects must be loaded before
    // analyseBoth, and at() throws if that left no entry under the pair's key. The returned
    // reference points into the engine's cache, not to a copy.
    const RobustResult& measure (std::vector<float> room)
    {
        const int close = addSource ("close.wav", test::bufferOf ({ pattern }));
        const int far = addSource ("room.wav", test::bufferOf ({ std::move (room) }));
        a = &addObject (closeTrack, close, 0.0, 12.0, 0.0, "Close");
        b = &addObject (roomTrack, far, 0.0, 12.0, 0.0, "Room");
        load (*a);
        load (*b);
        engine.analyseBoth (*a, *b);
        return engine.pairCache.at (fullPairKey (*a, *b)).result;
    }

    /** A number of the log printed as NaN or infinity. */
    bool logShowsANonFiniteNumber() const
    {
        // Letters on either side rule a match out, so "info" does not count while "-inf" or "nan,"
        // does.
        static const std::regex nonFinite ("(^|[^A-Za-z])-?(nan|inf)([^A-Za-z]|$)", std::regex::icase);
        return std::regex_search (logText(), nonFinite);
    }

    std::vector<float> pattern = drumPattern();
    int closeTrack = host.addTrack ("Close");
    int roomTrack = host.addTrack ("Room");
    SourceRecord* a = nullptr;
    SourceRecord* b = nullptr;
};

TEST_F (NonFiniteRecordedPair, ANaNBurstAndAnInfiniteSampleDoNotPoisonTheMeasurement)
{
    ASSERT_FALSE (pattern.empty()) << "needs the hydrogen-drumkits package";
    auto room = test::delayedCopy (pattern, 25, 0.7f);
    // The burst is 4800 samples, 100 ms from 3 s on; the infinite sample sits at 336011, just
    // after 7 s.
    std::fill (room.begin() + 48000 * 3, room.begin() + 48000 * 3 + 4800, nan);
    room[(size_t) 48000 * 7 + 11] = inf;

    const auto& r = measure (room);
    EXPECT_TRUE (std::isfinite (r.lag));
    EXPECT_NEAR (r.lag, 25.0, 0.25);
    EXPECT_EQ (r.polarity, 1);
    EXPECT_EQ (r.verdict, 2);
    EXPECT_TRUE (std::isfinite (r.similarity));
    EXPECT_TRUE (std::isfinite (r.confidence));
    EXPECT_FALSE (logShowsANonFiniteNumber()) << logText();
    // The pair may be logged in either order, so the two counts are added: exactly one line must
    // exist.
    EXPECT_EQ (logLinesWith ("   pair 'Close'@0.000 x 'Room'@0.000") + logLinesWith ("   pair 'Room'@0.000 x 'Close'@0.000"), 1u);
}

TEST_F (NonFiniteRecordedPair, ATrackOfNothingButNaNsIsSilentNotMeasured)
{
    ASSERT_FALSE (pattern.empty()) << "needs the hydrogen-drumkits package";
    const auto& r = measure (std::vector<float> (pattern.size(), nan));
    // Once silenced, the track has nothing to match, so the result must not reach verdict 2, the
    // one the damaged but usable room track gets above.
    EXPECT_NE (r.verdict, 2);
    EXPECT_FALSE (std::isnan (r.lag));
    EXPECT_FALSE (logShowsANonFiniteNumber()) << logText();
}

} // namespace
} // namespace kvn
