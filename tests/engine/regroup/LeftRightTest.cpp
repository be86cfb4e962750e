#include "RegroupTestSupport.h"

namespace kvn::test
{
namespace
{
constexpr std::int64_t second = 48000;

/** A stereo guitar track alone; its pieces of file 1 carry their own
    measurement of the left channel against the right one. */
class LeftRight : public RegroupFixture
{
public:
    LeftRight() { t = addTrack ("Gtr"); }

    SourceRecord& stereoPiece (const juce::String& name, std::int64_t position, std::int64_t length, const RobustResult& lr, int file = 1)
    {
        auto& o = addObject (t, file, name, position, length, position);
        o.channels = 2;
        o.lrAnalysed = true;
        o.lrMeasured = lr;
        o.lrResult = lr;
        return o;
    }

    int t = -1;
};

TEST_F (LeftRight, EveryPieceOfAStereoFileTakesItsOneDelay)
{
    auto& whole = stereoPiece ("p0", 0, 5 * second, cell (2.0));
    auto& weak = stereoPiece ("p1", 5 * second, second, weakCell (5.0, 0.2, 4.0));
    auto& shortOne = stereoPiece ("p2", 6 * second, second, cell (2.4));
    regroupNow();

    // The one long confident piece decides for the file.
    EXPECT_EQ (logCount ("   L/R file 'p0': 3 piece(s) here, 2 confident in the project (1 long) -> ONE delay 2.00 pol 1 share 1.00 (one "
                         "confident piece)"),
               1u);
    EXPECT_EQ (logCount ("   object 'p1' L/R 5.00 (weak) -> file 2.00"), 1u);
    EXPECT_EQ (logCount ("   object 'p2' L/R 2.40 -> file 2.00"), 1u);
    EXPECT_EQ (logCount ("   object 'p0' L/R"), 0u);
    for (const auto* o : { &whole, &weak, &shortOne })
    {
        EXPECT_DOUBLE_EQ (o->lrResult.lag, 2.0) << o->name;
        EXPECT_EQ (o->lrOrigin, 3) << o->name;
        EXPECT_EQ (o->lrState, 3) << o->name;
        // The measurement itself is untouched, so the next regroup starts from it.
        EXPECT_NE (o->lrMeasured.lag, 0.0) << o->name;
    }
    EXPECT_EQ (track (t).lrState, 3);
    EXPECT_DOUBLE_EQ (track (t).lrShift, 2.0);

    const auto first = weak.lrResult.lag;
    regroupNow();
    EXPECT_EQ (weak.lrResult.lag, first);
    EXPECT_DOUBLE_EQ (weak.lrMeasured.lag, 5.0);
}

TEST_F (LeftRight, AnUnusablePieceTakesItsFilesShiftAndSaysSo)
{
    stereoPiece ("q0", 0, 5 * second, cell (1.0));
    auto none = weakCell (0.0, 0.05, 2.0);
    none.verdict = 0;
    auto& silent = stereoPiece ("q1", 5 * second, 5 * second, none);
    regroupNow();
    EXPECT_EQ (logCount ("   object 'q1' L/R own 0.000 -> its file's 1.000 (marked: its own L/R was not usable)"), 1u);
    EXPECT_DOUBLE_EQ (silent.lrResult.lag, 1.0);
    EXPECT_EQ (silent.lrState, 3);
}

TEST_F (LeftRight, TheTrackVerdictWithoutAConfidentPiece)
{
    struct Case
    {
        bool measured;
        int verdict;
        int trackState;
    };
    for (const auto c : { Case{ false, 0, 1 }, Case{ true, 0, 4 }, Case{ true, 1, 5 }, Case{ true, 2, 2 } })
    {
        clearModel();
        t = addTrack ("Gtr");
        auto lr = c.verdict == 2 ? cell (0.1) : weakCell (0.1, 0.1, 2.0);
        lr.verdict = c.verdict;
        auto& o = stereoPiece ("x", 0, 5 * second, lr);
        o.lrAnalysed = c.measured;
        regroupNow();
        EXPECT_EQ (track (t).lrState, c.trackState) << c.measured << " " << c.verdict;
    }
}

TEST_F (RegroupFixture, PiecesOfAMovingFileGetOneMotionFitAndNoCurveLeavesTheRegroup)
{
    const int overhead = addTrack ("Overhead");
    const int tom = addTrack ("Tom");
    auto& reference = addObject (overhead, 0, "oh", 0, 48000 * 60);
    setPair (overhead, tom, cell (8.0));
    std::vector<SourceRecord*> pieces;
    for (int k = 0; k < 2; ++k)
    {
        auto& o = addObject (tom, 1, "piece " + juce::String (k), k * 10 * second, 10 * second, k * 10 * second);
        o.delayPointsValid = true;
        for (int p = 0; p < 4; ++p)
            o.delayPoints.push_back ({ (double) (o.position + p * 2 * second), 8.0 + 0.01 * p });
        cacheObjectPair (o, reference, cell (-8.0));
        pieces.push_back (&o);
    }
    regroupNow();
    EXPECT_EQ (logCount ("   dynamic motion file 'piece 0' pieces 2 "), 1u);
    for (const auto* o : pieces)
    {
        EXPECT_EQ (o->delayCurve, nullptr);
        EXPECT_FALSE (o->delayVerdict.isEmpty());
    }
    for (const auto& row : track (tom).rows)
        EXPECT_FALSE (row.delayVerdict.isEmpty());
}

} // namespace
} // namespace kvn::test

