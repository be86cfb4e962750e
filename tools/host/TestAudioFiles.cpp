// Writes the odd audio files the command-line host's tests give it, as a
// user's folder might hold them:
//   korvane-test-audio [--huge] DIR
// beat48.wav     48 kHz, 16-bit mono, 2 s of clicks
// beat441.wav    the same samples marked 44.1 kHz (2.177 s at their own rate)
// hot-float.wav  48 kHz 32-bit float mono, peaks at 1.7
// eight.wav      48 kHz 16-bit, 8 channels, each its own click pattern
// pair-*.wav     48 kHz 16-bit stereo: the clicks of beat48.wav 24 samples
//                late on one channel and 5 (pair-late: right, pair-early:
//                left) or 9 (pair-inverted: right, turned over) samples later
//                on the other
// nan.wav        48 kHz 32-bit float mono, 1 s of NaN
// infinite.wav   the same of infinities, both signs
// no-frames.wav  48 kHz 16-bit mono, a valid file of 0 frames
// cut-short.wav  beat48.wav cut after 0.5 s of its 2 s (the header still says 2 s)
// cut-to-header.wav beat48.wav cut after its header
// huge.wav       (with --huge) 48 kHz 16-bit mono RF64 of 44743 s (more than 2^31 frames),
//                silent but for the clicks of beat48.wav 24 samples after
//                44740 s; sparse, so it takes a few kilobytes on disk
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace
{
juce::AudioBuffer<float> clicks (int channels, int samples, float peak)
{
    juce::AudioBuffer<float> audio (channels, samples);
    audio.clear();
    juce::Random random (1234);
    for (int c = 0; c < channels; ++c)
        for (int at = 2000 + 331 * c; at + 400 < samples; at += 9600 + 97 * c)
            for (int i = 0; i < 400; ++i)
                audio.setSample (c, at + i, peak * std::exp (-0.01f * (float) i) * (2.0f * random.nextFloat() - 1.0f));
    return audio;
}

bool write (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

/** Two channels of the first channel of `audio`, each `delay` samples later
    and multiplied by its sign. */
juce::AudioBuffer<float> pair (const juce::AudioBuffer<float>& audio, int leftDelay, int rightDelay, float rightSign)
{
    juce::AudioBuffer<float> out (2, audio.getNumSamples());
    out.clear();
    const int delays[] = { leftDelay, rightDelay };
    for (int c = 0; c < 2; ++c)
        out.copyFrom (c, delays[c], audio.getReadPointer (0), audio.getNumSamples() - delays[c], c == 1 ? rightSign : 1.0f);
    return out;
}

template <typename T>
void put (std::ofstream& out, T value)
{
    out.write (reinterpret_cast<const char*> (&value), sizeof (T)); // little-endian on every machine this runs on
}

/** A 16-bit mono RF64 file of `frames` frames, silent but for `audio` from
    frame `at` on. Only the header and the audio are written: the silence is
    a hole in the file. */
bool writeSparseRf64 (const juce::File& file, std::int64_t frames, const juce::AudioBuffer<float>& audio, std::int64_t at)
{
    file.deleteFile();
    std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary);
    const auto dataBytes = (std::uint64_t) frames * 2;
    const std::uint32_t rate = 48000;
    out.write ("RF64", 4);
    put (out, std::uint32_t (0xffffffff));
    out.write ("WAVEds64", 8);
    put (out, std::uint32_t (28));
    put (out, std::uint64_t (4 + 36 + 24 + 8 + dataBytes));
    put (out, dataBytes);
    put (out, (std::uint64_t) frames);
    put (out, std::uint32_t (0));
    out.write ("fmt ", 4);
    put (out, std::uint32_t (16));
    put (out, std::uint16_t (1));
    put (out, std::uint16_t (1));
    put (out, rate);
    put (out, rate * 2);
    put (out, std::uint16_t (2));
    put (out, std::uint16_t (16));
    out.write ("data", 4);
    put (out, std::uint32_t (0xffffffff));
    const auto header = (std::int64_t) out.tellp();
    out.seekp (header + at * 2);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        put (out, (std::int16_t) std::lround (juce::jlimit (-1.0f, 1.0f, audio.getSample (0, i)) * 32767.0f));
    out.close();
    if (!out)
        return false;
    std::error_code failed;
    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) header + dataBytes, failed);
    return !failed;
}
/** A copy of the 16-bit mono WAV `from` that ends after `frames` frames of
    its data chunk, its header unchanged. */
bool writeCut (const juce::File& from, const juce::File& to, int frames)
{
    juce::MemoryBlock data;
    if (!from.loadFileAsData (data))
        return false;
    const auto bytes = juce::String (juce::CharPointer_ASCII ("data"));
    const auto* begin = static_cast<const char*> (data.getData());
    const auto* at = std::search (begin, begin + data.getSize(), bytes.toRawUTF8(), bytes.toRawUTF8() + 4);
    const auto end = (std::size_t) (at - begin) + 8 + 2 * (std::size_t) frames;
    if (at == begin + data.getSize() || end > data.getSize())
        return false;
    to.deleteFile();
    return to.replaceWithData (data.getData(), end);
}

juce::AudioBuffer<float> filled (int samples, float first, float second)
{
    juce::AudioBuffer<float> audio (1, samples);
    for (int i = 0; i < samples; ++i)
        audio.setSample (0, i, i % 2 == 0 ? first : second);
    return audio;
}
} // namespace

int main (int argc, char** argv)
{
    const bool huge = argc == 3 && juce::String (argv[1]) == "--huge";
    if (argc != 2 && !huge)
    {
        std::cerr << "usage: korvane-test-audio [--huge] DIR\n";
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[argc - 1]);
    folder.createDirectory();
    const auto beat = clicks (1, 96000, 0.5f);
    auto hot = clicks (1, 48000, 1.0f);
    hot.applyGain (1.7f / hot.getMagnitude (0, 0, hot.getNumSamples()));
    const bool ok = write (folder.getChildFile ("beat48.wav"), beat, 48000.0, 16)
                    && write (folder.getChildFile ("beat441.wav"), beat, 44100.0, 16)
                    && write (folder.getChildFile ("hot-float.wav"), hot, 48000.0, 32)
                    && write (folder.getChildFile ("eight.wav"), clicks (8, 48000, 0.5f), 48000.0, 16)
                    && write (folder.getChildFile ("pair-late.wav"), pair (beat, 24, 29, 1.0f), 48000.0, 16)
                    && write (folder.getChildFile ("pair-early.wav"), pair (beat, 29, 24, 1.0f), 48000.0, 16)
                    && write (folder.getChildFile ("pair-inverted.wav"), pair (beat, 24, 33, -1.0f), 48000.0, 16)
                    && write (folder.getChildFile ("nan.wav"), filled (48000, std::nanf (""), std::nanf ("")), 48000.0, 32)
                    && write (folder.getChildFile ("infinite.wav"), filled (48000, INFINITY, -INFINITY), 48000.0, 32)
                    && write (folder.getChildFile ("no-frames.wav"), juce::AudioBuffer<float> (1, 0), 48000.0, 16)
                    && writeCut (folder.getChildFile ("beat48.wav"), folder.getChildFile ("cut-short.wav"), 24000)
                    && writeCut (folder.getChildFile ("beat48.wav"), folder.getChildFile ("cut-to-header.wav"), 0)
                    && (!huge || writeSparseRf64 (folder.getChildFile ("huge.wav"), 44743 * 48000LL, beat, 44740 * 48000LL + 24));
    if (!ok)
    {
        std::cerr << "cannot write the files in " << folder.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
