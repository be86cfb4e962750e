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
    notRendered,  // d0 start s, i0 0 = rate, 1 = no reader, 2 = reader invalid, d1 file rate, d2 project rate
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
    outputPath,   // d0 seconds, d1 corr, d2 diff dB (NaN none, -inf identical), d3 mono sum dB (NaN none); i: see OutputPathField
    testMode,     // i0 on, i1 host passed, i2 global off, i3 output channels; d0, d1 pre-mute RMS L and R
    wetDry,       // i0 label kind, i1 join kind, d0 label seconds, d1 hole ms; d2 wet, d3 dry energy, i2 samples; d4, d5 window
                  // min and max dB; i3 raw host blocks, i4 read-miss blocks, i5 direct reads, i6 direct read failures
    firstSeconds  // d0..d3 host L, R and output L, R energies, i0 samples, i1 regions, i2 global off, i3 read misses, i4 faded
                  // blocks, i5 params busy, i6 fir blocks, i7 fir skipped
};

/** The integer fields of an output path record. */
enum OutputPathField : int
{
    opProcessed,
    opFading,
    opNotVerified,
    opReadMiss,
    opBypass,
    opSync, // 0 not verified, 1 verified, 2 verified with the channels swapped
    opOffset,
    opTestMode,
    opTestClearBlocks,
    opChannels,
    opClearedChannel,
    opReturned, // 1 aligned render, 2 host signal with global off, 3 host signal with the track excluded
    opBlockProofs,
    opPrimes,
    opRealtimeCalls,
    opOfflineCalls,
    opBlock,
    opJumps,
    opFirBlocks,
    opFirSkipped,
    opFieldCount
};

/** What the wet/dry window of the log was opened by. */
enum class EventLabelKind : std::uint8_t
{
    none,
    playbackStart,
    seek,       // seconds: where the play head jumped to
    objectStart // seconds: the region's start; join and hole: how it meets the previous object of its track
};

/** How a starting object meets the previous object of its track. */
enum class JoinKind : std::uint8_t
{
    first,
    hole, // holeMs of silence before it
    overlap,
    butt
};

/** The label of the wet/dry window: fixed fields, the text is made when the line is written. */
struct EventLabel
{
    EventLabelKind kind = EventLabelKind::none;
    JoinKind join = JoinKind::first;
    double seconds = 0.0;
    double holeMs = 0.0;

    bool empty() const noexcept { return kind == EventLabelKind::none; }
};

/** The text of an event label ("playback start", "seek / jump to 1.000 s", "object start @..."). */
juce::String formatEventLabel (const EventLabel& label);
/** The join text of an object start (" (first object)", " (HOLE 10.0 ms before it: silence there)", ...). */
juce::String formatJoinText (JoinKind join, double holeMs);

/** One fixed-size log record: no allocation to fill or pass on. */
struct RenderLogRecord
{
    RenderLogKind kind = RenderLogKind::decision;
    std::array<double, 6> d{};
    std::array<std::int64_t, opFieldCount> i{};
    std::array<char, 64> text{};

    /** Copies a C string into text (cut to fit). */
    void setText (const char* s) noexcept;
};

/** The text of a record, as the log shows it: one line, or several separated
    by newlines, each written as a line of its own. Message thread. */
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
