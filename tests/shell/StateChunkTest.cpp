/*
 * Pins the byte layout that stateChunk::write produces and what stateChunk::read makes of good,
 * old, cut and damaged chunks. ChunkBuilder assembles input by hand, independently of write, so a
 * change of layout cannot hide behind a matching change in read. The results are looked at in a
 * StereoInsertState: the stored fields, but also the tap positions and gains, the display and the
 * filter that follow from them. The curve, the result and the filter are accessed under resultLock
 * in most tests, while the atomics are loaded directly.
 */
#include "shell/StateChunk.h"
#include "shell/StereoInsertState.h"

#include "dsp/PhaseCurveMeasurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace kvn
{
namespace
{
using stateChunk::CarriedWords;

/** Builds chunks byte by byte, little-endian. */
struct ChunkBuilder
{
    // Must stay declared before out, which writes into it from construction on and has to be
    // destroyed first.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out{ block, false };

    // The comma operator drops the stream's success flag and returns the builder, so calls can be
    // chained in chunk order.
    ChunkBuilder& i32 (int v) { return out.writeInt (v), *this; }
    ChunkBuilder& f32 (float v) { return out.writeFloat (v), *this; }
    ChunkBuilder& f64 (double v) { return out.writeDouble (v), *this; }
    ChunkBuilder& flag (bool v) { return out.writeBool (v), *this; }

    /** Version, bypass, trim, the two words. */
    ChunkBuilder& head (int version, bool bypass, float trim, int a = 0, int b = 0)
    {
        // 17 bytes: 4 + 1 + 4 + 4 + 4. The chunk of version 1 ends after the trim, at 9.
        return i32 (version).flag (bypass).f32 (trim).i32 (a).i32 (b);
    }
    /** The result block of version 3. */
    ChunkBuilder& result (bool has, double lag, int polarity, double similarity, double confidence, int verdict, bool weak, int mode)
    {
        // 38 bytes, which takes a chunk without a curve to 55.
        return flag (has).f64 (lag).i32 (polarity).f64 (similarity).f64 (confidence).i32 (verdict).flag (weak).i32 (mode);
    }
    /** The has-curve flag, the curve's scalar fields and the band edges. */
    ChunkBuilder& curveHead (double sampleRate, double lowerHz = 0.0, double upperHz = 0.0)
    {
        // Two flags come first: one says that a curve follows, the next is the curve's own valid
        // field. With the scalars this is 70 bytes, so the count of the phase list starts at
        // offset 125.
        return flag (true)
            .flag (true)
            .f64 (sampleRate)
            .f64 (0.7)
            .f64 (1.2)
            .f64 (440.0)
            .f64 (1.5)
            .i32 (3000)
            .f64 (9000.0)
            .f64 (lowerHz)
            .f64 (upperHz);
    }
    // The stream may have grown the block beyond what was written; flush trims it to the real
    // length. The reference points into the builder, so a result taken from a temporary builder
    // has to be copied, as const auto does.
    const juce::MemoryBlock& finish() { return out.flush(), block; }
};

// Gives the same values at each call, so tests can call it again for the expected values. The sine
// skips the first and last of the 4097 bins, which stay 0.
PhaseCurve fullCurve()
{
    PhaseCurve curve;
    curve.valid = true;
    curve.sampleRate = 44100.0;
    curve.meanCoherence = 0.8;
    curve.maxPhase = 2.0;
    curve.maxPhaseHz = 120.0;
    curve.gainDb = 1.25;
    curve.usableBins = 2500;
    curve.coherentLimitHz = 12000.0;
    curve.phase.resize (4097);
    for (size_t k = 1; k + 1 < curve.phase.size(); ++k)
        curve.phase[k] = 0.5 * std::sin ((double) k * 0.01);
    curve.profile.assign (48, 0.25f);
    return curve;
}

struct StateChunk : ::testing::Test
{
    StereoInsertState insert;
    CarriedWords words;

    void read (const juce::MemoryBlock& block) { stateChunk::read (block.getData(), block.getSize(), insert, words); }
    juce::MemoryBlock write()
    {
        // Starts with eight foreign bytes: a write that appended instead of replacing would give
        // 64 bytes rather than 56 for an unmeasured state.
        juce::MemoryBlock block ("leftover", 8);
        stateChunk::write (insert, words, block);
        return block;
    }
};

TEST_F (StateChunk, NeverMeasuredWritesFiftySixBytes)
{
    insert.bypass = true;
    insert.manualTrim = 2.5f;
    words = { 7, -9 };
    const auto block = write();

    // The default of weak comes from the type itself, while the other defaults, such as polarity
    // 1, are spelled out in the expected chunk.
    RobustResult fresh;
    const auto expected =
        ChunkBuilder().head (4, true, 2.5f, 7, -9).result (false, 0.0, 1, 0.0, 0.0, 0, fresh.weak != 0, 0).flag (false).finish();
    EXPECT_EQ (block.getSize(), 56u);
    EXPECT_EQ (block, expected);
}

TEST_F (StateChunk, FullCurveRoundTripsInFortyOneThousandThreeHundredOneBytes)
{
    {
        const juce::ScopedLock lock (insert.resultLock);
        insert.curve = fullCurve();
        insert.hasResult = true;
        insert.result.lag = -12.25;
        insert.result.polarity = -1;
        insert.result.verdict = 2;
        insert.result.weak = 0;
    }
    insert.channelMode = 1;
    const auto block = write();
    // 125 bytes up to the band edges, then three lists, each behind a 4-byte count: 4 + 4097 * 8
    // for the phases, 4 + 48 * 4 for the profile and 4 + 2049 * 4 for the filter taps.
    EXPECT_EQ (block.getSize(), 41301u);

    StereoInsertState restored;
    CarriedWords restoredWords;
    stateChunk::read (block.getData(), block.getSize(), restored, restoredWords);

    const juce::ScopedLock lock (restored.resultLock);
    EXPECT_TRUE (restored.curve.valid);
    EXPECT_EQ (restored.curve.sampleRate, 44100.0);
    EXPECT_EQ (restored.curve.usableBins, 2500);
    EXPECT_EQ (restored.curve.phase, fullCurve().phase);
    EXPECT_EQ (restored.curve.profile, fullCurve().profile);
    // An assertion that stops the test, because the next line dereferences the pointer.
    ASSERT_NE (restored.designedFir, nullptr);
    EXPECT_EQ (restored.designedFir->taps, designPhaseFir (fullCurve(), 1.0)->taps);
    EXPECT_EQ (restored.publishedFir, restored.designedFir);
    // The byte count above has no room for the display, so read has to rebuild it from the phase
    // list.
    EXPECT_EQ (restored.phaseDisplay.size(), 48u);
    EXPECT_EQ (restored.result.lag, -12.25);
    EXPECT_EQ (restored.result.polarity, -1);
    EXPECT_EQ (restored.channelMode.load(), 1);
    EXPECT_TRUE (restored.spectralReady);

    // Both taps carry the shift in channel mode 1: 1024 - (-12.25).
    EXPECT_EQ (restored.tapPosition0.load(), 1036.25);
    EXPECT_EQ (restored.tapPosition1.load(), 1036.25);
    EXPECT_EQ (restored.tapGain0.load(), -1.0f);
    EXPECT_EQ (restored.tapGain1.load(), -1.0f);
}

TEST_F (StateChunk, WrittenFilterIsFadedOnlyWhenABandEdgeIsSet)
{
    const auto curve = fullCurve();
    const auto filterOf = [] (const juce::MemoryBlock& block)
    {
        const auto n = 4097, m = 48;
        // Offset of the tap count: 125 bytes of fixed fields, two 4-byte counts and both lists,
        // here 133 + 32776 + 192 = 33101. The taps begin 4 bytes later.
        const size_t at = 133 + 8 * n + 4 * m;
        std::vector<float> taps ((block.getSize() - at - 4) / 4);
        // Copied rather than cast, since offset 33105 is not aligned for a float.
        std::memcpy (taps.data(), (const char*) block.getData() + at + 4, taps.size() * 4);
        return taps;
    };

    {
        const juce::ScopedLock lock (insert.resultLock);
        insert.curve = curve;
    }
    EXPECT_EQ (filterOf (write()), designPhaseFir (curve, 1.0)->taps);

    {
        const juce::ScopedLock lock (insert.resultLock);
        // The curve itself stays as it was; just the filter written from it changes. The expected
        // fade takes 16000.0 for the edge that is not set.
        insert.lowerEdgeHz = 100.0;
    }
    EXPECT_EQ (filterOf (write()), designPhaseFir (fadePhaseCurve (curve, 16000.0, 100.0), 1.0)->taps);
}

TEST_F (StateChunk, VersionOneRestoresBypassAndTrimOnly)
{
    // Values that a version 1 chunk does not carry. They are set beforehand to show that read
    // leaves them alone instead of resetting them.
    words = { 5, 6 };
    insert.result.lag = 3.0;
    const auto block = ChunkBuilder().i32 (1).flag (true).f32 (-4.0f).finish();
    ASSERT_EQ (block.getSize(), 9u);
    read (block);

    EXPECT_TRUE (insert.bypass);
    EXPECT_EQ (insert.manualTrim.load(), -4.0f);
    EXPECT_EQ (words.stateWordA, 5);
    EXPECT_EQ (words.stateWordB, 6);
    EXPECT_FALSE (insert.hasResult);
    EXPECT_EQ (insert.result.lag, 3.0);
    // The trim of -4 is restored but does not move the taps: both are at 1024, not 1020.
    EXPECT_EQ (insert.tapPosition0.load(), 1024.0);
    EXPECT_EQ (insert.tapPosition1.load(), 1024.0);
}

TEST_F (StateChunk, VersionThreeAppliesOnlyAReliableStrongResult)
{
    struct Case
    {
        int verdict;
        bool weak;
        bool applied;
    };
    // A result is applied with verdict 2 and weak false; the other three rows each break one of
    // these conditions.
    for (const auto& c : { Case{ 2, false, true }, Case{ 2, true, false }, Case{ 1, false, false }, Case{ 0, false, false } })
    {
        StereoInsertState fresh;
        // Set so that the test sees read switch it off, which it does whether or not the result is
        // applied.
        fresh.listening = true;
        const auto block = ChunkBuilder().head (3, false, 2.0f, 1, 2).result (true, 10.0, -1, 0.9, 0.8, c.verdict, c.weak, 0).finish();
        stateChunk::read (block.getData(), block.getSize(), fresh, words);

        const juce::ScopedLock lock (fresh.resultLock);
        EXPECT_TRUE (fresh.hasResult);
        EXPECT_FALSE (fresh.listening);
        EXPECT_EQ (fresh.heardSeconds, 0.0);
        EXPECT_EQ (fresh.statusText, juce::String::fromUTF8 ("выровнено"));
        EXPECT_EQ (fresh.spectralReady.load(), c.applied) << c.verdict << c.weak;
        EXPECT_EQ (fresh.result.similarity, 0.9);
        EXPECT_EQ (fresh.result.confidence, 0.8);
        // frames has no place in the chunk, so it keeps its default.
        EXPECT_EQ (fresh.result.frames, RobustResult().frames);
        // Channel mode 0: only the second tap takes the shift (1024 - 10 + trim 2).
        EXPECT_EQ (fresh.tapPosition0.load(), c.applied ? 1024.0 : 1026.0);
        EXPECT_EQ (fresh.tapPosition1.load(), c.applied ? 1016.0 : 1026.0);
        // The stored polarity of -1 reaches the gain just when the result is applied. Otherwise
        // the gain stays 1 and the trim alone shifts both taps, to 1024 + 2.
        EXPECT_EQ (fresh.tapGain1.load(), c.applied ? -1.0f : 1.0f);
    }
    EXPECT_EQ (words.stateWordA, 1);
    EXPECT_EQ (words.stateWordB, 2);
}

TEST_F (StateChunk, LaterVersionsReadLikeVersionFour)
{
    // The builder is named before chaining, because head returns a reference and the stream inside
    // the builder cannot be copied.
    auto builder = ChunkBuilder();
    builder.head (7, false, 0.0f).result (false, 0, 1, 0, 0, 0, true, 0).curveHead (48000.0).i32 (2).f64 (0.5).f64 (-0.5).i32 (0).i32 (0);
    read (builder.finish());

    const juce::ScopedLock lock (insert.resultLock);
    EXPECT_TRUE (insert.curve.valid);
    EXPECT_EQ (insert.curve.phase, (std::vector<double>{ 0.5, -0.5 }));
    EXPECT_EQ (insert.curve.coherentLimitHz, 9000.0);
    // The tap count is 0, so there is no filter even though the curve is valid.
    EXPECT_EQ (insert.designedFir, nullptr);
}

TEST_F (StateChunk, ChunkCutInsideThePhaseListKeepsItsLength)
{
    auto builder = ChunkBuilder();
    // Announces ten phases but carries two. The list keeps the announced length with zeros in the
    // other eight places, and the lists that would follow come out empty.
    builder.head (4, false, 0.0f).result (false, 0, 1, 0, 0, 0, true, 0).curveHead (48000.0).i32 (10).f64 (0.25).f64 (0.5);
    read (builder.finish());

    const juce::ScopedLock lock (insert.resultLock);
    ASSERT_EQ (insert.curve.phase.size(), 10u);
    EXPECT_EQ (insert.curve.phase[1], 0.5);
    EXPECT_EQ (insert.curve.phase[2], 0.0);
    EXPECT_TRUE (insert.curve.profile.empty());
    EXPECT_EQ (insert.designedFir, nullptr);
}

TEST_F (StateChunk, PhaseDisplayCases)
{
    // Empty phase list with the curve flag set: 48 zeros.
    {
        auto builder = ChunkBuilder();
        builder.head (4, false, 0.0f).result (false, 0, 1, 0, 0, 0, true, 0).curveHead (48000.0).i32 (0).i32 (0).i32 (0);
        read (builder.finish());
        const juce::ScopedLock lock (insert.resultLock);
        EXPECT_EQ (insert.phaseDisplay, std::vector<float> (48, 0.0f));
    }

    // A constant phase shows as itself in every band.
    std::vector<double> phase (4097, juce::MathConstants<double>::pi / 4.0);
    // The display is in degrees: pi / 4 becomes 45.
    for (float value : buildPhaseDisplay (phase, 48000.0))
        EXPECT_NEAR (value, 45.0f, 1e-4f);

    // At 22050 Hz, 16 kHz lies beyond the list: the top bands use its last value.
    phase.assign (4097, 0.0);
    // Half of 22050 is 11025 Hz, the end of the list. With this last value as the sole non-zero
    // one, 90 degrees in the top band shows that the index was held at the end.
    phase.back() = juce::MathConstants<double>::pi / 2.0;
    const auto display = buildPhaseDisplay (phase, 22050.0);
    EXPECT_NEAR (display.back(), 90.0f, 1e-4f);
    EXPECT_NEAR (display.front(), 0.0f, 1e-4f);

    // One value only: bin 0 is used.
    EXPECT_NEAR (buildPhaseDisplay ({ -juce::MathConstants<double>::pi / 2.0 }, 48000.0)[10], -90.0f, 1e-4f);

    // A damaged sample rate gives a display, not undefined arithmetic.
    for (double rate : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        EXPECT_EQ (buildPhaseDisplay (std::vector<double> (4097, 0.1), rate).size(), 48u);
}

TEST_F (StateChunk, DamagedCountsAreDroppedNotAllocated)
{
    struct Case
    {
        int phases, profile, taps;
        size_t phasesKept, profileKept;
        bool filterKept;
    };
    // The limits are 4097 phases, 48 profile values and 2049 taps; 4098, 49 and 2050 are each one
    // too many. A list read before a bad count survives, as the single phase ahead of 1 << 30
    // does, but the profile value after the bad count 4098 is lost. A filter that is cut short is
    // dropped whole, unlike a phase list.
    for (const auto& c :
         { Case{ std::numeric_limits<int>::max(), 0, 0, 0, 0, false }, Case{ 4098, 1, 1, 0, 0, false }, Case{ -5, 49, 0, 0, 0, false },
           Case{ 1, 1 << 30, 5, 1, 0, false }, Case{ 0, 0, 2050, 0, 0, false }, Case{ 0, 0, 4, 0, 0, false }, // announces 4 taps, carries 2
           Case{ 0, 0, -1, 0, 0, false } })
    {
        StereoInsertState fresh;
        auto builder = ChunkBuilder();
        builder.head (4, false, 0.0f).result (false, 0, 1, 0, 0, 0, true, 0).curveHead (48000.0).i32 (c.phases);
        // At most four values follow a count, however large it is, and none follow a negative one.
        for (int i = 0; i < juce::jlimit (0, 4, c.phases); ++i)
            builder.f64 (0.1);
        builder.i32 (c.profile);
        for (int i = 0; i < juce::jlimit (0, 4, c.profile); ++i)
            builder.f32 (0.5f);
        builder.i32 (c.taps).f32 (0.0f).f32 (1.0f);
        const auto& block = builder.finish();
        stateChunk::read (block.getData(), block.getSize(), fresh, words);

        const juce::ScopedLock lock (fresh.resultLock);
        EXPECT_EQ (fresh.curve.phase.size(), c.phasesKept) << c.phases;
        EXPECT_EQ (fresh.curve.profile.size(), c.profileKept) << c.profile;
        EXPECT_EQ (fresh.designedFir != nullptr, c.filterKept) << c.taps;
        EXPECT_EQ (fresh.phaseDisplay.size(), 48u);
    }
}

TEST_F (StateChunk, NonFiniteValuesDoNotReachTheTaps)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto builder = ChunkBuilder();
    // Verdict 2 without weak would let this result through, so the infinite lag and the polarity
    // of 12345 are really put to the test. The polarity falls back to 1, and so does the gain.
    builder.head (4, false, nan).result (true, std::numeric_limits<double>::infinity(), 12345, 1, 1, 2, false, 0);
    builder.curveHead (48000.0).i32 (0).i32 (0).i32 (2).f32 (nan).f32 (1.0f);
    read (builder.finish());

    EXPECT_TRUE (std::isfinite (insert.tapPosition0.load()));
    EXPECT_TRUE (std::isfinite (insert.tapPosition1.load()));
    EXPECT_EQ (insert.tapGain1.load(), 1.0f);
    const juce::ScopedLock lock (insert.resultLock);
    EXPECT_EQ (insert.result.polarity, 1);
    // One NaN among the taps leaves no filter at all, not a filter with a gap.
    EXPECT_EQ (insert.designedFir, nullptr);
}

TEST_F (StateChunk, EveryCutOfAFullChunkReadsSafely)
{
    {
        const juce::ScopedLock lock (insert.resultLock);
        insert.curve = fullCurve();
        insert.hasResult = true;
    }
    const auto block = write();
    // Steps byte by byte through the fixed fields and the start of the phase list, then in strides
    // of 997. An odd stride makes the cuts fall at changing places inside the 8-byte values.
    for (size_t length = 0; length <= block.getSize(); length += (length < 200 ? 1 : 997))
    {
        StereoInsertState fresh;
        CarriedWords freshWords{ 3, 4 };
        stateChunk::read (block.getData(), length, fresh, freshWords);
        EXPECT_EQ (fresh.bypass.load(), false);
        // Without a whole version number nothing is read, so the words keep their 3 and 4.
        if (length < 4)
        {
            EXPECT_EQ (freshWords.stateWordA, 3) << length;
            EXPECT_FALSE (fresh.hasResult) << length;
        }
    }
    // A null pointer has to be caught even when the size claims 100 bytes.
    stateChunk::read (nullptr, 100, insert, words);
    EXPECT_EQ (insert.tapPosition0.load(), 1024.0);
}
} // namespace
} // namespace kvn
