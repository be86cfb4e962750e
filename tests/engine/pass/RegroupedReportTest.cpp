#include "engine/pass/AlignmentReport.h"

#include "../regroup/RegroupTestSupport.h"

namespace kvn::test
{
namespace
{
constexpr std::int64_t second = 48000;

/** The report right after a regroup: the rows it prints are the ones the
    regrouping just built, so its status words follow the fresh results. */
class RegroupedReport : public RegroupFixture
{
protected:
    /** A stereo object of track t on its own file whose left channel against
        the right one measured lr. */
    SourceRecord& stereoObject (int t, int file, const juce::String& name, std::int64_t position, const RobustResult& lr)
    {
        auto& o = addObject (t, file, name, position, 5 * second, 0);
        o.channels = 2;
        o.lrAnalysed = true;
        o.lrMeasured = lr;
        o.lrResult = lr;
        return o;
    }

    /** The report line of the object with that name. */
    std::string objectLine (const juce::String& name) const { return logLineWith ("   object '" + name.toStdString() + "' start "); }
};

TEST_F (RegroupedReport, StatusWordsFollowTheRegroupedRows)
{
    const int overhead = addTrack ("Overhead");
    const int kick = addTrack ("Kick");
    const int guitar = addTrack ("Gtr");
    setPair (overhead, kick, cell (12.0));
    const auto& oh = addObject (overhead, 0, "oh");
    const auto& k = addObject (kick, 1, "kick");
    cacheObjectPair (k, oh, cell (-12.0));
    // A second kick object whose audio was never read shows no result.
    addObject (kick, 2, "kick unread", 10 * second).loaded = false;

    stereoObject (guitar, 5, "gtr shifted", 0, cell (2.0));
    stereoObject (guitar, 6, "gtr in phase", 6 * second, cell (0.1));
    auto none = weakCell (0.0, 0.05, 2.0);
    none.verdict = 0;
    stereoObject (guitar, 7, "gtr no result", 12 * second, none);

    regroupNow();
    {
        const juce::ScopedLock lock (engine.mainLock);
        logAlignmentReport (engine, "analysis done, results frozen");
    }

    struct Case
    {
        const char* object;
        const char* words;
    };
    const Case cases[] = {
        { "kick", " -> applied 12.000 (own) time correctable spec uncertain" },
        { "kick unread", " time uncertain spec uncertain" },
        { "oh", " verdict 0 -> applied 0.000 (track) time uncertain spec uncertain" },
        { "gtr shifted", " time correctable spec uncertain | L/R 2.000 pol 1 sim 0.800 verdict 2 applied" },
        { "gtr in phase", " time in-phase spec uncertain | L/R 0.100 pol 1 sim 0.800 verdict 2 applied" },
        { "gtr no result", " time uncertain spec uncertain | L/R 0.000 pol 1 sim 0.050 verdict 0 not-applied" },
    };
    for (const auto& c : cases)
    {
        const auto line = objectLine (c.object);
        ASSERT_FALSE (line.empty()) << c.object << "\n" << logText();
        EXPECT_NE (line.find (c.words), std::string::npos) << c.object << ": " << line;
    }
    EXPECT_EQ (logCount ("track 'Kick' #0 group "), 1u);
    EXPECT_NE (logLineWith ("track 'Kick' #").find (" own 1 fallback 0 "), std::string::npos) << logLineWith ("track 'Kick' #");
}

} // namespace
} // namespace kvn::test
