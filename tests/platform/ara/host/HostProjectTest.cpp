/*
 * Covers the text format that describes a host project, from parsing to the ARA document built
 * from it. HostProject::parse and load turn text into tracks and regions or report an error, with
 * the line number where a line is at fault; buildProject then opens the audio files and fills an
 * AraHost. The parser tests use paths under /music only as names, while the build tests need real
 * files or a path known to be missing. A host must have its document controller before
 * buildProject is called.
 */
#include "platform/ara/host/HostProject.h"
#include "../TestPlugIn.h"

#include <gtest/gtest.h>

namespace kvn::ara::host
{
namespace
{
/** A temporary folder with WAV files of known content, named at random: the
    tests of this file run as processes side by side, and a shared name let
    one test's clean-up remove another's files. */
struct ProjectFolder
{
    // createTempFile only picks an unused name, so the folder has to be made here. Success is not
    // checked, which is why a test that depends on it asserts that the folder exists.
    ProjectFolder() { folder.createDirectory(); }
    ~ProjectFolder() { folder.deleteRecursively(); }

    // Writes 32-bit float, so the samples read back can be compared without rounding from the file
    // format. The writer owns the stream and both are closed on return, so the caller gets a
    // finished file.
    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& samples, double rate)
    {
        auto file = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) samples.getNumChannels(), 32, {}, 0));
        EXPECT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
        return file;
    }

    juce::File folder = juce::File::createTempFile ("kvn-project");
};

// Shows the forms a line may take: a quoted name with a space, leading blanks, a comment after #
// and up to three numbers in the order start, length, offset. "oh.wav 2.5 1 0.25" starts at 2.5 s,
// lasts 1 s and begins 0.25 s into the file.
TEST (HostProject, ParsesTracksAndRegions)
{
    juce::String error;
    const auto project = HostProject::parse ("# drums\ntrack \"Over heads\"\n  region oh.wav\n  region oh.wav 2.5 1 0.25  # again\n"
                                             "track Kick\nregion sub/kick.wav 0.125\n",
                                             juce::File ("/music"), error);
    ASSERT_TRUE (project.has_value()) << error;
    ASSERT_EQ (project->tracks.size(), 2u);
    EXPECT_EQ (project->tracks[0].name, "Over heads");
    ASSERT_EQ (project->tracks[0].regions.size(), 2u);
    const auto& second = project->tracks[0].regions[1];
    EXPECT_EQ (second.file.getFullPathName(), "/music/oh.wav");
    EXPECT_DOUBLE_EQ (second.startSeconds, 2.5);
    EXPECT_DOUBLE_EQ (second.lengthSeconds, 1.0);
    EXPECT_DOUBLE_EQ (second.offsetSeconds, 0.25);
    // A negative length stands for one that was not given. It cannot clash with a written value,
    // since the parser refuses negative numbers.
    EXPECT_LT (project->tracks[0].regions[0].lengthSeconds, 0.0);
    EXPECT_EQ (project->tracks[1].regions[0].file.getFullPathName(), "/music/sub/kick.wav");
}

TEST (HostProject, RefusesMalformedLinesWithTheirNumber)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    for (const auto c : { Case{ "region a.wav", "line 1: a region needs a track before it" },
                          Case{ "track A\nregion a.wav -1", "line 2: '-1' is not a number of seconds (0 to 1000000)" },
                          Case{ "track A\nregion a.wav 1e999", "line 2: '1e999' is not a number of seconds (0 to 1000000)" },
                          Case{ "track \"\"", "line 1: a track needs a name" }, Case{ "track \"  \"", "line 1: a track needs a name" },
                          Case{ "track A\nregion \"\"", "line 2: a region needs a file" },
                          Case{ "track A\nregion \"\" 2", "line 2: a region needs a file" },
                          Case{ "track A\n\nregion a.wav "
                                "1000000000000000000000000000000000000000000000000000000000000",
                                "line 3: '1000000000000000000000000000000000000000000000000000000000000' is not a number of seconds (0 to "
                                "1000000)" },
                          Case{ "track A\nregion a.wav 0 1000000.5", "line 2: '1000000.5' is not a number of seconds (0 to 1000000)" },
                          Case{ "track A\nregion a.wav 1 2 3 4", "line 2: region FILE [START [LENGTH [OFFSET]]]" },
                          Case{ "track", "line 1: a track needs a name" }, Case{ "\n\nrate 44100", "line 3: unknown statement 'rate'" } })
    {
        juce::String error;
        EXPECT_FALSE (HostProject::parse (c.text, juce::File ("/music"), error).has_value()) << c.text;
        EXPECT_EQ (error, c.error);
    }
}

TEST (HostProject, TheLongestTimesAreAccepted)
{
    juce::String error;
    const auto project = HostProject::parse ("track A\nregion a.wav 1000000 1000000 1000000", juce::File ("/music"), error);
    ASSERT_TRUE (project.has_value()) << error;
    EXPECT_EQ (project->tracks[0].regions[0].startSeconds, 1.0e6);
}

