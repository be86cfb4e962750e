#include "platform/ara/ARAAudioSourceReader.h"

#include "platform/ara/ARADocumentController.h"

#include <cstring>
#include <thread>

namespace kvn::ara
{

HostAudioReader::HostAudioReader (const ARAAudioSource& source, bool use64BitSamples)
{
    auto* dc = source.getDocument()->getDocumentController();
    controller = dc != nullptr ? dc->getHostAudioAccessController() : nullptr;
    if (controller != nullptr)
        ref = controller->createAudioReaderForSource (source.getHostRef(), use64BitSamples);
}

HostAudioReader::~HostAudioReader()
{
    if (ref != nullptr)
        controller->destroyAudioReader (ref);
}

bool HostAudioReader::readAudioSamples (std::int64_t samplePosition, std::int64_t samplesPerChannel, void* const* buffers) const
{
    return ref != nullptr && controller->readAudioSamples (ref, samplePosition, samplesPerChannel, buffers);
}

//==============================================================================
ARAAudioSourceReader::ARAAudioSourceReader (ARAAudioSource* audioSource)
    : juce::AudioFormatReader (nullptr, "ARAAudioSourceReader")
    , audioSourceBeingRead (audioSource)
{
    jassert (audioSource != nullptr);
    bitsPerSample = 32;
    usesFloatingPointData = true;
    sampleRate = audioSource->getSampleRate();
    numChannels = (unsigned int) audioSource->getChannelCount();
    lengthInSamples = audioSource->getSampleCount();
    channelPointers.resize (numChannels);

    listenedSource = audioSource;
    audioSource->addListener (this);
    // Once listening, the host's access switches may already reach this
    // reader on the message thread: the host reader is made under the same
    // lock they take, and only when one of them has not made it already.
    const juce::ScopedWriteLock writeLock (lock);
    if (hostReader == nullptr && audioSource->isSampleAccessEnabled())
        hostReader = std::make_unique<HostAudioReader> (*audioSource);
}

ARAAudioSourceReader::~ARAAudioSourceReader()
{
    // A listener call to this reader may be running on the message thread: the
    // removal waits for it. It must not wait while holding listenLock, which
    // the source's destruction call takes, so it tries and lets go in turns.
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> guard (listenLock);
            if (listenedSource == nullptr || listenedSource->tryRemoveListener (this))
            {
                listenedSource = nullptr;
                break;
            }
        }
        std::this_thread::yield();
    }
    invalidate();
}

bool ARAAudioSourceReader::isValid() const noexcept
{
    const juce::ScopedTryReadLock readLock (lock);
    // While access is being switched the host reader is in flux: not valid now.
    return readLock.isLocked() && audioSourceBeingRead.load() != nullptr && hostReader != nullptr && hostReader->isOpen();
}

void ARAAudioSourceReader::invalidate()
{
    const juce::ScopedWriteLock writeLock (lock);
    audioSourceBeingRead = nullptr;
    hostReader.reset();
}

void ARAAudioSourceReader::willUpdateAudioSourceProperties (ARAAudioSource* audioSource, ARAAudioSource::PropertiesPtr newProperties)
{
    if (audioSource->getSampleCount() != newProperties->sampleCount || audioSource->getSampleRate() != newProperties->sampleRate
        || audioSource->getChannelCount() != newProperties->channelCount)
        invalidate();
}

void ARAAudioSourceReader::doUpdateAudioSourceContent (ARAAudioSource*, ARAContentUpdateScopes scopeFlags)
{
    if (scopeFlags.affectSamples())
        invalidate();
}

void ARAAudioSourceReader::willEnableAudioSourceSamplesAccess (ARAAudioSource*, bool enable)
{
    // Waits for a read in progress: the host reader must not go away under it.
    if (!enable)
    {
        const juce::ScopedWriteLock writeLock (lock);
        hostReader.reset();
    }
}

void ARAAudioSourceReader::didEnableAudioSourceSamplesAccess (ARAAudioSource*, bool enable)
{
    const juce::ScopedWriteLock writeLock (lock);
    if (enable && audioSourceBeingRead.load() != nullptr)
        hostReader = std::make_unique<HostAudioReader> (*audioSourceBeingRead.load());
}

void ARAAudioSourceReader::willDestroyAudioSource (ARAAudioSource* audioSource)
{
    invalidate();
    const std::lock_guard<std::mutex> guard (listenLock);
    audioSource->removeListener (this);
    listenedSource = nullptr;
}

void ARAAudioSourceReader::clearDestination (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                             int numSamples) const
{
    for (int i = 0; i < numDestChannels; ++i)
        if (destSamples[i] != nullptr)
            std::memset (destSamples[i] + startOffsetInDestBuffer, 0, sizeof (float) * (size_t) numSamples);
}

bool ARAAudioSourceReader::readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                                        juce::int64 startSampleInFile, int numSamples)
{
    if (numSamples <= 0)
        return true;

    const juce::ScopedTryReadLock readLock (lock);
    if (!readLock.isLocked() || audioSourceBeingRead.load() == nullptr || hostReader == nullptr || !hostReader->isOpen())
    {
        clearDestination (destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);
        return false;
    }

    // The host only serves positions inside the source; outside them is silence.
    const auto first = juce::jlimit<juce::int64> (0, lengthInSamples, startSampleInFile);
    const auto last = juce::jlimit<juce::int64> (0, lengthInSamples, startSampleInFile + numSamples);
    if (first > startSampleInFile || last < startSampleInFile + numSamples)
        clearDestination (destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);
    if (last <= first)
        return true;

    const auto count = (int) (last - first);
    const auto skip = (int) (first - startSampleInFile);
    if (padding.size() < (size_t) count)
        padding.resize ((size_t) count);

    // The host writes every channel of the source; channels the caller does
    // not want go to a scratch buffer.
    for (size_t c = 0; c < channelPointers.size(); ++c)
    {
        if (c < (size_t) numDestChannels && destSamples[c] != nullptr)
            channelPointers[c] = reinterpret_cast<float*> (destSamples[c]) + startOffsetInDestBuffer + skip;
        else
            channelPointers[c] = padding.data();
    }

    if (channelPointers.empty() || !hostReader->readAudioSamples (first, count, channelPointers.data()))
    {
        clearDestination (destSamples, numDestChannels, startOffsetInDestBuffer, numSamples);
        return false;
    }
    return true;
}

} // namespace kvn::ara
