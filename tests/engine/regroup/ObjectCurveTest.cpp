#include "RegroupTestSupport.h"

#include "dsp/DelayCurve.h"
#include "engine/regroup/RegroupFrame.h"

#include <memory>

namespace kvn::test
{
namespace
{
constexpr std::int64_t second = 48000;

/** One track's objects with delay curves laid by hand, handed to the pass
    that joins the curves of neighbouring objects. */
class ObjectCurves : public RegroupFixture
{
public:
    ObjectCurves() { t = addTrack ("Tom"); }

    /** An object of `file` from position for `length`, playing a flat curve at `level`. */
    SourceRecord& curved (int file, std::int64_t position, double level, std::int64_t length = 10 * second)
    {
        auto& o = addObject (t, file, "piece " + juce::String (objectCount), position, length, position);
        o.delayCurve = std::make_shared<const DelayCurve> (makeFlatDelayCurve ((double) position, (double) (position + length), level));
        return o;
    }

    /** Runs the pass over the given objects, in the order given. */
    void passCurves (std::vector<SourceRecord*> objects)
    {
        TrackPass pass;
        pass.track = trackKey (t);
        pass.state = &track (t);
        pass.trackObjects = std::move (objects);
        passObjectCurves (pass);
    }

    static double levelAt (const SourceRecord& o, double time)
    {
        EXPECT_NE (o.delayCurve, nullptr) << o.name;
        return o.delayCurve != nullptr ? o.delayCurve->valueAt (time) : -1.0;
    }

    int t = -1;
};

TEST_F (ObjectCurves, NeighbouringPiecesOfOneFileMeetAtOneLevelUnlessKeptApart)
{
    // Two flat curves, 3.0 over the first ten seconds and 3.6 over the next ten.
    struct Case
    {
        const char* what;
        int secondFile;
        bool secondDisplaced;
        bool secondPlaced;
        int secondPolarity;
        double firstStart, firstEnd, secondStart, secondEnd;
        const char* line; // empty: no join line
    };
    const Case cases[] = {
        { "one file", 1, false, true, 1, 3.3, 3.3, 3.3, 3.3, "   same-file join 0: flat 3.000000 and 3.600000 -> 3.300000" },
        // A displaced piece takes part in no join.
        { "displaced", 1, true, true, 1, 3.0, 3.0, 3.6, 3.6, "" },
        // Only curves of the same polarity meet.
        { "inverted", 1, false, true, -1, 3.0, 3.0, 3.6, 3.6, "" },
        // An object without a delay of its own plays at +1, whatever its polarity field says.
        { "unplaced", 1, false, false, -1, 3.3, 3.3, 3.3, 3.3, "   same-file join 0: flat 3.000000 and 3.600000 -> 3.300000" },
        // Pieces of two files are only eased towards each other at the seam.
        { "two files", 2, false, true, 1, 3.0, 3.3, 3.3, 3.6, "" },
    };
    for (const auto& c : cases)
    {
        clearModel();
        t = addTrack ("Tom");
        auto& a = curved (1, 0, 3.0);
        auto& b = curved (c.secondFile, 10 * second, 3.6);
        a.hasObjectDelay = true;
        b.hasObjectDelay = c.secondPlaced;
        b.objectPolarity = c.secondPolarity;
        b.excludedFromFilePool = c.secondDisplaced;
        const auto linesBefore = logCount ("same-file join");
        // Handed over out of order: the pass walks them by position.
        passCurves ({ &b, &a });

        EXPECT_NEAR (levelAt (a, 0.0), c.firstStart, 1e-9) << c.what;
        EXPECT_NEAR (levelAt (a, 10.0 * second), c.firstEnd, 1e-9) << c.what;
        EXPECT_NEAR (levelAt (b, 10.0 * second), c.secondStart, 1e-9) << c.what;
        EXPECT_NEAR (levelAt (b, 20.0 * second), c.secondEnd, 1e-9) << c.what;
        EXPECT_EQ (logCount ("same-file join"), linesBefore + (*c.line != 0 ? 1u : 0u)) << c.what;
        if (*c.line != 0)
        {
            EXPECT_EQ (logCount (c.line), 1u + linesBefore) << c.what;
        }
    }
}

TEST_F (ObjectCurves, OnlyObjectsWithCurvesAreNeighboursAndTheFirstObjectGivesTheRate)
{
    // A short piece of another file without a curve between two pieces of
    // file 1: the two curves are neighbours and pieces of one file.
    auto& a = curved (1, 0, 3.0);
    addObject (t, 2, "between", 10 * second, second / 10, 0);
    auto& b = curved (1, 10 * second + second / 10, 3.4);
    passCurves ({ &a, &engine.objects.at (regionKey (1)), &b });
    EXPECT_EQ (logCount ("   same-file join 0: flat 3.000000 and 3.400000 -> 3.200000"), 1u);
    EXPECT_NEAR (levelAt (a, 0.0), 3.2, 1e-9);
    EXPECT_NEAR (levelAt (b, 15.0 * second), 3.2, 1e-9);

    // The first object by position has no usable rate: the curves go back unchanged.
    clearModel();
    t = addTrack ("Tom");
    auto& rateless = addObject (t, 2, "rateless", 0, second, 0);
    rateless.sampleRate = 0.0;
    auto& c = curved (1, second, 3.0);
    auto& d = curved (1, 11 * second, 3.4);
    passCurves ({ &c, &d, &rateless });
    EXPECT_NEAR (levelAt (c, 11.0 * second), 3.0, 1e-9);
    EXPECT_NEAR (levelAt (d, 11.0 * second), 3.4, 1e-9);
    EXPECT_EQ (logCount ("same-file join"), 1u);
}

TEST_F (ObjectCurves, ASingleCurveThatHardlyMovesPlaysFlatOverItsWholeObject)
{
    auto& o = addObject (t, 1, "alone", 0, 10 * second, 0);
    DelayCurve curve;
    curve.times = { 2.0 * second, 5.0 * second, 8.0 * second };
    curve.delays = { 3.0, 3.3, 3.1 };
    o.delayCurve = std::make_shared<const DelayCurve> (curve);
    const auto* before = o.delayCurve.get();
    passCurves ({ &o });
    ASSERT_NE (o.delayCurve, nullptr);
    EXPECT_NE (o.delayCurve.get(), before); // a new shared curve, the old one released
    EXPECT_EQ (o.delayCurve->size(), 2u);
    EXPECT_DOUBLE_EQ (o.delayCurve->times.front(), 0.0);
    EXPECT_DOUBLE_EQ (o.delayCurve->times.back(), 10.0 * second);
    EXPECT_DOUBLE_EQ (o.delayCurve->valueAt (0.0), 3.1);
}

/** The overhead (reference) and a stereo tom recorded in one file, cut into
    two pieces that were left in place; each piece is measured against the
    overhead and carries its delay and left/right lag over time. */
class DriftingTom : public RegroupFixture
{
public:
    DriftingTom()
    {
        overhead = addTrack ("Overhead");
        tom = addTrack ("Tom");
        reference = &addObject (overhead, 0, "oh.wav", 0, 60 * second);
        setPair (overhead, tom, cell (8.0));
    }