namespace kvn::test
{
namespace
{
TEST_F (LeftRight, ATrackThatLosesItsConfidentPiecesShowsNoStaleShift)
{
    auto& o = stereoPiece ("p0", 0, 5 * second, cell (3.0));
    regroupNow();
    ASSERT_DOUBLE_EQ (track (t).lrShift, 3.0);
    o.lrMeasured = weakCell (3.0, 0.1, 2.0);
    regroupNow();
    EXPECT_EQ (track (t).lrState, 5);
    EXPECT_EQ (track (t).lrShift, 0.0);
    EXPECT_EQ (track (t).lrPolarity, 1);
}

TEST_F (LeftRight, AMovingLeftRightLagIsFittedPerObjectAndPerFile)
{
    // Two pieces of one file cut apart and left in place, each with its lag
    // over time, at levels 0.3 samples apart.
    for (int k = 0; k < 2; ++k)
    {
        const double level = k == 0 ? 2.0 : 2.3;
        auto& o = stereoPiece ("s" + juce::String (k), k * 10 * second, 10 * second, cell (level));
        o.lrPointsValid = true;
        for (int p = 0; p < 6; ++p)
            o.lrPoints.push_back ({ (double) (p * second), level + 0.01 * (p % 2) });
        // Keep the file's ONE delay out of the way: the user set the pieces by hand.
        o.settingsApplied = true;
    }
    regroupNow();
    EXPECT_EQ (logCount ("   dynamic L/R 's0' "), 1u);
    EXPECT_EQ (logCount ("   dynamic L/R file 's0' pieces 2 "), 1u);
    const auto& s0 = engine.objects.at (regionKey (0));
    EXPECT_TRUE (s0.lrRangeValid);
    EXPECT_DOUBLE_EQ (s0.lrRangeLow, 2.0);
    EXPECT_DOUBLE_EQ (s0.lrRangeHigh, 2.01);
    // One shift per stereo file ends the curves: the pieces play one value.
    EXPECT_EQ (s0.lrCurve, nullptr);
    EXPECT_DOUBLE_EQ (s0.lrResult.lag, engine.objects.at (regionKey (1)).lrResult.lag);
}

} // namespace
} // namespace kvn::test

namespace kvn::test
{
namespace
{
TEST_F (LeftRight, TwoPiecesCutApartAndLeftInPlaceMeetAtTheirSeam)
{
    // The pieces' lags over time lie far from their own lags, so the file's
    // fit gives no curve and each piece keeps a flat line at its own lag.
    for (int k = 0; k < 2; ++k)
    {
        auto& o = stereoPiece ("s" + juce::String (k), k * 10 * second, 10 * second, cell (k == 0 ? 2.0 : 2.3));
        for (int p = 0; p < 3; ++p)
            o.lrPoints.push_back ({ (double) (p * 3 * second), 40.0 + 0.01 * p });
        o.settingsApplied = true;
    }
    regroupNow();
    EXPECT_EQ (logCount ("   dynamic L/R file 's0' pieces 2 "), 1u) << logText();
    EXPECT_EQ (logCount ("   L/R seam 's0' jump 0.30 -> 0.00 (kept inside the curve's own scatter)"), 1u) << logText();
}

} // namespace
} // namespace kvn::test
