#include "MicrophoneSession.h"
#include "PairBaselines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace kvn::tools
{
namespace
{
/** A folder of its own under the temporary directory, removed afterwards;
    named at random, since the tests of this file run as processes side by
    side and a shared name let one test's clean-up remove another's files. */
struct TemporaryFolder
{
    juce::File folder = juce::File::createTempFile ("kvn-session-test");
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }
};

/** known.txt's "arrival FILE SOURCE SAMPLES POLARITY [own]" lines by file and source. */
std::map<juce::String, std::map<juce::String, std::pair<double, int>>> arrivalsIn (const juce::File& known)
{
    std::map<juce::String, std::map<juce::String, std::pair<double, int>>> arrivals;
    juce::StringArray lines;
    known.readLines (lines);
    for (const auto& line : lines)
    {
        auto tokens = juce::StringArray::fromTokens (line, " ", "");
        tokens.removeEmptyStrings();
        if (tokens.size() >= 5 && tokens[0] == "arrival")
            arrivals[tokens[1]][tokens[2]] = { tokens[3].getDoubleValue(), tokens[4].getIntValue() };
    }
    return arrivals;
}

int sourceNamed (const SessionPlan& plan, const juce::String& name)
{
    for (size_t s = 0; s < plan.sources.size(); ++s)
        if (plan.sources[s].name == name)
            return (int) s;
    return -1;
}

int trackNamed (const SessionPlan& plan, const juce::String& file)
{
    for (size_t m = 0; m < plan.microphones.size(); ++m)
        if (plan.microphones[m].file == file)
            return (int) m;
    return -1;
}
} // namespace

TEST (MicrophoneSession, TheSameSeedWritesTheSameFilesAndAnotherSeedAnotherSession)
{
    SessionOptions options;
    options.seed = 11;
    options.tracks = 4;
    options.seconds = 2.0;
    TemporaryFolder first, second, other;
    std::ostringstream out, err;
    ASSERT_EQ (writeSession (planSession (options), first.folder, out, err), 0) << err.str();
    ASSERT_EQ (writeSession (planSession (options), second.folder, out, err), 0) << err.str();
    options.seed = 12;
    ASSERT_EQ (writeSession (planSession (options), other.folder, out, err), 0) << err.str();

    const auto files = first.folder.findChildFiles (juce::File::findFiles, false);
    ASSERT_EQ (files.size(), 5); // four tracks and known.txt
    bool anotherDiffers = false;
    for (const auto& f : files)
    {
        juce::MemoryBlock a, b, c;
        ASSERT_TRUE (f.loadFileAsData (a));
        ASSERT_TRUE (second.folder.getChildFile (f.getFileName()).loadFileAsData (b));
        EXPECT_TRUE (a == b) << f.getFileName();
        anotherDiffers = anotherDiffers || !other.folder.getChildFile (f.getFileName()).loadFileAsData (c) || !(a == c);
    }
    EXPECT_TRUE (anotherDiffers);
}

