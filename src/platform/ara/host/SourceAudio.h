#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kvn::ara::host
{

/** The samples of one audio source as the host holds them: in memory, or in
    a file read on demand. Immutable after it is made; read from any thread. */
class SourceAudio
{
public:
    virtual ~SourceAudio() = default;

    virtual int getNumChannels() const = 0;
    virtual std::int64_t getNumSamples() const = 0;

    /** Copies samples [start, start + count) of every channel into dest (one
        pointer per channel, getNumChannels() of them). False, with dest
        undefined, when the range is outside the audio or the file failed.
        Any thread; several threads may read at once. */
    virtual bool read (std::int64_t start, std::int64_t count, float* const* dest) const = 0;

    /** How the samples are stored: bits per sample and whether they are
        floating point (audio in memory: 32-bit float; a compressed file:
        its decoder's float). A bounce of this audio keeps this format. */
    virtual int getBitsPerSample() const { return 32; }
    virtual bool isFloatingPoint() const { return true; }

    /** For a file whose audio data ends before its header says: the frames
        the header announces (more than getNumSamples(), which counts those
        there); -1 for every other audio. */
    virtual std::int64_t getFramesInHeader() const { return -1; }

    /** The samples when they are held in memory; null for audio read on demand. */
    virtual const juce::AudioBuffer<float>* inMemory() const { return nullptr; }
};

/** Audio held in memory. */
std::shared_ptr<const SourceAudio> makeMemoryAudio (juce::AudioBuffer<float> samples);

/** Opens an audio file (WAV, AIFF, FLAC and the other formats of libsndfile)
    for reading on demand: nothing but a few open file handles and one block
    of scratch per read is held, however long the file. Audio files are
    outside input: the length used is what the file really delivers (a header
    that promises more is checked by reading its last frame, and when that
    fails the frames are counted by reading through), so a read inside the
    length never runs short, and a file cut short tells the frames its header
    announced (getFramesInHeader). Null, with an error naming the file and
    saying what is wrong with it, when it is not audio, has no frames, more than maxAudioFileChannels channels or no
    sample rate. sampleRate receives the file's rate. Any thread. */
std::shared_ptr<const SourceAudio> openAudioFile (const juce::File& file, double& sampleRate, juce::String& error);

/** The same over a file's bytes in memory (the bytes are copied); name is used in errors. */
std::shared_ptr<const SourceAudio> openAudioData (const void* data, std::size_t size, const juce::String& name, double& sampleRate,
                                                  juce::String& error);

} // namespace kvn::ara::host
