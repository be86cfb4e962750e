#include "render/PlaybackRenderer.h"

#include "platform/ara/ARAAudioSourceReader.h"
#include "render/RenderParams.h"
#include "shell/Guard.h"
#include "shell/Log.h"

#include <atomic>

namespace kvn
{
namespace
{
ara::ARAAudioSource* sourceOf (const ara::ARAPlaybackRegion* region)
{
    if (region == nullptr || region->getAudioModification() == nullptr)
        return nullptr;
    return region->getAudioModification()->getAudioSource();
}
} // namespace

//==============================================================================
PlaybackRenderer::PlaybackRenderer (DocumentController& c)
    : ARAPlaybackRenderer (c.getDocumentController())
    , controller (c)
{
    followGain.fill (1.0f);
    appliedGain.fill (1.0f);
    startTimer (50);
}

PlaybackRenderer::~PlaybackRenderer()
{
    stopTimer();
    // The thread ends after the read in hand (it is never killed); then
    // nothing but this thread touches the readers.
    guarded ("playback renderer teardown", [this] { readAhead.stop(); });
    {
        const juce::ScopedLock lock (readerLock);
        headRequests.clear();
    }
    deleteReaders();
    guarded ("playback renderer teardown",
             [this]
             {
                 for (auto* region : getPlaybackRegions())
                     controller.playbackRendererRegionChanged (region, -1);
             });
    drainMessages();
    for (auto& [region, state] : regionStates)
    {
        state->current = {};
        state->previous = {};
        state->pending = {};
    }
    logLine ("ARA: playback renderer destroyed");
}

ara::ARAPlaybackRenderer* PlaybackRenderer::make (DocumentController& controller)
{
    return new PlaybackRenderer (controller);
}

void installPlaybackRendering()
{
    DocumentController::setPlaybackRendererMaker (&PlaybackRenderer::make);
    DocumentController::setEngineServicesExtension (&installRenderServices);
}

void PlaybackRenderer::timerCallback()
{
    drainMessages();
}

void PlaybackRenderer::checkReaders()
{
    // A reader whose source changed its samples or layout, or was destroyed,
    // stays invalid: only a new one reads the source again. The renderer
    // makes it at its next prepare and asks for that prepare; meanwhile the
    // region plays the host's signal.
    juce::StringArray names;
    {
        const juce::ScopedLock lock (readerLock);
        for (const auto& [source, reader] : hostReaderBySource)
            if (reader->getAudioSource() == nullptr && reportedInvalid.insert (source).second)
                names.add (sourceNames[source]);
    }
    for (const auto& name : names)
    {
        prepareRequested = true;
        logLine ("renderer: audio of '" + name + "' changed or went away -> prepare requested (read anew then; host signal meanwhile)");
    }
}

void PlaybackRenderer::drainMessages()
{
    checkReaders();
    logQueue.drain();
    retired.drain();
}

void PlaybackRenderer::log (const RenderLogRecord& record) noexcept
{
    logQueue.push (record);
}

const RegionRenderState* PlaybackRenderer::findRegionState (ara::ARAPlaybackRegion* region) const
{
    const auto it = regionStates.find (region);
    return it != regionStates.end() ? it->second.get() : nullptr;
}

//==============================================================================
void PlaybackRenderer::didAddPlaybackRegion (ara::ARAPlaybackRegion* region)
{
    controller.playbackRendererRegionChanged (region, 1);
    guarded ("didAddPlaybackRegion", [&] { requestHeadPrefill (region); });
}

void PlaybackRenderer::willRemovePlaybackRegion (ara::ARAPlaybackRegion* region)
{
    controller.playbackRendererRegionChanged (region, -1);
    if (auto* source = sourceOf (region))
    {
        const juce::ScopedLock lock (readerLock);
        headRequests.erase (
            std::remove_if (headRequests.begin(), headRequests.end(), [source] (const auto& r) { return r.source == source; }),
            headRequests.end());
    }
    // Regions change only while the renderer is not prepared: the audio
    // thread is not using the state.
    regionStates.erase (region);
}

//==============================================================================
void PlaybackRenderer::prepareToPlay (double rate, int maximumSamplesPerBlock, int channels, juce::AudioProcessor::ProcessingPrecision,
                                      AlwaysNonRealtime alwaysNonRealtime)
{
    sampleRate = rate;
    prepareRequested = false;
    maxBlockSize = maximumSamplesPerBlock;
    numChannels = channels;
    realtime = alwaysNonRealtime == AlwaysNonRealtime::no;

    const int c = std::max (numChannels, 2);
    const int b = 2 * std::max (maxBlockSize, 8192);
    readBuffer.setSize (c, 8264);
    renderScratch.setSize (c, b);
    hostCapture.setSize (c, b);
    fadeScratch.setSize (1, b);
    dryAheadBuffer.setSize (2, b);
    dryScratch.setSize (1, b + 264);
    dryBuffer.setSize (2, b);
    // The filter's priming reads the 2048-sample history and one partition more.
    firScratch.setSize (1, b + 2056 + 2 * PartitionedConvolver::partition);

    hostCompare.reset (2);
    hostSilentLastBlock = true;
    hostMixWeight = 1.0f;
    followGain.fill (1.0f);
    appliedGain.fill (1.0f);
    followGainValid.fill (false);
    fadeLevel = 1.0f;
    unprovenSamples = 0;
    // New readers hold no loop head yet: the next looping block tells it again.
    loopStartTold = -1;

    for (auto* region : getPlaybackRegions())
    {
        auto& state = regionStates[region];
        if (state == nullptr)
            state = std::make_unique<RegionRenderState>();
        const auto* source = region->getAudioModification()->getAudioSource();
        const auto channels = (size_t) std::max (2, source != nullptr ? (int) source->getChannelCount() : 0);
        for (auto& set : state->streams)
            if (set.size() < channels)
                set.resize (channels);
        if (!state->hasParams)
            for (int attempt = 0; attempt < 3; ++attempt)
            {
                RegionRenderParams fresh;
                if (getRegionRenderParams (controller.engine, region, fresh))
                {
                    state->current = fresh;
                    break;
                }
            }
    }

    if (realtime)
        readAhead.start();

    dropInvalidReaders();
    for (auto* region : getPlaybackRegions())
    {
        auto* source = sourceOf (region);
        logChannelLines (*region, source, numChannels);
        if (source != nullptr && readerBySource.count (source) == 0)
            buildReaders (source);
    }

    // The host readers keep some memory of their own that grows on first
    // use: let it grow here, to the largest read the render makes, and not
    // on the audio thread.
    auto warm = [this] (juce::AudioFormatReader& reader)
    {
        if (dynamic_cast<ara::ARAAudioSourceReader*> (&reader) == nullptr)
            return;
        std::array<float*, 8> pointers{};
        const int channelsToRead = std::min ({ readBuffer.getNumChannels(), (int) reader.numChannels, 8 });
        for (int ch = 0; ch < channelsToRead; ++ch)
            pointers[(size_t) ch] = readBuffer.getWritePointer (ch);
        reader.read (pointers.data(), channelsToRead, 0, readBuffer.getNumSamples());
    };
    for (auto& [source, reader] : readerBySource)
        warm (*reader);
    for (auto& [source, reader] : directReaderBySource)
        warm (*reader);
    readBuffer.clear();

    if (realtime)
        for (auto* region : getPlaybackRegions())
            requestHeadPrefill (region);
}

HeadCachedReader* PlaybackRenderer::getHeadCache (ara::ARAAudioSource* source) const
{
    const auto it = readerBySource.find (source);
    return it != readerBySource.end() ? dynamic_cast<HeadCachedReader*> (it->second.get()) : nullptr;
}

void PlaybackRenderer::requestHeadPrefill (ara::ARAPlaybackRegion* region)
{
    auto* source = sourceOf (region);
    if (region == nullptr || sampleRate <= 0.0 || source == nullptr || source->getSampleRate() != sampleRate)
        return;
    const auto head = (std::int64_t) std::floor (source->getSampleRate() * region->getStartInAudioModificationTime() + 0.5);
    // The same rounding as the render core's priming, so the window starts where its read does.
    auto lo = head - (std::int64_t) std::nearbyint (0.25 * sampleRate) - 1280;
    if (lo <= 0)
        lo = 0;
    auto hi = head + (std::int64_t) std::nearbyint (sampleRate) + 10240;
    hi = std::min (std::max (hi, lo), source->getSampleCount());
    const auto length = hi - lo;
    if (length <= 0)
        return;
    {
        const juce::ScopedLock lock (readerLock);
        auto* cache = getHeadCache (source);
        if (cache == nullptr || cache->holds (lo, length))
            return;
        // The same window queued already (windows of regions near the file's
        // start all begin at 0 and differ in their length).
        for (const auto& r : headRequests)
            if (r.source == source && r.start == lo && r.length == (std::int32_t) length)
                return;
        // The cache keeps a head for every region the renderer plays from the file.
        std::int32_t heads = 0;
        for (auto* r : getPlaybackRegions())
            heads += sourceOf (r) == source ? 1 : 0;
        headRequests.push_back ({ source, std::make_shared<ara::ARAAudioSourceReader> (source), lo, (std::int32_t) length, heads });
    }
    readAhead.start();
    readAhead.wake();
}

bool PlaybackRenderer::fillLoopHeads()
{
    const auto sequence = loopHeadsSequence.load (std::memory_order_acquire);
    if ((sequence & 1) != 0 || sequence == loopHeadsTaken)
        return false;
    std::array<std::pair<ara::ARAAudioSource*, std::int64_t>, maxLoopHeads> heads{};
    for (size_t k = 0; k < heads.size(); ++k)
        heads[k] = { loopHeads[k].source.load (std::memory_order_relaxed), loopHeads[k].position.load (std::memory_order_relaxed) };
    std::atomic_thread_fence (std::memory_order_acquire);
    if (loopHeadsSequence.load (std::memory_order_relaxed) != sequence)
        return false; // being written: taken at the next turn
    loopHeadsTaken = sequence;

    bool read = false;
    for (const auto& [source, position] : heads)
    {
        if (source == nullptr || position < 0)
            continue;
        // The reader lock keeps the reader alive through the read; the
        // audio thread never takes it.
        const juce::ScopedLock lock (readerLock);
        auto* cache = getHeadCache (source);
        if (cache == nullptr)
            continue;
        const auto lo = std::max<std::int64_t> (0, position - (std::int64_t) std::nearbyint (0.25 * sampleRate) - 1280);
        const auto hi = std::min (position + (std::int64_t) std::nearbyint (sampleRate) + 10240, (std::int64_t) cache->lengthInSamples);
        if (hi <= lo || cache->holds (lo, hi - lo))
            continue;
        HeadSpan span;
        span.start = lo;
        span.length = (std::int32_t) (hi - lo);
        span.channels.assign ((size_t) std::max (1, (int) cache->numChannels), std::vector<float> ((size_t) span.length, 0.0f));
        std::vector<float*> pointers;
        for (auto& c : span.channels)
            pointers.push_back (c.data());
        if (cache->getRing().readFromSource (pointers.data(), (int) pointers.size(), lo, span.length))
        {
            cache->addLoopHeadSpan (std::move (span));
            ++headSpansAdded;
            read = true;
        }
        else
            ++headFillsFailed;
    }
    return read;
}

int PlaybackRenderer::HeadFill::useTimeSlice()
{
    bool loopHeadRead = false;
    guarded ("loop head fill", [&] { loopHeadRead = owner.fillLoopHeads(); });
    if (loopHeadRead)
        return 0;

    HeadRequest request;
    {
        const juce::ScopedLock lock (owner.readerLock);
        if (owner.headRequests.empty())
            return 500;
        request = std::move (owner.headRequests.front());
        owner.headRequests.erase (owner.headRequests.begin());
    }
    // An exception below leaves the request dropped and the client resting.
    int wait = 500;
    guarded ("head fill",
             [&]
             {
                 auto* reader = dynamic_cast<ara::ARAAudioSourceReader*> (request.reader.get());
                 bool added = false;
                 if (reader != nullptr && reader->isValid())
                 {
                     juce::AudioBuffer<float> buffer (std::max (1, (int) reader->numChannels), request.length);
                     buffer.clear();
                     if (reader->read (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), request.start, request.length)
                         && reader->isValid())
                     {
                         HeadSpan span;
                         span.start = request.start;
                         span.length = request.length;
                         for (int c = 0; c < buffer.getNumChannels(); ++c)
                             span.channels.emplace_back (buffer.getReadPointer (c), buffer.getReadPointer (c) + request.length);
                         const juce::ScopedLock lock (owner.readerLock);
                         if (auto* cache = owner.getHeadCache (request.source))
                         {
                             cache->addHeadSpan (std::move (span), request.regionHeads);
                             ++owner.headSpansAdded;
                         }
                         added = true;
                     }
                 }
                 if (!added)
                     ++owner.headFillsFailed;
                 // The request's reader goes back to the message thread to be released.
                 if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && !mm->hasStopMessageBeenSent())
                     juce::MessageManager::callAsync ([r = std::move (request.reader)] {});
                 else
                     request.reader.reset();
                 wait = 0;
             });
    return wait;
}

