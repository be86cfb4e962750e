#include "platform/ara/host/SourceAudio.h"

#include "platform/ara/host/AudioFileLoading.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace kvn::ara::host
{
namespace
{
class MemoryAudio final : public SourceAudio
{
public:
    explicit MemoryAudio (juce::AudioBuffer<float> s)
        : samples (std::move (s))
    {
    }

    int getNumChannels() const override { return samples.getNumChannels(); }
    std::int64_t getNumSamples() const override { return samples.getNumSamples(); }
    const juce::AudioBuffer<float>* inMemory() const override { return &samples; }

    bool read (std::int64_t start, std::int64_t count, float* const* dest) const override
    {
        if (start < 0 || count < 0 || start + count > samples.getNumSamples())
            return false;
        for (int c = 0; c < samples.getNumChannels(); ++c)
            std::copy_n (samples.getReadPointer (c, (int) start), count, dest[c]);
        return true;
    }

private:
    const juce::AudioBuffer<float> samples;
};

/** libsndfile's virtual I/O over bytes in memory, one position per open handle. */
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

/** One open libsndfile handle (with its own memory position for data in
    memory) and the frame its next read starts at. */
struct Handle
{
    SNDFILE* file = nullptr;
    std::unique_ptr<MemoryFile> memory;
    sf_count_t position = 0;

    Handle() = default;
    Handle (Handle&& o) noexcept
        : file (std::exchange (o.file, nullptr))
        , memory (std::move (o.memory))
        , position (o.position)
    {
    }
    Handle& operator= (Handle&& o) noexcept
    {
        if (this != &o)
        {
            if (file != nullptr)
                sf_close (file);
            file = std::exchange (o.file, nullptr);
            memory = std::move (o.memory);
            position = o.position;
        }
        return *this;
    }
    ~Handle()
    {
        if (file != nullptr)
            sf_close (file);
    }
};

constexpr sf_count_t blockFrames = 16384;

/** Bytes of one sample of a format libsndfile stores uncompressed; 0 for the others. */
int bytesPerSample (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

/** The frames a file's header announces when its audio data ends before
    that (a copy or a recording cut short), else -1. libsndfile reads such a
    file up to where its data ends and only notes the difference in its log,
    as "data : <header bytes> (should be <bytes there>)". A header length of
    0xFFFFFFFF is the mark of a writer that did not know the length (a stream,
    a recorder that was not closed): it announces nothing. */
std::int64_t framesAnnounced (SNDFILE* file, const SF_INFO& info)
{
    char text[8192] = {};
    sf_command (file, SFC_GET_LOG_INFO, text, (int) sizeof (text) - 1);
    for (const auto& line : juce::StringArray::fromLines (juce::String (text)))
    {
        const auto trimmed = line.trim();
        if (!(trimmed.startsWith ("data") || trimmed.startsWith ("SSND")) || !trimmed.contains ("(should be"))
            continue;
        const auto header = trimmed.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        const auto there = trimmed.fromFirstOccurrenceOf ("(should be", false, false).getLargeIntValue();
        if (header <= there || header == 0xFFFFFFFFLL || there < 0)
            return -1;
        const auto frameBytes = (std::int64_t) bytesPerSample (info.format) * info.channels;
        if (frameBytes > 0)
            return header / frameBytes;
        return there > 0 && info.frames > 0 ? (std::int64_t) ((double) info.frames * (double) header / (double) there) : 0;
    }
    return -1;
}

class FileAudio final : public SourceAudio
{
public:
    /** Opens a path, or bytes in memory when bytes is not null. */
    FileAudio (juce::String where, std::shared_ptr<const juce::MemoryBlock> data)
        : path (std::move (where))
        , bytes (std::move (data))
    {
    }

    /** Opens the first handle and settles the layout; false with an error. */
    bool open (const juce::String& name, double& sampleRate, juce::String& error)
    {
        SF_INFO info{};
        auto handle = openHandle (info);
        if (handle.file == nullptr)
        {
            error = "cannot read audio from " + name + " (" + juce::String (sf_strerror (nullptr)) + ")";
            return false;
        }
        if (info.channels <= 0 || info.channels > maxAudioFileChannels || info.samplerate <= 0)
        {
            error = "unsupported audio layout in " + name;
            return false;
        }
        framesInHeader = framesAnnounced (handle.file, info);
        if (info.frames <= 0)
        {
            error = framesInHeader > 0 ? name + " has no audio: its header announces " + juce::String (framesInHeader)
                                             + " frames, but the file ends before the first (it is cut short)"
                                       : name + " has no audio (a valid file of 0 frames)";
            return false;
        }
        channels = info.channels;
        switch (info.format & SF_FORMAT_SUBMASK)
        {
            case SF_FORMAT_PCM_S8:
            case SF_FORMAT_PCM_U8:
                bits = 8;
                floating = false;
                break;
            case SF_FORMAT_PCM_16:
                bits = 16;
                floating = false;
                break;
            case SF_FORMAT_PCM_24:
                bits = 24;
                floating = false;
                break;
            case SF_FORMAT_PCM_32:
                bits = 32;
                floating = false;
                break;
            default:
                bits = 32;
                floating = true;
                break; // float, double and every decoded format
        }

        // Stored samples seek to the frame; a decoded stream need not (a
        // damaged MPEG stream resynchronises somewhere else), so it is read
        // only from its start on, as the whole read reads it.
        exactSeek = bytesPerSample (info.format) > 0;
        openedFrames = info.frames;
        // The frame count comes from the header: it stands when its last
        // frame can be read, else the frames that really arrive are counted.
        std::vector<float> frame ((std::size_t) channels);
        if (exactSeek && sf_seek (handle.file, info.frames - 1, SEEK_SET) == info.frames - 1
            && sf_readf_float (handle.file, frame.data(), 1) == 1)
        {
            frames = info.frames;
        }
        else
        {
            if (exactSeek)
                sf_seek (handle.file, 0, SEEK_SET);
            std::vector<float> block ((std::size_t) blockFrames * (std::size_t) channels);
            frames = 0;
            for (sf_count_t got; (got = sf_readf_float (handle.file, block.data(), blockFrames)) > 0;)
                frames += got;
        }
        handle.position = frames;
        if (frames == 0)
        {
            error = sf_error (handle.file) != SF_ERR_NO_ERROR ? "read failed for " + name + " (" + sf_strerror (handle.file) + ")"
                                                              : name + " has no audio: none of its frames can be read";
            return false;
        }
        if (framesInHeader <= frames)
            framesInHeader = -1;
        sampleRate = (double) info.samplerate;
        giveBack (std::move (handle));
        return true;
    }

    int getNumChannels() const override { return channels; }
    std::int64_t getNumSamples() const override { return frames; }
    int getBitsPerSample() const override { return bits; }
    bool isFloatingPoint() const override { return floating; }
    std::int64_t getFramesInHeader() const override { return framesInHeader; }

    bool read (std::int64_t start, std::int64_t count, float* const* dest) const override
    {
        if (start < 0 || count < 0 || start > frames || count > frames - start)
            return false;
        if (count == 0)
            return true;
        auto handle = take();
        if (handle.file == nullptr)
            return false;
        // One scratch per reading thread, grown once: reads allocate nothing after the first.
        thread_local std::vector<float> block;
        block.resize (std::max (block.size(), (std::size_t) blockFrames * (std::size_t) channels));
        bool ok = true;
        if (exactSeek)
            ok = sf_seek (handle.file, start, SEEK_SET) == start;
        else
        {
            // Decoded from the start (a fresh handle when the read lies behind
            // this one), the frames before the read passed over.
            if (start < handle.position)
                handle = take (true);
            ok = handle.file != nullptr;
            while (ok && handle.position < start)
            {
                const auto want = std::min<sf_count_t> (start - handle.position, blockFrames);
                ok = sf_readf_float (handle.file, block.data(), want) == want;
                handle.position += want;
            }
        }
        handle.position = start + count;
        for (std::int64_t done = 0; ok && done < count;)
        {
            const auto want = std::min<std::int64_t> (count - done, blockFrames);
            const auto got = sf_readf_float (handle.file, block.data(), want);
            if (got != want)
            {
                ok = false;
                break;
            }
            // A mono file's frames are its samples as they lie: copied whole.
            if (channels == 1)
                std::copy_n (block.data(), got, dest[0] + done);
            else
                for (int c = 0; c < channels; ++c)
                {
                    auto* out = dest[c] + done;
                    for (std::int64_t i = 0; i < got; ++i)
                        out[i] = block[(std::size_t) (i * channels + c)];
                }
            done += got;
        }
        // A handle whose read failed is not trusted with its position again.
        if (ok)
            giveBack (std::move (handle));
        return ok;
    }

private:
    Handle openHandle (SF_INFO& info) const
    {
        Handle h;
        if (bytes != nullptr)
        {
            h.memory = std::make_unique<MemoryFile>();
            h.memory->data = static_cast<const unsigned char*> (bytes->getData());
            h.memory->size = (sf_count_t) bytes->getSize();
            SF_VIRTUAL_IO io{ &MemoryFile::length, &MemoryFile::seek, &MemoryFile::read, &MemoryFile::write, &MemoryFile::tell };
            h.file = sf_open_virtual (&io, SFM_READ, &info, h.memory.get());
        }
        else
        {
            h.file = sf_open (path.toRawUTF8(), SFM_READ, &info);
        }
        return h;
    }

    /** A free handle, or a new one (always when fresh is set, positioned at
        the start); readers on several threads each get their own. */
    Handle take (bool fresh = false) const
    {
        if (!fresh)
        {
            const std::lock_guard lock (poolLock);
            if (!pool.empty())
            {
                auto h = std::move (pool.back());
                pool.pop_back();
                return h;
            }
        }
        SF_INFO info{};
        auto h = openHandle (info);
        // A file replaced on disk since it was opened is not this source any more.
        if (h.file != nullptr && (info.channels != channels || info.frames < (exactSeek ? frames : openedFrames)))
            return {};
        return h;
    }

    void giveBack (Handle h) const
    {
        constexpr std::size_t maxIdleHandles = 16;
        const std::lock_guard lock (poolLock);
        if (pool.size() < maxIdleHandles)
            pool.push_back (std::move (h));
    }

    const juce::String path;
    const std::shared_ptr<const juce::MemoryBlock> bytes;
    int channels = 0;
    std::int64_t frames = 0;
    std::int64_t framesInHeader = -1;
    /** What the header said when the file was opened, and whether a seek lands on its frame. */
    std::int64_t openedFrames = 0;
    bool exactSeek = true;
    int bits = 32;
    bool floating = true;
    mutable std::mutex poolLock;
    mutable std::vector<Handle> pool;
};
} // namespace

std::shared_ptr<const SourceAudio> makeMemoryAudio (juce::AudioBuffer<float> samples)
{
    return std::make_shared<MemoryAudio> (std::move (samples));
}

std::shared_ptr<const SourceAudio> openAudioFile (const juce::File& file, double& sampleRate, juce::String& error)
{
    auto audio = std::make_shared<FileAudio> (file.getFullPathName(), nullptr);
    if (!audio->open (file.getFullPathName(), sampleRate, error))
        return nullptr;
    return audio;
}

std::shared_ptr<const SourceAudio> openAudioData (const void* data, std::size_t size, const juce::String& name, double& sampleRate,
                                                  juce::String& error)
{
    auto audio = std::make_shared<FileAudio> (juce::String(), std::make_shared<const juce::MemoryBlock> (data, size));
    if (!audio->open (name, sampleRate, error))
        return nullptr;
    return audio;
}

} // namespace kvn::ara::host
