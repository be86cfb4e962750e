#include "platform/ara/host/AudioFileLoading.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kvn::ara::host
{
namespace
{
/** libsndfile's virtual I/O over a block of memory. */
struct MemoryFile
{
    const unsigned char* data = nullptr;
    sf_count_t size = 0;
    sf_count_t position = 0;

    static MemoryFile& of (void* user) { return *static_cast<MemoryFile*> (user); }

    static sf_count_t length (void* user) { return of (user).size; }
    static sf_count_t seek (sf_count_t offset, int whence, void* user)
    {
        auto& f = of (user);
        const sf_count_t base = whence == SEEK_CUR ? f.position : whence == SEEK_END ? f.size : 0;
        const auto target = base + offset;
        if (target < 0 || target > f.size)
            return -1;
        f.position = target;
        return f.position;
    }
    static sf_count_t read (void* destination, sf_count_t count, void* user)
    {
        auto& f = of (user);
        const auto n = std::clamp<sf_count_t> (count, 0, f.size - f.position);
        if (n > 0)
            std::memcpy (destination, f.data + f.position, (size_t) n);
        f.position += n;
        return n;
    }
    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell (void* user) { return of (user).position; }
};

struct Closer
{
    void operator() (SNDFILE* f) const noexcept { sf_close (f); }
};
using SoundFile = std::unique_ptr<SNDFILE, Closer>;

std::optional<LoadedAudio> readOpened (SoundFile file, const SF_INFO& info, const juce::String& name, juce::String& error)
{
    if (file == nullptr)
    {
        error = "cannot read audio from " + name + " (" + juce::String (sf_strerror (nullptr)) + ")";
        return std::nullopt;
    }
    if (info.channels <= 0 || info.channels > maxAudioFileChannels || info.samplerate <= 0 || info.frames <= 0)
    {
        error = "unsupported audio layout in " + name;
        return std::nullopt;
    }

    // The frame count comes from the header: samples are taken as the file
    // delivers them, in blocks, and the buffer grows only with what arrived.
    const auto channels = (std::size_t) info.channels;
    constexpr sf_count_t blockFrames = 65536;
    std::vector<float> interleaved;
    std::vector<float> block ((std::size_t) blockFrames * channels);
    sf_count_t frames = 0;
    for (;;)
    {
        const auto got = sf_readf_float (file.get(), block.data(), blockFrames);
        if (got <= 0)
            break;
        if (frames + got > maxAudioFileSamples)
        {
            error = "too many samples in " + name;
            return std::nullopt;
        }
        interleaved.insert (interleaved.end(), block.begin(), block.begin() + (std::ptrdiff_t) ((std::size_t) got * channels));
        frames += got;
    }
    if (sf_error (file.get()) != SF_ERR_NO_ERROR && frames == 0)
    {
        error = "read failed for " + name + " (" + juce::String (sf_strerror (file.get())) + ")";
        return std::nullopt;
    }
    if (frames == 0)
    {
        error = "no samples in " + name;
        return std::nullopt;
    }

    LoadedAudio audio;
    audio.sampleRate = (double) info.samplerate;
    audio.samples.setSize ((int) channels, (int) frames);
    for (std::size_t c = 0; c < channels; ++c)
    {
        auto* out = audio.samples.getWritePointer ((int) c);
        for (sf_count_t i = 0; i < frames; ++i)
            out[i] = interleaved[(std::size_t) i * channels + c];
    }
    return audio;
}
} // namespace

std::optional<LoadedAudio> loadAudioFile (const juce::File& file, juce::String& error)
{
    SF_INFO info{};
    SoundFile opened (sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info));
    return readOpened (std::move (opened), info, file.getFullPathName(), error);
}

std::optional<LoadedAudio> loadAudioData (const void* data, std::size_t size, const juce::String& name, juce::String& error)
{
    MemoryFile memory{ static_cast<const unsigned char*> (data), (sf_count_t) size, 0 };
    SF_VIRTUAL_IO io{ &MemoryFile::length, &MemoryFile::seek, &MemoryFile::read, &MemoryFile::write, &MemoryFile::tell };
    SF_INFO info{};
    SoundFile opened (sf_open_virtual (&io, SFM_READ, &info, &memory));
    return readOpened (std::move (opened), info, name, error);
}

} // namespace kvn::ara::host
