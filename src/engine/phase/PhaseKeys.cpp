/*
 * Helpers the phase steps share: measurement keys, object order, trim, measuring windows and
 * number formats. An ObjectIdentity, taken from the object as it is or as it was before a cut,
 * goes into crossKey, and its hash into lrKey; withLrPlacement then folds in a moved channel. The
 * keys cover the inputs of a measurement, so a changed input shows as a changed key. Nothing here
 * writes to the engine.
 */
#include "engine/phase/PhaseStageSteps.h"

#include "shell/Language.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace kvn::phase
{

namespace
{
constexpr std::uint64_t fnvPrime = 0x100000001b3ull;
constexpr std::uint64_t fnvOffset = 0x14650fb0739d0383ull;

// Depends on order: the same values mixed in another sequence give another key, so reordering the
// calls below would change the keys.
std::uint64_t mixIn (std::uint64_t h, std::uint64_t value, std::uint64_t multiplier) noexcept
{
    return (h ^ value) * multiplier;
}

// Turns 0 and 1 into 2, so a finished key is never 0 or 1.
std::uint64_t atLeastTwo (std::uint64_t h) noexcept
{
    return h < 3 ? 2 : h;
}

// Rounds, so 1.2341 and 1.2344 both give 1234. A negative value wraps to a large unsigned one,
// which is fine for hashing.
std::uint64_t thousandths (double x) noexcept
{
    return (std::uint64_t) std::llrint (x * 1000.0);
}

std::uint64_t fileHash (const SourceRecord& o)
{
    const auto* text = o.sourceId.toRawUTF8();
    return fnv1a64 (text, std::strlen (text));
}

std::uint64_t identityOf (const SourceRecord& o, std::uint64_t content)
{
    const auto h = mixIn (fileHash (o), content, fnvPrime);
    return h == 0 ? 1 : h;
}
} // namespace

ObjectIdentity currentIdentity (const SourceRecord& o)
{
    return { identityOf (o, o.contentKey), o.position, o.fileStart, o.fileEnd };
}

// The place and file range of the object this one was cut from, so that crossKey can be worked out
// for the uncut object. Empty when no parent is recorded.
ObjectIdentity previousIdentity (const SourceRecord& o)
{
    if (o.cutParentKey == 0)
        return {};
    return { identityOf (o, o.cutParentKey), o.cutParentPosition, o.cutParentFileStart, o.cutParentFileEnd };
}

std::uint64_t crossKey (const ObjectIdentity& o, const SourceRecord& r, double shift, std::int32_t polarity)
{
    auto h = mixIn (o.identity, fnvOffset, fnvPrime);
    h = mixIn (h, currentIdentity (r).identity, fnvPrime);
    // Just the distance between the two objects counts: 1000 and 4000 give 3000, as do 1500 and
    // 4500, so moving both together keeps the key.
    h = mixIn (h, (std::uint64_t) (r.position - o.position), fnvPrime);
    h = mixIn (h, (std::uint64_t) o.fileStart, fnvPrime);
    h = mixIn (h, (std::uint64_t) o.fileEnd, fnvPrime);
    h = mixIn (h, (std::uint64_t) r.fileStart, fnvPrime);
    h = mixIn (h, (std::uint64_t) r.fileEnd, fnvPrime);
    h = mixIn (h, thousandths (shift) ^ (std::uint64_t) (std::int64_t) (polarity + 2), fnvPrime);
    return atLeastTwo (h);
}

std::uint64_t withLrPlacement (std::uint64_t key, const LrPlacement& placement)
{
    // An unmoved channel leaves the key exactly as it was.
    if (placement.movedChannel == 0)
        return key;
    auto h = mixIn (key, (std::uint64_t) (std::int64_t) placement.movedChannel, fnvPrime);
    h = mixIn (h, thousandths (placement.readLaterSamples) ^ (std::uint64_t) (std::int64_t) (placement.sign + 2), fnvPrime);
    return atLeastTwo (h);
}

// Swaps the two constants against crossKey, which keeps the two kinds of key on different mixing
// paths.
std::uint64_t lrKey (std::uint64_t identity, double shift, std::int32_t polarity, std::int32_t referenceChannel)
{
    auto h = mixIn (identity, fnvPrime, fnvOffset);
    h = mixIn (h, thousandths (shift), fnvOffset);
    h = mixIn (h, (std::uint64_t) (std::int64_t) (polarity + 2), fnvOffset);
    h = mixIn (h, (std::uint64_t) (std::int64_t) referenceChannel, fnvOffset);
    return atLeastTwo (h);
}

bool isMidSide (const SourceRecord& o)
{
    // The L/R measurement decides Mid/Side (its rule 7) or carries the mark of
    // a decision made elsewhere.
    return o.lrResult.reason == 7 || o.lrResult.midSideMark != 0 || o.lrMidSideUnanalysed;
}

// Compares file id, then position, then file start; objects equal in all three give false both
// ways, as a sort needs.
bool objectOrderLess (const SourceRecord& a, const SourceRecord& b)
{
    const int c = std::strcmp (a.sourceId.toRawUTF8(), b.sourceId.toRawUTF8());
    if (c != 0)
        return c < 0;
    if (a.position != b.position)
        return a.position < b.position;
    return a.fileStart < b.fileStart;
}

// Negative when there is a gap: 0..100 and 150..250 give -50. Objects that just touch give 0.
std::int64_t overlapOf (const SourceRecord& a, const SourceRecord& b)
{
    return std::min (a.position + a.length, b.position + b.length) - std::max (a.position, b.position);
}

// The trim in samples, held to 20 ms either way: 960 at 48 kHz, which also serves when the track's
// rate is 1000 or less. An object's own trim goes before the track's, and a bypassed track gives
// 0.
double clampedTrim (const SourceRecord& o, const TrackState& track)
{
    if (track.settings.bypass)
        return 0.0;
    const float limit = (float) (track.sampleRate > 1000.0 ? 0.02 * track.sampleRate : 960.0);
    const float x = o.ownTrim ? o.trim : track.settings.manualTrim;
    return (double) std::max (std::min (x, limit), -limit);
}

// Under one second gives no window, up to five seconds one window over everything, under ten the
// middle five seconds. Longer ranges get up to 12 windows of five seconds, spread evenly with the
// first at a and the last ending at b: 12 s gives two, starting at 0 and 7 s.
std::vector<MeasureWindow> measureWindows (std::int64_t a, std::int64_t b, double rate)
{
    std::vector<MeasureWindow> windows;
    // Written with a negation so that a rate that is not a number is turned away too.
    if (!(rate >= 1.0) || !std::isfinite (rate))
        return windows;
    const auto length = b - a;
    const auto second = (std::int64_t) rate;
    const auto five = (std::int64_t) (5.0 * rate);
    if (length < second)
        return windows;
    if (length <= five)
        return { { a, length } };
    const auto n = length / five;
    // Handled apart because the spacing below divides by k - 1.
    if (n == 1)
        return { { a + (length - five) / 2, five } };
    const auto k = std::min<std::int64_t> (n, 12);
    for (std::int64_t i = 0; i < k; ++i)
        windows.push_back ({ a + i * (length - five) / (k - 1), five });
    return windows;
}

juce::String fixed (double value, int decimals)
{
    std::ostringstream s;
    s.setf (std::ios::fixed);
    s.precision (decimals);
    s << value;
    return s.str();
}

// Default stream format with six significant digits: 1234.5678 becomes 1234.57.
juce::String general (double value)
{
    std::ostringstream s;
    s << value;
    return s.str();
}

// Falls back to the given text when the table has no English for it.
juce::String leadIn (const char* russian)
{
    // The log is English whatever language the window speaks.
    if (const char* english = lookupEnglishText (russian))
        return juce::String::fromUTF8 (english);
    return juce::String::fromUTF8 (russian);
}

// Stands for no curve: logTextOf recognises it by its empty phase.
PhaseCurve emptyCurve()
{
    PhaseCurve c;
    c.phase.clear();
    c.sampleRate = 48000.0;
    return c;
}

} // namespace kvn::phase
