#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace kvn
{

class StereoInsertState;

/** The processor's own state in the host's plug-in chunk (version 4,
    little-endian): the insert's bypass and trim, two carried words, the
    insert's last result and its phase correction with the filter designed
    from it. The ARA document's analysis does not travel here. */
namespace stateChunk
{
/** Version written by write. */
inline constexpr std::int32_t version = 4;

/** Model limits of the lists in the chunk: phase values (one per bin of
    an 8192-point spectrum), profile values and filter taps. */
inline constexpr std::int32_t maxPhaseValues = 4097;
inline constexpr std::int32_t maxProfileValues = 48;
inline constexpr std::int32_t maxFilterTaps = 2049;

/** The two 32-bit words the chunk carries for the processor. */
struct CarriedWords
{
    std::int32_t stateWordA = 0;
    std::int32_t stateWordB = 0;
};

/** Replaces destination with the chunk of the insert's current state.
    Takes the insert's resultLock for the copies only. Message thread. */
void write (StereoInsertState& insert, const CarriedWords& words, juce::MemoryBlock& destination);

/** Restores what the chunk holds into the insert and words, then
    republishes the insert's taps (always, whatever the chunk held).
    The chunk comes from the host's project file: every value past the
    end reads as 0, and a list whose count exceeds the model's limit, or
    a filter whose taps are not all there or not finite, is dropped
    rather than allocated. Nothing is changed until the whole chunk is
    parsed, so a failure to allocate (the only exception it lets through)
    leaves the insert and words as they were. Message thread. */
void read (const void* data, std::size_t sizeInBytes, StereoInsertState& insert, CarriedWords& words);
} // namespace stateChunk

} // namespace kvn
