#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvn
{

class ReadAheadThread;

/** The renderer's real-time reader of one audio source: a ring of blocks of
    the source around the play position, filled by the read-ahead thread.

    Each block of 8192 samples of the source has one slot in the ring
    (block k in slot k mod the slot count) and an atomic state that hands
    the slot between the two threads: the read-ahead thread takes an idle
    slot to write it, the audio thread takes an idle slot to copy from it,
    and neither ever waits for the other (a slot the other side holds is
    simply skipped: a read misses, a write is tried again). The ring holds
    the blocks from behindSamples before the play position to aheadSamples
    after it, so short loops and small jumps back play from memory.

    Threads: readSamples and turnTo on the one audio thread that renders the
    source (a real-time read never waits; with a time-out set, as for an
    offline block, it waits that long for the read-ahead thread);
    readNextBlock on the read-ahead thread; construction and destruction on
    the message thread (or the host's prepare thread). */
class ReadAheadReader : public juce::AudioFormatReader
{
public:
    static constexpr int blockSamples = 8192;

    /** Takes the source reader; adds itself to the thread. */
    ReadAheadReader (std::unique_ptr<juce::AudioFormatReader> source, ReadAheadThread& thread, int aheadSamples, int behindSamples);
    /** Leaves the thread first. */
    ~ReadAheadReader() override;

    /** Copies from the ring; false (and zeros) for what it does not hold yet. */
    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override;

    /** Moves the play position here, waking the read-ahead thread when the
        position went to another block. No wait, no lock. Audio thread. */
    void turnTo (std::int64_t position) noexcept;

    /** How long a read that the ring cannot serve waits for it, in ms: 0
        never (real time), -1 as long as it takes (offline; a read the host
        failed ends the wait). Audio thread. */
    void setReadTimeout (int milliseconds) noexcept { timeoutMs = milliseconds; }

    /** Whether the ring holds [start, start + length) now. Audio thread or tests. */
    bool holds (std::int64_t start, std::int64_t length) const noexcept;

    /** Reads one block the play position needs (urgentOnly: only the two
        blocks from it on). True when a block was read. Read-ahead thread. */
    bool readNextBlock (bool urgentOnly);

    /** Reads from the source itself, past the ring (for a head the ring is
        not near). Read-ahead thread only, like every read of the source. */
    bool readFromSource (float* const* dest, int numDest, std::int64_t start, int n);

    /** Blocks read and host reads failed. Any thread. */
    int getBlocksRead() const noexcept { return blocksRead.load(); }

private:
    enum SlotState : int
    {
        idle = 0,
        writing = 1,
        reading = 2
    };
    struct Slot
    {
        /** The source block held (its first sample / blockSamples), -1 none. */
        std::atomic<std::int64_t> block{ -1 };
        std::atomic<int> state{ idle };
        std::vector<float> samples; // channels x blockSamples
    };

    Slot& slotOf (std::int64_t block) const noexcept { return slots[(size_t) (block % (std::int64_t) slots.size())]; }
    /** Copies [start, start + n) of one block; false when the slot does not hold it. */
    bool copyFromBlock (std::int64_t block, int* const* dest, int numDest, int offset, std::int64_t start, int n) const noexcept;
    bool readOnce (int* const* dest, int numDest, int offset, std::int64_t start, int n) noexcept;
    bool fill (std::int64_t block);

    std::unique_ptr<juce::AudioFormatReader> source;
    ReadAheadThread& thread;
    const int channels;
    const std::int64_t aheadBlocks;
    /** Handed between the threads by each slot's state (see above). */
    mutable std::vector<Slot> slots;
    /** Read-ahead thread only. */
    std::vector<float*> fillPointers;
    /** The play position: the audio thread writes it, the read-ahead thread reads it. */
    std::atomic<std::int64_t> wanted{ 0 };
    /** The block the host failed to read last, -1 none: the read-ahead thread
        sets it, the audio thread clears it after a miss to have it read again. */
    std::atomic<std::int64_t> failedBlock{ -1 };
    std::atomic<int> blocksRead{ 0 };
    /** Audio thread only. */
    std::int64_t lastWokenBlock = -1;
    int timeoutMs = 0;
    /** Signalled by the read-ahead thread after every fill; only a read with a
        time-out (offline) waits on it. */
    juce::WaitableEvent filled;
};

} // namespace kvn
