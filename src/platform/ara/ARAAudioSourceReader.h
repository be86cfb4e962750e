#pragma once

#include "platform/ara/ARAModelObjects.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <mutex>
#include <vector>

namespace kvn::ara
{

/** One reader of the host's sample access for an audio source. Made and
    destroyed where the host allows it (message thread or the reading thread,
    never inside a read); read by one thread at a time. */
class HostAudioReader
{
public:
    /** Asks the host for a reader; isOpen() tells whether it gave one. */
    explicit HostAudioReader (const ARAAudioSource& source, bool use64BitSamples = false);
    ~HostAudioReader();

    HostAudioReader (const HostAudioReader&) = delete;
    HostAudioReader& operator= (const HostAudioReader&) = delete;

    bool isOpen() const noexcept { return ref != nullptr; }
    /** Reads samplesPerChannel samples at samplePosition into one buffer per
        channel of the source; false when the host failed. */
    bool readAudioSamples (std::int64_t samplePosition, std::int64_t samplesPerChannel, void* const* buffers) const;

private:
    HostAudioAccessController* controller = nullptr;
    ARAAudioReaderHostRef ref = nullptr;
};

/** A JUCE audio-format reader over an ARA audio source's samples (32-bit
    float). It is valid while the host lets it read: it is invalid while the
    host has sample access switched off (and valid again when it is switched
    back on), and becomes invalid for good when the source is destroyed, its
    sample rate, count or channel count change, or its samples change; a new
    reader must then be made. Reads fail (zeros, false) while it is invalid,
    while sample access is being switched, and when the host's read fails.
    Listener calls arrive on the message thread; readSamples runs on the
    reading thread and never waits for a lock. The reader stays registered
    with its source until it is destroyed or the source is, and destroying
    it (on any thread) waits for a listener call to it in progress. */
class ARAAudioSourceReader
    : public juce::AudioFormatReader
    , private ARAAudioSource::Listener
{
public:
    explicit ARAAudioSourceReader (ARAAudioSource* audioSource);
    ~ARAAudioSourceReader() override;

    bool readSamples (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                      int numSamples) override;

    /** The source is there, unchanged, and the host gives access to it. */
    bool isValid() const noexcept;

    /** Drops the source for good: reads fail from now on. Any thread. */
    void invalidate();

    /** The source being read; null once invalidated. */
    ARAAudioSource* getAudioSource() const noexcept { return audioSourceBeingRead; }

private:
    void willUpdateAudioSourceProperties (ARAAudioSource* audioSource, ARAAudioSource::PropertiesPtr newProperties) override;
    void doUpdateAudioSourceContent (ARAAudioSource* audioSource, ARAContentUpdateScopes scopeFlags) override;
    void willEnableAudioSourceSamplesAccess (ARAAudioSource* audioSource, bool enable) override;
    void didEnableAudioSourceSamplesAccess (ARAAudioSource* audioSource, bool enable) override;
    void willDestroyAudioSource (ARAAudioSource* audioSource) override;

    void clearDestination (int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer, int numSamples) const;

    std::atomic<ARAAudioSource*> audioSourceBeingRead;
    /** The source this reader listens to; null once the source is destroyed
        or the listener removed. Guarded by listenLock, which is never held
        while waiting for the source's listener calls. */
    ARAAudioSource* listenedSource = nullptr;
    std::mutex listenLock;
    std::unique_ptr<HostAudioReader> hostReader;
    mutable juce::ReadWriteLock lock;
    std::vector<void*> channelPointers;
    std::vector<float> padding;

    JUCE_DECLARE_NON_COPYABLE (ARAAudioSourceReader)
};

} // namespace kvn::ara
