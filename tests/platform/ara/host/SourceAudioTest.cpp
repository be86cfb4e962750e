// The host's audio read on demand from its files, and converted on import to
// the project's rate.
#include "platform/ara/host/SourceAudio.h"

#include "../TestPlugIn.h"
#include "platform/ara/host/AraHost.h"
#include "platform/ara/host/HostProject.h"
#include "platform/ara/host/ResampledAudio.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <thread>

namespace kvn::ara::host
{
namespace
{
// Adds a sine of amplitude 0.25 for each frequency, so two tones peak at 0.5 at most. Channel c
// plays c + 1 times the given frequency, which makes the channels differ and a mix-up between them
// visible. The phase is worked out from i each time, so no rounding error builds up over a long
// signal.
juce::AudioBuffer<float> sines (int channels, int samples, double rate, std::initializer_list<double> hz)
{
    juce::AudioBuffer<float> b (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
        {
            double v = 0.0;
            for (auto f : hz)
                v += 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * f * (c + 1) * i / rate);
            b.setSample (c, i, (float) v);
        }
    return b;
}

// The old file is deleted first because a JUCE file stream opens an existing file at its end, and
// one test writes the same name several times. The writer takes over the released stream, and its
// destruction on return completes the header. A failed ASSERT leaves only this helper, not the
// test that called it.
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double rate, int bits)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), rate, (unsigned) samples.getNumChannels(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

// Each test gets a new fixture and with it a folder of its own. Hosts and open files are locals of
// the test body, so they are gone before the destructor deletes the folder.
struct SourceAudioFiles : ::testing::Test
{
    juce::File folder = juce::File::createTempFile ("kvn-source-audio");
    SourceAudioFiles() { folder.createDirectory(); }
    ~SourceAudioFiles() override { folder.deleteRecursively(); }
};

TEST_F (SourceAudioFiles, AFileSourceIsReadFromItsFileWhenThePlugInAsks)
{
    // A float file whose last bytes are its last sample.
    const auto file = folder.getChildFile ("take.wav");
    writeWav (file, sines (1, 4800, 48000.0, { 440.0 }), 48000.0, 32);
    AraHost host (test::testFactory());
    ASSERT_TRUE (host.createDocumentController());
    juce::String error;
    const auto source = host.addAudioSourceFromFile (file, error);
    ASSERT_GE (source, 0) << error;
    EXPECT_THROW (host.getSourceSamples (source), std::logic_error) << "a file source holds no copy of its samples";

    // The host streams from disk: a sample changed in the file is what the next read gives.
    {
        // Opening for both reading and writing keeps the content; writing alone would truncate the
        // file. With 32-bit mono audio the last 4 bytes are sample 4799. The block closes the
        // stream, so the change has reached the file before the read below.
        std::fstream bytes (file.getFullPathName().toStdString(), std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp (-4, std::ios::end);
        const float changed = 0.75f;
        bytes.write (reinterpret_cast<const char*> (&changed), 4);
    }
    const auto& audio = host.getSourceAudio (source);
    ASSERT_EQ (audio.getNumSamples(), 4800);
    float last = 0.0f;
    float* to[] = { &last };
    ASSERT_TRUE (audio.read (4799, 1, to));
    // 0.75 is exact in a float and above the 0.25 peak of the original sine, so it can only come
    // from the changed file.
    EXPECT_EQ (last, 0.75f);
    EXPECT_FALSE (audio.read (4799, 2, to)) << "a range past the end is refused";
    host.teardown();
}

TEST_F (SourceAudioFiles, ReadsOnManyThreadsGiveWhatTheWholeFileHolds)
{
    // Mono and stereo: a mono file's frames are copied whole, a stereo
    // file's taken apart into their channels.
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        const auto file = folder.getChildFile (channels == 1 ? "mono.wav" : "stereo.wav");
        const auto samples = sines (channels, 30000, 48000.0, { 100.0, 3000.0 });
        writeWav (file, samples, 48000.0, 24);
        double rate = 0.0;
        juce::String error;
        const auto audio = openAudioFile (file, rate, error);
        ASSERT_NE (audio, nullptr) << error;
        EXPECT_EQ (rate, 48000.0);
        EXPECT_EQ (audio->getBitsPerSample(), 24);
        EXPECT_FALSE (audio->isFloatingPoint());

        std::vector<std::thread> readers;
        std::atomic<int> mismatches{ 0 };
        for (int t = 0; t < 6; ++t)
            readers.emplace_back (
                [&, t]
                {
                    // Seeded with the thread's number, so each run asks for the same ranges. t is
                    // captured by value because the loop goes on changing it while the threads
                    // run.
                    juce::Random random (t);
                    juce::AudioBuffer<float> part (channels, 2000);
                    for (int k = 0; k < 50; ++k)
                    {
                        // start is at most 27999 and count at most 1999, so a range ends by sample
                        // 29998 and a refused read is a real failure. Each thread has its own
                        // buffer; only the audio under test, the reference samples and the atomic
                        // counter are shared.
                        const auto start = random.nextInt (30000 - 2000);
                        const auto count = 1 + random.nextInt (1999);
                        if (!audio->read (start, count, part.getArrayOfWritePointers()))
                            ++mismatches;
                        for (int c = 0; c < channels; ++c)
                            for (int i = 0; i < count; ++i)
                                if (std::abs (part.getSample (c, i) - samples.getSample (c, start + i)) > 1.0f / 4194304.0f)
                                    ++mismatches;
                    }
                });
        // Joined before the mismatches are read, and before the audio and samples that the threads
        // use by reference go out of scope.
        for (auto& r : readers)
            r.join();
        EXPECT_EQ (mismatches.load(), 0);
    }
}

// A file whose audio data ends before its header says is read up to where
// it ends and tells what its header announced; a file with no frames says it
// has no audio (and why), rather than that its layout is unsupported.
TEST_F (SourceAudioFiles, AFileCutShortOfItsHeaderSaysSoAndOneWithoutFramesHasNoAudio)
{
    for (const int bits : { 16, 24, 32 })
    {
        const auto file = folder.getChildFile ("whole.wav");
        writeWav (file, sines (2, 4800, 48000.0, { 440.0 }), 48000.0, bits);
        juce::MemoryBlock whole;
        ASSERT_TRUE (file.loadFileAsData (whole));
        const auto* bytes = static_cast<const char*> (whole.getData());
        // The audio starts 8 bytes after the start of the chunk's name: 4 for "data" and 4 for the
        // size. If the name were not found, the result would lie past the end and the next
        // assertion would stop the test.
        const auto data = (std::size_t) (std::search (bytes, bytes + whole.getSize(), "data", "data" + 4) - bytes) + 8;
        ASSERT_LT (data, whole.getSize());
        const auto frameBytes = (std::size_t) (2 * bits / 8);

        double rate = 0.0;
        juce::String error;
        // Keeps 1000 frames and one byte of the next. In 16-bit stereo a frame is 4 bytes, so 4001
        // bytes of audio remain, and the odd byte must not count as a frame.
        const auto cut = openAudioData (whole.getData(), data + 1000 * frameBytes + 1, "cut.wav", rate, error);
        ASSERT_NE (cut, nullptr) << error;
        EXPECT_EQ (cut->getNumSamples(), 1000) << bits;
        EXPECT_EQ (cut->getFramesInHeader(), 4800) << bits;
        const auto intact = openAudioData (whole.getData(), whole.getSize(), "whole.wav", rate, error);
        ASSERT_NE (intact, nullptr) << error;
        // -1 says that the header and the content agree, so a caller can tell a whole file from a
        // cut one without comparing lengths.
        EXPECT_EQ (intact->getFramesInHeader(), -1) << bits;

        // Cut right after the data chunk's size field: the header still promises 4800 frames, but
        // none is there.
        EXPECT_EQ (openAudioData (whole.getData(), data, "header.wav", rate, error), nullptr);
        EXPECT_EQ (error,
                   "header.wav has no audio: its header announces 4800 frames, but the file ends before the first (it is cut short)");
    }

    // The counterpart of the case above. This header truthfully announces 0 frames, so there is
    // still no audio to open, but the message must not call the file cut short.
    const auto empty = folder.getChildFile ("empty.wav");
    writeWav (empty, juce::AudioBuffer<float> (1, 0), 48000.0, 16);
    double rate = 0.0;
    juce::String error;
    EXPECT_EQ (openAudioFile (empty, rate, error), nullptr);
    EXPECT_EQ (error, empty.getFullPathName() + " has no audio (a valid file of 0 frames)");
}

TEST (ResampledAudio, ConvertedTonesKeepTheirPitchAndLevelAndTheBandAboveTheNewNyquistGoes)
{
    struct Case
    {
        int from, to;
        double keptHz, removedHz;
    };
    // A removedHz of 0 means there is no second tone. The others lie above half the new rate and
    // would fold back if they were not filtered out: 30000 Hz would turn up at 48000 - 30000 =
    // 18000 Hz, and 23000 Hz at 44100 - 23000 = 21100 Hz.
    for (const auto c : { Case{ 44100, 48000, 1000.0, 0.0 }, Case{ 96000, 48000, 1000.0, 30000.0 }, Case{ 48000, 44100, 5000.0, 23000.0 } })
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + juce::String (c.to));
        const int inLength = c.from; // one second
        auto input = makeMemoryAudio (
            sines (1, inLength, c.from,
                   c.removedHz > 0.0 ? std::initializer_list<double>{ c.keptHz, c.removedHz } : std::initializer_list<double>{ c.keptHz }));
        const auto converted = makeResampledAudio (input, c.from, c.to);
        // One second in gives one second out, so the length equals the new rate. The cast comes
        // before the product because 96000 * 48000 does not fit a 32-bit int.
        ASSERT_EQ (converted->getNumSamples(), (std::int64_t) inLength * c.to / c.from);

        juce::AudioBuffer<float> out (1, (int) converted->getNumSamples());
        ASSERT_TRUE (converted->read (0, out.getNumSamples(), out.getArrayOfWritePointers()));
        // Away from the edges (where the file starts and ends in silence) the
        // output is the kept tone alone at the new rate.
        double error = 0.0, energy = 0.0;
        for (int i = c.to / 10; i < out.getNumSamples() - c.to / 10; ++i)
        {
            // The ideal tone has no delay and the original level, so a shift in time, a change in
            // gain and a remnant of the removed tone all count as error. A tenth of a second is
            // left out at either end.
            const auto ideal = 0.25 * std::sin (2.0 * juce::MathConstants<double>::pi * c.keptHz * i / c.to);
            error += std::pow (out.getSample (0, i) - ideal, 2.0);
            energy += ideal * ideal;
        }
        // -70 dB means that the error holds less than one ten-millionth of the tone's energy.
        EXPECT_LT (10.0 * std::log10 (error / energy), -70.0);

        // Any range reads as the same samples as the whole.
        juce::AudioBuffer<float> piece (1, 20000);
        // Start, middle and very end of the output. The comparison is exact, so a converted sample
        // may not depend on where the read began; a plug-in that reads in blocks would otherwise
        // get seams.
        for (const auto start : { (std::int64_t) 0, (std::int64_t) 12345, converted->getNumSamples() - 20000 })
        {
            ASSERT_TRUE (converted->read (start, 20000, piece.getArrayOfWritePointers()));
            for (int i = 0; i < 20000; ++i)
                ASSERT_EQ (piece.getSample (0, i), out.getSample (0, (int) start + i)) << start + i;
        }
    }
}