void PlaybackRenderer::logChannelLines (const ara::ARAPlaybackRegion& region, const ara::ARAAudioSource* source, int outputs)
{
    const auto at = juce::String (region.getStartInPlaybackTime(), 3);
    const int s = source != nullptr ? source->getChannelCount() : 0;
    const auto* sequence = region.getRegionSequence();
    const auto name = ara::convertOptionalARAString (sequence != nullptr ? sequence->getName() : nullptr);
    const auto type = source != nullptr ? (int) source->getChannelArrangementDataType() : 0;
    juce::String speakers;
    if (type == 1 && source->getChannelArrangement() != 0)
        speakers = " (VST3 speakers 0x" + juce::String::toHexString ((juce::int64) source->getChannelArrangement()) + ")";
    logLine ("region channels: @" + at + " s seq '" + name + "' source ch " + juce::String (s) + " arrangement type " + juce::String (type)
             + speakers + ", renderer/track output ch " + juce::String (outputs)
             + ", object volume/pan: not exposed by ARA (compare host input vs output RMS below)");

    juce::String map;
    for (int o = 1; o <= outputs; ++o)
    {
        map << " out" << o << "=";
        if (s == 1)
            map << "src1";
        else if (s >= 2 && o <= s)
            map << "src" << o;
        else
            map << "silent";
    }
    const auto note = s == 1 && outputs >= 2 ? juce::String (" (dual mono, unity; host pan applies after)")
                      : s > outputs          ? juce::String (" (extra source channels not played, raw - no M/S decode)")
                                             : juce::String();
    logLine ("renderer channel map: region @" + at + " s source " + juce::String (s) + "ch -> output " + juce::String (outputs)
             + "ch:" + map + note);
}

