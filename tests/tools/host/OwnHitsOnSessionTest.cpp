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

/** The pair measured on the hits each side's other signal hears latest, over the pass's windows. */
OwnHitPair latestOwnHits (const Signal& x, const Signal& y)
{
    const auto n = (std::int64_t) std::min (x.size(), y.size());
    OwnHitAccumulator acc;
    for (const auto& w : chooseAnalysisWindows (0, n, exampleRate))
        acc.add (measureOwnHitWindow (x.data() + w.windowStart, y.data() + w.windowStart, (std::size_t) w.windowLength, exampleRate));
    return acc.finishLatest (exampleRate, 0.02 * exampleRate);
}
} // namespace

// A tom played in a few fills of a long session (seed 136: four strokes
// whose ringing the floor tells apart, and as many that only their attack
// places) beside a snare that every microphone hears at every beat. Its
// strokes' ringing alone leaves the cycle unsure (a peak barely above its
// neighbours); measured on their attack as well, all of them give the tom's
// arrival surely.
TEST (OwnHitsOnASession, ATomsFewStrokesGiveItsArrivalSurelyWhereTheirAttackGivesTheSameLag)
{
    SessionOptions options;
    options.seed = 136;
    const auto plan = planSession (options);
    TemporaryFolder written;
    std::ostringstream out, err;
    ASSERT_EQ (writeSession (plan, written.folder, out, err), 0) << err.str();
    const auto known = written.folder.getChildFile ("known.txt");
    const auto tom = readFirstChannel (written.folder.getChildFile ("tom1.wav"));
    ASSERT_FALSE (tom.empty());
    for (const auto* far : { "overhead-left.wav", "kick-in.wav" })
    {
        SCOPED_TRACE (far);
        const auto other = readFirstChannel (written.folder.getChildFile (far));
        const double expected = arrivalIn (known, far, "tom1") - arrivalIn (known, "tom1.wav", "tom1");
        ASSERT_FALSE (std::isnan (expected));
        const auto side = latestOwnHits (tom, other).onFirst;
        ASSERT_TRUE (side.valid);
        EXPECT_NEAR (side.lag, expected, 0.25);
        EXPECT_EQ (side.polarity, 1);
        EXPECT_TRUE (side.standsOut);
        EXPECT_TRUE (ownHitLagSure (side));
    }
}

} // namespace kvn::tools
