/*
 * Gathers the tracks of a group and renders each one as a mono signal at its playing alignment,
 * ready to be summed. The collecting functions copy the members' objects under the main lock.
 * Those copies are then thinned to one sample rate, and one object's extent is cut into measuring
 * windows. For a window, a member's covering object is found, its file read slightly wider than
 * the window, and the samples run through a fractional-delay kernel. Whole-sample shifts go into
 * the file position and only the remaining fraction into the kernel, so the read position and the
 * tap order must change together.
 */
#include "engine/grouping/GroupSum.h"

#include "dsp/BesselI0.h"
#include "dsp/CpuDispatch.h"
#include "engine/core/AudioReading.h"
#include "engine/core/EngineThreadFlags.h"
#include "platform/ara/ARAAudioSourceReader.h"
#include "shell/Log.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kvn
{

juce::String trackNameOrUnknown (const std::map<ara::ARARegionSequence*, TrackState>& trackMap, ara::ARARegionSequence* track)
{
    const auto found = trackMap.find (track);
    return found != trackMap.end() ? found->second.name : juce::String ("?");
}

std::vector<SourceRecord> usableObjectsOf (const GroupCheckModel& model, ara::ARARegionSequence* track)
{
    std::vector<SourceRecord> objects;
    for (const auto& [region, object] : model.objectMap)
        if (object.track == track && object.loaded && object.audioSource != nullptr)
            objects.push_back (object);
    return objects;
}

std::int32_t lrMeetingChannelOf (const TrackState& state)
{
    if (state.settings.bypass || !state.settings.alignLR)
        return 0;
    // A reference value other than 2, including 0, selects the left channel; 0 as a result stays
    // reserved for channels that play as recorded.
    return state.lrReferenceChannel == 2 ? 2 : 1;
}

std::vector<GroupSumMember> collectGroupMembers (const GroupCheckModel& model, int group)
{
    std::vector<GroupSumMember> members;
    for (const auto& [track, state] : model.trackMap)
    {
        if (!state.alignment.inGroup || state.alignment.group != group || state.settings.hidden)
            continue;
        auto objects = usableObjectsOf (model, track);
        // A track without usable objects gets no entry, so positions in the result do not match
        // positions in the track map. The filter flag starts false here, whatever filters the
        // copies carry.
        if (!objects.empty())
            members.push_back ({ track, std::move (objects), false, lrMeetingChannelOf (state) });
    }
    return members;
}

std::vector<int> leaveOutOtherSampleRates (std::vector<GroupSumMember>& members, double groupRate,
                                           const std::map<ara::ARARegionSequence*, TrackState>& trackMap)
{
    // Stays -1 for members that drop out. If the middle one of three members loses all its
    // objects, the result is { 0, -1, 1 }, with which callers can renumber indices they hold into
    // the old list.
    std::vector<int> newIndex (members.size(), -1);
    std::vector<GroupSumMember> kept;

    for (size_t m = 0; m < members.size(); ++m)
    {
        auto& member = members[m];
        const auto before = member.objects.size();
        // Keeps the rate of the last object dropped, so the log line names one rate even when a
        // member had objects at several others.
        double otherRate = 0.0;
        std::erase_if (member.objects,
                       [&] (const SourceRecord& o)
                       {
                           if (o.sampleRate == groupRate)
                               return false;
                           otherRate = o.sampleRate;
                           return true;
                       });

        if (const auto dropped = before - member.objects.size(); dropped > 0)
            logLine ("   group sum: " + juce::String ((int) dropped) + " object(s) of '" + trackNameOrUnknown (trackMap, member.track)
                     + "' left out: sample rate " + juce::String (otherRate, 0) + " Hz, group " + juce::String (groupRate, 0) + " Hz");

        if (!member.objects.empty())
        {
            // The index is the size of the kept list before the member is appended; taking it
            // after the push would be off by one.
            newIndex[m] = (int) kept.size();
            kept.push_back (std::move (member));
        }
    }
    members = std::move (kept);
    return newIndex;
}

std::vector<GroupWindow> groupSumWindows (std::int64_t p, std::int64_t length, double r)
{
    // The window length comes from the rate: a rate that is not finite, below
    // 1 Hz or absurdly high gives no usable length to divide by.
    if (!std::isfinite (r) || r < 1.0 || 5.0 * r >= (double) std::numeric_limits<std::int32_t>::max())
        return {};

    const auto second = (std::int64_t) r;
    const auto w = (std::int64_t) (5.0 * r);
    // One second is at least one sample here, so this also turns away zero and negative lengths.
    if (length < second)
        return {};
    if (length <= w)
        return { { p, length } };

    // Eight seconds at 48 kHz hold one full window, which is centred: it starts (384000 - 240000)
    // / 2 = 72000 samples in. Handling this case apart also keeps m - 1 below from being zero.
    const auto n = length / w;
    if (n == 1)
        return { { p + (length - w) / 2, w } };

    // Since m windows fit into the length, they never overlap. Twelve seconds at 48 kHz give m = 2
    // with starts at 0 and 336000, the second ending exactly at 576000. Multiplying before
    // dividing lands the last window on the object's end without accumulated rounding.
    const auto m = std::min<std::int64_t> (n, 12);
    std::vector<GroupWindow> windows;
    for (std::int64_t i = 0; i < m; ++i)
        windows.push_back ({ p + (i * (length - w)) / (m - 1), w });
    return windows;
}

std::vector<GroupWindow> groupSumWindows (const GroupCheckModel& model, const SourceRecord& windowObject)
{
    auto windows = groupSumWindows (windowObject.position, windowObject.length, windowObject.sampleRate);
    // Calling an empty std::function would throw, hence the test. The limit gets the object's
    // whole extent, end exclusive, and may return other windows than it was given.
    if (model.limitToHeardWindows)
        windows = model.limitToHeardWindows (std::move (windows), windowObject.track, windowObject.position,
                                             windowObject.position + windowObject.length, windowObject.sampleRate);
    return windows;
}

FractionalDelayKernel makeFractionalDelayKernel (double delaySamples)
{
    FractionalDelayKernel kernel;
    // Splits the negated delay so that f lies between 0 and 1. A delay of 2.25 gives e = -2.25, k
    // = -3 and f = 0.75, which puts the sinc's peak between taps 31 and 32, nearer to 32.
    const double e = -delaySamples;
    const double k = std::floor (e);
    const double f = e - k;
    kernel.whole = (std::int64_t) k;

    if (f == 0.0)
    {
        kernel.taps[31] = 1.0;
        return kernel;
    }

    static const double i0Of8 = besselI0 (8.0);
    for (int t = 0; t < 64; ++t)
    {
        const double x = (t - 31) - f;
        // The guards matter when f rounds to 1: a delay of 1e-20 gives k = -1 and f = 1.0, so x is
        // 0 at tap 32, where the quotient would be 0 / 0, and -32 at tap 0, where the window ends.
        const double sinc = std::abs (x) < 1e-12 ? 1.0 : std::sin (std::numbers::pi * x) / (std::numbers::pi * x);
        const double u = x / 32.0;
        const double window = std::abs (u) < 1.0 ? besselI0 (8.0 * std::sqrt (1.0 - u * u)) / i0Of8 : 0.0;
        kernel.taps[(size_t) t] = sinc * window;
    }
    return kernel;
}

namespace
{
/** Eight outputs side by side, which the compiler runs on vectors: each
    output's sum still adds its taps in the order t = 0..63, so every value
    is the same to the bit as one output at a time. */
inline void fractionalDelayBody (const FractionalDelayKernel& kernel, const float* in, int polarity, float* out, size_t n)
{
    constexpr size_t block = 8;
    size_t j = 0;
    for (; j + block <= n; j += block)
    {
        double sums[block] = {};
        for (size_t t = 0; t < 64; ++t)
        {
            const double tap = kernel.taps[t];
            // The input index falls as the tap index rises, so tap 31 meets in[j + 32]. The
            // highest index touched in either loop is n + 62, within the n + 64 samples the input
            // holds.
            const float* p = in + j + 63 - t;
            for (size_t b = 0; b < block; ++b)
                sums[b] += (double) p[b] * tap;
        }
        for (size_t b = 0; b < block; ++b)
            out[j + b] = (float) (polarity * sums[b]);
    }
    // Handles the outputs left over when n is not a multiple of 8: for n = 20, two blocks and then
    // four single outputs.
    for (; j < n; ++j)
    {
        double sum = 0.0;
        for (size_t t = 0; t < 64; ++t)
            sum += (double) in[j + 63 - t] * kernel.taps[t];
        out[j] = (float) (polarity * sum);
    }
}

void fractionalDelayPlain (const FractionalDelayKernel& kernel, const float* in, int polarity, float* out, size_t n)
{
    fractionalDelayBody (kernel, in, polarity, out, n);
}

#if defined(__GNUC__) && defined(__x86_64__)
// Four values per register; without fused products (no "fma" here) every
// value is rounded as in the plain version.
__attribute__ ((target ("avx2"))) void fractionalDelayAvx2 (const FractionalDelayKernel& kernel, const float* in, int polarity,
                                                           float* out, size_t n)
{
    fractionalDelayBody (kernel, in, polarity, out, n);
}
#endif
} // namespace

void applyFractionalDelay (const FractionalDelayKernel& kernel, const float* in, int polarity, std::vector<float>& out)
{
#if defined(__GNUC__) && defined(__x86_64__)
    // The AVX2 variant may run only after this check, as a processor without these instructions
    // would stop on them. The output length comes from the vector, which the caller must size
    // beforehand.
    if (processorHasAvx2())
    {
        fractionalDelayAvx2 (kernel, in, polarity, out.data(), out.size());
        return;
    }
#endif
    fractionalDelayPlain (kernel, in, polarity, out.data(), out.size());
}

bool readMonoBlocks (juce::AudioFormatReader& reader, std::int64_t start, int count, std::vector<float>& out, const std::atomic<bool>* stop)
{
    // The engine's block reader watches the calling thread's stop flag; the
    // checks are handed theirs explicitly.
    if (reader.numChannels == 0)
    {
        out.assign ((size_t) std::max (count, 0), 0.0f);
        return false;
    }
    const ScopedThreadStopFlag stopScope (stop);
    return readBlocks (reader, start, count, &out, nullptr, nullptr);
}

const SourceRecord* coveringObject (const GroupSumMember& member, std::int64_t start, std::int64_t length)
{
    for (const auto& o : member.objects)
        if (o.position <= start && o.position + o.length >= start + length)
            return &o;
    return nullptr;
}

namespace
{
std::unique_ptr<ara::ARAAudioSourceReader> openMemberReader (const SourceRecord& object, const GroupCheckModel* model)
{
    if (model == nullptr)
        return std::make_unique<ara::ARAAudioSourceReader> (object.audioSource);
    // The lookup and the opening share one lock, so the object cannot leave the map between them.
    // The copied source pointer is only compared until the match is confirmed, and a changed edit
    // count also rejects the copy.
    const juce::ScopedLock lock (model->mainLock);
    const auto it = model->objectMap.find (object.region);
    if (it == model->objectMap.end() || it->second.audioSource != object.audioSource || it->second.editCount != object.editCount)
        return nullptr;
    return std::make_unique<ara::ARAAudioSourceReader> (object.audioSource);
}
} // namespace

void readAlignedMember (const GroupSumMember& member, std::int64_t start, std::int64_t length, bool withFilterShift,
                        std::vector<float>& out, const std::atomic<bool>* stop, const GroupCheckModel* model)
{
    out.assign ((size_t) std::max<std::int64_t> (length, 0), 0.0f);
    // The upper bound keeps length + 64 within an int for the reads below. This and the later
    // early returns leave the output as silence of full length.
    if (length <= 0 || length > std::numeric_limits<int>::max() - 64)
        return;

    const auto* object = coveringObject (member, start, length);
    if (object == nullptr || object->audioSource == nullptr)
        return;

    double d = 0.0;
    int g = 1;
    if (object->hasObjectDelay)
    {
        d = object->objectDelay;
        g = object->objectPolarity < 0 ? -1 : 1;
        // The spectral delay was found for the cross correction and is
        // played only while the filter carries it (as the renderer plays
        // it): a filter left with only the left/right correction, its cross
        // part dropped, is read without it.
        if (withFilterShift && object->fir0 != nullptr && object->correctionAmount0 != 0.0)
            d += object->spectralDelayAdd;
    }
    if (!std::isfinite (d))
        return;

    const auto opened = openMemberReader (*object, model);
    if (opened == nullptr || !opened->isValid())
        return;
    auto& reader = *opened;

    const auto kernel = makeFractionalDelayKernel (d);
    // Maps the timeline to the file, minus the 32 samples by which tap 31 reads ahead. With start
    // 48000, position 40000, file start 1000 and delay 2.25, q is 8971; output 0 then weighs file
    // samples 9003 and 9002 at taps 31 and 32, around the wanted 9002.25.
    const auto q = start - 32 + object->fileStart - (kernel.whole + object->position);
    if (q < 0)
        return;

    // If one of these conditions fails, the channels are averaged first and share a single delay.
    const bool placed = member.lrMeetingChannel != 0 && object->channels == 2 && object->lrState == 3 && reader.numChannels == 2
                        && std::isfinite (object->lrResult.lag);
    if (!placed)
    {
        std::vector<float> samples;
        if (!readMonoBlocks (reader, q, (int) length + 64, samples, stop))
            return;
        applyFractionalDelay (kernel, samples.data(), g, out);
        return;
    }

    // The other channel is read the left/right shift later (right moved onto
    // left) or earlier (left onto right), with the shift's sign.
    const bool leftMeets = member.lrMeetingChannel == 1;
    const auto movedKernel = makeFractionalDelayKernel (d + (leftMeets ? object->lrResult.lag : -object->lrResult.lag));
    const auto qm = start - 32 + object->fileStart - (movedKernel.whole + object->position);
    // One read spans both channels' ranges. For q = 1000, qm = 1010 and length 480 it runs from
    // 1000 to 1554, and the filters start at offsets 0 and 10 in their channels.
    const auto from = std::min (q, qm);
    const auto to = std::max (q, qm) + length + 64;
    if (qm < 0 || to - from > std::numeric_limits<int>::max())
        return;
    std::vector<float> left, right, moved ((size_t) length, 0.0f);
    {
        const ScopedThreadStopFlag stopScope (stop);
        if (!readBlocks (reader, from, (int) (to - from), nullptr, &left, &right) || (std::int64_t) left.size() < to - from)
            return;
    }
    const auto& meeting = leftMeets ? left : right;
    const auto& other = leftMeets ? right : left;
    applyFractionalDelay (kernel, meeting.data() + (q - from), g, out);
    // The object's polarity applies to both channels, the left/right sign to the moved one alone.
    applyFractionalDelay (movedKernel, other.data() + (qm - from), g * (object->lrResult.polarity < 0 ? -1 : 1), moved);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = 0.5f * (out[i] + moved[i]);
}

} // namespace kvn