// Two files at 48000 Hz outvote one at 44100 Hz. slow.wav is written here too but is used only by
// the second project, further down.
TEST_F (SourceAudioFiles, AProjectOfTwoRatesPlaysAtTheRateMostFilesHave)
{
    writeWav (folder.getChildFile ("a.wav"), sines (1, 48000, 48000.0, { 440.0 }), 48000.0, 16);
    writeWav (folder.getChildFile ("b.wav"), sines (1, 48000, 48000.0, { 440.0 }), 48000.0, 16);
    writeWav (folder.getChildFile ("c.wav"), sines (1, 44100, 44100.0, { 440.0 }), 44100.0, 16);
    writeWav (folder.getChildFile ("slow.wav"), sines (1, 2000, 2000.0, { 440.0 }), 2000.0, 16);
    juce::String error;
    auto project = HostProject::parse ("track A\nregion a.wav\ntrack B\nregion b.wav\ntrack C\nregion c.wav 0.5\n", folder, error);
    ASSERT_TRUE (project) << error;

    AraHost host (test::testFactory());
    ASSERT_TRUE (host.createDocumentController());
    ProjectRates rates;
    // The 0 leaves the choice of rate to buildProject, which reports it through rates along with
    // the files it had to convert.
    ASSERT_TRUE (buildProject (host, *project, error, 0, &rates)) << error;
    EXPECT_EQ (rates.sampleRate, 48000);
    ASSERT_EQ (rates.converted.size(), 1u);
    EXPECT_EQ (rates.converted[0].first.getFileName(), "c.wav");
    // The pair holds the file and the rate it had before conversion. a.wav and b.wav are already
    // at the project's rate and so are not listed.
    EXPECT_EQ (rates.converted[0].second, 44100);
    for (auto id : host.getSourceIds())
    {
        EXPECT_EQ (host.getSourceSampleRate (id), 48000.0);
        EXPECT_EQ (host.getSourceAudio (id).getNumSamples(), 48000) << "one second at the project's rate";
    }
    // The converted file's region lasts its own second on the time line.
    auto* c = host.getPlugInRegion (host.getRegionIdsOfTrack (host.getTrackIds()[2])[0]);
    EXPECT_DOUBLE_EQ (c->getDurationInPlaybackTime(), 1.0);
    // The start of 0.5 s in the project text is 0.5 * 48000 = 24000 samples, counted at the
    // project's rate and not the file's own 44100 Hz.
    EXPECT_EQ (c->getStartInPlaybackSamples (48000.0), 24000);
    host.teardown();

    // A conversion by more than 16 to 1 is refused, naming the file.
    AraHost other (test::testFactory());
    ASSERT_TRUE (other.createDocumentController());
    project = HostProject::parse ("track A\nregion a.wav\ntrack S\nregion slow.wav\n", folder, error);
    ASSERT_TRUE (project) << error;
    // The rate is given this time, because one file of each rate would leave no majority. 48000 /
    // 2000 is 24, which is over the limit.
    EXPECT_FALSE (buildProject (other, *project, error, 48000));
    EXPECT_TRUE (error.contains ("slow.wav") && error.contains ("2000 Hz")) << error;
    other.teardown();
}

} // namespace
} // namespace kvn::ara::host
