#pragma once

#include "render/PlaybackRenderer.h"

#include <cmath>

namespace kvn
{

/** What the stages of one rendered block hand each other. */
struct PlaybackRenderer::BlockInfo
{
    bool isPlaying = false;
    bool timeValid = false;
    bool realtime = true;
    bool captured = false;
    /** The first-seconds measurement runs in this block. */
    bool measuring = false;
    std::int64_t position = 0;
    int length = 0;
    std::int64_t blockEnd = 0;
    int missesAtStart = 0;
    int renderedFirst = 0;
    int renderedLast = 0;
    int notRenderedCount = 0;
    int renderTarget = 1;
    bool hostSilent = true;

    bool readMiss (const Counters& c) const noexcept { return c.readMisses != missesAtStart; }
    bool renderedEmpty() const noexcept { return renderedFirst >= renderedLast; }
};

/** The nearest integer, ties to even, as the renderer rounds durations to samples. */
inline std::int32_t nearestInt (double x)
{
    return (std::int32_t) std::nearbyint (x);
}

/** The sum of squares of the first n samples of a channel (0 for a channel the buffer lacks). */
inline double channelEnergy (const juce::AudioBuffer<float>& buffer, int channel, int n) noexcept
{
    double e = 0.0;
    if (channel < buffer.getNumChannels())
    {
        const auto* x = buffer.getReadPointer (channel);
        for (int i = 0; i < n; ++i)
            e += (double) x[i] * x[i];
    }
    return e;
}

/** Where a region starts in its audio source, in source samples. */
inline std::int64_t sourceStartSamples (const ara::ARAPlaybackRegion& region, const ara::ARAAudioSource& source)
{
    return (std::int64_t) std::floor (source.getSampleRate() * region.getStartInAudioModificationTime() + 0.5);
}

} // namespace kvn
