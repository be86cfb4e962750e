/*
 * Turns fixed-size records of numbers into log text and carries them from the audio thread to the
 * message thread. push copies a record into a ring buffer; drain takes records out in order, has
 * formatRenderLogLine build their text, and hands the resulting lines to logLine. The formatter
 * switches on the record's kind, which decides what the slots of d and i mean, so the code that
 * fills a kind and the case that prints it must change together. Strings are built on the draining
 * side, so the pushing side never allocates. The two sides share the slots and two counters, each
 * counter advanced by one side.
 */
#include "render/RenderLog.h"

#include "shell/Language.h"
#include "shell/Log.h"

#include <cmath>
#include <cstring>

namespace kvn
{
namespace
{
// Keeps trailing zeros, so 1.0 with three decimals reads "1.000".
juce::String fixed (double x, int decimals)
{
    return juce::String (x, decimals);
}
const char* yesNo (std::int64_t flag)
{
    return flag != 0 ? "yes" : "no";
}
} // namespace

// A null pointer leaves the text empty.
void RenderLogRecord::setText (const char* s) noexcept
{
    // Clearing first guarantees the terminator: at most 63 of the 64 bytes are copied, so the last
    // one stays zero even when strncpy cuts a long string. The change line reads the text up to
    // that zero and passes no length.
    text.fill (0);
    if (s != nullptr)
        std::strncpy (text.data(), s, text.size() - 1);
}

// x is a sum of squares over n samples, so the result is a mean power in dB: x = 0.5 over n = 100
// gives 0.005, printed as "-23.0".
juce::String formatDbRatio (double x, std::int64_t n)
{
    // Testing n first keeps the division below away from zero. The limit scales with n, so the
    // floor is a mean power of 1e-12, that is -120 dB, whatever the window length.
    if (n <= 0 || x <= 1e-12 * (double) n)
        return "-inf";
    return fixed (10.0 * std::log10 (x / (double) n), 1);
}

juce::String formatJoinText (JoinKind join, double holeMs)
{
    // There is no default label, so a compiler that checks enum switches can point here when a
    // join kind is added.
    switch (join)
    {
        case JoinKind::first:
            return " (first object)";
        case JoinKind::hole:
            return " (HOLE " + fixed (holeMs, 1) + " ms before it: silence there)";
        case JoinKind::overlap:
            return " (overlaps the previous object)";
        case JoinKind::butt:
            return " (butt join, no hole)";
    }
    // Reached only by a value outside the enumerators, which is possible because the wet/dry
    // record carries the join as a plain integer that is cast back.
    return {};
}

// The join and the hole length go into the text for an object start alone; the other kinds ignore
// them.
juce::String formatEventLabel (const EventLabel& label)
{
    switch (label.kind)
    {
        case EventLabelKind::none:
            return {};
        case EventLabelKind::playbackStart:
            return "playback start";
        case EventLabelKind::seek:
            return "seek / jump to " + fixed (label.seconds, 3) + " s";
        // The join text brings its own leading space and brackets, so nothing is added between the
        // two parts.
        case EventLabelKind::objectStart:
            return "object start @" + fixed (label.seconds, 3) + " s" + formatJoinText (label.join, label.holeMs);
    }
    return {};
}

namespace
{
/** 20 log10 of an RMS with one decimal, "-inf" at or below 1e-8. */
juce::String rmsDb (double rms)
{
    // Takes a root mean square, hence the factor 20: 0.5 prints as "-6.0". The floor of 1e-8
    // corresponds to -160 dB and keeps log10 away from zero.
    return rms <= 1e-8 ? juce::String ("-inf") : fixed (20.0 * std::log10 (rms), 1);
}
/** 10 log10 of an energy per sample with one decimal, "-inf" when the energy is not above 0. */
juce::String energyDb (double energy, std::int64_t samples)
{
    // Takes an energy sum, hence the factor 10: an energy of 1.0 over 100 samples prints as
    // "-20.0". Unlike formatDbRatio it has no floor above zero, so a tiny positive energy prints
    // as a large negative number.
    return energy > 0.0 && samples > 0 ? fixed (10.0 * std::log10 (energy / (double) samples), 1) : juce::String ("-inf");
}

juce::String outputPathLine (const RenderLogRecord& r)
{
    const auto& d = r.d;
    const auto& i = r.i;
    // Special values carry meaning here: NaN says there was no measurement, and minus infinity
    // says output and input were identical. Both must be caught before the number is formatted.
    // The mono sum is looked at only in the last branch, where its own NaN leaves that part out.
    const juce::String difference =
        std::isnan (d[2]) ? juce::String ("n/a")
        : std::isinf (d[2]) && d[2] < 0
            ? juce::String ("IDENTICAL (-inf dB)")
            : fixed (d[2], 1) + " dB per channel" + (std::isnan (d[3]) ? juce::String() : ", mono sum L+R " + fixed (d[3], 1) + " dB");
    const char* sync = i[opSync] == 2   ? "verified L/R SWAPPED (file R -> left speaker; correction stays on that file channel)"
                       : i[opSync] == 1 ? "verified"
                                        : "NOT verified";
    const bool test = i[opTestMode] != 0;
    // Any value other than 1 or 2, including the record's default 0, reads as an excluded track.
    // Test mode changes the wording only when the aligned render was returned.
    const char* returned = i[opReturned] == 1 ? (test ? " (aligned render returned, mute is on that buffer)" : " (aligned render returned)")
                           : i[opReturned] == 2 ? " (host signal copied through: global off, mute still applied)"
                                                : " (host signal copied through: track excluded, mute still applied)";
    juce::String line;
    line << "output path @" << fixed (d[0], 1) << " s (last 2 s, blocks): PROCESSED " << i[opProcessed] << " | fading " << i[opFading]
         << " | HOST signal (render not verified) " << i[opNotVerified] << " | HOST signal (read miss) " << i[opReadMiss]
         << translate (" | bypass/ВЫКЛ ") << i[opBypass] << " | sync " << sync << " corr " << fixed (d[1], 3) << " k " << i[opOffset]
         << " | PROCESSED output vs host input: " << difference << " | TEST " << (test ? "ON" : "off") << " returned-mute blocks "
         << i[opTestClearBlocks] << " ch " << i[opChannels] << " mute-ch " << i[opClearedChannel];
    if (test)
        line << (i[opChannels] <= 1 ? " (mono: the only output of this instance was cleared)" : " (stereo: output channel 1 cleared)");
    line << returned << " | block proofs " << i[opBlockProofs] << " | read-ahead primes " << i[opPrimes] << " | calls: realtime "
         << i[opRealtimeCalls] << ", OFFLINE " << i[opOfflineCalls] << ", block " << i[opBlock] << ", jumps " << i[opJumps]
         << " | FIR blocks " << i[opFirBlocks];
    // Skipped FIR blocks are mentioned only when there were some, so the usual line stays shorter.
    if (i[opFirSkipped] != 0)
        line << " SKIPPED " << i[opFirSkipped];
    return line;
}
} // namespace

// Each case returns its finished text. Cases that need optional parts build a local string and
// append to it; the others are a single expression.
juce::String formatRenderLogLine (const RenderLogRecord& r)
{
    const auto& d = r.d;
    const auto& i = r.i;
    switch (r.kind)
    {
        case RenderLogKind::decision:
            // The global off note wins over the excluded note, so a record with both i1 and i2 set
            // shows only the first.
            return juce::String ("renderer output: ")
                   + (i[0] != 0 ? "HOST SIGNAL PASSED THROUGH (bit-exact = plug-in bypass)" : "ARA aligned render from the audio files")
                   + (i[1] != 0 ? translate (" [ВЫКЛ]") : juce::String (i[2] != 0 ? " [track excluded]" : ""));
        case RenderLogKind::notRendered:
            // The two rates in d1 and d2 are printed only for the rate mismatch, which is also the
            // text for any reason code other than 1 or 2.
            return "renderer: object @" + fixed (d[0], 3) + " s NOT RENDERED: "
                   + (i[0] == 1   ? juce::String ("no reader (object given to the renderer after prepareToPlay)")
                      : i[0] == 2 ? juce::String ("reader invalid (its audio changed; read anew at the next prepare)")
                                  : "file " + juce::String (d[1], 0) + " Hz vs project " + juce::String (d[2], 0) + " Hz")
                   + " -> host signal for it";
        case RenderLogKind::regionParams:
        {
            // The FIR note appears when at least one channel uses it, and then names both
            // channels, for example "L yes, R no".
            const juce::String firText = (i[4] != 0 || i[5] != 0)
                                             ? " (spectral phase FIR: L " + juce::String (yesNo (i[4])) + ", R " + yesNo (i[5]) + ")"
                                             : juce::String();
            // Exclusion is tested before the L/R mode because an excluded track has its render
            // discarded, whatever mode was determined.
            const char* mode = i[7] != 0   ? "not applied (track excluded)"
                               : i[6] == 1 ? "2 mics - aligned"
                               : i[6] == 2 ? "stereo pair - untouched"
                               : i[6] == 3 ? "not determined - untouched"
                                           : "mono";
            // Same precedence as for the mode: excluded first, then off, then on.
            const juce::String state = i[7] != 0   ? juce::String (" [track excluded: host pass-through, this render is discarded]")
                                       : i[8] != 0 ? translate (" [Выравнивание: ВЫКЛ - exact dry copy]")
                                                   : translate (" [ВКЛ]");
            auto line = "render: region @" + fixed (d[0], 3) + " s ch " + juce::String (i[0]) + "->" + juce::String (i[1]) + " shift L "
                        + fixed (d[1], 3) + " pol " + juce::String (i[2]) + ", R " + fixed (d[2], 3) + " pol " + juce::String (i[3])
                        + firText + " | L/R mode: " + mode + state + " latency 0 smp (ARA renderer: same for ON and OFF)";
            // The newline makes this one record two log lines, which drain splits again. The
            // second line restates the parameters per output channel: with a buffer of fewer than
            // two channels the second delay and polarity are replaced by a note, and either
            // excluded or off marks the correction as not sent.
            line << "\nOUTPUT APPLY @" << fixed (d[0], 3) << " s buffer ch " << i[1] << " source ch " << i[0] << ": delay "
                 << fixed (d[1], 3) << " smp, polarity " << i[2]
                 << (i[1] < 2 ? juce::String (", one channel — same delay, polarity, dynamic curve and FIR as stereo channel 1")
                              : ", ch2 delay " + fixed (d[2], 3) + " pol " + juce::String (i[3]))
                 << ", dynamic no, spectral FIR L " << yesNo (i[4]) << " R " << yesNo (i[5])
                 << ((i[7] != 0 || i[8] != 0) ? " — correction not sent (pass-through)" : " — sent to the output");
            return line;
        }
        case RenderLogKind::change:
            // When the correction is off, the shifts, polarities and FIR flags are left out and
            // only the dry copy is reported.
            return "renderer sees change #" + juce::String (i[0]) + " track '" + juce::String::fromUTF8 (r.text.data()) + "' @"
                   + fixed (d[0], 3) + " s (playing): "
                   + (i[5] != 0 ? translate ("ВЫКЛ - exact dry copy")
                                : translate ("ВКЛ shift L ") + fixed (d[1], 3) + " R " + fixed (d[2], 3) + " pol " + juce::String (i[1])
                                      + "/" + juce::String (i[2]) + ", spectral FIR L " + yesNo (i[3]) + " R " + yesNo (i[4]));
        case RenderLogKind::hostSync:
        {
            // Codes 2 and 3 both count as verified; 1 and anything else report that the host
            // signal is used.
            const char* status = i[0] == 3   ? "VERIFIED with L/R SWAPPED (host plays file ch 2 on the left; output follows the host)"
                                 : i[0] == 2 ? "VERIFIED (render = host audio, same time)"
                                 : i[0] == 1 ? "CHANNELS CROSSED -> host signal"
                                             : "not verified -> host signal";
            // The cross correlation in d2 is printed only when i1 says it was measured.
            return "host sync @" + fixed (d[0], 2) + " s: " + status + " corr " + fixed (d[1], 3)
                   + (i[1] != 0 ? " cross " + fixed (d[2], 3) : juce::String()) + " lag " + juce::String (i[2]) + " smp (L "
                   + juce::String (i[3]) + ", R " + juce::String (i[4]) + ") read offset k " + juce::String (i[5]) + " smp";
        }
        case RenderLogKind::levelFollow:
            // The gain is linear: 0.5 prints as "-6.0 dB". At or below 1e-4, which is -80 dB, it
            // prints as "-inf".
            return "host level follow: output ch " + juce::String (i[0]) + " gain "
                   + (d[0] <= 1e-4 ? juce::String ("-inf") : fixed (20.0 * std::log10 (d[0]), 1)) + " dB"
                   + " (host pan / object volume applied before the plug-in; the aligned render now plays at the host's own level)";
        case RenderLogKind::proven:
            return "host sync: render PROVEN different from the host audio for 0.5 s -> host signal (crossfade)";
        case RenderLogKind::hostSignal:
            return "host sync: playing the HOST signal (render not verified yet / after a read miss)";
        case RenderLogKind::postponed:
            return "renderer: host signal -> aligned postponed (render not ready)";
        case RenderLogKind::outputSwitch:
            return juce::String ("renderer: ") + (i[0] == 1 ? "aligned -> host signal" : "host signal -> aligned") + " crossfade "
                   + fixed (d[0], 1) + " ms";
        case RenderLogKind::objectStart:
            // One block of host signal or one read miss is enough for the start to be reported as
            // unaligned.
            return "object start @" + fixed (d[0], 3) + " s, first 300 ms: blocks " + juce::String (i[0]) + ", host signal (unaligned) "
                   + juce::String (i[1]) + ", read misses " + juce::String (i[2]) + ", head in memory " + (i[3] != 0 ? "yes" : "NO")
                   + " (served reads " + juce::String (i[4]) + ")"
                   + (i[2] != 0 || i[1] != 0 ? " -> UNALIGNED part at the start" : " -> aligned from the first sample");
        case RenderLogKind::outputPath:
            return outputPathLine (r);
        case RenderLogKind::testMode:
            // Global off is tested before exclusion when the reason is named. With fewer than two
            // channels the right RMS is replaced by 0.0, which rmsDb prints as "-inf".
            return juce::String ("TEST MODE playback renderer sees flag ") + (i[0] != 0 ? "ON" : "OFF")
                   + (i[1] != 0 ? " — returning the host signal, mute still applied" : " — returning the aligned render, mute applied")
                   + (i[2] != 0 ? " (global off)" : (i[1] != 0 ? " (track excluded)" : "")) + " | pre-mute RMS L " + rmsDb (d[0]) + " R "
                   + rmsDb (i[3] >= 2 ? d[1] : 0.0) + " ch " + juce::String (i[3])
                   + (i[3] >= 2 ? " | will clear output channel 1 (right)" : " | mono buffer: will clear the only output");
        case RenderLogKind::wetDry:
        {
            // The label travels as plain integers and doubles in the record and is rebuilt here,
            // so the casts must match the enum order used when it was filled.
            EventLabel label;
            label.kind = (EventLabelKind) i[0];
            label.join = (JoinKind) i[1];
            label.seconds = d[0];
            label.holeMs = d[1];
            juce::String line;
            line << "wet/dry 300 ms after " << formatEventLabel (label) << ": wet " << formatDbRatio (d[2], i[2]) << " dBFS, dry "
                 << formatDbRatio (d[3], i[2]) << " dBFS";
            // Both energies cover the same i2 samples, so the count cancels and the plain ratio is
            // enough: wet 2.0 against dry 1.0 gives 3.01 dB. The guard avoids a division by zero
            // and the logarithm of zero.
            if (d[2] > 1e-12 && d[3] > 1e-12)
                line << ", wet-dry " << fixed (10.0 * std::log10 (d[2] / d[3]), 2) << " dB";
            // The window range is shown only when its maximum lies above -199. A d5 left at its
            // default 0.0 passes this test, so a record without windows has to set a lower value.
            if (d[5] > -199.0)
                line << " (50 ms windows " << fixed (d[4], 2) << ".." << fixed (d[5], 2) << " dB)";
            line << ", raw host blocks " << i[3] << ", read misses " << i[4] << " (direct reads " << i[5] << ", failed " << i[6] << ")";
            return line;
        }
        case RenderLogKind::firstSeconds:
        {
            juce::String line;
            // The four energies share the sample count i0; with a count of 0 they all print as
            // "-inf".
            line << "render RMS first 3 s (dBFS): host input L " << energyDb (d[0], i[0]) << " R " << energyDb (d[1], i[0])
                 << " | plug-in output L " << energyDb (d[2], i[0]) << " R " << energyDb (d[3], i[0]) << " | regions " << i[1]
                 << translate (i[2] != 0 ? " [Выравнивание: ВЫКЛ]" : " [ВКЛ]") << " | read misses " << i[3];
            if (i[3] >= 1)
                line << " (host audio not ready in time -> those blocks play the host signal on ALL channels, " << i[4] << " block(s))";
            line << " | engine busy (old params reused) " << i[5] << " | spectral FIR blocks " << i[6];
            if (i[7] >= 1)
                line << " SKIPPED " << i[7] << " (buffer too small!)";
            return line;
        }
    }
    // Every listed kind returns above, so this serves only a kind outside the enumerators.
    return {};
}

// Must be called from one thread only: the write counter is read and later stored in two separate
// steps, so two producers could take the same slot.
bool RenderLogQueue::push (const RenderLogRecord& record) noexcept
{
    // Relaxed is enough for the producer's own counter. The acquire on the read counter pairs with
    // the release in drain, so a slot is reused only after its old record has been copied out.
    const auto write = writeCount.load (std::memory_order_relaxed);
    // The counters run on without being reset, and their unsigned difference is the fill level,
    // correct even after they wrap past 32 bits. With write 260 and read 5 the level is 255, so
    // one more record fits and goes to slot 4.
    if (write - readCount.load (std::memory_order_acquire) >= capacity)
    {
        // The new record is the one lost; those already queued stay untouched.
        droppedCount.fetch_add (1);
        return false;
    }
    // The record must be complete before the counter moves: the release store publishes it, and
    // the consumer's acquire load then sees the whole slot. The capacity of 256 divides the
    // counter range, so the slot order also survives the wrap.
    records[write % capacity] = record;
    writeCount.store (write + 1, std::memory_order_release);
    return true;
}

// Runs until it catches up with the producer, so records pushed while it is writing are included
// in the same call.
int RenderLogQueue::drain()
{
    int count = 0;
    for (;;)
    {
        const auto read = readCount.load (std::memory_order_relaxed);
        if (read == writeCount.load (std::memory_order_acquire))
            return count;
        // Copied out before the slot is given back, because the producer may overwrite it as soon
        // as the read counter moves. Formatting and logging then work on the copy and do not hold
        // up the queue.
        const auto record = records[read % capacity];
        readCount.store (read + 1, std::memory_order_release);
        // A record may stand for more than one line: each gets its own time stamp.
        for (const auto& line : juce::StringArray::fromLines (formatRenderLogLine (record)))
            logLine (line);
        // Counts records, not lines: a regionParams record adds one although it writes two lines.
        ++count;
    }
}

} // namespace kvn
