/*
 * Serves audio reads from a fixed set of block-sized slots that are filled ahead of the play
 * position, so that a read normally only copies memory. A read publishes its position in wanted
 * and wakes the read-ahead thread; readNextBlock then picks the nearest block that no slot holds,
 * and fill loads it from the wrapped source. Both sides claim a slot through its atomic state, and
 * whoever finds it taken gives up instead of waiting. A miss yields silence and false, or waits
 * for the filled event when a timeout is set.
 */
#include "render/ReadAheadReader.h"

#include "render/ReadAheadThread.h"

#include <algorithm>

namespace kvn
{
namespace
{
// Rounds up, so a partly used block counts as a whole one, and returns at least 1 even for zero
// samples.
std::int64_t blocksFor (int samples)
{
    return std::max<std::int64_t> (1, ((std::int64_t) samples + ReadAheadReader::blockSamples - 1) / ReadAheadReader::blockSamples);
}
} // namespace

ReadAheadReader::ReadAheadReader (std::unique_ptr<juce::AudioFormatReader> r, ReadAheadThread& t, int aheadSamples, int behindSamples)
    : juce::AudioFormatReader (nullptr, "kvn read-ahead")
    , source (std::move (r))
    , thread (t)
    , channels (std::clamp ((int) source->numChannels, 1, 8))
    // The block being played, the blocks ahead and the blocks kept behind.
    , aheadBlocks (blocksFor (aheadSamples) + 1)
    , slots ((size_t) (aheadBlocks + blocksFor (behindSamples)))
{
    sampleRate = source->sampleRate;
    lengthInSamples = source->lengthInSamples;
    // The source's full channel count is reported although at most 8 are stored; copyFromBlock
    // serves higher channels from the last stored one.
    numChannels = source->numChannels;
    bitsPerSample = 32;
    usesFloatingPointData = true;
    for (auto& s : slots)
        s.samples.assign ((size_t) channels * blockSamples, 0.0f);
    fillPointers.resize ((size_t) channels);
    // Comes last because the thread may use the reader once it is registered, and the slots and
    // fill pointers must have their sizes by then.
    thread.addReader (*this);
}

ReadAheadReader::~ReadAheadReader()
{
    // Has to happen before the members go, since the thread fills slots and reads the source
    // through this object.
    thread.removeReader (*this);
}

//==============================================================================
void ReadAheadReader::turnTo (std::int64_t position) noexcept
{
    const auto block = std::max<std::int64_t> (position, 0) / blockSamples;
    // Stored on every read, even when no wake follows, so the next fill starts from the latest
    // position. With lastWokenBlock at 10, blocks 9 and 10 stay quiet while 8 and 11 wake the
    // thread.
    wanted.store (std::max<std::int64_t> (position, 0), std::memory_order_relaxed);
    // Wake only when the read-ahead has something new to do: a block
    // further on, or a jump back (reads of one block go back and forth by
    // the delays and the filter's lead).
    if (block > lastWokenBlock || block + 1 < lastWokenBlock)
    {
        lastWokenBlock = block;
        thread.wake();
    }
}

// Looks only at the block tags and claims no slot, so the answer can be outdated by the time the
// caller reads. Parts outside the source count as held.
bool ReadAheadReader::holds (std::int64_t start, std::int64_t length) const noexcept
{
    const auto end = std::min<std::int64_t> (start + length, lengthInSamples);
    for (auto b = std::max<std::int64_t> (start, 0) / blockSamples; b * blockSamples < end; ++b)
        if (slotOf (b).block.load (std::memory_order_acquire) != b)
            return false;
    return true;
}

bool ReadAheadReader::copyFromBlock (std::int64_t block, int* const* dest, int numDest, int offset, std::int64_t start,
                                     int n) const noexcept
{
    auto& slot = slotOf (block);
    int expected = idle;
    if (!slot.state.compare_exchange_strong (expected, reading, std::memory_order_acquire))
        return false;
    // The tag is compared only after the claim, because fill can no longer replace the block from
    // then on.
    const bool ok = slot.block.load (std::memory_order_relaxed) == block;
    if (ok)
    {
        const auto from = (size_t) (start - block * blockSamples);
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                std::copy_n (slot.samples.data() + (size_t) std::min (c, channels - 1) * blockSamples + from, n,
                             reinterpret_cast<float*> (dest[c]) + offset);
    }
    slot.state.store (idle, std::memory_order_release);
    return ok;
}

// Goes on after a missing block, so the whole range is written: audio where a slot had it, zeros
// elsewhere. The result is false if even one piece was missing.
bool ReadAheadReader::readOnce (int* const* dest, int numDest, int offset, std::int64_t start, int n) noexcept
{
    bool ok = true;
    for (int done = 0; done < n;)
    {
        const auto position = start + done;
        const auto block = position / blockSamples;
        const int k = (int) std::min<std::int64_t> (n - done, (block + 1) * blockSamples - position);
        if (!copyFromBlock (block, dest, numDest, offset + done, position, k))
        {
            for (int c = 0; c < numDest; ++c)
                if (dest[c] != nullptr)
                    std::fill_n (reinterpret_cast<float*> (dest[c]) + offset + done, k, 0.0f);
            ok = false;
        }
        done += k;
    }
    return ok;
}

bool ReadAheadReader::readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int n)
{
    if (n <= 0)
        return true;
    // Outside the source: silence, and nothing to read ahead for.
    int lead = 0;
    if (start < 0)
    {
        lead = (int) std::min<juce::int64> (-start, n);
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                std::fill_n (reinterpret_cast<float*> (dest[c]) + offset, lead, 0.0f);
    }
    const auto from = start + lead;
    // Samples that lie within the source. With a length of 1000, a read of 256 at -100 has lead
    // 100 and inside 156; at 900 it has inside 100 and a silent tail of 156.
    const int inside = (int) std::clamp<juce::int64> (lengthInSamples - from, 0, n - lead);
    for (int c = 0; c < numDest; ++c)
        if (dest[c] != nullptr)
            std::fill_n (reinterpret_cast<float*> (dest[c]) + offset + lead + inside, n - lead - inside, 0.0f);
    if (inside <= 0)
        return true;

    turnTo (from);
    if (readOnce (dest, numDest, offset + lead, from, inside))
        return true;
    // A miss wakes the read-ahead thread at once, whatever block it is in,
    // and has a block the host failed before read again.
    lastWokenBlock = from / blockSamples;
    failedBlock.store (-1);
    thread.wake();
    if (timeoutMs == 0)
        return false;

    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) std::max (timeoutMs, 0);
    // A positive timeout ends the wait at its deadline, a negative one sets no time limit. A
    // failed block within the requested range ends it in both cases.
    for (;;)
    {
        filled.wait (5);
        if (readOnce (dest, numDest, offset + lead, from, inside))
            return true;
        const auto failed = failedBlock.load();
        if (failed >= from / blockSamples && failed <= (from + inside - 1) / blockSamples)
            return false;
        if (timeoutMs > 0 && juce::Time::getMillisecondCounter() >= until)
            return false;
        // One call of readNextBlock fills at most one block, so a read that spans several may need
        // further rounds.
        thread.wake();
    }
}

