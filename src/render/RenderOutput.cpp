// The end of a rendered block: verification against the host's signal, the
// level follow, the render target, and what the block returns.

#include "render/LevelMeters.h"
#include "render/PlaybackRenderer.h"
#include "render/RenderBlockInfo.h"

#include <cmath>
#include <limits>

namespace kvn
{

namespace
{
// The host mix, the fade after a missed read and the fade back in each run over at most this many
// channels.
constexpr int maxMixChannels = 8;

/** Sums over [first, last) of dry squared, host squared and host times dry, in double. */
struct PairEnergies
{
    double dry = 0.0, host = 0.0, cross = 0.0;
};
// An empty range leaves all three sums at zero, so callers test the energies before they divide.
// cross / dry is the gain that best maps dry onto host, and cross / sqrt (dry * host) is their
// correlation: a host at exactly half the dry level gives 0.5 and 1.
PairEnergies pairEnergies (const float* dry, const float* host, int first, int last) noexcept
{
    PairEnergies e;
    for (int i = first; i < last; ++i)
    {
        e.dry += (double) dry[i] * dry[i];
        e.host += (double) host[i] * host[i];
        e.cross += (double) host[i] * dry[i];
    }
    return e;
}
} // namespace

// Has to run before finishMainPath, which mixes by the renderTarget and hostSilent set here. The
// steps build on each other: the comparison settles whether the channels are swapped, the swap
// decides which dry channel belongs to which output, and the level follow and the similarity test
// use that pairing.
void PlaybackRenderer::verifyAgainstHost (juce::AudioBuffer<float>& buffer, BlockInfo& block) noexcept
{
    const int n = block.length;
    const int outCh = buffer.getNumChannels();
    const int cmpCh = std::min (outCh, 2);
    if (cmpCh >= 1 && (hostCompare.channels != cmpCh || (int) hostCompare.hostBlock[0].size() != HostCompare::blockLength))
        hostCompare.channels = cmpCh; // blocks were sized by prepareToPlay for two channels

    // A block must start where the previous one ended, for example at 4608 after 512 samples from
    // 4096. After a jump the comparison would join unrelated audio, so its history is dropped.
    if (block.position != expectedBlockPosition)
    {
        hostCompare.restart();
        ++counters.positionJumps;
    }
    ++(block.realtime ? realtimeCalls : offlineCalls);
    expectedBlockPosition = block.position + n;

    // With a missed read the dry audio cannot be held against the host, so the comparison starts
    // over. A block that was merely not captured leaves the history alone.
    const bool miss = block.readMiss (counters);
    if (miss)
        hostCompare.restart();
    else if (block.captured && cmpCh >= 1)
        hostCompare.compare (hostCapture.getReadPointer (0), hostCapture.getReadPointer (cmpCh - 1), dryAheadBuffer.getReadPointer (0),
                             dryAheadBuffer.getReadPointer (1), n);

    // The limit of 60 lines is shared with the level follow, proven and host signal records below.
    // The changed flag is cleared only when its line is written.
    if (hostCompare.changed && hostSyncLogCount <= 59)
    {
        hostCompare.changed = false;
        ++hostSyncLogCount;
        RenderLogRecord r;
        r.kind = RenderLogKind::hostSync;
        r.d[0] = sampleRate > 0.0 ? (double) block.position / sampleRate : 0.0;
        // 3 is verified with swapped channels, 2 verified straight, 1 crossed but not verified, 0
        // neither.
        r.i[0] = hostCompare.verified ? (hostCompare.swapped ? 3 : 2) : (hostCompare.crossed ? 1 : 0);
        r.d[1] = hostCompare.corr;
        r.d[2] = hostCompare.crossCorr;
        r.i[1] = outCh >= 2;
        r.i[2] = hostCompare.lastLag;
        r.i[3] = hostCompare.channelLag[0];
        r.i[4] = hostCompare.channelLag[1];
        r.i[5] = hostCompare.readOffset;
        log (r);
    }

    // The swap comes before the gains, so that output channel ch faces host channel ch. A block
    // that passes the host needs none, because finishMainPath overwrites it with the host signal.
    const bool swappedOut = outCh >= 2 && hostCompare.swapped;
    if (swappedOut && !passHostThisBlock)
    {
        auto* a = buffer.getWritePointer (0);
        auto* b = buffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
            std::swap (a[i], b[i]);
    }

    const int first = block.renderedFirst, last = block.renderedLast;
    if (!passHostThisBlock && block.captured)
        for (int ch = 0; ch < cmpCh; ++ch)
        {
            // dryBuffer is not swapped along with the output, so the dry source of output 0 is
            // channel 1 when swapped. The gains stay indexed by output channel.
            const int s = swappedOut ? 1 - ch : ch;
            // Measured over the rendered range only. Until the host has been heard once, its
            // silence says nothing about a level, and a gain of 0 must not be learned from it.
            if (!miss && !block.renderedEmpty() && hostEverNonSilent)
            {
                const auto sums = pairEnergies (dryBuffer.getReadPointer (s), hostCapture.getReadPointer (ch), first, last);
                const double ed = sums.dry, eh = sums.host, x = sums.cross;
                bool measured = false;
                double g = 0.0;
                // The dry signal needs a mean square above 1e-9 (-90 dB); for 512 samples that is
                // a sum above 5.12e-7. Below it the old gain stays. An empty range cannot pass
                // either.
                if (ed > (double) (last - first) * 1e-9)
                {
                    // A host 60 dB or more below the dry signal counts as turned down fully, a
                    // measured gain of 0. Otherwise the two must correlate at 0.9 or more before
                    // the ratio is believed, so a polarity-inverted host never yields a gain.
                    if (eh <= ed * 1e-6)
                        measured = true;
                    else if (x / std::sqrt (eh * ed) >= 0.9)
                    {
                        measured = true;
                        g = x / ed;
                    }
                }
                if (measured)
                {
                    g = juce::jlimit (0.0, 4.0, g);
                    // Later measurements are smoothed: from 1.0, a measured 0.5 gives 0.6 * 1.0 +
                    // 0.4 * 0.5 = 0.8. A zero is taken at once, so a muted host is followed
                    // without a tail.
                    if (followGainValid[(size_t) ch] && g != 0.0)
                        followGain[(size_t) ch] = (float) (0.6 * followGain[(size_t) ch] + 0.4 * g);
                    else
                    {
                        followGain[(size_t) ch] = (float) g;
                        // On the first measurement the applied gain jumps too; otherwise the block
                        // would ramp from a value that was never measured.
                        if (!followGainValid[(size_t) ch])
                            appliedGain[(size_t) ch] = (float) g;
                    }
                    followGainValid[(size_t) ch] = true;
                    // One line per channel, once the gain is more than 0.06 away from unity.
                    if (!followGainLogged[(size_t) ch] && std::abs (followGain[(size_t) ch] - 1.0f) > 0.06f && hostSyncLogCount <= 59)
                    {
                        followGainLogged[(size_t) ch] = true;
                        ++hostSyncLogCount;
                        RenderLogRecord r;
                        r.kind = RenderLogKind::levelFollow;
                        r.i[0] = ch + 1;
                        r.d[0] = followGain[(size_t) ch];
                        log (r);
                    }
                }
            }
            // Runs in blocks without a measurement as well, where both ends are equal and the last
            // gain simply holds. With both ends at 1 the samples are left untouched.
            const auto from = appliedGain[(size_t) ch], to = followGain[(size_t) ch];
            if (from != 1.0f || to != 1.0f)
            {
                auto* out = buffer.getWritePointer (ch);
                // The ramp reaches the new gain on the last sample, so the next block joins
                // without a step. From 1.0 to 0.8 over four samples the factors are 0.95, 0.9,
                // 0.85 and 0.8.
                for (int i = 0; i < n; ++i)
                    out[i] *= from + (float) (i + 1) * (to - from) / (float) n;
            }
            appliedGain[(size_t) ch] = to;
        }

    // The default is the rendered signal. Blocks with a missed read, without a capture or passing
    // the host keep it and leave unprovenSamples as it was.
    block.renderTarget = 1;
    if (!miss && block.captured && !passHostThisBlock)
    {
        // Starts true and is refuted by the first channel that fails. A silent host channel is
        // skipped since there is nothing to match, so a block with both channels silent counts as
        // similar.
        bool similar = true;
        if (outCh >= 1 && !block.renderedEmpty())
        {
            for (int ch = 0; ch < cmpCh; ++ch)
            {
                const int s = swappedOut ? 1 - ch : ch;
                const auto sums = pairEnergies (dryBuffer.getReadPointer (s), hostCapture.getReadPointer (ch), first, last);
                const double ed = sums.dry, eh = sums.host, x = sums.cross;
                const double threshold = (double) (last - first) * 1e-10;
                if (eh <= threshold)
                    continue;
                // The negated form also rejects a silent dry channel under an audible host, and
                // tests the energy before the division. The 0.98 is stricter than the 0.9 for the
                // gain, because this decides which signal is heard.
                if (!(ed > threshold && x / std::sqrt (ed * eh) > 0.98))
                {
                    similar = false;
                    break;
                }
            }
        }
        else
            similar = !block.renderedEmpty() || hostCompare.verified;
        if (similar)
            ++blockProofs;
        // Either the whole-stream comparison or this single block is enough as proof.
        const bool proven = similar || hostCompare.verified;

        // Unlike the sums above, this covers the whole block and not just the rendered range.
        // finishMainPath keeps the result to decide how the following block starts.
        double e = 0.0;
        for (int ch = 0; ch < std::min (outCh, 2); ++ch)
        {
            const auto* host = hostCapture.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
                e += (double) host[i] * host[i];
        }
        block.hostSilent = e <= (double) n * 1e-10;

        // Half a second of unproven audio is tolerated: at 48 kHz and 512 samples a block, the
        // 47th block in a row brings the count to 24064, past 24000, and the target turns to 0.
        const auto limit = nearestInt (0.5 * sampleRate);
        // Counted in 64 bits so hours of unproven material cannot wrap the count.
        const auto before = (std::int64_t) unprovenSamples;
        // A proven block, one with nothing rendered or a silent host sets the count back to zero.
        // The cap of 2^30 keeps the value within the 32-bit field it is stored in.
        const auto now =
            (proven || block.renderedEmpty() || block.hostSilent) ? 0 : std::min<std::int64_t> (before + n, (std::int64_t) 1 << 30);
        unprovenSamples = (std::int32_t) now;
        block.renderTarget = now < limit ? 1 : 0;
        // True only in the block that crosses the limit, so a long unproven stretch gives one
        // line.
        if (now >= limit && now - n < limit && hostSyncLogCount <= 59)
        {
            ++hostSyncLogCount;
            RenderLogRecord r;
            r.kind = RenderLogKind::proven;
            log (r);
        }
    }
}

// Turns the render into the final output. The order matters: the weighted mix with the host comes
// first, then at most one branch that replaces or fades the result, then the fade back in, and
// only then the energy measurements, which must see what is actually returned.
void PlaybackRenderer::finishMainPath (juce::AudioBuffer<float>& buffer, BlockInfo& block) noexcept
{
    const int n = block.length;
    const int outCh = buffer.getNumChannels();
    const bool miss = block.readMiss (counters);
    const int mixCh = std::min (outCh, maxMixChannels);

    bool mixed = false;
    if (!miss && block.captured && !passHostThisBlock)
    {
        mixed = true;
        const float v = (float) block.renderTarget;
        // The weight needs 15 ms for the full way, 720 samples at 48 kHz, and carries on across
        // blocks through hostMixWeight.
        const float step = 1.0f / (float) std::max (nearestInt (0.015 * sampleRate), 1);
        // After a silent host block the weight starts directly at its target; there was no sound
        // to cross-fade from.
        const float start = hostSilentLastBlock ? v : hostMixWeight;
        float w = start;
        for (int c = 0; c < mixCh; ++c)
        {
            // Each channel restarts from the same weight, so all of them follow one ramp and the
            // stereo image holds still.
            w = start;
            auto* out = buffer.getWritePointer (c);
            const auto* host = hostCapture.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                // min and max stop the weight exactly at the target. Once it is there, the second
                // branch keeps it.
                w = w < v ? std::min (w + step, v) : std::max (w - step, v);
                out[i] = out[i] * w + (1.0f - w) * host[i];
            }
        }
        // Without channels no loop ran, so the weight is set to the target directly.
        hostMixWeight = mixCh > 0 ? w : v;
        hostSilentLastBlock = block.hostSilent;
        // Counted as processed only when the block ends fully on the render; one still on its way
        // there counts as fading.
        if (block.renderTarget == 1 && hostMixWeight >= 1.0f)
            ++processedBlocks;
        else if (block.renderTarget == 1)
            ++fadingBlocks;
        else
            ++hostNotVerifiedBlocks;
        if (block.renderTarget == 0)
        {
            ++counters.hostSignalBlocks;
            // Logs the first such block and then one in a thousand: the 1st, 1001st, 2001st.
            if (counters.hostSignalBlocks % 1000 == 1 && hostSyncLogCount <= 59)
            {
                ++hostSyncLogCount;
                RenderLogRecord r;
                r.kind = RenderLogKind::hostSignal;
                log (r);
            }
        }
    }
    if (miss)
        ++readMissBlocks;
    if (passHostThisBlock)
        ++bypassBlocks;