    /** Piece k (10 s each) with its own delay and delay points from
        `delayAt`, placed `nudge` samples later than the file places it. */
    template <typename DelayAt>
    SourceRecord& piece (int k, double ownDelay, DelayAt delayAt, std::int64_t nudge = 0)
    {
        auto& o = addObject (tom, 1, "piece " + juce::String (k), k * 10 * second + nudge, 10 * second, k * 10 * second);
        cacheObjectPair (o, *reference, cell (-ownDelay));
        o.delayPointsValid = true;
        for (int p = 0; p < 10; ++p)
        {
            const double time = (double) (o.position + p * second + second / 2);
            o.delayPoints.push_back ({ time, delayAt (time) });
        }
        return o;
    }

    /** Two stereo pieces of one file whose delay moves from 8 to 12 samples
        over the file's 20 seconds and whose left/right lag moves from 1 to 5. */
    std::vector<SourceRecord*> driftingStereoFile()
    {
        auto drift = [] (double time) { return 8.0 + 4.0 * time / (20.0 * second); };
        std::vector<SourceRecord*> pieces{ &piece (0, 8.0, drift), &piece (1, 10.0, drift) };
        for (auto* o : pieces)
        {
            o->channels = 2;
            o->lrAnalysed = true;
            o->lrMeasured = cell (3.0);
            o->lrPointsValid = true;
            for (int p = 0; p < 10; ++p)
            {
                const double time = (double) (p * second + second / 2); // from the piece's start
                o->lrPoints.push_back ({ time, 1.0 + 4.0 * ((double) o->position + time) / (20.0 * second) });
            }
        }
        return pieces;
    }

