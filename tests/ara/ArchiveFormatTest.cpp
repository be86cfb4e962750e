// The document archive's encodings, checked byte by byte: the packed settings
// word of every generation, the cache block's header and trust rules, and the
// blobs inside the sections, each against damaged and hostile input.

#include "ara/ArchiveCodec.h"
#include "ara/CacheBlock.h"
#include "ara/SectionBlobs.h"
#include "ara/SettingsWord.h"
#include "dsp/PhaseMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

namespace kvn::archive
{
namespace
{
// The constant sets bits 15, 33, 34 and 62, the markers that the generation table below adds one
// by one for generations 2 to 5. Comparing the whole word catches a field that moved in packing
// and decoding alike, which a round trip would miss.
TEST (ArchiveSettingsWord, CurrentWordOfDefaultsHasItsGoldenBits)
{
    // Defaults: both codes 101 (five-step 4, byte 101, full 101), align on.
    const std::uint64_t expected = 0x4000000600008000ull | (4ull << 5) | (101ull << 16) | (101ull << 24) | (101ull << 35) | (101ull << 49);
    EXPECT_EQ (packSettingsWord (TrackSettings{}), expected);
    EXPECT_EQ (decodeSettingsWord (expected).generation, 5);
}

TEST (ArchiveSettingsWord, EveryFieldSetHasItsGoldenWord)
{
    TrackSettings s;
    s.lrReferenceChannel = 2;
    s.msConfirmed = true;
    s.dynamicShift = true;
    s.invertChannel = 1;
    s.spectralLimit = 5000;
    s.lrSpectralLimit = 10999;
    s.msRejected = true;
    s.spectrumOff = true;
    EXPECT_EQ (packSettingsWord (s), 0xd5ee9c476464c19aull);
}

// 10999 is 8192 + 2807, so the 13 bits between bit 49 and the trim marker can hold 2807 at most
// and the 8192 has to travel elsewhere in the word. The codes start at 8192, the first that needs
// that extra bit.
TEST (ArchiveSettingsWord, LargeLrCodeKeepsTrimMarkerAndLampBit)
{
    // 10999 needs bit 13 of the field; adding it at bit 49 would carry into
    // the trim marker (62) and the lamp bit (63).
    for (const auto lrCode : { 8192, 9000, 10998, 10999, 20000 })
    {
        TrackSettings s;
        s.lrSpectralLimit = lrCode;
        // 10999 takes 14 bits, so from bit 35 it reaches up to bit 48, right below the LR field.
        // With both codes large, an overflow of either one would damage its neighbour and show up
        // in the decoded values.
        s.spectralLimit = 10999;
        s.spectrumOff = false;
        const auto word = packSettingsWord (s);
        SCOPED_TRACE (lrCode);
        EXPECT_NE (word & settingsWord::trimValidMarker, 0u);
        EXPECT_EQ (word & settingsWord::lampOffBit, 0u);
        const auto d = decodeSettingsWord (word);
        EXPECT_EQ (d.generation, 5);
        EXPECT_TRUE (d.trimValid);
        EXPECT_FALSE (d.spectrumOff);
        // Compared with the clamped code because 20000 needs 15 bits and cannot come back as
        // given.
        EXPECT_EQ (d.lrSpectralLimit, clampSpectralLimitCode (lrCode));
        EXPECT_EQ (d.spectralLimit, 10999);
    }
}

TEST (ArchiveSettingsWord, EveryGenerationDecodesAsWritten)
{
    // v is the expected spectralLimit and w the expected lrSpectralLimit.
    struct Case
    {
        const char* what;
        std::uint64_t word;
        int generation;
        std::int32_t v, w;
        bool msRejected, trimValid;
    };
    // The markers add up: none is generation 1, bit 15 makes it 2, bit 33 makes it 3, bit 34 makes
    // it 4 and bit 62 makes it 5. Generation 1 has just the five-step field at bit 5, so its LR
    // code reads as 101. Generations 2 and 3 use the byte codes at bits 16 and 24, later ones the
    // full codes at bits 35 and 49. The same byte can change meaning: 30 reads as 44 in generation
    // 2.
    const Case cases[] = {
        { "gen 1, five-step 2", 2ull << 5, 1, 44, 101, false, false },
        { "gen 1, five-step 0", 0ull, 1, 0, 101, false, false },
        { "gen 1, step 6 reads 0", 6ull << 5, 1, 0, 101, false, false },
        { "gen 2, old byte codes 0/0", 1ull << 15, 2, 0, 0, false, false },
        { "gen 2, old codes 30/120 and not-M/S", (1ull << 15) | (30ull << 16) | (120ull << 24) | (1ull << 32), 2, 44, 101, true, false },
        { "gen 3, byte codes above 150 read as the 100 a store writes", (1ull << 15) | (1ull << 33) | (200ull << 16) | (77ull << 24), 3,
          100, 77, false, false },
        { "gen 3, byte codes 102..150 read as 100", (1ull << 15) | (1ull << 33) | (102ull << 16) | (150ull << 24), 3, 100, 100, false,
          false },
        { "gen 3, automatic 101 stays", (1ull << 15) | (1ull << 33) | (101ull << 16) | (101ull << 24), 3, 101, 101, false, false },
        { "gen 4, full codes", (1ull << 15) | (1ull << 33) | (1ull << 34) | (5000ull << 35) | (1500ull << 49), 4, 5000, 1500, false,
          false },
        { "gen 4, full code 700 reads 100", (1ull << 15) | (1ull << 33) | (1ull << 34) | (700ull << 35) | (101ull << 49), 4, 100, 101,
          false, false },
        { "gen 5 written by addition, small W", 0x4000000600008000ull + (50ull << 35) + (60ull << 49), 5, 50, 60, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto d = decodeSettingsWord (c.word);
        EXPECT_EQ (d.generation, c.generation);
        EXPECT_EQ (d.spectralLimit, c.v);
        EXPECT_EQ (d.lrSpectralLimit, c.w);
        EXPECT_EQ (d.msRejected, c.msRejected);
        EXPECT_EQ (d.trimValid, c.trimValid);
    }
}

TEST (ArchiveSettingsWord, EveryOlderByteCodeMeansTheSameAfterItsFirstStore)
{
    // A restored archive stored again must decode to what it meant before.
    for (const auto markers : { 0ull, 1ull << 15, (1ull << 15) | (1ull << 33) })
        for (std::uint64_t code = 0; code < 256; ++code)
        {
            SCOPED_TRACE (juce::String::toHexString ((juce::int64) markers) + " code " + juce::String ((int) code));
            // One counter feeds three fields: its low three bits go to the five-step field, the
            // code itself to the first byte and its mirror to the second. Code 30 gives 6, 30 and
            // 225. Over the loop both bytes take all 256 values under each of the three marker
            // sets.
            const auto restored = decodeSettingsWord (markers | (code << 5 & 0xe0u) | (code << 16) | ((255 - code) << 24));
            TrackSettings s;
            s.spectralLimit = restored.spectralLimit;
            s.lrSpectralLimit = restored.lrSpectralLimit;
            // Packing writes the current generation, so this second decode takes a different path
            // from the first. It agrees only if the first decode already yields codes that the
            // full fields keep unchanged.
            const auto stored = decodeSettingsWord (packSettingsWord (s));
            EXPECT_EQ (stored.spectralLimit, restored.spectralLimit);
            EXPECT_EQ (stored.lrSpectralLimit, restored.lrSpectralLimit);
        }
}

TEST (ArchiveSettingsWord, SmallFieldsRoundTripAndOutOfRangeOnesAreDefaults)
{
    TrackSettings s;
    s.lrReferenceChannel = 2;
    s.msConfirmed = true;
    s.msRejected = true;
    s.invertChannel = 1;
    s.spectrumOff = true;
    const auto d = decodeSettingsWord (packSettingsWord (s));
    EXPECT_EQ (d.lrReferenceChannel, 2);
    EXPECT_TRUE (d.msConfirmed && d.msRejected && d.spectrumOff);
    EXPECT_EQ (d.invertChannel, 1);

    // Both words carry no marker and so are generation 1. The value 3 in the invert field and 5 in
    // the reference field have no meaning there and read as 0 instead of being passed on.
    EXPECT_EQ (decodeSettingsWord (3ull << 8).invertChannel, 0);
    EXPECT_EQ (decodeSettingsWord (5ull).lrReferenceChannel, 0);
    s.lrReferenceChannel = -1; // never spills into the other bits
    EXPECT_EQ (packSettingsWord (s) & 7u, 0u);
}

//==============================================================================
RobustResult sureResult (double lag)
{
    // These values get a record past the trust rules of parseCacheBlob. The tests below count on
    // that: with verdict 1 instead of 2 the same pair is dropped, as the test of untrusted records
    // shows.
    RobustResult r;
    r.lag = lag;
    r.verdict = 2;
    r.weak = 0;
    r.frames = 12;
    return r;
}

CacheRecords sampleRecords()
{
    CacheRecords records;
    ObjectCacheEntry o;
    o.sourceId = "src-a";
    o.fileStart = 10;
    o.fileEnd = 4800;
    o.cacheIdentity = 0x1122334455667788ull;
    o.channels = 2;
    // 3.25 lies within the shift allowed to a stereo object, where 12.0 is still kept and 12.5 is
    // not. A larger lag here would empty the object list in the tests that expect one object.
    o.loadResult = o.measurement = sureResult (3.25);
    o.loadFlag = true;
    records.objects.push_back (o);

    CachedPairRecord p;
    p.key = { 7, 9, -480, 60 };
    // The stereo shift limit applies to objects, not to pairs, so a pair with a lag of -12.5 is
    // kept.
    p.entry.result = sureResult (-12.5);
    p.entry.windows.push_back ({ 1000.0, GccPeak{ 2.0, -1, {}, 0.5, 9.0, 4, {} } });
    // A half-width of 2 goes with 2 * 2 + 1 = 5 scores; change the two together.
    p.entry.envelopeScan.halfWidth = 2;
    p.entry.envelopeScan.windows = 3;
    p.entry.envelopeScan.scores = { 0.1, 0.2, 0.3, 0.2, 0.1 };
    p.entry.envelopeScan.windowLags = { 4, -8 };
    records.pairs.push_back (p);
    // The second pair differs from the first in windowKey alone. Tests change pairs[0] and use
    // this one as the untouched neighbour, which shows that a trailer's records land on the right
    // pair.
    CachedPairRecord coarse = p;
    coarse.key.windowKey = cacheBlock::coarseKind;
    records.pairs.push_back (coarse);
    return records;
}

TEST (ArchiveCacheBlock, EmptyBlobIsItsHeaderAndTwoCounts)
{
    const auto blob = buildCacheBlob ({});
    // Four 32-bit header words and two 64-bit counts make 16 + 16 = 32 bytes. With no records to
    // describe, no trailers follow the counts.
    const std::vector<std::uint8_t> golden = { 0x43, 0x4E, 0x56, 0x4B, 2, 0, 0, 0, 0x10, 2, 0, 0, 40, 0, 0, 0,
                                               0,    0,    0,    0,    0, 0, 0, 0, 0,    0, 0, 0, 0,  0, 0, 0 };
    EXPECT_EQ (blob, golden);
    EXPECT_EQ (blob.size(), cacheBlock::emptyBlobBytes);
    const auto parsed = parseCacheBlob (blob.data(), blob.size());
    ASSERT_TRUE (parsed.has_value());
    EXPECT_TRUE (parsed->objects.empty() && parsed->pairs.empty());
}

TEST (ArchiveCacheBlock, RecordsRoundTripByteForByte)
{
    const auto blob = buildCacheBlob (sampleRecords());
    const auto parsed = parseCacheBlob (blob.data(), blob.size());
    ASSERT_TRUE (parsed.has_value());
    ASSERT_EQ (parsed->objects.size(), 1u);
    ASSERT_EQ (parsed->pairs.size(), 2u);
    EXPECT_EQ (parsed->pairs[1].key.windowKey, cacheBlock::coarseKind);
    const auto again = buildCacheBlob (*parsed);
    // The size is asserted first so that the index stays inside both blobs. Building again from
    // the parsed records also covers fields that no expectation names, and the loop stops at the
    // first differing byte and prints its offset.
    ASSERT_EQ (again.size(), blob.size());
    for (std::size_t i = 0; i < blob.size(); ++i)
        ASSERT_EQ (again[i], blob[i]) << "byte " << i;
}

// Pairs measured on their objects' own hits keep that measurement; a blob
// written before there was one restores its pairs without it; a trailer cut
// short or speaking of other records marks the blob damaged; what it holds is
// made sound.
TEST (ArchiveCacheBlock, OwnHitTrailerOfOldAndDamagedBlobs)
{
    auto records = sampleRecords();
    // own and latest refer into records.pairs[0], and the memcmp checks below read through them,
    // so nothing may be added to records.pairs while they are in use.
    auto& own = records.pairs[0].entry.ownHits;
    own.onFirst.valid = 1;
    own.onFirst.hits = 40;
    own.onFirst.lag = 204.62;
    own.onFirst.polarity = -1;
    own.onFirst.peakRatio = 3.5;
    own.onFirst.prominenceDb = 31.0;
    own.onFirst.heardDb = -14.0;
    own.onFirst.weightedHz = 95.0;
    auto& latest = records.pairs[0].entry.latestHits;
    latest.onSecond = own.onFirst;
    latest.onSecond.lag = 158.44;
    const auto blob = buildCacheBlob (records);
    // The own-hit trailer, then the trailer of the latest hits, of one size,
    // then the pairs measured as one source.
    const auto trailer = (std::size_t) (4 + 8 + 2 * sizeof (OwnHitPair));
    // A trailer is a 4-byte tag, an 8-byte count and one record for each pair, here two. The sums
    // below peel whole trailers off the end of the blob, so a new trailer written after these must
    // be added to them.
    const auto oneSourceTrailer = (std::size_t) (4 + 8 + 2 * sizeof (GccPeak));

    const auto parsed = parseCacheBlob (blob.data(), blob.size());
    ASSERT_TRUE (parsed.has_value());
    ASSERT_EQ (parsed->pairs.size(), 2u);
    EXPECT_EQ (std::memcmp (&parsed->pairs[0].entry.ownHits, &own, sizeof (OwnHitPair)), 0);
    EXPECT_EQ (std::memcmp (&parsed->pairs[0].entry.latestHits, &latest, sizeof (OwnHitPair)), 0);
    // The second pair had no hits set, so a valid side here would mean that the records were
    // assigned to the wrong pair.
    EXPECT_FALSE (parsed->pairs[1].entry.ownHits.onFirst.valid);

    // Without its three trailers the blob ends after the last pair. That makes old.size() the
    // offset of the first trailer: its tag is there, its count 4 bytes on and the record of
    // pairs[0] 12 bytes on.
    const std::vector<std::uint8_t> old (blob.begin(), blob.end() - (std::ptrdiff_t) (2 * trailer + oneSourceTrailer));
    const auto fromOld = parseCacheBlob (old.data(), old.size());
    ASSERT_TRUE (fromOld.has_value());
    ASSERT_EQ (fromOld->pairs.size(), 2u);
    EXPECT_FALSE (fromOld->pairs[0].entry.ownHits.onFirst.valid);
    EXPECT_FALSE (fromOld->pairs[0].entry.latestHits.onSecond.valid);
    EXPECT_EQ (fromOld->pairs[0].entry.result.lag, records.pairs[0].entry.result.lag);

    // Written before the latest hits were measured: the own hits, nothing latest.
    const std::vector<std::uint8_t> ownOnly (blob.begin(), blob.end() - (std::ptrdiff_t) (trailer + oneSourceTrailer));
    // Trailers may be missing from the end as whole blocks, and what precedes them is still read.
    // ownOnly.size() is likewise the offset of the latest-hits trailer, which the next lines
    // damage.
    const auto fromOwnOnly = parseCacheBlob (ownOnly.data(), ownOnly.size());
    ASSERT_TRUE (fromOwnOnly.has_value());
    EXPECT_EQ (std::memcmp (&fromOwnOnly->pairs[0].entry.ownHits, &own, sizeof (OwnHitPair)), 0);
    EXPECT_FALSE (fromOwnOnly->pairs[0].entry.latestHits.onSecond.valid);
    auto otherLatestTag = blob;
    // Flipping one bit makes the tag unknown. The parser must then refuse the blob, not treat the
    // trailer as absent.
    otherLatestTag[ownOnly.size()] ^= 1;
    auto otherLatestCount = blob;
    // The count must equal the number of pairs, which is two: 1 is refused here and 3 further
    // down, so neither fewer nor more records are accepted.
    const std::int64_t one = 1;
    std::memcpy (otherLatestCount.data() + ownOnly.size() + 4, &one, 8);
    for (const auto* damaged : { &otherLatestTag, &otherLatestCount })
        EXPECT_FALSE (parseCacheBlob (damaged->data(), damaged->size()).has_value());

    const auto countAt = old.size() + 4;
    auto otherCount = blob;
    const std::int64_t three = 3;
    std::memcpy (otherCount.data() + countAt, &three, 8);
    auto otherTag = blob;
    otherTag[old.size()] ^= 1;
    // Five bytes less ends the blob inside its last trailer. A trailer that is absent means an
    // older blob, one that is partly there means damage.
    std::vector<std::uint8_t> cut (blob.begin(), blob.end() - 5);
    for (const auto* damaged : { &otherCount, &otherTag, &cut })
        EXPECT_FALSE (parseCacheBlob (damaged->data(), damaged->size()).has_value());

    // The structure stays intact here and just the values of one record are bad, so the blob must
    // be accepted and the values repaired one by one. Flags of 5, 7 and 9 become 1, a polarity of
    // 5 becomes 1 and a hit count of -3 becomes 0.
    auto unsound = blob;
    OwnHitPair bad;
    bad.onFirst.valid = 7;
    bad.onFirst.polarity = 5;
    bad.onFirst.hits = -3;
    bad.onFirst.lag = std::numeric_limits<double>::quiet_NaN();
    bad.onFirst.nextCycleAsHigh = 9;
    bad.onFirst.standsOut = 5;
    bad.onFirst.hitsAgree = 7;
    // A finite lag can be unusable too. This side is stored as valid and comes back invalid with
    // lag 0, whereas the first side, whose lag is NaN, gets lag 0 and stays valid.
    bad.onSecond.lag = 1.0e300;
    bad.onSecond.valid = 1;
    std::memcpy (unsound.data() + old.size() + 12, &bad, sizeof (bad));
    const auto sound = parseCacheBlob (unsound.data(), unsound.size());
    ASSERT_TRUE (sound.has_value());
    const auto& s = sound->pairs[0].entry.ownHits;
    EXPECT_EQ (s.onFirst.valid, 1);
    EXPECT_EQ (s.onFirst.polarity, 1);
    EXPECT_EQ (s.onFirst.hits, 0);
    EXPECT_EQ (s.onFirst.lag, 0.0);
    EXPECT_EQ (s.onFirst.nextCycleAsHigh, 1);
    EXPECT_EQ (s.onFirst.standsOut, 1);
    EXPECT_EQ (s.onFirst.hitsAgree, 1);
    EXPECT_FALSE (s.onSecond.valid);
    EXPECT_EQ (s.onSecond.lag, 0.0);
}

// A pair measured as one source keeps that measurement; a blob written
// before there was one restores its pairs unmeasured that way; a trailer that
// speaks of other records marks the blob damaged; what it holds is made sound.
TEST (ArchiveCacheBlock, OneSourceTrailerOfOldAndDamagedBlobs)
{
    auto records = sampleRecords();
    records.pairs[0].entry.oneSource = GccPeak{ 47.62, -1, {}, 0.93, 41.0, 288, {} };
    const auto blob = buildCacheBlob (records);
    const auto trailer = (std::size_t) (4 + 8 + 2 * sizeof (GccPeak));

    const auto parsed = parseCacheBlob (blob.data(), blob.size());
    ASSERT_TRUE (parsed.has_value());
    ASSERT_EQ (parsed->pairs.size(), 2u);
    EXPECT_EQ (std::memcmp (&parsed->pairs[0].entry.oneSource, &records.pairs[0].entry.oneSource, sizeof (GccPeak)), 0);
    // Zero frames is how an unmeasured peak reads, both for a pair without a measurement and for
    // one restored from a blob that lacks the trailer.
    EXPECT_EQ (parsed->pairs[1].entry.oneSource.frames, 0);

    // This trailer is the last in the blob, so cutting it leaves the two hit trailers in place and
    // old.size() is the offset of its tag.
    const std::vector<std::uint8_t> old (blob.begin(), blob.end() - (std::ptrdiff_t) trailer);
    const auto fromOld = parseCacheBlob (old.data(), old.size());
    ASSERT_TRUE (fromOld.has_value());
    ASSERT_EQ (fromOld->pairs.size(), 2u);
    EXPECT_EQ (fromOld->pairs[0].entry.oneSource.frames, 0);
    EXPECT_EQ (fromOld->pairs[0].entry.result.lag, records.pairs[0].entry.result.lag);

    auto otherTag = blob;
    otherTag[old.size()] ^= 1;
    auto otherCount = blob;
    const std::int64_t three = 3;
    std::memcpy (otherCount.data() + old.size() + 4, &three, 8);
    std::vector<std::uint8_t> cut (blob.begin(), blob.end() - 5);
    for (const auto* damaged : { &otherTag, &otherCount, &cut })
        EXPECT_FALSE (parseCacheBlob (damaged->data(), damaged->size()).has_value());

    auto unsound = blob;
    // The product overflows to infinity, so the record holds both kinds of non-finite value. The
    // padding bytes are filled on purpose: they must come back as zeros, not as whatever the blob
    // held.
    const GccPeak bad{ std::numeric_limits<double>::quiet_NaN(), 5, { 1, 2, 3, 4 }, 1.0e300 * 1.0e300, 2.0, -40, { 9, 9, 9, 9 } };
    std::memcpy (unsound.data() + old.size() + 12, &bad, sizeof (bad));
    const auto sound = parseCacheBlob (unsound.data(), unsound.size());
    ASSERT_TRUE (sound.has_value());
    const auto& peak = sound->pairs[0].entry.oneSource;
    EXPECT_EQ (peak.lag, 0.0);
    EXPECT_EQ (peak.polarity, 1);
    EXPECT_EQ (peak.similarity, 0.0);
    EXPECT_EQ (peak.frames, 0);
    const GccPeak zeroPadding;
    EXPECT_EQ (std::memcmp (peak.padding0, zeroPadding.padding0, sizeof (peak.padding0)), 0);
    EXPECT_EQ (std::memcmp (peak.padding1, zeroPadding.padding1, sizeof (peak.padding1)), 0);
}

// The lobe ratio of an own-hit side comes back as written; a record written
// before it existed holds zero bytes there and reads as "not measured"; a
// value no measurement gives reads as not measured too.
TEST (ArchiveCacheBlock, OwnHitLobeRatioSurvivesAndOutsideValuesReadAsNotMeasured)
{
    auto records = sampleRecords();
    auto& own = records.pairs[0].entry.ownHits.onFirst;
    own.valid = 1;
    own.hits = 12;
    own.lag = 180.49;
    own.peakRatio = 1.19;
    own.weightedHz = 1400.0;
    const auto blob = buildCacheBlob (records);
    // The own-hit trailer, then the trailer of the latest hits, of one size,
    // then the pairs measured as one source.
    const auto trailer = (std::size_t) (4 + 8 + 2 * sizeof (OwnHitPair));
    const auto oneSourceTrailer = (std::size_t) (4 + 8 + 2 * sizeof (GccPeak));
    // Steps back over the three trailers to the start of the first, then 12 bytes over its tag and
    // count to the record of pairs[0]. Adding the offset within OwnHitSide reaches the right float
    // because onFirst opens the pair's record.
    const auto lobeAt = blob.size() - oneSourceTrailer - 2 * trailer + 12 + offsetof (OwnHitSide, lobeRatio);

    struct Case
    {
        float stored, read;
    };
    // A negative, NaN or infinite ratio reads as 0, the same value that zero bytes give, so a
    // reader has one value to test for "not measured".
    const Case cases[] = { { 1.8f, 1.8f },
                           { 0.0f, 0.0f },
                           { -2.0f, 0.0f },
                           { std::numeric_limits<float>::quiet_NaN(), 0.0f },
                           { std::numeric_limits<float>::infinity(), 0.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        auto b = blob;
        std::memcpy (b.data() + lobeAt, &c.stored, sizeof (float));
        const auto parsed = parseCacheBlob (b.data(), b.size());
        ASSERT_TRUE (parsed.has_value());
        const auto& side = parsed->pairs[0].entry.ownHits.onFirst;
        EXPECT_EQ (side.lobeRatio, c.read);
        // A rejected ratio costs that one field; the rest of the side stays as stored.
        EXPECT_EQ (side.lag, own.lag);
    }
}

TEST (ArchiveCacheBlock, ForeignHeadersAndOverLimitListsIgnoreTheWholeBlock)
{
    const auto good = buildCacheBlob (sampleRecords());
    // Each call patches a fresh copy, so a case differs from an acceptable blob in one header word
    // and can fail for that reason alone.
    const auto withInt32 = [&] (std::size_t offset, std::int32_t value)
    {
        auto b = good;
        std::memcpy (b.data() + offset, &value, 4);
        return b;
    };
    // Offset of the first pair's window count: header, object count, the object record, pair count, the key and result.
    const std::size_t objectRecord = 8 + 5 + 8 + 8 + 8 + 4 + 2 * 528 + 2;
    // The object record is 1099 bytes, where 8 + 5 is the length and text of the id "src-a". The
    // window count of the first pair is then at 24 + 1099 + 8 + 28 + 528 = 1687. A different id in
    // sampleRecords moves this offset.
    const std::size_t windowCountAt = 24 + objectRecord + 8 + 28 + 528;
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> blob;
    };
    auto tooManyWindows = good;
    // One above the limit, with no such windows in the blob: the count has to be refused as it
    // stands, before memory is reserved for it.
    const std::int64_t many = cacheBlock::maxWindows + 1;
    std::memcpy (tooManyWindows.data() + windowCountAt, &many, 8);
    auto hugeObjectCount = good;
    const std::int64_t objects = cacheBlock::maxObjects + 1;
    std::memcpy (hugeObjectCount.data() + 16, &objects, 8);
    auto countPastEnd = good;
    // Two pairs are stored and five announced, so the bytes after the second pair get read as
    // further pairs until the blob cannot supply them.
    const std::int64_t fivePairs = 5;
    std::memcpy (countPastEnd.data() + 24 + objectRecord, &fivePairs, 8);

    // The header values sit right beside accepted ones: versions 1 and 3 around 2, and image sizes
    // 199 and 529 around the 200 and 528 that other tests read. The 20-byte blob ends halfway
    // through the object count, which occupies bytes 16 to 23.
    const Case cases[] = {
        { "magic", withInt32 (0, 0x12345678) },
        { "version 1", withInt32 (4, 1) },
        { "version 3", withInt32 (4, 3) },
        { "image size 199", withInt32 (8, 199) },
        { "image size 529", withInt32 (8, 529) },
        { "layout word 41", withInt32 (12, 41) },
        { "100001 windows", tooManyWindows },
        { "object count over its limit", hugeObjectCount },
        { "pair count past the end", countPastEnd },
        { "cut inside a record", std::vector<std::uint8_t> (good.begin(), good.end() - 3) },
        { "header only", std::vector<std::uint8_t> (good.begin(), good.begin() + 20) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_FALSE (parseCacheBlob (c.blob.data(), c.blob.size()).has_value());
    }
}

TEST (ArchiveCacheBlock, UntrustedRecordsAreDroppedAndImagesMadeSound)
{
    auto records = sampleRecords();
    records.pairs[0].entry.result.verdict = 1; // uncertain without dominance: dropped
    // This pair is second when written but first after parsing, since the one before it is
    // dropped. Bad values in a trusted record are repaired and do not cost the record.
    auto& kept = records.pairs[1].entry.result;
    kept.confidence = std::numeric_limits<double>::quiet_NaN();
    kept.polarity = 7;
    kept.bandCount = 99;
    kept.confirmed = 5;
    auto blob = buildCacheBlob (records);
    const auto parsed = parseCacheBlob (blob.data(), blob.size());
    ASSERT_TRUE (parsed.has_value());
    ASSERT_EQ (parsed->pairs.size(), 1u);
    const auto& r = parsed->pairs[0].entry.result;
    EXPECT_EQ (r.confidence, 0.0);
    EXPECT_EQ (r.polarity, 1);
    EXPECT_EQ (r.bandCount, 0);
    EXPECT_EQ (r.confirmed, 1);

    records = sampleRecords();
    // A mark on the measurement is enough to drop the object, although its load result is still
    // sound. The blob as a whole remains readable.
    records.objects[0].measurement.midSideMark = 1;
    blob = buildCacheBlob (records);
    EXPECT_TRUE (parseCacheBlob (blob.data(), blob.size())->objects.empty());
}

TEST (ArchiveCacheBlock, ShortImagesKeepDefaultsAndDropWideStereoShifts)
{
    // A blob of an earlier version with 200-byte results.
    const auto shortBlob = [] (double lag)
    {
        // Written by hand because buildCacheBlob produces 528-byte images. The order is the
        // header, one object (id, range, identity, channels, two images, two flag bytes) and a
        // pair count of 0, with no trailers.
        ByteWriter w;
        w.appendInt32 (cacheBlock::magic);
        w.appendInt32 (2);
        w.appendInt32 (200);
        w.appendInt32 (40);
        w.appendInt64 (1);
        w.appendInt64 (1);
        w.appendBytes ("k", 1);
        w.appendInt64 (0);
        w.appendInt64 (100);
        w.appendInt64 (5);
        w.appendInt32 (2);
        auto r = sureResult (lag);
        // refineBand lies beyond the first 200 bytes, so this 2 never reaches the blob. Reading it
        // back would mean that the parser had taken bytes from past the short image.
        r.refineBand = 2;
        w.appendBytes (&r, 200);
        w.appendBytes (&r, 200);
        w.bytes.push_back (1);
        w.bytes.push_back (0);
        w.appendInt64 (0);
        return w.bytes;
    };
    // 12.0 itself is still allowed, and the limit holds for both signs.
    for (const auto& [lag, kept] : { std::pair{ 12.0, true }, std::pair{ 12.5, false }, std::pair{ -12.5, false } })
    {
        const auto blob = shortBlob (lag);
        const auto parsed = parseCacheBlob (blob.data(), blob.size());
        ASSERT_TRUE (parsed.has_value());
        ASSERT_EQ (parsed->objects.size(), kept ? 1u : 0u) << lag;
        if (kept)
        {
            EXPECT_EQ (parsed->objects[0].measurement.refineBand, -1); // beyond byte 200: the default
        }
    }
}

//==============================================================================
TEST (ArchiveSectionBlobs, HeardMaskRangesAreSortedMergedAndChecked)
{
    ByteWriter w;
    w.appendInt64 (5); // any non-zero "all" is set
    w.appendInt64 (4);
    // Out of order on purpose: 100-200 and 150-300 overlap and merge into 100-300, 500-600 moves
    // behind them, and 900-800 ends before it starts and is left out without failing the mask.
    for (const auto& [a, b] : { std::pair<std::int64_t, std::int64_t>{ 500, 600 }, { 100, 200 }, { 150, 300 }, { 900, 800 } })
    {
        w.appendInt64 (a);
        w.appendInt64 (b);
    }
    ByteCursor c (w.bytes.data(), w.bytes.size());
    araLive::HeardMask mask;
    ASSERT_TRUE (parseHeardMask (c, mask));
    EXPECT_TRUE (mask.allHeard);
    const std::vector<std::pair<std::int64_t, std::int64_t>> expected = { { 100, 300 }, { 500, 600 } };
    EXPECT_EQ (mask.ranges, expected);

    ByteWriter tooMany;
    tooMany.appendInt64 (0);
    // No ranges follow, but the same refusal is wanted for the count alone. The next mask
    // announces two ranges and holds half of one.
    tooMany.appendInt64 (sectionLimits::maxHeardRanges + 1);
    ByteCursor c2 (tooMany.bytes.data(), tooMany.bytes.size());
    EXPECT_FALSE (parseHeardMask (c2, mask));
    ByteWriter missing;
    missing.appendInt64 (0);
    missing.appendInt64 (2);
    missing.appendInt64 (1);
    ByteCursor c3 (missing.bytes.data(), missing.bytes.size());
    EXPECT_FALSE (parseHeardMask (c3, mask));
}

TEST (ArchiveSectionBlobs, SnapshotResultSetFollowsWhatIsStored)
{
    struct Case
    {
        std::int64_t active, flags;
        std::int32_t expected;
    };
    // The flags tell which sets are stored, value 1 for the first and 2 for the second. An active
    // number above 2 counts as 2 and one below 0 as 0, and a set that is not stored gives 0. So 7
    // with flags 2 yields 2, but 7 with flags 1 yields 0.
    for (const auto& c : { Case{ 1, 0, 0 }, Case{ 1, 1, 1 }, Case{ 7, 2, 2 }, Case{ 7, 1, 0 }, Case{ -1, 3, 0 }, Case{ 2, 3, 2 } })
    {
        ByteWriter w;
        w.appendInt64 (c.active);
        w.appendInt64 (c.flags);
        w.appendInt64 (0);
        w.appendInt64 (0);
        const auto snap = decodeSnapshot (w.bytes.data(), w.bytes.size());
        ASSERT_TRUE (snap.has_value());
        EXPECT_EQ (snap->activeResultSet, c.expected) << c.active << "/" << c.flags;
    }
}

TEST (ArchiveSectionBlobs, ThumbnailBytesRoundToEvenAndHostileListsAreSkipped)
{
    // 0.5 * 255 is 127.5, which goes to the even neighbour 128. Values outside 0 to 1 are limited,
    // and NaN gives 0 instead of an undefined conversion.
    EXPECT_EQ (thumbnailByte (0.5f), 128);
    EXPECT_EQ (thumbnailByte (-1.0f), 0);
    EXPECT_EQ (thumbnailByte (2.0f), 255);
    EXPECT_EQ (thumbnailByte (std::numeric_limits<float>::quiet_NaN()), 0);

    ThumbnailRecord t;
    t.key = { "a", 0, 10 };
    t.peaks.assign (256, 0.5f);
    t.rms.assign (256, 0.25f);
    // The same record twice: finding both shows that the parser consumed exactly the first one's
    // bytes and does not merge equal keys.
    const auto blob = buildThumbnailBlob ({ t, t });
    auto parsed = parseThumbnailBlob (blob.data(), blob.size());
    ASSERT_EQ (parsed.size(), 2u);
    // The value comes back as 128 / 255, about 0.502, since a list is stored at byte precision.
    EXPECT_FLOAT_EQ (parsed[0].peaks[0], 128.0f / 255.0f);

    ByteWriter w;
    w.appendInt32 (2);
    w.appendString ("long");
    w.appendInt64 (0);
    w.appendInt64 (1);
    w.appendInt32 (5000);
    // All 5000 bytes are present, so the list is turned down for its length and not for missing
    // data. The second record then tries a negative count.
    w.bytes.resize (w.bytes.size() + 5000, 7);
    w.appendInt32 (0);
    w.appendString ("negative");
    w.appendInt64 (0);
    w.appendInt64 (1);
    w.appendInt32 (-1);
    parsed = parseThumbnailBlob (w.bytes.data(), w.bytes.size());
    EXPECT_TRUE (parsed.empty());
}

TEST (ArchiveSectionBlobs, MeasurementsReadInBothBinFormsAndCutEntriesAreNotKept)
{
    auto m = std::make_shared<PhaseMeasure>();
    m->frames = 40;
    m->blocks = 2;
    m->halfFrames = { 16, 16 };
    // The test values are exact in 32-bit floats, so storing them loses nothing and they can be
    // compared for equality. Bin 4096 is the last one, where a loop ending one bin early would
    // show.
    m->cross[5] = { 1.5, -2.0 };
    m->halfAutoSecond[1][4096] = 3.0;
    const auto blob = buildMeasurementBlob ({ { 77, m, 1.25 }, { 78, m, std::nullopt } });
    // An entry is 36 bytes plus 4097 bins of 64 bytes, 262244 in all.
    EXPECT_EQ (blob.size(), 2u * (36u + 4097u * 64u));
    auto parsed = parseMeasurementBlob (blob.data(), blob.size());
    ASSERT_EQ (parsed.size(), 2u);
    EXPECT_EQ (parsed[0].value, 1.25);
    EXPECT_FALSE (parsed[1].value.has_value());
    EXPECT_EQ (parsed[1].measure->cross[5], std::complex<double> (1.5, -2.0));
    EXPECT_EQ (parsed[1].measure->halfAutoSecond[1][4096], 3.0);
    EXPECT_EQ (buildMeasurementBlob (parsed), blob);

    // The same entries with only the 14 values per bin.
    ByteWriter shortForm;
    for (int e = 0; e < 2; ++e)
    {
        // The 36 bytes are copied unchanged, so they do not tell the two forms apart. Each bin
        // then gives 56 of its 64 bytes, 14 values of 4 bytes, which shortens an entry to 229468
        // bytes.
        shortForm.appendBytes (blob.data() + e * (36 + 4097 * 64), 36);
        for (int k = 0; k < 4097; ++k)
            shortForm.appendBytes (blob.data() + e * (36 + 4097 * 64) + 36 + k * 64, 56);
    }
    parsed = parseMeasurementBlob (shortForm.bytes.data(), shortForm.bytes.size());
    ASSERT_EQ (parsed.size(), 2u);
    // Rebuilding gives the full form again, so the two values per bin that the short form lacks
    // must be filled in as this measurement had them.
    EXPECT_EQ (buildMeasurementBlob (parsed), blob);

    const std::vector<std::uint8_t> cut (blob.begin(), blob.end() - 1);
    // The missing byte belongs to the second entry, so that entry goes and the complete first one
    // stays.
    EXPECT_EQ (parseMeasurementBlob (cut.data(), cut.size()).size(), 1u);
}

TEST (ArchiveSectionBlobs, LiveRecordsOfEarlierVersionsAndTheirFaults)
{
    // Builds a flags word, 13 further words, a phase count and as many doubles as asked. The count
    // and the doubles are separate arguments so that a record can announce more than it holds.
    const auto record = [] (std::int64_t flags, std::int64_t phaseCount, int doublesAfter)
    {
        ByteWriter w;
        w.appendInt64 (flags);
        for (int i = 0; i < 13; ++i)
            w.appendInt64 (i == 1 ? -1 : 0); // polarity -1
        w.appendInt64 (phaseCount);
        for (int i = 0; i < doublesAfter; ++i)
            w.appendDouble (0.5);
        return w.bytes;
    };
    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        bool accepted;
    };
    // Flag value 4 makes the parser read on past the flags. Two phase values follow their count,
    // then a profile count of 1 and its value, which the checks on the curve below expect.
    auto good = record (4 | 1, 2, 2);
    ByteWriter tail;
    tail.appendInt64 (1);
    tail.appendDouble (0.25);
    good.insert (good.end(), tail.bytes.begin(), tail.bytes.end());
    // The rejected counts are 4097, one over the limit, then -1, then 3 with two values present.
    // The last record has 4 bytes where the flags alone need 8.
    const Case cases[] = {
        { "flags only", record (1, 0, 0), true },           { "complete", good, true },
        { "count above 4096", record (4, 4097, 0), false }, { "negative count", record (4, -1, 0), false },
        { "reads past its end", record (4, 3, 2), false },  { "shorter than its flags", std::vector<std::uint8_t> (4, 0), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SavedLiveRecord r;
        std::vector<std::uint8_t> bytes = c.bytes;
        // The lambda writes at least 15 words, 120 bytes; cutting to 8 leaves the flags alone.
        // Without flag value 4 such a record is complete.
        if (std::string (c.what) == "flags only")
            bytes.resize (8);
        ByteCursor cursor (bytes.data(), bytes.size());
        EXPECT_EQ (parseLiveRecord (cursor, r), c.accepted);
        if (c.accepted && r.hasResult)
        {
            EXPECT_EQ (r.result.polarity, -1);
            EXPECT_EQ (r.curve.usableBins, 2);
            ASSERT_EQ (r.curve.profile.size(), 1u);
            EXPECT_EQ (r.curve.profile[0], 0.25f);
        }
    }
}

TEST (ArchiveCodec, MalformedUtf8AndControlCharactersAreMadeSafe)
{
    // The sequence lacks its third byte. Each of its two stray bytes becomes a replacement
    // character of its own, so the result has three characters.
    const std::uint8_t truncated[] = { 'a', 0xE2, 0x82 };
    EXPECT_EQ (decodeUtf8 (truncated, sizeof (truncated)),
               juce::String ("a") + juce::String::charToString (0xfffd) + juce::String::charToString (0xfffd));
    // An overlong two-byte form of "/". It must give two characters, not the slash that its bits
    // spell.
    const std::uint8_t overlong[] = { 0xC0, 0xAF };
    EXPECT_EQ (decodeUtf8 (overlong, 2).length(), 2);
    EXPECT_EQ (decodeUtf8 (reinterpret_cast<const std::uint8_t*> ("\xD0\xA1"), 2), juce::String::fromUTF8 ("С"));
    // The backslash is escaped along with the quote and the newline. Otherwise text that already
    // contains \x27 would look the same in the log as an escaped quote.
    EXPECT_EQ (escapeForLog ("id'\n\\x"), "id\\x27\\x0a\\x5cx");
}

} // namespace
} // namespace kvn::archive
