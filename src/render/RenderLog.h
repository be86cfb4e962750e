#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace kvn
{

/** What one line of the playback renderer's log says; the text is made on
    the message thread from the record's numbers. */
enum class RenderLogKind : std::uint8_t
{
    decision,     // i0 passThrough, i1 global off, i2 excluded note
    notRendered,  // d0 start s, i0 1 = no reader, d1 file rate, d2 project rate
    regionParams, // d0 start s, i0 source ch, i1 buffer ch, d1 E0, i2 Q0, d2 delay1, i3 pol1, i4 fir0, i5 fir1, i6 lrMode, i7 excluded, i8
                  // off
    change,       // i0 counter, d0 start s, d1 E0, d2 delay1, i1 Q0, i2 pol1, i3 fir0, i4 fir1, i5 off; text: track name
    hostSync,     // d0 seconds, i0 status, d1 corr, d2 cross, i1 has cross, i2 lag, i3 lagL, i4 lagR, i5 offset
    levelFollow,  // i0 channel (1-based), d0 gain
    proven,
    hostSignal,
    postponed,
    outputSwitch, // i0 1 aligned->host, 2 host->aligned, d0 ms
    objectStart,  // d0 start s, i0 blocks, i1 host blocks, i2 read misses, i3 head in memory, i4 served reads
    outputPath // d0 seconds, i0 processed, i1 fading, i2 notVerified, i3 readMiss, i4 bypass, i5 verified, d1 corr, i6 offset, d2 diff dB
               // (or +inf none, -inf identical), i7 fir blocks, i8 fir skipped, i9 direct reads, i10 jumps
};

/** One fixed-size log record: no allocation to fill or pass on. */
struct RenderLogRecord
{
    RenderLogKind kind = RenderLogKind::decision;
    std::array<double, 4> d{};
    std::array<std::int64_t, 11> i{};
    std::array<char, 64> text{};

    /** Copies a C string into text (cut to fit). */
    void setText (const char* s) noexcept;
};

/** The text of a record, as the log shows it. Message thread. */
juce::String formatRenderLogLine (const RenderLogRecord& record);

/** 10 log10 (x / n) with one decimal, or "-inf" when x <= 1e-12 n. */
juce::String formatDbRatio (double x, std::int64_t n);

/** A preallocated single-producer, single-consumer queue of log records:
    the audio thread pushes (no lock, no allocation; a full queue drops the
    record and counts it), the message thread drains and writes the lines. */
class RenderLogQueue
{
public:
    static constexpr std::uint32_t capacity = 256;

    /** Audio thread. False when the queue was full. */
    bool push (const RenderLogRecord& record) noexcept;

    /** Writes every queued record with logLine, oldest first; returns the
        number written. One consumer at a time (message thread). */
    int drain();

    std::uint32_t dropped() const noexcept { return droppedCount.load(); }

private:
    std::array<RenderLogRecord, capacity> records;
    std::atomic<std::uint32_t> writeCount{ 0 };
    std::atomic<std::uint32_t> readCount{ 0 };
    std::atomic<std::uint32_t> droppedCount{ 0 };
};

} // namespace kvn
