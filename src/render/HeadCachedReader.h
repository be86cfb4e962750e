#pragma once

#include "render/ReadAheadReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace kvn
{

/** One cached stretch of one audio source: its first source sample and one
    vector of samples per channel read. */
struct HeadSpan
{
    std::int64_t start = 0;
    std::int32_t length = 0;
    std::vector<std::vector<float>> channels;
};

/** The renderer's reader of one audio source in real time: a ring that the
    read-ahead thread fills around the play position, with the heads of the
    regions (their first second or so) held in memory on top, so a region
    that starts while the transport plays finds its first samples at once
    while the ring turns to it.

    The span list is published whole: the read-ahead thread builds a new list
    and publishes it by an atomic pointer; readers load the pointer while
    they count themselves in, and a replaced list is freed by the read-ahead
    thread only once no reader is in, so the audio thread never waits for,
    allocates or frees a list. */
class HeadCachedReader : public juce::AudioFormatReader
{
public:
    /** Heads kept at least, whatever the file's region count. */
    static constexpr int minSpans = 8;
    /** The memory all heads of one file may take: 64 MiB, about 117 stereo
        heads at 48 kHz (a head is 1.25 s plus 11520 samples). */
    static constexpr std::int64_t maxHeadBytes = std::int64_t (64) << 20;

    /** Takes ownership of the ring reader. */
    explicit HeadCachedReader (std::unique_ptr<ReadAheadReader> ring);
    ~HeadCachedReader() override;

    /** Audio thread: a read that starts inside a span is served from it (the
        rest from the ring), and the ring is turned to the read's position
        without waiting. No lock, no allocation. */
    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override;

    /** Publishes a list with the span added: spans it covers are dropped,
        and the oldest go while more than max (minSpans, regionHeads) are
        held or they take more than maxHeadBytes. Read-ahead thread, under
        the renderer's reader lock. */
    void addHeadSpan (HeadSpan span, int regionHeads = minSpans);

    /** Publishes the head of a host loop's start in place of the last one,
        kept beside the region heads (one more than their count). Read-ahead
        thread, under the renderer's reader lock. */
    void addLoopHeadSpan (HeadSpan span);

    /** The ring under the heads. */
    ReadAheadReader& getRing() noexcept { return *buffering; }

    /** The wait of the ring for this and later reads, in ms (-1 as long as it takes). Audio thread. */
    void setReadTimeout (int milliseconds) noexcept;
    int getReadTimeout() const noexcept { return readTimeoutMs; }

    /** Whether a span holds [start, start + length). Any thread. */
    bool holds (std::int64_t start, std::int64_t length) const;
    /** Whether a span holds this source sample. Any thread. */
    bool holdsSample (std::int64_t sample) const { return holds (sample, 1); }
    int getNumSpans() const;

    /** Reads served from a span. Any thread. */
    std::atomic<std::int32_t> hits{ 0 };

private:
    using SpanList = std::vector<HeadSpan>;

    std::unique_ptr<ReadAheadReader> buffering;
    int readTimeoutMs = 0;
    /** Read-ahead thread: the region head count the last region head came
        with, and where the loop head starts (-1 none). */
    int lastRegionHeads = minSpans;
    std::int64_t loopSpanStart = -1;
    void publish (HeadSpan span, int limit, std::int64_t dropStart);
    /** Counts a reader in for its scope and gives it the list in force. */
    struct ScopedList
    {
        explicit ScopedList (const HeadCachedReader& r) noexcept
            : owner (r)
        {
            owner.readersInside.fetch_add (1);
            list = owner.spans.load();
        }
        ~ScopedList() { owner.readersInside.fetch_sub (1); }
        const HeadCachedReader& owner;
        const SpanList* list = nullptr;
    };

    std::atomic<const SpanList*> spans{ nullptr };
    mutable std::atomic<int> readersInside{ 0 };
    /** The list in force and replaced ones a reader may still be reading (read-ahead thread). */
    std::vector<std::unique_ptr<const SpanList>> lists;
};

} // namespace kvn
