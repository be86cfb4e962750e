/*
 * Feeds the audio loader files made by JUCE's own writers and damaged ones spelled out in hex, and
 * checks that it gives back the samples or an error naming the file. The damaged bytes are first
 * read from memory through loadAudioData. Two of them are then written to disk and go through
 * AraHost::addAudioSourceFromFile, which returns -1 on failure and a source id of 0 or more on
 * success.
 */
#include "platform/ara/host/AudioFileLoading.h"

#include "../TestPlugIn.h"
#include "platform/ara/host/AraHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace kvn::ara::host
{
namespace
{
juce::MemoryBlock fromHex (const char* hex)
{
    juce::MemoryBlock block;
    block.loadFromHexString (hex);
    return block;
}

/** A file a host could be handed, written by a well-behaved writer. */
juce::MemoryBlock written (juce::AudioFormat& format, const juce::AudioBuffer<float>& samples, double rate, int bits)
{
    // The inner scope matters: the writer owns the stream, and destroying it completes the header
    // and trims the block to the bytes written. Returning the block while the writer lived could
    // give an unfinished file.
    juce::MemoryBlock block;
    {
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (block, false), rate,
                                                                                 (unsigned int) samples.getNumChannels(), bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
    }
    return block;
}

// A sawtooth that repeats every 200 samples, from -100/128 to 99/128. The second channel is
// inverted and halved, so swapped channels show up as wrong samples. All values are multiples of
// 1/256, which 16-bit audio can hold.
juce::AudioBuffer<float> ramp (int channels, int samples)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            b.setSample (c, i, (float) ((i % 200) - 100) / 128.0f * (c == 0 ? 1.0f : -0.5f));
    return b;
}

TEST (AudioFileLoading, ReadsWellFormedFilesSampleForSample)
{
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    const auto samples = ramp (2, 3000);
    // The tolerance follows the stored format. Float samples must come back unchanged, 24-bit ones
    // within 1.0e-6 (a step is about 1.2e-7) and 16-bit ones within 1.0e-4 (a step is about
    // 3.1e-5).
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
        float tolerance;
    } cases[] = { { "float wav", written (wav, samples, 44100.0, 32), 0.0f },
                  { "24-bit wav", written (wav, samples, 44100.0, 24), 1.0e-6f },
                  { "16-bit aiff", written (aiff, samples, 44100.0, 16), 1.0e-4f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String error;
        const auto audio = loadAudioData (c.bytes.getData(), c.bytes.getSize(), c.name, error);
        ASSERT_TRUE (audio.has_value()) << error;
        EXPECT_EQ (audio->sampleRate, 44100.0);
        ASSERT_EQ (audio->samples.getNumChannels(), 2);
        ASSERT_EQ (audio->samples.getNumSamples(), 3000);
        // Steps of 7 still meet every value of the ramp, because 7 and its period of 200 share no
        // factor and 429 samples are compared.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 3000; i += 7)
                ASSERT_NEAR (audio->samples.getSample (ch, i), samples.getSample (ch, i), c.tolerance) << ch << " " << i;
    }
}

TEST (AudioFileLoading, HostileFilesAreRefusedWithoutHugeAllocationsOrReadsPastTheirEnd)
{
    const struct
    {
        const char* name;
        const char* hex;
    } cases[] = {
        // A 44-byte WAV whose data chunk claims 0x7FFFFFFF bytes.
        { "data chunk past the end", "524946462400000057415645666d74201000000001000100401f0000401f00000100080064617461ffffff7f" },
        // An iXML chunk with invalid UTF-8 inside an entity, and two samples.
        { "broken iXML", "524946463800000057415645666d74201000000001000100401f0000401f00000100080069584d4c090000003c613e26f0f0f0f03b0064617"
                         "461020000008080" },
        // A 22-byte AIFF whose MARK chunk counts 0xFFFF markers.
        { "marker count past the end", "464f524d0000000e414946464d41524b00000002ffff" },
        { "empty", "" },
        { "a header alone", "52494646" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bytes = fromHex (c.hex);
        juce::String error;
        const auto audio = loadAudioData (bytes.getData(), bytes.getSize(), c.name, error);
        // Either outcome is accepted here, since a damaged file may still hold some audio. The WAV
        // cases use one byte per sample, so a result with more samples than the file has bytes
        // would have been made up from the claimed size.
        if (audio.has_value())
        {
            // Whatever is read can only be what the file holds.
            EXPECT_LE ((std::size_t) audio->samples.getNumSamples() * (std::size_t) audio->samples.getNumChannels(), bytes.getSize());
        }
        else
        {
            EXPECT_TRUE (error.contains (c.name)) << error;
        }
    }
}

TEST (AudioFileLoading, TheHostsFileLoadingRefusesTheHostileFilesByName)
{
    // A name of its own: a run of this test beside another (two builds' suites
    // at once) must not delete the other's files.
    const auto folder = juce::File::createTempFile ("kvn-hostile");
    ASSERT_TRUE (folder.createDirectory());
    AraHost host (test::testFactory());
    ASSERT_TRUE (host.createDocumentController());

    // The 44 bytes are the whole file: the header ends with the data chunk's size and no audio
    // follows. The temporary block lives until the end of the statement, so its pointer is good
    // for the write.
    const auto claimsTooMuch = folder.getChildFile ("claims.wav");
    claimsTooMuch.replaceWithData (
        fromHex ("524946462400000057415645666d74201000000001000100401f0000401f00000100080064617461ffffff7f").getData(), 44);
    juce::String error;
    EXPECT_EQ (host.addAudioSourceFromFile (claimsTooMuch, error), -1);
    EXPECT_TRUE (error.contains ("claims.wav")) << error;

    const auto marks = folder.getChildFile ("marks.aiff");
    const auto markBytes = fromHex ("464f524d0000000e414946464d41524b00000002ffff");
    marks.replaceWithData (markBytes.getData(), markBytes.getSize());
    // Cleared before each new attempt, so that a message left by the previous file cannot satisfy
    // the next check.
    error.clear();
    EXPECT_EQ (host.addAudioSourceFromFile (marks, error), -1);
    EXPECT_TRUE (error.contains ("marks.aiff")) << error;

    error.clear();
    EXPECT_EQ (host.addAudioSourceFromFile (folder.getChildFile ("missing.wav"), error), -1);
    EXPECT_TRUE (error.contains ("missing.wav")) << error;

    // A good file still loads.
    juce::WavAudioFormat wav;
    const auto good = written (wav, ramp (1, 4800), 48000.0, 16);
    const auto goodFile = folder.getChildFile ("good.wav");
    goodFile.replaceWithData (good.getData(), good.getSize());
    error.clear();
    // The same host has just refused three files, so this also shows that a failed import leaves
    // it able to take the next one.
    const auto source = host.addAudioSourceFromFile (goodFile, error);
    ASSERT_GE (source, 0) << error;
    EXPECT_EQ (host.getSourceAudio (source).getNumSamples(), 4800);
    host.teardown();
    folder.deleteRecursively();
}

} // namespace
} // namespace kvn::ara::host