void PlaybackRenderer::dropInvalidReaders()
{
    // A reader stays invalid once its source's samples changed: the source
    // would play silence from then on. It is made anew here instead.
    std::vector<std::unique_ptr<juce::AudioFormatReader>> old;
    {
        const juce::ScopedLock lock (readerLock);
        for (auto it = hostReaderBySource.begin(); it != hostReaderBySource.end();)
        {
            // A reader without a source is invalid for good (the source may be
            // gone: it is not looked at then); one whose host only switched
            // sample access off becomes valid again by itself.
            const bool gone = it->second->getAudioSource() == nullptr;
            if (!gone && (it->second->isValid() || !it->first->isSampleAccessEnabled()))
            {
                ++it;
                continue;
            }
            reportedInvalid.erase (it->first);
            sourceNames.erase (it->first);
            if (auto r = readerBySource.find (it->first); r != readerBySource.end())
            {
                old.push_back (std::move (r->second));
                readerBySource.erase (r);
            }
            if (auto d = directReaderBySource.find (it->first); d != directReaderBySource.end())
            {
                old.push_back (std::move (d->second));
                directReaderBySource.erase (d);
            }
            it = hostReaderBySource.erase (it);
        }
    }
    directReader = nullptr;
    objectStartReader = nullptr;
}

