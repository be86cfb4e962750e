/*
 * Reads audio files into float vectors, delays them by fractions of a sample and writes them as
 * WAV files. A Signal does not carry its rate: readSample converts to exampleRate and writeWav
 * labels its output with it, but readFirstChannel keeps the file's own rate. Reading reports
 * failure as an empty signal, writing as false.
 */
#include "ExampleAudio.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvn::tools
{

Signal readSample (juce::AudioFormatManager& formats, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->sampleRate <= 0.0)
        return {};
    // A long ringing cymbal is cut after six seconds, where it has died away.
    const auto length = (int) std::min<juce::int64> (reader->lengthInSamples, (juce::int64) (6.0 * reader->sampleRate));
    juce::AudioBuffer<float> buffer ((int) reader->numChannels, length);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
    // Samples at another rate are resampled linearly; the example only needs recorded material, not pitch.
    const double step = reader->sampleRate / exampleRate;
    // The size is rounded down, which keeps every read position inside the buffer. One second at
    // 44100 Hz has step 0.91875 and gives 48000 samples.
    Signal mono ((size_t) ((double) buffer.getNumSamples() / step));
    for (size_t i = 0; i < mono.size(); ++i)
    {
        const double at = (double) i * step;
        const int k = (int) at;
        const float frac = (float) (at - k);
        float sum = 0.0f;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const float x0 = buffer.getSample (c, k);
            // Past the last sample the neighbour counts as zero.
            const float x1 = k + 1 < buffer.getNumSamples() ? buffer.getSample (c, k + 1) : 0.0f;
            sum += x0 + frac * (x1 - x0);
        }
        // The mean, not the sum, so that equal channels keep their level.
        mono[i] = sum / (float) buffer.getNumChannels();
    }
    return mono;
}

Signal readFirstChannel (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    // Buffer sizes are int, so a longer file is refused before the cast below could cut its
    // length.
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > std::numeric_limits<int>::max())
        return {};
    juce::AudioBuffer<float> buffer (1, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, false);
    return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
}

Signal delayed (const Signal& x, double delay)
{
    constexpr int half = 32;
    // Rounding down keeps frac in 0..1 for negative delays too: 12.5 splits into 12 and 0.5,
    // -20.25 into -21 and 0.75.
    const auto whole = (long) std::floor (delay);
    const double frac = delay - (double) whole;
    std::vector<double> taps (2 * half);
    for (int j = 0; j < 2 * half; ++j)
    {
        const double t = (double) (j - half + 1) - frac; // tap j reads x[n - whole - (j - half + 1)]
        // At t = 0 the quotient would be 0/0, so its limit 1 is used. For whole delays the other
        // taps are practically zero, and the signal is simply shifted.
        const double sinc = std::abs (t) < 1e-12 ? 1.0 : std::sin (pi * t) / (pi * t);
        const double window = 0.5 + 0.5 * std::cos (pi * t / (half + 1));
        taps[(size_t) j] = sinc * window;
    }
    Signal y (x.size(), 0.0f);
    for (long n = 0; n < (long) x.size(); ++n)
    {
        double sum = 0.0;
        for (int j = 0; j < 2 * half; ++j)
        {
            const long k = n - whole - (j - half + 1);
            // Samples outside the input count as silence. The output keeps the input's length, so
            // whatever is moved past either end is lost.
            if (k >= 0 && k < (long) x.size())
                sum += taps[(size_t) j] * x[(size_t) k];
        }
        y[(size_t) n] = (float) sum;
    }
    return y;
}

bool writeWav (const juce::File& file, const Signal& x, const Signal* right)
{
    // JUCE opens an existing file at its end, so the old content would otherwise stay in front of
    // the new.
    file.deleteFile();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    const int count = right != nullptr ? 2 : 1;
    juce::WavAudioFormat wav;
    // On failure the stream still belongs to the unique_ptr, which closes it on return.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), exampleRate, (unsigned int) count, 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    const float* channels[] = { x.data(), right != nullptr ? right->data() : nullptr };
    return writer->writeFromFloatArrays (channels, count, (int) x.size());
}

} // namespace kvn::tools
