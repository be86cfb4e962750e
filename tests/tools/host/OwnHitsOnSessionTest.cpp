#include "ExampleAudio.h"
#include "MicrophoneSession.h"

#include "dsp/OwnHits.h"
#include "dsp/PairAnalysisState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace kvn::tools
{
namespace
{
struct TemporaryFolder
{
    juce::File folder = juce::File::createTempFile ("kvn-own-hits-session");
    TemporaryFolder() { folder.createDirectory(); }
    ~TemporaryFolder() { folder.deleteRecursively(); }
};

/** known.txt's arrival of one source at one file, samples. */
double arrivalIn (const juce::File& known, const juce::String& file, const juce::String& source)
{
    juce::StringArray lines;
    known.readLines (lines);
    for (const auto& line : lines)
    {
        auto tokens = juce::StringArray::fromTokens (line, " ", "");
        tokens.removeEmptyStrings();
        if (tokens.size() >= 5 && tokens[0] == "arrival" && tokens[1] == file && tokens[2] == source)
            return tokens[3].getDoubleValue();
    }
    return std::nan ("");
}

/** Two tracks' hits over the pass's windows. */
OwnHitAccumulator ownHitsOf (const Signal& x, const Signal& y)
{
    const auto n = (std::int64_t) std::min (x.size(), y.size());
    OwnHitAccumulator acc;
    for (const auto& w : chooseAnalysisWindows (0, n, exampleRate))
        acc.add (measureOwnHitWindow (x.data() + w.windowStart, y.data() + w.windowStart, (std::size_t) w.windowLength, exampleRate));
    return acc;
}

/** The pair measured on the hits each side's other signal hears latest, over the pass's windows. */
OwnHitPair latestOwnHits (const Signal& x, const Signal& y)
{
    return ownHitsOf (x, y).finishLatest (exampleRate, 0.02 * exampleRate);
}

/** A session written from its seed into a folder of its own. */
struct WrittenSession
{
    TemporaryFolder written;
    juce::File known;

    explicit WrittenSession (std::uint64_t seed)
    {
        SessionOptions options;
        options.seed = seed;
        std::ostringstream out, err;
        if (writeSession (planSession (options), written.folder, out, err) != 0)
            ADD_FAILURE() << err.str();
        known = written.folder.getChildFile ("known.txt");
    }

    Signal track (const juce::String& file) const { return readFirstChannel (written.folder.getChildFile (file)); }
};
} // namespace

// A tom played in a few fills beside a snare that every microphone hears at
// every beat. Seed 136: four strokes whose ringing the floor tells apart and
// as many that only their attack places; the ringing alone leaves the cycle
// unsure (a peak barely above its neighbours), and measured on their attack
// as well they give the tom's arrival surely. Seed 75: three strokes whose
// ringing the floor tells and one that only its attack places, together as
// many as an instrument played seldom needs, standing out above all else.
// Seed 8: two of each, too few of either kind to measure alone, measured
// together on their attack.
TEST (OwnHitsOnASession, ATomsFewStrokesGiveItsArrivalSurelyWhereTheirAttackGivesTheSameLag)
{
    struct Case
    {
        std::uint64_t seed;
        const char* tom;
        std::vector<const char*> far;
    };
    const Case cases[] = {
        { 136, "tom1", { "overhead-left.wav", "kick-in.wav" } },
        { 75, "tom2", { "overhead-left.wav" } },
        { 8, "tom2", { "overhead-left.wav" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seed);
        const WrittenSession session (c.seed);
        const auto tom = session.track (juce::String (c.tom) + ".wav");
        ASSERT_FALSE (tom.empty());
        for (const auto* far : c.far)
        {
            SCOPED_TRACE (far);
            const double expected = arrivalIn (session.known, far, c.tom) - arrivalIn (session.known, juce::String (c.tom) + ".wav", c.tom);
            ASSERT_FALSE (std::isnan (expected));
            const auto side = latestOwnHits (tom, session.track (far)).onFirst;
            ASSERT_TRUE (side.valid);
            EXPECT_NEAR (side.lag, expected, 0.25);
            EXPECT_EQ (side.polarity, 1);
            EXPECT_TRUE (side.standsOut);
            EXPECT_TRUE (ownHitLagSure (side));
        }
    }
}

// Kick in and kick out, two microphones of one drum: kick out hears the
// boom far louder than the beater, and the floor and the room move the top
// of the boom's broad lobe by several samples, so the sum of kick in's hits
// is unsure of the lag (seed 178: 70 samples for 56.5). Nearly all of kick
// in's loud hits give the drum's lag one by one, on the floor and on their
// attack alike: measured on their attack, they give it surely. Kick out's
// hits whose lag the floor tells are the snare's, quieter than most of its
// hits, and give kick out's side no sure lag of another instrument.
TEST (OwnHitsOnASession, KickInsHitsGiveKickOutTheDrumsLagOnTheirAttack)
{
    for (const std::uint64_t seed : { 178u, 18u })
    {
        SCOPED_TRACE (seed);
        const WrittenSession session (seed);
        const double expected = arrivalIn (session.known, "kick-out.wav", "kick") - arrivalIn (session.known, "kick-in.wav", "kick");
        ASSERT_FALSE (std::isnan (expected));
        const auto pair = ownHitsOf (session.track ("kick-in.wav"), session.track ("kick-out.wav")).finish (exampleRate, 0.02 * exampleRate, true);
        ASSERT_TRUE (pair.onFirst.valid);
        EXPECT_NEAR (pair.onFirst.lag, expected, 0.25);
        EXPECT_EQ (pair.onFirst.polarity, 1);
        EXPECT_TRUE (ownHitLagSure (pair.onFirst));
        if (ownHitLagSure (pair.onSecond))
        {
            EXPECT_NEAR (pair.onSecond.lag, -expected, 1.0);
        }
    }
}

} // namespace kvn::tools
