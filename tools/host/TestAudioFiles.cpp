// Writes the odd audio files the command-line host's tests give it, as a
// user's folder might hold them:
//   korvane-test-audio DIR
// beat48.wav     48 kHz, 16-bit mono, 2 s of clicks
// beat441.wav    the same samples marked 44.1 kHz (2.177 s at their own rate)
// hot-float.wav  48 kHz 32-bit float mono, peaks at 1.7
// eight.wav      48 kHz 16-bit, 8 channels, each its own click pattern
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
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
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: korvane-test-audio DIR\n";
        return 2;
    }
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();
    const auto beat = clicks (1, 96000, 0.5f);
    auto hot = clicks (1, 48000, 1.0f);
    hot.applyGain (1.7f / hot.getMagnitude (0, 0, hot.getNumSamples()));
    const bool ok = write (folder.getChildFile ("beat48.wav"), beat, 48000.0, 16)
                    && write (folder.getChildFile ("beat441.wav"), beat, 44100.0, 16)
                    && write (folder.getChildFile ("hot-float.wav"), hot, 48000.0, 32)
                    && write (folder.getChildFile ("eight.wav"), clicks (8, 48000, 0.5f), 48000.0, 16);
    if (!ok)
    {
        std::cerr << "cannot write the files in " << folder.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
