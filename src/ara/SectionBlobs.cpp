/*
 * Writes and reads the byte sections of a saved document: heard ranges, result snapshots, live
 * records, thumbnails and phase measurements. The writers append bare values without field names,
 * so the order of the calls is the format and a reader has to mirror it exactly. Readers bound
 * counts before looping and replace many out-of-range values with defaults. They differ in how
 * they fail: the mask, snapshot and live record readers reject the whole record, while the two
 * blob readers return the entries gathered up to that point.
 */
#include "ara/SectionBlobs.h"

#include "ara/ArchiveCodec.h"
#include "dsp/PhaseMeasure.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvn::archive
{
using namespace sectionLimits;

void appendHeardMask (ByteWriter& w, const araLive::HeardMask& mask)
{
    w.appendInt64 (mask.allHeard ? 1 : 0);
    w.appendInt64 ((std::int64_t) mask.ranges.size());
    for (const auto& [start, end] : mask.ranges)
    {
        w.appendInt64 (start);
        w.appendInt64 (end);
    }
}

bool parseHeardMask (ByteCursor& c, araLive::HeardMask& mask)
{
    std::int64_t all = 0, count = 0;
    if (c.remaining() < 16)
        return false;
    c.getInt64 (all);
    c.getInt64 (count);
    // Tested before the reserve, so a damaged count cannot ask for a huge allocation and the loop
    // cannot run out of bytes. With 40 bytes left a count of 3 is refused, because 40 / 16 is 2.
    // The caller's mask is still untouched on this return.
    if (count < 0 || count > maxHeardRanges || (std::uint64_t) count > c.remaining() / 16)
        return false;

    mask = araLive::HeardMask{};
    mask.allHeard = all != 0;
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    ranges.reserve ((std::size_t) count);
    for (std::int64_t i = 0; i < count; ++i)
    {
        std::int64_t start = 0, end = 0;
        c.getInt64 (start);
        c.getInt64 (end);
        if (end > start)
            ranges.emplace_back (start, end);
    }
    // The engine relies on sorted, separate ranges: merge whatever the file says.
    std::sort (ranges.begin(), ranges.end());
    // After the sort, comparing with the last kept range is enough. Touching ranges join too, and
    // max keeps a contained range from shortening its holder: [0, 10), [10, 20) and [15, 18)
    // become [0, 20).
    for (const auto& r : ranges)
    {
        if (!mask.ranges.empty() && r.first <= mask.ranges.back().second)
            mask.ranges.back().second = std::max (mask.ranges.back().second, r.second);
        else
            mask.ranges.push_back (r);
    }
    return true;
}

std::vector<std::uint8_t> encodeSnapshot (const SourceResultSnapshot& s)
{
    ByteWriter w;
    w.appendInt64 (s.activeResultSet);
    w.appendInt64 ((s.liveStored != 0 ? 1 : 0) + (s.attackStored != 0 ? 2 : 0));
    appendHeardMask (w, s.heard);
    // bytes is a member of w, which a plain return would copy; the move hands over the buffer.
    return std::move (w.bytes);
}

std::optional<SourceResultSnapshot> decodeSnapshot (const std::uint8_t* data, std::size_t size)
{
    ByteCursor c (data, size);
    std::int64_t active = 0, flags = 0;
    if (!c.getInt64 (active) || !c.getInt64 (flags))
        return std::nullopt;
    SourceResultSnapshot s;
    s.activeResultSet = (std::int32_t) std::clamp<std::int64_t> (active, 0, 2);
    s.liveStored = (flags & 1) != 0 ? 1 : 0;
    s.attackStored = (flags & 2) != 0 ? 1 : 0;
    if (!parseHeardMask (c, s.heard))
        return std::nullopt;
    // An active set must have its results stored. An active value of 5 with flags 1 is clamped to
    // 2, finds attackStored 0 and falls back to 0.
    if ((s.activeResultSet == 2 && s.attackStored == 0) || (s.activeResultSet == 1 && s.liveStored == 0))
        s.activeResultSet = 0;
    return s;
}

//==============================================================================
namespace
{
/** Reads 8 bytes while they are there; marks the record overrun otherwise. */
struct LiveRecordReader
{
    ByteCursor& c;
    // Once set it is not cleared, so a caller can read a run of fields and test once at the end.
    bool overrun = false;

    std::int64_t int64()
    {
        std::int64_t v = 0;
        if (!c.getInt64 (v))
            overrun = true;
        return v;
    }
    double real (double fallback = 0.0)
    {
        double v = 0.0;
        if (!c.getDouble (v))
            overrun = true;
        return std::isfinite (v) ? v : fallback;
    }
};
} // namespace

// Moves the caller's cursor along, so records can be read one after another; a record without a
// result ends after its 8 flag bytes. After a false return the record may be partly filled.
bool parseLiveRecord (ByteCursor& c, SavedLiveRecord& record)
{
    std::int64_t flags = 0;
    if (!c.getInt64 (flags))
        return false;
    record.liveFlagA = (flags & 1) != 0;
    record.liveFlagB = (flags & 2) != 0;
    record.hasResult = (flags & 4) != 0;
    record.leftRight = (flags & 8) != 0;
    if (!record.hasResult)
        return true;
    // 48 bytes are the six result values from lag to weak, 8 bytes apiece. The curve that follows
    // has no check up front and relies on the overrun flag.
    if (c.remaining() < 48)
        return false;

    LiveRecordReader r{ c };
    auto& result = record.result;
    result.lag = r.real();
    const auto polarity = r.int64();
    result.polarity = polarity == -1 ? -1 : 1;
    result.confidence = r.real();
    result.similarity = r.real();
    const auto verdict = r.int64();
    result.verdict = verdict >= 0 && verdict <= 2 ? (std::int32_t) verdict : 0;
    result.weak = r.int64() != 0 ? 1 : 0;

    auto& curve = record.curve;
    curve.valid = r.int64() != 0;
    curve.sampleRate = r.real (curve.sampleRate);
    if (!(curve.sampleRate > 0.0))
        curve.sampleRate = PhaseCurve{}.sampleRate;
    curve.meanCoherence = r.real();
    curve.maxPhase = r.real();
    curve.gainDb = r.real();
    curve.maxPhaseHz = r.real();
    curve.coherentLimitHz = r.real();

    const auto phaseCount = r.int64();
    if (phaseCount < 0 || phaseCount > maxCurveValues)
        return false;
    curve.phase.clear();
    // The overrun test stops at the first missing value; without it, a count larger than the data
    // would fill the curve with made-up entries up to maxCurveValues.
    for (std::int64_t i = 0; i < phaseCount && !r.overrun; ++i)
        curve.phase.push_back (r.real());
    curve.usableBins = (std::int32_t) phaseCount;

    const auto profileCount = r.int64();
    if (profileCount < 0 || profileCount > maxCurveValues)
        return false;
    curve.profile.clear();
    for (std::int64_t i = 0; i < profileCount && !r.overrun; ++i)
        curve.profile.push_back ((float) r.real());
    return !r.overrun;
}

//==============================================================================
std::uint8_t thumbnailByte (float x) noexcept
{
    // The negated test below also catches NaN. An x of 0.5 gives 127.5, which rounds to 128 in the
    // default rounding mode and is read back as 128 / 255, about 0.502.
    const float scaled = x * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return (std::uint8_t) std::nearbyint (scaled);
}

std::vector<std::uint8_t> buildThumbnailBlob (const std::vector<ThumbnailRecord>& records)
{
    ByteWriter w;
    w.appendInt32 ((std::int32_t) records.size());
    for (const auto& r : records)
    {
        w.appendString (juce::String::fromUTF8 (r.key.sourceId.data(), (int) r.key.sourceId.size()));
        w.appendInt64 (r.key.fileStart);
        w.appendInt64 (r.key.fileEnd);
        for (const auto* list : { &r.peaks, &r.rms })
        {
            // The length is written after the cap, so it matches the bytes that follow and stays
            // within what parseThumbnailBlob accepts.
            const auto n = std::min<std::size_t> (list->size(), (std::size_t) maxThumbnailValues);
            w.appendInt32 ((std::int32_t) n);
            for (std::size_t i = 0; i < n; ++i)
                w.bytes.push_back (thumbnailByte ((*list)[i]));
        }
    }
    return std::move (w.bytes);
}

std::vector<ThumbnailRecord> parseThumbnailBlob (const std::uint8_t* data, std::size_t size)
{
    std::vector<ThumbnailRecord> out;
    ByteCursor c (data, size);
    std::int32_t count = 0;
    if (!c.getInt32 (count))
        return out;
    for (std::int32_t i = 0; i < count && i < maxThumbnailEntries && c.remaining() > 0; ++i)
    {
        ThumbnailRecord r;
        juce::String key;
        c.getString (key);
        r.key.sourceId = key.toStdString();
        c.getInt64 (r.key.fileStart);
        c.getInt64 (r.key.fileEnd);
        bool ended = false, skipped = false;
        for (auto* list : { &r.peaks, &r.rms })
        {
            std::int32_t n = 0;
            c.getInt32 (n);
            // A negative length leaves no way to find the next entry, so parsing ends here; this
            // record is dropped and the earlier ones are kept.
            if (n < 0)
            {
                ended = true;
                break;
            }
            if (n > maxThumbnailValues)
            {
                // A list longer than any the writer makes is skipped whole.
                c.skip (std::min<std::size_t> ((std::size_t) n, c.remaining()));
                skipped = true;
                // Goes on to the second list although the record is already given up: its bytes
                // must be consumed too, or the next entry would be read from the middle of this
                // one.
                continue;
            }
            const auto take = std::min<std::size_t> ((std::size_t) n, c.remaining());
            for (std::size_t k = 0; k < take; ++k)
                list->push_back ((float) c.data()[k] / 255.0f);
            c.skip (take);
        }
        if (ended)
            break;
        if (!skipped)
            out.push_back (std::move (r));
    }
    return out;
}

//==============================================================================
namespace
{
// Key 8, bin count 4, four 32-bit counts 16 and the value 8: 36 bytes before the bins.
constexpr std::size_t measureHeaderBytes = 8 + 4 + 4 * 4 + 8;

float narrow (double x) noexcept
{
    return (float) x;
}

double widen (float x) noexcept
{
    return std::isfinite (x) ? (double) x : 0.0;
}

// Tells whether a position is a plausible entry border: the blob's end, or a key followed by the
// expected bin count. It reads through its own cursor, so the caller's position does not move.
bool binsFollow (const std::uint8_t* at, std::size_t left)
{
    if (left == 0)
        return true;
    ByteCursor c (at, left);
    std::uint64_t key = 0;
    std::int32_t bins = 0;
    return c.getUInt64 (key) && c.getInt32 (bins) && bins == measureBins;
}
} // namespace

std::vector<std::uint8_t> buildMeasurementBlob (const std::vector<MeasurementRecord>& records)
{
    ByteWriter w;
    for (const auto& r : records)
    {
        const auto& m = *r.measure;
        const auto bins = (std::int32_t) m.cross.size();
        w.appendUInt64 (r.key);
        w.appendInt32 (bins);
        w.appendInt32 (m.frames);
        w.appendInt32 (m.blocks);
        w.appendInt32 (m.halfFrames[0]);
        w.appendInt32 (m.halfFrames[1]);
        w.appendDouble (r.value.value_or (std::numeric_limits<double>::quiet_NaN()));
        // Lists shorter than cross are filled up with zeros, which keeps the number of floats per
        // bin fixed.
        const auto at = [] (const auto& v, std::size_t i)
        { return i < v.size() ? v[i] : typename std::decay_t<decltype (v)>::value_type{}; };
        for (std::size_t k = 0; k < (std::size_t) bins; ++k)
        {
            const auto cross = at (m.cross, k), phasor = at (m.blockPhasors, k);
            // The position in this list is the format: parseMeasurementBlob picks up indexes 0 to
            // 13 in the same order. The last two are zero filler that it does not copy into the
            // measure.
            const float values[measureFloatsPerBin] = { narrow (cross.real()),
                                                        narrow (cross.imag()),
                                                        narrow (at (m.autoFirst, k)),
                                                        narrow (at (m.autoSecond, k)),
                                                        narrow (phasor.real()),
                                                        narrow (phasor.imag()),
                                                        narrow (at (m.halfCross[0], k).real()),
                                                        narrow (at (m.halfCross[0], k).imag()),
                                                        narrow (at (m.halfAutoFirst[0], k)),
                                                        narrow (at (m.halfAutoSecond[0], k)),
                                                        narrow (at (m.halfCross[1], k).real()),
                                                        narrow (at (m.halfCross[1], k).imag()),
                                                        narrow (at (m.halfAutoFirst[1], k)),
                                                        narrow (at (m.halfAutoSecond[1], k)),
                                                        0.0f,
                                                        0.0f };
            for (auto v : values)
                w.appendFloat (v);
        }
    }
    return std::move (w.bytes);
}

std::vector<MeasurementRecord> parseMeasurementBlob (const std::uint8_t* data, std::size_t size)
{
    std::vector<MeasurementRecord> out;
    ByteCursor c (data, size);
    const std::size_t fullBytes = (std::size_t) measureBins * measureFloatsPerBin * 4;
    const std::size_t shortBytes = (std::size_t) measureBins * measureValuesPerBin * 4;
    while (c.remaining() >= measureHeaderBytes)
    {
        MeasurementRecord r;
        std::int32_t bins = 0, frames = 0, blocks = 0, even = 0, odd = 0;
        double value = 0.0;
        c.getUInt64 (r.key);
        c.getInt32 (bins);
        // The sizes above are computed from measureBins, so with any other count the start of the
        // next entry is unknown and parsing ends.
        if (bins != measureBins)
            break;
        c.getInt32 (frames);
        c.getInt32 (blocks);
        c.getInt32 (even);
        c.getInt32 (odd);
        c.getDouble (value);

        // Blobs of either bin form: the one whose end is the blob's end or the next entry's start.
        const auto left = c.remaining();
        int perBin = 0;
        // The full form is tried first. If neither form ends at a border, the entry is still taken
        // as full when enough bytes are left, so damage behind it does not cost this entry as
        // well.
        if (left >= fullBytes && binsFollow (c.data() + fullBytes, left - fullBytes))
            perBin = measureFloatsPerBin;
        else if (left >= shortBytes && binsFollow (c.data() + shortBytes, left - shortBytes))
            perBin = measureValuesPerBin;
        else if (left >= fullBytes)
            perBin = measureFloatsPerBin;
        else
            break; // a cut-off entry is not restored

        auto m = std::make_shared<PhaseMeasure>();
        m->frames = std::max (frames, 0);
        m->blocks = std::max (blocks, 0);
        m->halfFrames = { std::max (even, 0), std::max (odd, 0) };
        for (std::size_t k = 0; k < (std::size_t) measureBins; ++k)
        {
            // The zero start matters for the shorter form: values from perBin upwards are not read
            // and stay 0.
            float v[measureFloatsPerBin]{};
            for (int i = 0; i < perBin; ++i)
                c.getFloat (v[i]);
            // Written by index without a resize, so a fresh PhaseMeasure must already hold
            // measureBins elements in these lists.
            m->cross[k] = { widen (v[0]), widen (v[1]) };
            m->autoFirst[k] = widen (v[2]);
            m->autoSecond[k] = widen (v[3]);
            m->blockPhasors[k] = { widen (v[4]), widen (v[5]) };
            m->halfCross[0][k] = { widen (v[6]), widen (v[7]) };
            m->halfAutoFirst[0][k] = widen (v[8]);
            m->halfAutoSecond[0][k] = widen (v[9]);
            m->halfCross[1][k] = { widen (v[10]), widen (v[11]) };
            m->halfAutoFirst[1][k] = widen (v[12]);
            m->halfAutoSecond[1][k] = widen (v[13]);
        }
        r.measure = std::move (m);
        // NaN is how buildMeasurementBlob writes a missing value, so it leaves r.value empty; an
        // infinity becomes a present value of 0.
        if (!std::isnan (value))
            r.value = std::isfinite (value) ? value : 0.0;
        out.push_back (std::move (r));
    }
    return out;
}

} // namespace kvn::archive