void PlaybackRenderer::buildReaders (ara::ARAAudioSource* source)
{
    auto first = std::make_unique<ara::ARAAudioSourceReader> (source);
    const juce::ScopedLock lock (readerLock);
    hostReaderBySource[source] = first.get();
    sourceNames[source] = juce::String::fromUTF8 (source->getName() != nullptr ? source->getName() : "");
    if (realtime)
    {
        directReaderBySource[source] = std::make_unique<ara::ARAAudioSourceReader> (source);
        // Four seconds (or four blocks) ahead of the play position, two
        // seconds kept behind it for loops and small jumps back.
        const auto ahead = std::max ((int) std::lround (4.0 * sampleRate), 4 * maxBlockSize);
        const auto behind = std::max ((int) std::lround (2.0 * sampleRate), 2 * maxBlockSize);
        readerBySource[source] =
            std::make_unique<HeadCachedReader> (std::make_unique<ReadAheadReader> (std::move (first), readAhead, ahead, behind));
    }
    else
        readerBySource[source] = std::move (first);
}

void PlaybackRenderer::deleteReaders()
{
    decltype (readerBySource) old;
    {
        const juce::ScopedLock lock (readerLock);
        std::swap (old, readerBySource);
        hostReaderBySource.clear();
        sourceNames.clear();
        reportedInvalid.clear();
    }
    directReader = nullptr;
    objectStartReader = nullptr;
    directReaderBySource.clear();
    old.clear();
}