TEST (HostProject, AFileWithANulByteOrThatIsNotTextIsRefused)
{
    ProjectFolder folder;
    ASSERT_TRUE (folder.folder.exists());
    const struct
    {
        std::vector<char> bytes;
        const char* error;
    } cases[] = { { { 't', 'r', 'a', 'c', 'k', ' ', 'A', '\n', 'r', 'e', 'g', 'i', 'o', 'n', ' ', 'a', '.', 'w', 'a', 'v', '\0', ' ', '9' },
                    "line 2: a NUL byte" },
                  { { '\0', 't', 'r', 'a', 'c', 'k', ' ', 'B' }, "line 1: a NUL byte" },
                  { { 't', 'r', 'a', 'c', 'k', ' ', (char) 0xf0, (char) 0xf0 }, "the project file is not UTF-8 text" } };
    for (const auto& c : cases)
    {
        const auto file = folder.folder.getChildFile ("song.txt");
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));
        juce::String error;
        EXPECT_FALSE (HostProject::load (file, error).has_value()) << c.error;
        EXPECT_EQ (error, c.error);
    }
}

// The kick is 4800 samples at 48000 Hz, or 0.1 s, and the snare 9600 samples, or 0.2 s. Two
// regions name kick.wav, yet it must become a single source that both share.
TEST (HostProject, BuildsTheDocumentFromAudioFiles)
{
    ProjectFolder folder;
    const auto kick = folder.writeWav ("kick.wav", test::makeSignal (1, 4800, 1.0f), 48000.0);
    const auto snare = folder.writeWav ("snare.wav", test::makeSignal (2, 9600, 2.0f), 48000.0);
    folder.folder.getChildFile ("song.txt")
        .replaceWithText ("track Kick\nregion kick.wav\nregion kick.wav 1 0.05 0.05\ntrack Snare\nregion snare.wav 0.5\n");

    juce::String error;
    const auto project = HostProject::load (folder.folder.getChildFile ("song.txt"), error);
    ASSERT_TRUE (project.has_value()) << error;

    AraHost host (test::testFactory());
    ASSERT_TRUE (host.createDocumentController());
    ASSERT_TRUE (buildProject (host, *project, error)) << error;

    ASSERT_EQ (host.getSourceIds().size(), 2u) << "one source per distinct file";
    const auto tracks = host.getTrackIds();
    ASSERT_EQ (tracks.size(), 2u);
    EXPECT_EQ (host.getRegionIdsOfTrack (tracks[0]).size(), 2u);

    auto* second = host.getPlugInRegion (host.getRegionIdsOfTrack (tracks[0])[1]);
    EXPECT_DOUBLE_EQ (second->getStartInPlaybackTime(), 1.0);
    EXPECT_DOUBLE_EQ (second->getDurationInPlaybackTime(), 0.05);
    // The offset of 0.05 s in the project text becomes 0.05 * 48000 = 2400 samples into the
    // source.
    EXPECT_EQ (second->getStartInAudioModificationSamples(), 2400);
    auto* snareRegion = host.getPlugInRegion (host.getRegionIdsOfTrack (tracks[1])[0]);
    // The snare line gives a start but no length, so the region takes the whole file: 9600 / 48000
    // = 0.2 s.
    EXPECT_DOUBLE_EQ (snareRegion->getDurationInPlaybackTime(), 0.2);
    EXPECT_EQ (snareRegion->getAudioModification()->getAudioSource()->getChannelCount(), 2);

    // What the file held is what the plug-in reads.
    const auto& audio = host.getSourceAudio (host.getSourceIds()[1]);
    // Room for one sample in each of two channels. Sample 5000 lies beyond the kick's 4800, so
    // only the snare can supply it, and checking the second channel shows that the stereo order is
    // kept.
    juce::AudioBuffer<float> samples (2, 1);
    ASSERT_TRUE (audio.read (5000, 1, samples.getArrayOfWritePointers()));
    EXPECT_FLOAT_EQ (samples.getSample (1, 0), test::makeSignal (2, 9600, 2.0f).getSample (1, 5000));

    const auto listing = host.describeDocument();
    EXPECT_TRUE (listing.contains ("tracks: 2, audio sources: 2, playback regions: 3")) << listing;
    EXPECT_TRUE (listing.contains ("track " + juce::String (tracks[1]) + " 'Snare'")) << listing;
    EXPECT_TRUE (listing.contains ("'snare.wav': 48000 Hz, 2 ch, 9600 samples")) << listing;
    juce::ignoreUnused (kick, snare);
}

// fromFiles has no way to report an error, so a file that does not exist comes to light when
// buildProject tries to open it.
TEST (HostProject, AMissingFileIsReported)
{
    AraHost host (test::testFactory());
    ASSERT_TRUE (host.createDocumentController());
    juce::String error;
    EXPECT_FALSE (buildProject (host, HostProject::fromFiles ({ juce::File ("/nonexistent/a.wav") }), error));
    EXPECT_TRUE (error.startsWith ("cannot read audio from")) << error;
}

} // namespace
} // namespace kvn::ara::host