TEST (MicrophoneSession, KnownArrivalsFollowTheGeometryAndTheRenderedTracksCarryThem)
{
    SessionOptions options;
    options.seed = 4;
    options.tracks = 12; // the kit, a room and a bass DI with its amplifier
    options.seconds = 2.0;
    const auto plan = planSession (options);
    TemporaryFolder written;
    std::ostringstream out, err;
    ASSERT_EQ (writeSession (plan, written.folder, out, err), 0) << err.str();
    const auto arrivals = arrivalsIn (written.folder.getChildFile ("known.txt"));
    const int kick = sourceNamed (plan, "kick"), snare = sourceNamed (plan, "snare"), bass = sourceNamed (plan, "bass");
    int amp = -1;
    for (size_t s = 0; s < plan.sources.size(); ++s)
        if (plan.sources[s].amplifies == bass)
            amp = (int) s;
    ASSERT_GE (bass, 0);
    ASSERT_GE (amp, 0);

    // Distance at 343 m/s (and the amplifier's processing delay), every
    // close microphone nearer its own source than any other kit piece, the
    // snare's bottom heard with its polarity turned against its top.
    for (int m = 0; m < (int) plan.microphones.size(); ++m)
    {
        const auto& mic = plan.microphones[(size_t) m];
        for (int s = 0; s < (int) plan.sources.size(); ++s)
        {
            const auto known = arrivals.find (mic.file);
            ASSERT_NE (known, arrivals.end());
            const auto a = known->second.find (plan.sources[(size_t) s].name);
            if (mic.direct)
            {
                // A DI carries its instrument at once and nothing else.
                EXPECT_EQ (known->second.size(), 1u) << mic.file;
                EXPECT_EQ (known->second.begin()->second.first, 0.0) << mic.file;
                continue;
            }
            if (plan.sources[(size_t) s].electrical)
                continue; // its name stands for its amplifier's speaker here
            ASSERT_NE (a, known->second.end()) << mic.file << " " << plan.sources[(size_t) s].name;
            const double expected =
                distance (mic.at, plan.sources[(size_t) s].at) / 343.0 * 48000.0 + plan.sources[(size_t) s].processingDelaySamples;
            EXPECT_NEAR (a->second.first, expected, 0.001) << mic.file << " " << plan.sources[(size_t) s].name;
            if (mic.ownSource >= 0 && s != mic.ownSource && s < 7)
            {
                EXPECT_LT (known->second.at (plan.sources[(size_t) mic.ownSource].name).first, a->second.first) << mic.file;
            }
        }
    }
    const auto& top = arrivals.at ("snare-top.wav").at ("snare");
    const auto& bottom = arrivals.at ("snare-bottom.wav").at ("snare");
    EXPECT_EQ (top.second * bottom.second * (plan.microphones[(size_t) trackNamed (plan, "snare-top.wav")].flipped ? -1 : 1)
                   * (plan.microphones[(size_t) trackNamed (plan, "snare-bottom.wav")].flipped ? -1 : 1),
               -1);
    ASSERT_EQ (plan.pairs.size(), 3u); // snare top/bottom, kick in/out, bass DI/amp

    // One source at a time through the renderer: each track's signal is that
    // source's own sound delayed by the known arrival (GCC-PHAT, sub-sample),
    // polarity included.
    const auto sounds = loadSessionSounds (plan, err);
    ASSERT_TRUE (sounds.has_value()) << err.str();
    for (const int s : { kick, snare, amp, bass })
    {
        TemporaryFolder solo;
        ASSERT_EQ (writeSession (plan, solo.folder, out, err, s), 0) << err.str();
        const auto dry = sourceSignal (plan, *sounds, s, 0, plan.lengthSamples());
        for (const auto* file : { "kick-in.wav", "snare-top.wav", "overhead-left.wav", "room.wav", "bass-amp.wav", "bass-di.wav" })
        {
            const auto rendered = readFirstChannel (solo.folder.getChildFile (file));
            if ((s == bass) != (juce::String (file) == "bass-di.wav"))
            {
                // The DI's signal reaches no microphone, the speaker's no DI.
                EXPECT_TRUE (std::all_of (rendered.begin(), rendered.end(), [] (float v) { return v == 0.0f; })) << file;
                continue;
            }
            const auto& known = arrivals.at (file).at (plan.sources[(size_t) s].name);
            const auto found = measurePairBaselines (dry, rendered, 960).gccPhat;
            EXPECT_NEAR (found.lagSamples, known.first, 0.05) << plan.sources[(size_t) s].name << " at " << file;
            EXPECT_EQ (found.polarity, known.second) << plan.sources[(size_t) s].name << " at " << file;
        }
    }
}

TEST (MicrophoneSession, EveryTrackOfAGivenCountHasAFileOfItsOwn)
{
    // Large sessions bring percussionists again and again: no two may share a file.
    for (const int tracks : { 4, 8, 16, 32, 64 })
    {
        SessionOptions options;
        options.tracks = tracks;
        const auto plan = planSession (options);
        ASSERT_EQ ((int) plan.microphones.size(), tracks);
        juce::StringArray files;
        for (const auto& m : plan.microphones)
            files.addIfNotAlreadyThere (m.file);
        EXPECT_EQ (files.size(), tracks);
    }
}

TEST (PairBaselines, FindAKnownFractionalDelayAndPolarity)
{
    // A recorded snare hit every half second, under a little noise of each microphone's own.
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto hit = readSample (formats, juce::File ("/usr/share/hydrogen/data/drumkits/ForzeeStereo/Snare-2.wav"));
    ASSERT_FALSE (hit.empty());
    Signal reference ((size_t) (4.0 * exampleRate), 0.0f);
    for (size_t start = 1000; start < reference.size(); start += 24000)
        for (size_t i = 0; i < hit.size() && start + i < reference.size(); ++i)
            reference[start + i] += hit[i] * (start % 48000 == 1000 ? 1.0f : 0.6f);
    SessionRandom random (3);
    const struct
    {
        double delay;
        int polarity;
    } cases[] = { { 37.3, 1 }, { -12.75, -1 }, { 0.5, 1 }, { 250.125, -1 }, { -900.6, 1 } };
    for (const auto& c : cases)
    {
        auto x = delayed (reference, c.delay);
        for (auto& v : x)
            v = (float) c.polarity * v + (float) random.uniform (-0.002, 0.002);
        const auto found = measurePairBaselines (reference, x, 960);
        EXPECT_NEAR (found.gccPhat.lagSamples, c.delay, 0.05) << c.delay;
        EXPECT_EQ (found.gccPhat.polarity, c.polarity) << c.delay;
        EXPECT_NEAR (found.crossCorrelation.lagSamples, c.delay, 0.05) << c.delay;
        EXPECT_EQ (found.crossCorrelation.polarity, c.polarity) << c.delay;
    }
}

} // namespace kvn::tools