    // A negative end means no watch is running. While one runs, every block that did not end fully
    // on the render is counted as a host block, and the block that reaches the end writes the line
    // and closes the watch.
    if (objectStartWatchEnd >= 0)
    {
        ++objectStartBlocks;
        if (!mixed || block.renderTarget != 1 || hostMixWeight < 1.0f)
            ++objectStartHostBlocks;
        if (miss)
            ++objectStartReadMisses;
        if (block.position + n >= objectStartWatchEnd)
        {
            ++objectStartLines;
            RenderLogRecord r;
            r.kind = RenderLogKind::objectStart;
            r.d[0] = objectStartTime;
            r.i[0] = objectStartBlocks;
            r.i[1] = objectStartHostBlocks;
            r.i[2] = objectStartReadMisses;
            r.i[3] = objectStartHeadInMemory;
            // The reader's counter is a running total, so the value at the start of the watch is
            // subtracted.
            r.i[4] = objectStartReader != nullptr ? objectStartReader->hits.load() - objectStartReaderHits : 0;
            log (r);
            objectStartWatchEnd = -1;
        }
    }

    // The first matching branch wins. The host copies stand before the miss fade, so a block that
    // returns the host signal is not faded to silence because of a missed read.
    if (block.notRenderedCount > 0 && block.renderedEmpty() && block.captured && hostEverNonSilent)
        copyHostSignal (buffer, n);
    else if (passHostThisBlock)
        copyHostSignal (buffer, n);
    else if (outputSwitchPending == 2 && miss)
    {
        lastPassThrough = true;
        copyHostSignal (buffer, n);
        RenderLogRecord r;
        r.kind = RenderLogKind::postponed;
        log (r);
    }
    else if (miss)
    {
        // The audio did not arrive in time: fade to silence within 5 ms.
        const int fadeLength = nearestInt (0.005 * sampleRate);
        // After a missed block fadeLevel is 0, so a second miss in a row is silent from its first
        // sample.
        const float level = fadeLevel;
        const float length = (float) std::max (fadeLength, 1);
        for (int c = 0; c < mixCh; ++c)
        {
            auto* out = buffer.getWritePointer (c);
            for (int j = 0; j < n; ++j)
                out[j] *= j < fadeLength ? (1.0f - (float) (j + 1) / length) * level : 0.0f;
        }
        fadeLevel = 0.0f;
        ++counters.readMissFadeBlocks;
    }
    else if (outputSwitchPending == 1 || outputSwitchPending == 2)
    {
        // Cut to the block length, so the switch finishes within this block. 1 goes from the
        // render to the host, 2 from the host to the render.
        const int x = std::min (nearestInt (0.015 * sampleRate), n);
        for (int c = 0; c < outCh && c < hostCapture.getNumChannels(); ++c)
        {
            auto* out = buffer.getWritePointer (c);
            const auto* host = hostCapture.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                // Dividing by x + 1 keeps both ends off 0 and 1: for x = 4 the weights are 0.2,
                // 0.4, 0.6 and 0.8, and the next sample is fully on the new signal.
                const float w = (float) (i + 1) / (float) (x + 1);
                if (outputSwitchPending == 1)
                    out[i] = i < x ? w * host[i] + (1.0f - w) * out[i] : host[i];
                else if (i < x)
                    out[i] = w * out[i] + (1.0f - w) * host[i];
            }
        }
        RenderLogRecord r;
        r.kind = RenderLogKind::outputSwitch;
        r.i[0] = outputSwitchPending;
        r.d[0] = sampleRate > 0.0 ? (double) x * 1000.0 / sampleRate : 0.0;
        log (r);
    }

    // Continues over as many blocks as it needs. At 48 kHz the step is 1/480, so the first
    // 256-sample block ends near 0.53 and the next one goes on from there.
    if (!passHostThisBlock && !miss && fadeLevel < 1.0f)
    {
        // Back in over 10 ms after a faded block.
        const float step = 1.0f / (float) std::max (nearestInt (0.01 * sampleRate), 1);
        float t = fadeLevel;
        for (int c = 0; c < mixCh; ++c)
        {
            t = fadeLevel;
            auto* out = buffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
            {
                t = std::min (t + step, 1.0f);
                out[i] *= t;
            }
        }
        fadeLevel = mixCh > 0 ? t : 1.0f;
    }

    // Only blocks wholly on the render are compared; host signal in the mix would make the
    // difference look smaller than it is.
    if (mixed && block.renderTarget == 1 && hostMixWeight >= 1.0f)
    {
        for (int c = 0; c < outCh; ++c)
        {
            const auto* out = buffer.getReadPointer (c);
            const auto* host = hostCapture.getReadPointer (c);
            for (int i = 0; i < n; ++i)
            {
                const double d = (double) out[i] - host[i];
                diffEnergy += d * d;
                hostEnergy += (double) host[i] * host[i];
            }
        }
        // The mono sum is measured on its own because channel errors can cancel or add up in it.
        // Errors of +0.1 and -0.1 add 0.02 to diffEnergy but nothing to monoDiffEnergy.
        if (outCh >= 2)
        {
            const auto *out0 = buffer.getReadPointer (0), *out1 = buffer.getReadPointer (1);
            const auto *host0 = hostCapture.getReadPointer (0), *host1 = hostCapture.getReadPointer (1);
            for (int i = 0; i < n; ++i)
            {
                const double h = (double) host0[i] + host1[i];
                const double d = ((double) out0[i] + out1[i]) - h;
                monoDiffEnergy += d * d;
                monoHostEnergy += h * h;
            }
        }
    }

    outputPathSamples += n;
    // Before finishOutput, which may clear a channel in test mode; the wet energy must not include
    // that.
    accumulateWetDry (buffer, block);
    finishOutput (buffer, block);
}