    int overhead = -1, tom = -1;
    SourceRecord* reference = nullptr;
};

TEST_F (DriftingTom, PiecesWhoseFitKeepsNoCurveSayWhyAndPlayTheirFilesDelay)
{
    // Points far from the pieces' delays: the file's fit keeps no curve, and
    // each piece gets a flat line at its own final delay (the track's majority
    // has put both on one), so nothing needs joining.
    auto far = [] (double) { return 40.0; };
    auto& a = piece (0, 8.0, far);
    auto& b = piece (1, 8.4, far);
    regroupNow();
    EXPECT_EQ (logCount ("   dynamic motion file 'piece 0' pieces 2 not the static delay file in 20 spread 0.00 -> 0.00 static 8.40"), 1u)
        << logText();
    EXPECT_EQ (logCount ("same-file join"), 0u);
    for (const auto* o : { &a, &b })
    {
        // The curves end with the regroup; one delay per file plays.
        EXPECT_EQ (o->delayCurve, nullptr) << o->name;
        EXPECT_TRUE (o->hasObjectDelay) << o->name;
        EXPECT_DOUBLE_EQ (o->objectDelay, 8.4) << o->name;
    }
    ASSERT_EQ (track (tom).rows.size(), 2u);
    for (const auto& row : track (tom).rows)
    {
        EXPECT_FALSE (row.hasDelayCurve);
        EXPECT_EQ (row.delayVerdict, "not the static delay file in 20 spread 0.00 -> 0.00 static 8.40");
    }
}

TEST_F (DriftingTom, AFileWhoseDelayAndLeftRightLagDriftIsFittedAsOneAndLogged)
{
    const auto pieces = driftingStereoFile();
    regroupNow();
    EXPECT_EQ (logCount ("   dynamic motion file 'piece 0' pieces 2 measured file in 20 spread 3.80 -> "), 1u) << logText();
    EXPECT_EQ (logCount ("   dynamic L/R 'piece 0' measured in 10 kept 10 dropped 0 spread 1.80 -> 1.80 level 2.10 static 3.00"), 1u)
        << logText();
    EXPECT_EQ (logCount ("   dynamic L/R 'piece 1' measured in 10 kept 10 dropped 0 spread 1.80 -> 1.80 level 4.10 static 3.00"), 1u);
    EXPECT_EQ (logCount ("   dynamic L/R file 'piece 0' pieces 2 measured spread 3.80 static 3.00"), 1u);
    for (const auto* o : pieces)
    {
        EXPECT_TRUE (o->delayVerdict.startsWith ("measured file in 20 ")) << o->delayVerdict;
        EXPECT_EQ (o->lrVerdict, "measured");
        EXPECT_TRUE (o->lrRangeValid);
        // The 10th and 90th percentile of ten lags are the first and the last.
        EXPECT_NEAR (o->lrRangeHigh - o->lrRangeLow, 1.8, 1e-9);
        // Neither curve leaves the regroup: one delay and one left/right shift per file play.
        EXPECT_EQ (o->delayCurve, nullptr);
        EXPECT_EQ (o->lrCurve, nullptr);
        EXPECT_DOUBLE_EQ (o->objectDelay, pieces[0]->objectDelay);
        EXPECT_DOUBLE_EQ (o->lrResult.lag, 3.0);
    }
    EXPECT_DOUBLE_EQ (track (tom).lrShift, 3.0);
}

TEST_F (DriftingTom, TwoRegroupsInARowGiveTheSameRows)
{
    driftingStereoFile();
    auto& overheadPiece = addObject (overhead, 5, "oh 2", 30 * second, 5 * second, 0);
    overheadPiece.channels = 2;
    regroupNow();
    const auto first = engine.tracks;
    regroupNow();
    for (const auto& [key, state] : engine.tracks)
    {
        const auto& before = first.at (key).rows;
        ASSERT_EQ (state.rows.size(), before.size()) << state.name;
        EXPECT_EQ (state.lrShift, first.at (key).lrShift) << state.name;
        EXPECT_EQ (state.lrState, first.at (key).lrState) << state.name;
        for (size_t i = 0; i < before.size(); ++i)
        {
            const auto& a = state.rows[i];
            const auto& b = before[i];
            EXPECT_EQ (a.region, b.region) << a.name;
            EXPECT_EQ (a.name, b.name);
            EXPECT_EQ (a.pieceCount, b.pieceCount) << a.name;
            EXPECT_EQ (a.shownShift, b.shownShift) << a.name;
            EXPECT_EQ (a.shownPolarity, b.shownPolarity) << a.name;
            EXPECT_EQ (a.ownShift, b.ownShift) << a.name;
            EXPECT_EQ (a.valueFromFile, b.valueFromFile) << a.name;
            EXPECT_EQ (a.lrResult.lag, b.lrResult.lag) << a.name;
            EXPECT_EQ (a.lrState, b.lrState) << a.name;
            EXPECT_EQ (a.lrOrigin, b.lrOrigin) << a.name;
            EXPECT_EQ (a.delayVerdict, b.delayVerdict) << a.name;
            EXPECT_EQ (a.lrVerdict, b.lrVerdict) << a.name;
            EXPECT_EQ (a.lrPlotTimes, b.lrPlotTimes) << a.name;
            EXPECT_EQ (a.hasDelayCurve, b.hasDelayCurve) << a.name;
        }
    }
    // Every line of the first regroup that decides something comes again.
    EXPECT_EQ (logCount ("   dynamic motion file 'piece 0' pieces 2 "), 2u);
    EXPECT_EQ (logCount ("   L/R file 'piece 0': 2 piece(s) here"), 2u);
}

} // namespace
} // namespace kvn::test
