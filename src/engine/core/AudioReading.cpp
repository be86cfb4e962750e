#include "engine/core/AudioReading.h"

#include "platform/os/Process.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace kvn
{
namespace
{
// Host audio is outside input: one NaN or infinite sample would pass every
// silence test (a comparison with NaN is false), scale a whole measurement by
// NaN and come out as a "measured" lag. Such samples count as silence.
/** Whether all n samples are finite (their exponent bits not all set). The
    test reads only, and runs on vectors: the test-and-write of each sample
    in turn cost most of a block's reading where nearly every block has no
    such sample. */
bool allFinite (const float* samples, int n)
{
    std::uint32_t nonFinite = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        nonFinite |= (bits & 0x7f800000u) == 0x7f800000u ? 1u : 0u;
    }
    return nonFinite == 0;
}

void silenceNonFiniteSamples (juce::AudioBuffer<float>& block, int n)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
    {
        if (allFinite (block.getReadPointer (c), n))
            continue;
        auto* samples = block.getWritePointer (c);
        for (int i = 0; i < n; ++i)
            if (!std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }
}
} // namespace

bool readBlocks (juce::AudioFormatReader& reader, std::int64_t start, int count, std::vector<float>* mono, std::vector<float>* left,
                 std::vector<float>* right)
{
    const int channels = (int) reader.numChannels;
    const auto size = (std::size_t) std::max (count, 0);
    if (mono != nullptr)
        mono->assign (size, 0.0f);
    const bool stereo = channels >= 2 && left != nullptr && right != nullptr;
    if (stereo)
    {
        left->assign (size, 0.0f);
        right->assign (size, 0.0f);
    }
    if (count <= 0)
        return true;

    juce::AudioBuffer<float> block (std::max (channels, 1), std::min (count, readBlockSamples));
    for (int offset = 0; offset < count; offset += readBlockSamples)
    {
        const int n = std::min (count - offset, readBlockSamples);
        if (threadStopFlag != nullptr && threadStopFlag->load())
            return false;

        block.clear();
        if (!reader.read (&block, 0, n, start + offset, true, true))
            return false;
        os::yieldThread();
        silenceNonFiniteSamples (block, n);

        if (channels > 0 && mono != nullptr)
        {
            auto* out = mono->data() + offset;
            for (int c = 0; c < channels; ++c)
            {
                const auto* in = block.getReadPointer (c);
                for (int j = 0; j < n; ++j)
                    out[j] += in[j] / (float) channels;
            }
        }
        if (stereo)
        {
            std::copy_n (block.getReadPointer (0), n, left->data() + offset);
            std::copy_n (block.getReadPointer (1), n, right->data() + offset);
        }
    }
    return true;
}

std::vector<std::pair<std::int64_t, std::int64_t>> splitHeardWindows (std::int64_t start, std::int64_t end, double minLength,
                                                                      const araLive::HeardMask& mask, int maxCount)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> windows;
    if (end - start <= 0 || !(minLength > 0.0))
        return windows;

    const auto minSamples = (std::int64_t) minLength;
    const auto piece = (std::int64_t) (minLength * 5.0);

    const auto cut = [&] (std::int64_t s, std::int64_t e)
    {
        const auto len = e - s;
        if (len <= 0 || len < minSamples)
            return;
        if (len <= piece || piece <= 0)
        {
            windows.emplace_back (s, len);
            return;
        }
        const auto n = len / piece;
        const auto rem = len % piece;
        for (std::int64_t i = 0; i < n; ++i)
            windows.emplace_back (s + rem / 2 + i * piece, piece);
    };

    if (mask.allHeard)
        cut (start, end);
    else
        for (const auto& [rs, re] : mask.ranges)
            cut (std::max (rs, start), std::min (re, end));

    const auto total = (std::int64_t) windows.size();
    if (maxCount >= 0 && total > maxCount)
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> kept;
        kept.reserve ((std::size_t) maxCount);
        for (std::int64_t i = 0; i < maxCount; ++i)
            kept.push_back (windows[(std::size_t) (i * total / maxCount)]);
        windows = std::move (kept);
    }
    return windows;
}

} // namespace kvn
