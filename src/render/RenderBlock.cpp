// The playback renderer's block: set-up and pass-through decision, region
// rendering, host verification and output switching.

#include "dsp/PhaseFir.h"
#include "render/FractionalDelay.h"
#include "render/PlaybackRenderer.h"
#include "render/RenderBlockInfo.h"
#include "render/RenderParams.h"

#include <cmath>
#include <limits>

namespace kvn
{
namespace
{
std::int64_t toSamples (double seconds, double rate)
{
    return (std::int64_t) std::floor (seconds * rate + 0.5);
}
ara::ARAAudioSource* audioSourceOf (const ara::ARAPlaybackRegion* region)
{
    if (region == nullptr || region->getAudioModification() == nullptr)
        return nullptr;
    return region->getAudioModification()->getAudioSource();
}

/** Leaves the edit lock's read side at the end of the block when it was taken. */
struct TriedReadLock
{
    explicit TriedReadLock (os::RealtimeReadWriteLock& l) noexcept
        : lock (l)
        , held (l.tryEnterRead())
    {
    }
    ~TriedReadLock()
    {
        if (held)
            lock.exitRead();
    }
    os::RealtimeReadWriteLock& lock;
    const bool held;
};
} // namespace

//==============================================================================
const FractionalDelay& PlaybackRenderer::kernelFor (double delay) noexcept
{
    for (auto& k : kernels)
        if (k.valid && k.delay == delay)
            return k.kernel;
    auto& k = kernels[nextKernel];
    nextKernel = (nextKernel + 1) % kernels.size();
    k.kernel = FractionalDelay (delay);
    k.delay = delay;
    k.valid = true;
    return k.kernel;
}

bool PlaybackRenderer::readDelayedSource (juce::AudioFormatReader& reader, std::int64_t sourceLength, std::int64_t start, int count,
                                          double delay, std::int32_t polarity, int sourceChannel, float* dest) noexcept
{
    if (count <= 0)
        return true;
    const auto& kernel = kernelFor (delay);
    const double gain = (double) (float) polarity;
    const int chunk = std::max (readBuffer.getNumSamples(), FractionalDelay::span + 1) - FractionalDelay::span;
    const int channel = std::min (readBuffer.getNumChannels() - 1, std::max (0, sourceChannel));
    const int readChannels = std::min ({ readBuffer.getNumChannels(), (int) reader.numChannels, 8 });
    bool ok = true;

    for (int i0 = 0; i0 < count; i0 += chunk)
    {
        const int n = std::min (chunk, count - i0);
        // The kernel reads the first n + 64 samples of the buffer: only those
        // are zeroed (what the source does not cover stays silent).
        const int used = std::min (n + FractionalDelay::taps, readBuffer.getNumSamples());
        for (int c = 0; c < std::max (readChannels, channel + 1); ++c)
            juce::FloatVectorOperations::clear (readBuffer.getWritePointer (c), used);
        const auto p0 = start + i0 - FractionalDelay::before - kernel.whole;
        const auto from = std::max<std::int64_t> (p0, 0);
        const auto to = std::min<std::int64_t> (p0 + n + FractionalDelay::taps, sourceLength);
        if (to > from)
        {
            std::array<float*, 8> pointers{};
            for (int c = 0; c < readChannels; ++c)
                pointers[(size_t) c] = readBuffer.getWritePointer (c, (int) (from - p0));
            if (!reader.read (pointers.data(), readChannels, from, (int) (to - from)))
            {
                if (directReader != nullptr && directReader != &reader)
                {
                    ++counters.directReads;
                    if (!directReader->read (pointers.data(), readChannels, from, (int) (to - from)))
                    {
                        ++counters.directReadFailures;
                        ok = false;
                    }
                }
                else
                    ok = false;
            }
            // Host audio is outside input: a NaN or infinite sample would come
            // out of the kernel as a full-scale burst (and pull the level follow
            // down); it plays as silence, as the analysis reads it.
            auto* x = readBuffer.getWritePointer (channel);
            for (auto i = from - p0; i < to - p0; ++i)
                if (!std::isfinite (x[i]))
                    x[i] = 0.0f;
        }
        kernel.apply (readBuffer.getReadPointer (channel), n, gain, dest + i0);
    }
    return ok;
}

bool PlaybackRenderer::readSourceWithFir (juce::AudioFormatReader& reader, std::int64_t sourceLength, std::int64_t start, int count,
                                          double delay, std::int32_t polarity, int sourceChannel, float* dest, const PhaseFir* fir,
                                          FilterStream* stream, const void* source) noexcept
{
    if (fir == nullptr || stream == nullptr)
        return readDelayedSource (reader, sourceLength, start, count, delay, polarity, sourceChannel, dest);

    constexpr int lead = PhaseFir::centreTap + PartitionedConvolver::partition;
    const int primeLength = 2 * PhaseFir::centreTap + PartitionedConvolver::partition;
    if (fir->taps.empty() || (int) fir->taps.size() > PartitionedConvolver::maxTaps
        || firScratch.getNumSamples() < std::max (count, primeLength))
    {
        ++counters.firSkipped;
        return readDelayedSource (reader, sourceLength, start, count, delay, polarity, sourceChannel, dest);
    }

    if (stream->loaded != fir->generation.value)
    {
        stream->convolver.setFilter (fir->taps.data(), (int) fir->taps.size());
        stream->loaded = fir->generation.value;
        stream->nextStart = -1;
    }

    // The filter runs as a stream: output p needs the delayed signal up to
    // p + 1024 and the convolver gives it one partition late, so its input
    // runs lead samples ahead. A jump or other parameters prime the 2048
    // samples of history the filter looks back over.
    auto* scratch = firScratch.getWritePointer (0);
    bool ok = true;
    if (stream->nextStart != start || stream->delay != delay || stream->polarity != polarity || stream->sourceChannel != sourceChannel
        || stream->source != source)
    {
        stream->convolver.reset();
        ok = readDelayedSource (reader, sourceLength, start + lead - primeLength, primeLength, delay, polarity, sourceChannel, scratch);
        stream->convolver.process (scratch, scratch, primeLength);
        stream->delay = delay;
        stream->polarity = polarity;
        stream->sourceChannel = sourceChannel;
        stream->source = source;
    }
    ok = readDelayedSource (reader, sourceLength, start + lead, count, delay, polarity, sourceChannel, scratch) && ok;
    stream->convolver.process (scratch, dest, count);
    // A read that missed fed the filter zeros it would give out for the next
    // lead samples, long after the audio has arrived: the stream is primed
    // again from the first block that reads, which then plays (faded in).
    stream->nextStart = ok ? start + count : -1;
    ++counters.firBlocks;
    return ok;
}

//==============================================================================
void PlaybackRenderer::copyHostSignal (juce::AudioBuffer<float>& buffer, int n, bool measuring) noexcept
{
    for (int c = 0; c < buffer.getNumChannels() && c < hostCapture.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, hostCapture, c, 0, n);
    if (measuring && n > 0)
        for (int c = 0; c < 2; ++c)
            firstOutputEnergy[(size_t) c] += channelEnergy (buffer, c, n);
}

void PlaybackRenderer::clearTestChannel (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    const int outCh = buffer.getNumChannels();
    if (outCh < 1)
        return;
    const int channel = outCh >= 2 ? 1 : 0;
    if (!buffer.hasBeenCleared())
        juce::FloatVectorOperations::clear (buffer.getWritePointer (channel), n);
    ++testClearBlocks;
    clearedChannel = channel;
    controller.testClearedChannels.fetch_or (outCh >= 2 ? 1 : 2);
}

void PlaybackRenderer::logRegionParams (ara::ARAPlaybackRegion* region, const RegionRenderParams& p, int sourceChannels,
                                        int bufferChannels) noexcept
{
    RenderLogRecord r;
    r.kind = RenderLogKind::regionParams;
    r.d[0] = region->getStartInPlaybackTime();
    r.d[1] = effectiveDelay0 (p);
    r.d[2] = p.delay1;
    r.i = { sourceChannels,
            bufferChannels,
            effectivePolarity0 (p),
            p.polarity1,
            p.fir0 != nullptr,
            p.fir1 != nullptr,
            p.lrMode,
            p.excluded,
            p.alignmentOff,
            0,
            0 };
    log (r);
}

//==============================================================================
void PlaybackRenderer::primeReader (juce::AudioFormatReader& reader, std::int64_t sourcePosition) noexcept
{
    if (readBuffer.getNumSamples() < 16)
        return;
    if (auto* cache = dynamic_cast<HeadCachedReader*> (&reader))
        cache->setReadTimeout (0);
    std::array<float*, 8> pointers{};
    const int channels = std::min ({ readBuffer.getNumChannels(), (int) reader.numChannels, 8 });
    for (int c = 0; c < channels; ++c)
        pointers[(size_t) c] = readBuffer.getWritePointer (c);
    reader.read (pointers.data(), channels, sourcePosition, 16);
    ++counters.readAheadPrimes;
}

void PlaybackRenderer::primeWhileStopped (std::int64_t stopPosition) noexcept
{
    // Where playback will start, the ring should already be: one place per
    // file, the region under the play head (else the next one to start).
    // The other regions' starts come from the head cache; priming them too
    // would leave the ring at the last of them.
    if (stopPosition == lastStopPrimePosition)
        return;
    lastStopPrimePosition = stopPosition;
    const auto& regions = getPlaybackRegions();
    // How far a region is from the play head: 0 under it, else its distance ahead.
    const auto distanceOf = [this, stopPosition] (const ara::ARAPlaybackRegion* region)
    {
        const auto start = toSamples (region->getStartInPlaybackTime(), sampleRate);
        const auto end = std::max (start, toSamples (region->getStartInPlaybackTime() + region->getDurationInPlaybackTime(), sampleRate));
        if (start <= stopPosition && stopPosition < end)
            return std::int64_t (0);
        return start > stopPosition ? start - stopPosition : std::numeric_limits<std::int64_t>::max();
    };
    for (size_t i = 0; i < regions.size(); ++i)
    {
        auto* region = regions[i];
        auto* source = audioSourceOf (region);
        const auto it = source != nullptr ? readerBySource.find (source) : readerBySource.end();
        if (it == readerBySource.end() || source->getSampleRate() != sampleRate)
            continue;
        // Only the nearest region of each file (the first of equals).
        const auto distance = distanceOf (region);
        bool nearest = true;
        for (size_t j = 0; j < regions.size() && nearest; ++j)
            if (j != i && audioSourceOf (regions[j]) == source)
            {
                const auto other = distanceOf (regions[j]);
                nearest = !(other < distance || (other == distance && j < i));
            }
        if (!nearest)
            continue;
        const auto regionStart = toSamples (region->getStartInPlaybackTime(), sampleRate);
        const auto regionEnd =
            std::max (regionStart, toSamples (region->getStartInPlaybackTime() + region->getDurationInPlaybackTime(), sampleRate));
        const auto clamped = std::clamp (stopPosition, regionStart, std::max (regionEnd - 1, regionStart));
        auto position = sourceStartSamples (*region, *source) + (clamped - regionStart) + hostCompare.readOffset
                        - nearestInt (0.25 * sampleRate) - 1280;
        position = std::max<std::int64_t> (position, 0);
        if (position < source->getSampleCount())
            primeReader (*it->second, position);
    }
}

void PlaybackRenderer::noteLoopStart (const juce::AudioPlayHead::PositionInfo& info) noexcept
{
    // The play head gives the loop in quarter notes: at the block's tempo
    // that is a sample position (close enough under a changing tempo for a
    // head that reaches a quarter second before it).
    const auto loop = info.getLoopPoints();
    const auto bpm = info.getBpm();
    std::int64_t loopStart = -1;
    if (realtime && info.getIsLooping() && loop.hasValue() && bpm.hasValue() && *bpm > 0.0 && sampleRate > 0.0)
    {
        const double at = loop->ppqStart * 60.0 / *bpm * sampleRate;
        if (std::isfinite (at) && at >= 0.0 && at < 9.0e18)
            loopStart = (std::int64_t) std::llround (at);
    }
    if (loopStart == loopStartTold)
        return;
    loopStartTold = loopStart;
    if (loopStart < 0)
        return;

    loopHeadsSequence.fetch_add (1, std::memory_order_acq_rel);
    int k = 0;
    for (auto* region : getPlaybackRegions())
    {
        auto* source = audioSourceOf (region);
        if (source == nullptr || k == maxLoopHeads || source->getSampleRate() != sampleRate)
            continue;
        const auto regionStart = toSamples (region->getStartInPlaybackTime(), sampleRate);
        const auto regionEnd =
            std::max (regionStart, toSamples (region->getStartInPlaybackTime() + region->getDurationInPlaybackTime(), sampleRate));
        // A loop that starts at or before a region's start finds that region's own head.
        if (loopStart <= regionStart || loopStart >= regionEnd)
            continue;
        loopHeads[(size_t) k].source.store (source, std::memory_order_relaxed);
        loopHeads[(size_t) k].position.store (sourceStartSamples (*region, *source) + (loopStart - regionStart) + hostCompare.readOffset,
                                              std::memory_order_relaxed);
        ++k;
    }
    for (; k < maxLoopHeads; ++k)
        loopHeads[(size_t) k].source.store (nullptr, std::memory_order_relaxed);
    loopHeadsSequence.fetch_add (1, std::memory_order_acq_rel);
    readAhead.wake();
}

//==============================================================================
void PlaybackRenderer::renderBlock (juce::AudioBuffer<float>& buffer, bool realtimeBlock,
                                    const juce::AudioPlayHead::PositionInfo& info) noexcept
{
    auto& engine = controller.engine;
    const TriedReadLock editLock (controller.getEditLock());

    BlockInfo block;
    block.isPlaying = info.getIsPlaying();
    const auto time = info.getTimeInSamples();
    block.timeValid = time.hasValue();
    block.position = block.timeValid ? *time : 0;
    block.length = buffer.getNumSamples();
    block.blockEnd = block.position + block.length;
    block.realtime = realtimeBlock;
    const int n = block.length;
    const int outCh = buffer.getNumChannels();

    if (sampleRate > 0.0 && block.timeValid)
    {
        engine.playHeadSeconds.store ((double) block.position / sampleRate);
        if (block.isPlaying)
            engine.pushHeard (block.position, n, sampleRate);
    }

    if (block.isPlaying && !wasPlaying)
    {
        firstHostEnergy = {};
        firstOutputEnergy = {};
        firstSamples = 0;
        firstSecondsDone = false;
        hostMixWeight = 1.0f;
        hostSilentLastBlock = true;
        unprovenSamples = 0;
        eventLabel = { EventLabelKind::playbackStart };
        wetDryWindowEnd = -2;
    }
    wasPlaying = block.isPlaying;

    // The levels of the first three seconds of a playback: the host's input
    // is measured before anything is rendered into the buffer.
    block.measuring = block.isPlaying && !firstSecondsDone && firstSecondsLines < 8;
    if (block.measuring)
        for (int c = 0; c < 2; ++c)
            firstHostEnergy[(size_t) c] += channelEnergy (buffer, c, n);

    // Exclusion: a region is left to the host when its track is hidden or
    // the frozen copy does not hold it. The engine's lock is only tried. The
    // regions themselves are only looked at while the edit lock is held: the
    // host may be destroying one on the message thread.
    const auto& regions = getPlaybackRegions();
    if (editLock.held)
        noteLoopStart (info);
    muteTrackKnown = editLock.held;
    if (editLock.held)
        muteTrack = regions.empty() ? nullptr : regions.front()->getRegionSequence();
    const bool globalOff = engine.globalBypass.load();
    bool regionsExcluded = passThroughDecided && lastPassThrough && !globalOff;
    if (editLock.held)
    {
        bool allExcluded = true;
        const juce::ScopedTryLock lock (engine.mainLock);
        for (auto* region : regions)
        {
            const auto* state = findRegionState (region);
            bool bit = state != nullptr && state->current.excluded;
            if (lock.isLocked())
            {
                if (engine.renderFrozen.load() && engine.renderSnapshot.count (region) == 0)
                    bit = true;
                else if (const auto o = engine.objects.find (region); o != engine.objects.end())
                {
                    const auto t = engine.tracks.find (o->second.track);
                    bit = t != engine.tracks.end() && t->second.settings.hidden;
                }
            }
            allExcluded = allExcluded && bit;
        }
        regionsExcluded = !regions.empty() && allExcluded;
    }
    const bool passThrough = hostEverNonSilent && (globalOff || regionsExcluded);

    outputSwitchPending = 0;
    passHostThisBlock = false;
    if (hostCapture.getNumChannels() >= outCh && hostCapture.getNumSamples() >= n)
    {
        for (int c = 0; c < outCh; ++c)
        {
            hostCapture.copyFrom (c, 0, buffer, c, 0, n);
            // The host's signal is read for the proof, the level follow and
            // the pass-through: a NaN or infinite sample in it counts as silence there too.
            auto* x = hostCapture.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                if (!std::isfinite (x[i]))
                    x[i] = 0.0f;
        }
        for (int c = 0; c < outCh && !hostEverNonSilent; ++c)
        {
            const auto* x = hostCapture.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                if (std::abs (x[i]) > 1e-6f)
                {
                    hostEverNonSilent = true;
                    break;
                }
        }
        block.captured = true;
    }

    if (passThroughDecided && block.isPlaying && block.captured && passThrough != lastPassThrough)
        outputSwitchPending = passThrough ? 1 : 2;
    passHostThisBlock = passThrough && block.captured && block.isPlaying && outputSwitchPending == 0;

    if (!passThroughDecided || passThrough != lastPassThrough)
    {
        passThroughDecided = true;
        lastPassThrough = passThrough;
        RenderLogRecord r;
        r.kind = RenderLogKind::decision;
        r.i[0] = passThrough;
        r.i[1] = globalOff;
        r.i[2] = passThrough && regionsExcluded;
        log (r);
    }

    const bool testMode = controller.outputTestMode.load();

    // Bit-exact pass-through while stopped or when the capture failed.
    if (passThrough && outputSwitchPending == 0 && !passHostThisBlock)
    {
        if (block.measuring)
            for (int c = 0; c < 2; ++c)
                firstOutputEnergy[(size_t) c] += channelEnergy (buffer, c, n);
        if (block.isPlaying && testMode)
            clearTestChannel (buffer, n);
        controller.returnedSignal.store (2);
        return;
    }

    if (!block.isPlaying && editLock.held && sampleRate > 0.0)
        primeWhileStopped (block.timeValid ? block.position : 0);
    if (block.isPlaying)
        lastStopPrimePosition = -1;

    if (!block.isPlaying || !editLock.held)
    {
        if (outputSwitchPending == 1 || passHostThisBlock)
        {
            copyHostSignal (buffer, n, block.measuring);
            if (block.isPlaying && testMode)
                clearTestChannel (buffer, n);
            controller.returnedSignal.store (2);
        }
        else if (outputSwitchPending == 2)
        {
            lastPassThrough = true;
            copyHostSignal (buffer, n, block.measuring);
            if (block.isPlaying && testMode)
                clearTestChannel (buffer, n);
        }
        else if (!buffer.hasBeenCleared())
            buffer.clear();
        return;
    }

    if (!buffer.hasBeenCleared())
        buffer.clear();
    // The dry readings are only ever read over the block itself.
    for (auto* dry : { &dryAheadBuffer, &dryBuffer })
        for (int c = 0; c < dry->getNumChannels(); ++c)
            juce::FloatVectorOperations::clear (dry->getWritePointer (c), std::min (n, dry->getNumSamples()));
    if (renderScratch.getNumSamples() < n || renderScratch.getNumChannels() < outCh)
        return;

    block.missesAtStart = counters.readMisses;
    if (block.position != expectedBlockPosition || wetDryWindowEnd == -2)
    {
        if (block.position != expectedBlockPosition)
            for (auto& [region, state] : regionStates)
                state->lastPrimedPosition = -1;
        if (expectedBlockPosition >= 0 && eventLabel.empty())
            eventLabel = { EventLabelKind::seek, JoinKind::first, sampleRate > 0.0 ? (double) block.position / sampleRate : 0.0 };
        if (!eventLabel.empty())
            armWetDry (block.position);
    }

    block.renderedFirst = n;
    block.renderedLast = 0;
    renderRegions (buffer, block);
    verifyAgainstHost (buffer, block);
    finishMainPath (buffer, block);
}

//==============================================================================
void PlaybackRenderer::armWetDry (std::int64_t position) noexcept
{
    wetDryWindowEnd = position + nearestInt (0.3 * sampleRate);
    wetEnergy = dryEnergy = 0.0;
    wetDrySamples = 0;
    wetDryReadMissBlocks = rawHostBlocks = 0;
    windowWet = windowDry = 0.0;
    windowSamples = 0;
    windowMaxDb = -200.0;
    windowMinDb = 200.0;
}

EventLabel PlaybackRenderer::objectStartLabel (ara::ARAPlaybackRegion& region, std::int64_t regionStart) const noexcept
{
    EventLabel label{ EventLabelKind::objectStart, JoinKind::first, region.getStartInPlaybackTime() };
    auto* sequence = region.getRegionSequence();
    if (sequence == nullptr || sampleRate <= 0.0)
        return label;
    // The previous end: the latest end of the track's other objects that ends
    // by one sample after this start; an object spanning the start counts as
    // ending one sample after it.
    std::int64_t previousEnd = -1;
    for (auto* other : sequence->getPlaybackRegions())
    {
        if (other == &region)
            continue;
        const auto start = toSamples (other->getStartInPlaybackTime(), sampleRate);
        const auto end = std::max (start, toSamples (other->getStartInPlaybackTime() + other->getDurationInPlaybackTime(), sampleRate));
        if (end <= regionStart + 1)
        {
            if (end > previousEnd)
                previousEnd = end;
            else if (start < regionStart && end > regionStart)
                previousEnd = regionStart + 1;
        }
        else if (start < regionStart)
            previousEnd = regionStart + 1;
    }
    if (previousEnd < 0)
        return label;
    const double gapMs = (double) (regionStart - previousEnd) * 1000.0 / sampleRate;
    label.join = gapMs > 0.5 ? JoinKind::hole : gapMs < -0.5 ? JoinKind::overlap : JoinKind::butt;
    label.holeMs = gapMs;
    return label;
}

//==============================================================================
bool PlaybackRenderer::sourcePlaysInBlock (const ara::ARAAudioSource* source, const BlockInfo& block) const noexcept
{
    for (auto* region : getPlaybackRegions())
    {
        if (audioSourceOf (region) != source)
            continue;
        const auto start = toSamples (region->getStartInPlaybackTime(), sampleRate);
        const auto end = std::max (start, toSamples (region->getStartInPlaybackTime() + region->getDurationInPlaybackTime(), sampleRate));
        if (start < block.blockEnd && end > block.position)
            return true;
    }
    return false;
}

void PlaybackRenderer::renderRegions (juce::AudioBuffer<float>& buffer, BlockInfo& block) noexcept
{
    auto& engine = controller.engine;
    const int outCh = buffer.getNumChannels();
    const int fadeSamples = std::max (64, nearestInt (0.04 * sampleRate));

    for (auto* region : getPlaybackRegions())
    {
        auto* source = audioSourceOf (region);
        const auto regionStart = toSamples (region->getStartInPlaybackTime(), sampleRate);
        const auto regionEnd = std::max (
            regionStart,
            toSamples (std::max (region->getStartInPlaybackTime() + region->getDurationInPlaybackTime(), region->getStartInPlaybackTime()),
                       sampleRate));
        const auto first = std::max (regionStart, block.position);
        const auto last = std::min (regionEnd, block.blockEnd);

        const auto readerIt = source != nullptr ? readerBySource.find (source) : readerBySource.end();
        auto stateIt = regionStates.find (region);
        // A reader whose source's audio changed reads nothing more: the region
        // is left to the host's signal until the next prepare reads it anew.
        const auto hostReader = source != nullptr ? hostReaderBySource.find (source) : hostReaderBySource.end();
        const bool invalid = hostReader != hostReaderBySource.end() && hostReader->second->getAudioSource() == nullptr;
        if (readerIt == readerBySource.end() || invalid || source->getSampleRate() != sampleRate || stateIt == regionStates.end())
        {
            if (first < last)
            {
                ++block.notRenderedCount;
                ++counters.notRendered;
                if (notRenderedLogs <= 7)
                {
                    ++notRenderedLogs;
                    RenderLogRecord r;
                    r.kind = RenderLogKind::notRendered;
                    r.d[0] = region->getStartInPlaybackTime();
                    r.i[0] = readerIt == readerBySource.end() ? 1 : (invalid ? 2 : 0);
                    r.d[1] = source != nullptr ? source->getSampleRate() : 0.0;
                    r.d[2] = sampleRate;
                    log (r);
                }
            }
            continue;
        }

        auto& reader = *readerIt->second;
        // In real time a read the buffering reader has not got ready is a
        // miss (faded, and the host's signal plays): the audio thread neither
        // waits for the read-ahead thread, not even when a region starts (the
        // head cache holds region starts), nor reads from the host itself.
        // An offline block waits for its audio as long as it takes and re-reads
        // a failed chunk from the host, so a bounce never holds faded or
        // host-signal chunks.
        const auto direct = block.realtime ? directReaderBySource.end() : directReaderBySource.find (source);
        directReader = direct != directReaderBySource.end() ? direct->second.get() : nullptr;
        if (auto* cache = dynamic_cast<HeadCachedReader*> (&reader))
            cache->setReadTimeout (block.realtime ? 0 : -1);

        auto& state = *stateIt->second;
        // Parameters let go of here go to the retire queue, never freed on
        // this thread: while the queue lacks room for what one region can let
        // go of (the message thread has stalled), the region keeps its
        // parameters and any running crossfade goes on.
        const int sourceChannels = source->getChannelCount();
        bool crossfade = state.fadeRemaining > 0;
        if (retired.room() >= maxRetiresPerRegion)
        {
            RegionRenderParams local = state.current;
            bool fresh = false;
            if (outputSwitchPending != 1)
            {
                fresh = getRegionRenderParams (engine, region, local);
                if (!fresh)
                    ++counters.paramsBusy;
            }

            crossfade = false;
            if (state.fadeRemaining > 0)
            {
                if (renderParamsDiffer (local, state.current))
                {
                    retireParams (state.pending, state.current);
                    state.pending = local;
                    state.pendingValid = true;
                }
                retireParams (local, state.current);
                local = state.current;
                crossfade = true;
            }
            else
            {
                if (state.pendingValid && !fresh)
                {
                    retireParams (local, state.pending);
                    local = state.pending;
                }
                if (state.pendingValid)
                    retireParams (state.pending, local);
                state.pendingValid = false;
                if (state.hasParams && renderParamsDiffer (local, state.current))
                {
                    if (!((local.alignmentOff || state.current.alignmentOff) && hostEverNonSilent))
                    {
                        retireParams (state.previous, state.current);
                        state.previous = state.current;
                        state.fadeLength = state.fadeRemaining = fadeSamples;
                        crossfade = true;
                        // The running filter streams go on as the faded-out set.
                        std::swap (state.streams[0], state.streams[1]);
                        for (auto& s : state.streams[0])
                            s.nextStart = -1;
                    }
                }
            }

            if (!state.hasParams || (crossfade && state.fadeRemaining == state.fadeLength))
                logRegionParams (region, local, sourceChannels, outCh);

            const auto counter = engine.changeCounter.load();
            if (fresh && counter != state.seenChangeCount)
            {
                state.seenChangeCount = counter;
                RenderLogRecord r;
                r.kind = RenderLogKind::change;
                r.i[0] = counter;
                r.d[0] = region->getStartInPlaybackTime();
                r.d[1] = effectiveDelay0 (local);
                r.d[2] = local.delay1;
                r.i[1] = effectivePolarity0 (local);
                r.i[2] = local.polarity1;
                r.i[3] = local.fir0 != nullptr;
                r.i[4] = local.fir1 != nullptr;
                r.i[5] = local.alignmentOff;
                if (auto* sequence = region->getRegionSequence())
                    r.setText (sequence->getName());
                log (r);
            }

            retireParams (state.current, local);
            state.current = local;
            state.hasParams = true;
        }

        if (first >= last)
        {
            if (crossfade)
                state.fadeRemaining = 0;
            // A region starting within 1.5 s turns its reader there early,
            // unless its source is playing in this block already.
            if (regionStart != state.lastPrimedPosition && regionStart >= block.blockEnd
                && regionStart - block.blockEnd <= nearestInt (1.5 * sampleRate) && !sourcePlaysInBlock (source, block))
            {
                state.lastPrimedPosition = regionStart;
                const auto position = std::max<std::int64_t> (
                    sourceStartSamples (*region, *source) + hostCompare.readOffset - nearestInt (0.25 * sampleRate) - 1280, 0);
                if (position < source->getSampleCount())
                    primeReader (reader, position);
            }
            continue;
        }

        if (regionStart >= block.position && objectStartLines <= 399)
        {
            eventLabel = objectStartLabel (*region, regionStart);
            armWetDry (regionStart);
            objectStartWatchEnd = regionStart + nearestInt (0.3 * sampleRate);
            objectStartTime = region->getStartInPlaybackTime();
            objectStartBlocks = objectStartHostBlocks = objectStartReadMisses = 0;
            objectStartReader = dynamic_cast<HeadCachedReader*> (&reader);
            objectStartReaderHits = objectStartReader != nullptr ? objectStartReader->hits.load() : 0;
            objectStartHeadInMemory =
                objectStartReader != nullptr && objectStartReader->holdsSample (sourceStartSamples (*region, *source));
        }

        const int count = (int) (last - first);
        const int offset = (int) (first - block.position);
        block.renderedFirst = std::min (block.renderedFirst, offset);
        block.renderedLast = std::max (block.renderedLast, offset + count);
        const auto readPosition = sourceStartSamples (*region, *source) + (first - regionStart) + hostCompare.readOffset;
        const auto sourceLength = source->getSampleCount();

        for (int c = 0; c < outCh; ++c)
        {
            if (sourceChannels < 1 || (sourceChannels > 1 && c >= sourceChannels))
                continue;
            auto* out = renderScratch.getWritePointer (c);
            if (sourceChannels == 1 && c > 0)
            {
                // A mono source feeds every output with the same reading.
                juce::FloatVectorOperations::copy (out, renderScratch.getReadPointer (0), count);
            }
            else
            {
                const int sc = sourceChannels == 1 ? 0 : c;
                // Only a two-channel file has a filter of its own for its
                // second channel (its left/right correction); the filter of
                // a wider file is measured on all its channels and plays on
                // every one, and channels beyond the second follow channel 0.
                const bool ownSecondFilter = sourceChannels == 2;
                auto channelParams = [sc, ownSecondFilter] (const RegionRenderParams& p, double& delay,
                                                            std::int32_t& polarity) -> const PhaseFir*
                {
                    if (sc == 1)
                    {
                        delay = p.delay1;
                        polarity = p.polarity1;
                        return ownSecondFilter ? p.fir1.get() : p.fir0.get();
                    }
                    delay = effectiveDelay0 (p);
                    polarity = effectivePolarity0 (p);
                    return p.fir0.get();
                };
                double delay = 0.0;
                std::int32_t polarity = 1;
                const auto* fir = channelParams (state.current, delay, polarity);
                auto* stream = (size_t) sc < state.streams[0].size() ? &state.streams[0][(size_t) sc] : nullptr;
                if (!readSourceWithFir (reader, sourceLength, readPosition, count, delay, polarity, sc, out, fir, stream, source))
                    ++counters.readMisses;

                if (crossfade)
                {
                    auto* old = fadeScratch.getWritePointer (0);
                    const auto* oldFir = channelParams (state.previous, delay, polarity);
                    auto* oldStream = (size_t) sc < state.streams[1].size() ? &state.streams[1][(size_t) sc] : nullptr;
                    readSourceWithFir (reader, sourceLength, readPosition, count, delay, polarity, sc, old, oldFir, oldStream, source);
                    const auto length = state.fadeLength >= 2 ? state.fadeLength : 1;
                    for (int i = 0; i < count; ++i)
                    {
                        const auto w = juce::jlimit (0.0f, 1.0f, (float) (state.fadeLength - state.fadeRemaining + 1 + i) / (float) length);
                        out[i] = out[i] * w + old[i] * (1.0f - w);
                    }
                }
            }
            buffer.addFrom (c, offset, renderScratch, c, 0, count);

            if (c < 2 && dryScratch.getNumSamples() >= count + 128)
            {
                auto* dry = dryScratch.getWritePointer (0);
                if (sourceChannels == 1 && c > 0)
                {
                    // dryScratch still holds channel 0's reading of this region.
                    dryBuffer.addFrom (c, offset, dry, count);
                    dryAheadBuffer.addFrom (c, offset, dry + 128, count);
                }
                else if (!readDelayedSource (reader, sourceLength, readPosition, count + 128, 0.0, 1, sourceChannels == 1 ? 0 : c, dry))
                    ++counters.readMisses;
                else
                {
                    dryBuffer.addFrom (c, offset, dry, count);
                    dryAheadBuffer.addFrom (c, offset, dry + 128, count);
                }
            }
        }
        if (crossfade)
            state.fadeRemaining = std::max (state.fadeRemaining - count, 0);
    }
}

} // namespace kvn
