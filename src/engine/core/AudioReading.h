#pragma once

#include "dsp/HeardMask.h"
#include "engine/core/EngineThreadFlags.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace kvn
{

/** Samples per block of readBlocks. */
inline constexpr int readBlockSamples = 32768;

/** Reads count samples from start (the reader's sample positions) in blocks
    of at most 32768 samples, yielding the thread after each block. mono gets
    the mean of all channels; left and right, when both are given and the
    reader has two or more channels, get channels 1 and 2 (otherwise they stay
    untouched). NaN and infinite samples of the host are read as silence
    (0). Every output in use is sized to count zeros before the first
    block, so a failed read leaves zeros after the last block that arrived.
    False when a block read failed or the thread's stop flag was seen set
    before a block; true otherwise (count <= 0 included). Logs nothing.
    Engine thread or its workers; takes no lock; one thread per reader. */
bool readBlocks (juce::AudioFormatReader& reader, std::int64_t start, int count, std::vector<float>* mono, std::vector<float>* left,
                 std::vector<float>* right);

/** Cuts [start, end) into analysis windows {start, length} (samples, in the
    range's coordinates): the whole range when the mask is all-heard, else
    the mask's ranges clipped to it. A range shorter than minLength gives none,
    one up to 5 x minLength is one window, a longer one gives centred windows
    of 5 x minLength. Beyond maxCount windows, maxCount evenly chosen ones are
    kept. Empty for an empty range or minLength <= 0. Pure; any thread. */
std::vector<std::pair<std::int64_t, std::int64_t>> splitHeardWindows (std::int64_t start, std::int64_t end, double minLength,
                                                                      const araLive::HeardMask& mask, int maxCount);

} // namespace kvn