// Does nothing while the window end is negative. The 50 ms sums are members, so a short window
// runs on across block borders: 2400 samples at 48 kHz, whatever the block size.
void PlaybackRenderer::accumulateWetDry (const juce::AudioBuffer<float>& buffer, BlockInfo& block) noexcept
{
    if (wetDryWindowEnd < 0 || !block.captured)
        return;
    const int n = block.length;
    const int channels = std::min (buffer.getNumChannels(), 2);
    const int windowLength = std::max (nearestInt (0.05 * sampleRate), 1);
    for (int i = 0; i < n; ++i)
    {
        double wet = 0.0, dry = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            const double out = buffer.getSample (c, i), host = hostCapture.getSample (c, i);
            wet += out * out;
            dry += host * host;
        }
        wetEnergy += wet;
        dryEnergy += dry;
        windowWet += wet;
        windowDry += dry;
        ++wetDrySamples;
        if (++windowSamples >= windowLength)
        {
            // Near-silent windows are left out, since their ratio would be meaningless or the
            // logarithm undefined. Twice the host's power gives about +3 dB.
            if (windowWet > 1e-12 && windowDry > (double) windowSamples * 1e-9)
            {
                const double r = 10.0 * std::log10 (windowWet / windowDry);
                windowMaxDb = std::max (windowMaxDb, r);
                windowMinDb = std::min (windowMinDb, r);
            }
            windowWet = windowDry = 0.0;
            windowSamples = 0;
        }
    }
    if (block.readMiss (counters))
        ++wetDryReadMissBlocks;
    // Counts blocks in which host signal was at least part of the output.
    if (hostMixWeight < 1.0f || passHostThisBlock)
        ++rawHostBlocks;
    if (block.position + n >= wetDryWindowEnd && wetDrySamples > 0)
    {
        // After 400 lines nothing more is logged, but the window is still closed below.
        if (wetDryLines <= 399)
        {
            ++wetDryLines;
            RenderLogRecord r;
            r.kind = RenderLogKind::wetDry;
            r.i[0] = (int) eventLabel.kind;
            r.i[1] = (int) eventLabel.join;
            r.d[0] = eventLabel.seconds;
            r.d[1] = eventLabel.holeMs;
            r.d[2] = wetEnergy;
            r.d[3] = dryEnergy;
            r.i[2] = wetDrySamples;
            r.d[4] = windowMinDb;
            r.d[5] = windowMaxDb;
            r.i[3] = rawHostBlocks;
            r.i[4] = wetDryReadMissBlocks;
            r.i[5] = counters.directReads;
            r.i[6] = counters.directReadFailures;
            log (r);
        }
        wetDryWindowEnd = -1;
        eventLabel = {};
        // The extremes start the wrong way round, so the first counted window replaces both.
        windowMaxDb = -200.0;
        windowMinDb = 200.0;
    }
}