void PlaybackRenderer::releaseResources()
{
    {
        const juce::ScopedLock lock (readerLock);
        headRequests.clear();
    }
    deleteReaders();
}

//==============================================================================
bool PlaybackRenderer::processBlock (juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtimeFlag,
                                     const juce::AudioPlayHead::PositionInfo& positionInfo) noexcept
{
    juce::ScopedNoDenormals noDenormals;
    renderBlock (buffer, realtimeFlag == juce::AudioProcessor::Realtime::yes, positionInfo);

    // The window mutes tracks: the renderer of a muted track (the track of
    // its first region) ramps its whole output to silence over 20 ms and
    // back. The mute set is only tried; a busy lock keeps the last target.
    // The track was looked up by renderBlock inside the edit lock; without
    // the lock the target stays (the host may be changing the regions).
    if (muteTrackKnown)
    {
        if (muteTrack == nullptr || !controller.mutedTracksActive.load())
            muteTarget = 1.0f;
        else
        {
            const juce::SpinLock::ScopedTryLockType lock (controller.mutedTracksLock);
            if (lock.isLocked())
                muteTarget = controller.mutedTracks.count (muteTrack) != 0 ? 0.0f : 1.0f;
        }
    }
    if (muteGain == 1.0f && muteTarget == 1.0f)
        return true;

    const float step = sampleRate > 0.0 ? (float) (1.0 / (0.02 * sampleRate)) : 0.01f;
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    float gain = muteGain;
    for (int c = 0; c < channels; ++c)
    {
        gain = muteGain;
        auto* x = buffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
        {
            gain = muteTarget > gain ? std::min (gain + step, muteTarget) : std::max (gain - step, muteTarget);
            x[i] *= gain;
        }
    }
    if (channels == 0)
        for (int i = 0; i < n; ++i)
            gain = muteTarget > gain ? std::min (gain + step, muteTarget) : std::max (gain - step, muteTarget);
    muteGain = gain;
    return true;
}

void PlaybackRenderer::retire (std::shared_ptr<const PhaseFir>& fir) noexcept
{
    if (fir == nullptr)
        return;
    // The render core only changes a region's parameters while the queue has
    // room for all it can let go of, so a push always finds a slot.
    const bool pushed = retired.push (fir);
    jassert (pushed);
    juce::ignoreUnused (pushed);
}

void PlaybackRenderer::retireParams (RegionRenderParams& p, const RegionRenderParams& keep) noexcept
{
    if (p.fir0 != nullptr && p.fir0 != keep.fir0 && p.fir0 != keep.fir1)
        retire (p.fir0);
    if (p.fir1 != nullptr && p.fir1 != keep.fir0 && p.fir1 != keep.fir1)
        retire (p.fir1);
}

} // namespace kvn
