/*
 * Turns an instance's settings, alignment result and phase correction into a versioned byte chunk
 * and back. The write function copies shared values under the insert's resultLock, then streams
 * them in a fixed order that read has to follow field by field. The format grows by appending:
 * version 1 holds bypass and trim, 2 adds the carried words, 3 the result and 4 the correction.
 * Reading first parses into locals, then assigns them to the insert and finally publishes the
 * taps.
 */
#include "shell/StateChunk.h"

#include "dsp/PhaseCurveMeasurement.h"
#include "shell/StereoInsertState.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace kvn::stateChunk
{
namespace
{
/** Little-endian reads over the host's bytes that never pass the end: a value
    that is not wholly there reads as 0 and ends the data. */
class ChunkReader
{
public:
    // Null data counts as length 0, so the pointer is never dereferenced. The bytes are borrowed
    // and must outlive the reader.
    ChunkReader (const void* data, std::size_t size)
        : bytes (static_cast<const std::uint8_t*> (data))
        , length (data != nullptr ? size : 0)
    {
    }

    template <typename Value>
    Value read()
    {
        static_assert (std::is_arithmetic_v<Value>);
        Value value{};
        // Position never exceeds length, so the subtraction cannot wrap. With 3 bytes left, a
        // 4-byte read returns 0 and moves to the end, which makes all later reads return 0 as
        // well.
        if (length - position < sizeof (Value))
        {
            position = length;
            return value;
        }

        // Assemble from little-endian bytes so the chunk means the same on any machine.
        std::uint64_t bits = 0;
        // The first byte is the lowest: 01 02 00 00 gives 1 + 2 * 256 = 513.
        for (std::size_t i = 0; i < sizeof (Value); ++i)
            bits |= (std::uint64_t) bytes[position + i] << (8 * i);
        position += sizeof (Value);

        if constexpr (sizeof (Value) == 1)
            value = (Value) bits;
        else
        {
            using Bits = std::conditional_t<sizeof (Value) == 4, std::uint32_t, std::uint64_t>;
            // Narrowing to an integer of the value's own size and copying its bits restores floats
            // and doubles exactly; a plain cast would convert the number instead.
            const auto narrow = (Bits) bits;
            std::memcpy (&value, &narrow, sizeof (Value));
        }
        return value;
    }

    bool readBool() { return read<std::uint8_t>() != 0; }
    std::size_t remaining() const { return length - position; }

private:
    const std::uint8_t* bytes;
    std::size_t length;
    std::size_t position = 0;
};

// A parsed correction held apart from the insert until the whole chunk is read. A null fir means
// that the chunk held no usable filter.
struct RestoredCorrection
{
    PhaseCurve curve;
    std::shared_ptr<PhaseFir> fir;
    double lowerEdgeHz = 0.0;
    double upperEdgeHz = 0.0;
};

/** Reads a count and that many values. A count beyond what the format can
    hold means the rest of the block is not what it claims to be: false, the
    list left empty. Within the limit a list cut short keeps its length, its
    missing values 0. */
template <typename Value>
bool readList (ChunkReader& in, std::int32_t limit, std::vector<Value>& list)
{
    const auto count = in.read<std::int32_t>();
    // Tested before the resize, so a damaged count cannot demand a huge allocation.
    if (count > limit)
        return false;
    // A negative count gives an empty list and still returns true, so parsing goes on.
    list.resize ((std::size_t) juce::jmax (0, count));
    for (auto& value : list)
        value = in.read<Value>();
    return true;
}

// Reads the fields in the order write puts them. An early return keeps what was parsed so far and
// leaves fir null.
RestoredCorrection readCorrection (ChunkReader& in)
{
    RestoredCorrection restored;
    auto& curve = restored.curve;
    curve.valid = in.readBool();
    curve.sampleRate = in.read<double>();
    curve.meanCoherence = in.read<double>();
    curve.maxPhase = in.read<double>();
    curve.maxPhaseHz = in.read<double>();
    curve.gainDb = in.read<double>();
    curve.usableBins = in.read<std::int32_t>();
    curve.coherentLimitHz = in.read<double>();
    restored.lowerEdgeHz = in.read<double>();
    restored.upperEdgeHz = in.read<double>();

    // Once a list is refused, the position of whatever follows it is unknown, so neither the next
    // list nor the filter is read.
    if (!readList (in, maxPhaseValues, curve.phase) || !readList (in, maxProfileValues, curve.profile))
        return restored;

    // A filter is played as it stands, so only a whole, finite one is kept.
    const auto tapCount = in.read<std::int32_t>();
    // The byte check comes before the allocation: 1000 taps need 4000 remaining bytes, and with
    // 3999 the filter is dropped instead of being padded with zeros.
    if (tapCount <= 0 || tapCount > maxFilterTaps || in.remaining() < (std::size_t) tapCount * sizeof (float))
        return restored;
    auto fir = std::make_shared<PhaseFir>();
    fir->taps.resize ((std::size_t) tapCount);
    for (auto& tap : fir->taps)
    {
        tap = in.read<float>();
        // The filter is not yet in restored, so one infinite or NaN tap discards all of it while
        // the curve is kept.
        if (!std::isfinite (tap))
            return restored;
    }
    restored.fir = std::move (fir);
    return restored;
}

// Designs the filter from the copied curve. If either edge is set, the curve is faded first, and a
// missing upper edge becomes 16000 Hz: edges 100 and 0 fade with 16000 and 100. With both edges 0
// a valid curve is used whole, and an invalid one gives null.
std::shared_ptr<PhaseFir> filterForChunk (const PhaseCurve& curve, double lowerEdgeHz, double upperEdgeHz)
{
    if (lowerEdgeHz > 0.0 || upperEdgeHz > 0.0)
        return designPhaseFir (fadePhaseCurve (curve, upperEdgeHz > 0.0 ? upperEdgeHz : 16000.0, lowerEdgeHz), 1.0);
    if (curve.valid)
        return designPhaseFir (curve, 1.0);
    return nullptr;
}
} // namespace

void write (StereoInsertState& insert, const CarriedWords& words, juce::MemoryBlock& destination)
{
    // False makes the stream start at the beginning of the block instead of appending to its old
    // content.
    juce::MemoryOutputStream out (destination, false);
    out.writeInt (version);
    out.writeBool (insert.bypass);
    out.writeFloat (insert.manualTrim);
    out.writeInt (words.stateWordA);
    out.writeInt (words.stateWordB);

    bool hasResult = false;
    RobustResult result;
    {
        // Held just for the copy, so the stream's allocations do not keep other users of the lock
        // waiting.
        const juce::ScopedLock lock (insert.resultLock);
        hasResult = insert.hasResult;
        result = insert.result;
    }
    // The result fields follow even when the flag is false. That keeps the later fields at fixed
    // offsets; read parses them in any case and applies them only if the flag is set.
    out.writeBool (hasResult);
    out.writeDouble (result.lag);
    out.writeInt (result.polarity);
    out.writeDouble (result.similarity);
    out.writeDouble (result.confidence);
    out.writeInt (result.verdict);
    out.writeBool (result.weak != 0);
    out.writeInt (insert.channelMode);

    PhaseCurve curve;
    double lowerEdgeHz = 0.0, upperEdgeHz = 0.0;
    bool hasDisplay = false;
    {
        const juce::ScopedLock lock (insert.resultLock);
        curve = insert.curve;
        lowerEdgeHz = insert.lowerEdgeHz;
        upperEdgeHz = insert.upperEdgeHz;
        hasDisplay = !insert.phaseDisplay.empty();
    }

    // A display without a valid curve is also enough for the block to be written; curve.valid is
    // stored separately inside it.
    const bool hasCurve = curve.valid || hasDisplay;
    out.writeBool (hasCurve);
    if (hasCurve)
    {
        out.writeBool (curve.valid);
        out.writeDouble (curve.sampleRate);
        out.writeDouble (curve.meanCoherence);
        out.writeDouble (curve.maxPhase);
        out.writeDouble (curve.maxPhaseHz);
        out.writeDouble (curve.gainDb);
        out.writeInt (curve.usableBins);
        out.writeDouble (curve.coherentLimitHz);
        out.writeDouble (lowerEdgeHz);
        out.writeDouble (upperEdgeHz);
        out.writeInt ((int) curve.phase.size());
        for (double value : curve.phase)
            out.writeDouble (value);
        out.writeInt ((int) curve.profile.size());
        for (float value : curve.profile)
            out.writeFloat (value);

        const auto fir = filterForChunk (curve, lowerEdgeHz, upperEdgeHz);
        // A count of 0 stands for no filter, and readCorrection then leaves fir null.
        out.writeInt (fir != nullptr ? (int) fir->taps.size() : 0);
        if (fir != nullptr)
            for (float tap : fir->taps)
                out.writeFloat (tap);
    }

    out.flush();
    // The stream may reserve more than it has written, so the block is cut to the real data size.
    destination.setSize (out.getDataSize());
}

void read (const void* data, std::size_t sizeInBytes, StereoInsertState& insert, CarriedWords& words)
{
    // Everything that allocates (the lists, the phase display, the status
    // text) happens while the chunk is parsed, before anything is changed: a
    // restore that fails part way leaves the state as it was, never a mix.
    ChunkReader in (data, sizeInBytes);
    // An empty chunk reads as version 0: all the stages below are skipped and the insert's
    // settings stay as they are. A version above 4 is read up to the fields known here.
    const auto chunkVersion = in.read<std::int32_t>();

    const bool hasSettings = chunkVersion >= 1;
    // The short circuit matters: without settings no byte may be consumed.
    const bool bypass = hasSettings && in.readBool();
    const float manualTrim = hasSettings ? in.read<float>() : 0.0f;

    const bool hasWords = chunkVersion >= 2;
    CarriedWords restoredWords;
    if (hasWords)
    {
        restoredWords.stateWordA = in.read<std::int32_t>();
        restoredWords.stateWordB = in.read<std::int32_t>();
    }

    bool hasResult = false;
    RobustResult result;
    std::int32_t channelMode = 0;
    juce::String statusText;
    if (chunkVersion >= 3)
    {
        hasResult = in.readBool();
        result.lag = in.read<double>();
        const auto polarity = in.read<std::int32_t>();
        result.similarity = in.read<double>();
        result.confidence = in.read<double>();
        result.verdict = in.read<std::int32_t>();
        result.weak = in.readBool() ? 1 : 0;
        channelMode = in.read<std::int32_t>();
        // The polarity becomes a tap gain: anything but an inversion is +1.
        result.polarity = polarity < 0 ? -1 : 1;
        if (hasResult)
            statusText = juce::String::fromUTF8 ("выровнено");
    }

    const bool hasCorrection = chunkVersion >= 4 && in.readBool();
    RestoredCorrection restored;
    std::vector<float> display;
    if (hasCorrection)
    {
        restored = readCorrection (in);
        // Derived from the restored phase values, since the chunk does not store the display
        // itself.
        display = buildPhaseDisplay (restored.curve.phase, restored.curve.sampleRate);
    }

    // From here on the parsed locals are handed over. Parts the chunk did not contain keep their
    // present values.
    if (hasSettings)
    {
        insert.bypass = bypass;
        insert.manualTrim = manualTrim;
    }
    if (hasWords)
        words = restoredWords;
    if (hasResult)
    {
        const juce::ScopedLock lock (insert.resultLock);
        insert.result = result;
        insert.channelMode = channelMode;
        insert.hasResult = true;
        insert.listening = false;
        // Ready only for verdict 2 without the weak mark; verdict 2 with weak 1 gives false.
        insert.spectralReady = result.verdict == 2 && result.weak == 0;
        insert.heardSeconds = 0.0;
        insert.statusText = std::move (statusText);
    }
    if (hasCorrection)
    {
        const juce::ScopedLock lock (insert.resultLock);
        insert.curve = std::move (restored.curve);
        // Both pointers share one filter. The copy has to come before the move, which empties
        // restored.fir. A correction without a usable filter sets both to null, so an earlier
        // filter does not linger beside the new curve.
        insert.designedFir = restored.fir;
        insert.publishedFir = std::move (restored.fir);
        insert.lowerEdgeHz = restored.lowerEdgeHz;
        insert.upperEdgeHz = restored.upperEdgeHz;
        insert.phaseDisplay = std::move (display);
    }

    // Comes after the assignments, so the published taps reflect the restored values, and outside
    // both lock scopes.
    insert.publishInsertTaps();
}

} // namespace kvn::stateChunk