// Works on the finished samples. The test channel is cleared before the peaks and the
// first-seconds energies are taken, so these show what is really returned, while preMuteRms keeps
// the level from before.
void PlaybackRenderer::finishOutput (juce::AudioBuffer<float>& buffer, BlockInfo& block) noexcept
{
    const int n = block.length;
    const int outCh = buffer.getNumChannels();
    const bool globalOff = controller.engine.globalBypass.load();

    // The window's output test mode: one channel cleared after the render,
    // the RMS before the mute kept for the log line.
    const bool testMode = controller.outputTestMode.load();
    // A channel the output lacks, or an empty block, reads 0 instead of dividing by zero.
    for (int c = 0; c < 2; ++c)
        preMuteRms[(size_t) c] = c < outCh && n > 0 ? std::sqrt (channelEnergy (buffer, c, n) / (double) n) : 0.0;
    clearedChannel = -1;
    if (!testMode)
        controller.testClearedChannels.store (0);
    if (testMode != lastTestMode)
    {
        lastTestMode = testMode;
        RenderLogRecord r;
        r.kind = RenderLogKind::testMode;
        r.i[0] = testMode;
        r.i[1] = passHostThisBlock;
        r.i[2] = globalOff;
        r.i[3] = outCh;
        r.d[0] = preMuteRms[0];
        r.d[1] = preMuteRms[1];
        log (r);
    }
    if (testMode)
        clearTestChannel (buffer, n);
    controller.returnedSignal.store (passHostThisBlock ? 2 : 1);

    // One summary line about every two seconds of output, written at a block end: with 512-sample
    // blocks at 48 kHz after 188 blocks, 96256 samples.
    if (outputPathSamples >= (std::int64_t) (2.0 * sampleRate))
    {
        outputPathSamples = 0;
        RenderLogRecord r;
        r.kind = RenderLogKind::outputPath;
        r.d[0] = sampleRate > 0.0 ? (double) block.position / sampleRate : 0.0;
        r.d[1] = hostCompare.corr;
        // NaN means there was no host energy to compare with, minus infinity an exact match. A
        // difference with a thousandth of the host's energy reads -30 dB.
        r.d[2] = hostEnergy <= 0.0   ? std::numeric_limits<double>::quiet_NaN()
                 : diffEnergy <= 0.0 ? -std::numeric_limits<double>::infinity()
                                     : 10.0 * std::log10 (diffEnergy / hostEnergy);
        r.d[3] = monoHostEnergy > 0.0 ? 10.0 * std::log10 (std::max (1e-30, monoDiffEnergy) / monoHostEnergy)
                                      : std::numeric_limits<double>::quiet_NaN();
        auto& i = r.i;
        i[opProcessed] = processedBlocks;
        i[opFading] = fadingBlocks;
        i[opNotVerified] = hostNotVerifiedBlocks;
        i[opReadMiss] = readMissBlocks;
        i[opBypass] = bypassBlocks;
        i[opSync] = hostCompare.verified ? (hostCompare.swapped ? 2 : 1) : 0;
        i[opOffset] = hostCompare.readOffset;
        i[opTestMode] = testMode;
        i[opTestClearBlocks] = testClearBlocks;
        i[opChannels] = outCh;
        i[opClearedChannel] = clearedChannel;
        // 1 is the rendered path, 2 the host signal under global bypass, 3 the host signal for
        // another reason.
        i[opReturned] = !passHostThisBlock ? 1 : (globalOff ? 2 : 3);
        i[opBlockProofs] = blockProofs;
        // Primes and jumps are running totals, reported as the change since the last line. The two
        // FIR counts are reported as totals.
        i[opPrimes] = counters.readAheadPrimes - primesAtLine;
        i[opRealtimeCalls] = realtimeCalls;
        i[opOfflineCalls] = offlineCalls;
        i[opBlock] = n;
        i[opJumps] = counters.positionJumps - jumpsAtLine;
        i[opFirBlocks] = counters.firBlocks;
        i[opFirSkipped] = counters.firSkipped;
        log (r);
        // Cleared together, so that each line covers its own interval only.
        processedBlocks = fadingBlocks = hostNotVerifiedBlocks = readMissBlocks = bypassBlocks = 0;
        diffEnergy = hostEnergy = monoDiffEnergy = monoHostEnergy = 0.0;
        testClearBlocks = blockProofs = realtimeCalls = offlineCalls = 0;
        primesAtLine = counters.readAheadPrimes;
        jumpsAtLine = counters.positionJumps;
    }

    // The window's meters: the block's peak over every output channel, for
    // the track of every region.
    float peak = 0.0f;
    for (int c = 0; c < outCh; ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, n));
    auto& meters = levelMeterBlock();
    // Each region with a nonzero key gets the same block peak; the output is already summed and
    // cannot be split by track.
    for (auto* region : getPlaybackRegions())
        if (const auto key = levelMeterKey (region->getRegionSequence()); key != 0)
            meters.raise (key, peak);

    if (block.measuring)
    {
        for (int c = 0; c < 2; ++c)
            firstOutputEnergy[(size_t) c] += channelEnergy (buffer, c, n);
        firstSamples += n;
        // The line is written by the block that completes three seconds, 144000 samples at 48 kHz.
        if (firstSamples >= (std::int64_t) (3.0 * sampleRate))
        {
            firstSecondsDone = true;
            ++firstSecondsLines;
            RenderLogRecord r;
            r.kind = RenderLogKind::firstSeconds;
            r.d[0] = firstHostEnergy[0];
            r.d[1] = firstHostEnergy[1];
            r.d[2] = firstOutputEnergy[0];
            r.d[3] = firstOutputEnergy[1];
            r.i[0] = firstSamples;
            r.i[1] = (std::int64_t) getPlaybackRegions().size();
            r.i[2] = globalOff;
            r.i[3] = counters.readMisses;
            r.i[4] = counters.readMissFadeBlocks;
            r.i[5] = counters.paramsBusy;
            r.i[6] = counters.firBlocks;
            r.i[7] = counters.firSkipped;
            log (r);
        }
    }
}

} // namespace kvn