//==============================================================================
bool ReadAheadReader::fill (std::int64_t block)
{
    auto& slot = slotOf (block);
    int expected = idle;
    if (!slot.state.compare_exchange_strong (expected, writing, std::memory_order_acquire))
        return false; // being copied from: the next round writes it
    // The tag is cleared before the samples change, so holds does not report the old block while
    // it is being overwritten.
    slot.block.store (-1, std::memory_order_relaxed);

    const auto start = block * blockSamples;
    const int n = (int) std::min<std::int64_t> (blockSamples, lengthInSamples - start);
    for (int c = 0; c < channels; ++c)
        fillPointers[(size_t) c] = slot.samples.data() + (size_t) c * blockSamples;
    // The source's last block may be shorter than a slot; its remainder stays silent instead of
    // keeping old samples.
    std::fill (slot.samples.begin(), slot.samples.end(), 0.0f);
    const bool ok = n > 0 && source->read (fillPointers.data(), channels, start, n);

    slot.block.store (ok ? block : -1, std::memory_order_relaxed);
    slot.state.store (idle, std::memory_order_release);
    if (ok)
    {
        ++blocksRead;
        if (failedBlock.load() == block)
            failedBlock = -1;
    }
    else
        failedBlock = block;
    // Signalled after a failure too, so that a waiting read finds failedBlock and returns early.
    filled.signal();
    return ok;
}

// Goes around the slots: it neither fills them nor touches failedBlock.
bool ReadAheadReader::readFromSource (float* const* dest, int numDest, std::int64_t start, int n)
{
    return source->read (dest, numDest, start, n);
}

// Reads at most one block, nearest to the wanted position first, and returns true only if it did.
// False means that nothing is missing, the next missing block has failed, or its slot was in use.
bool ReadAheadReader::readNextBlock (bool urgentOnly)
{
    const auto first = wanted.load (std::memory_order_relaxed) / blockSamples;
    // Exclusive end, rounded up so that a partial last block is still read; urgentOnly narrows the
    // search to the wanted block and the one after it.
    const auto last = std::min<std::int64_t> (first + (urgentOnly ? 2 : aheadBlocks), (lengthInSamples + blockSamples - 1) / blockSamples);
    for (auto b = first; b < last; ++b)
    {
        if (slotOf (b).block.load (std::memory_order_acquire) == b)
            continue;
        // A block the host failed is tried again after the next miss, not in a loop.
        if (failedBlock.load() == b)
            return false;
        return fill (b);
    }
    return false;
}

} // namespace kvn
