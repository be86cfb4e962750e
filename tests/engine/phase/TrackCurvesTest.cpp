/*
 * Checks the step that joins the cross measurements of one track's objects into a shared curve.
 * The fixture places objects whose measurements are stored by hand, formTrackCurves runs over the
 * engine, and the results are read from the objects and the log. A second run must change nothing
 * in the log.
 */
#include "PhaseStageFixture.h"
#include "engine/phase/PhaseStageSteps.h"

#include "dsp/PhaseCurveMeasurement.h"

namespace kvn::testing
{
namespace
{

/** A measure of a signal against itself through an all-pass. */
std::shared_ptr<const PhaseMeasure> allPassMeasure()
{
    const auto x = PhaseSignals::noise (10 * 48000, 9);
    const auto y = PhaseSignals::allPass (x, 48000.0, { 300.0, 1200.0 });
    auto m = std::make_shared<PhaseMeasure>();
    m->addFrames (x.data(), y.data(), (std::int64_t) x.size());
    return m;
}

struct TrackCurves : PhaseStageFixture
{
    /** An object of the track with its own cross measurement as the decision step stores it. */
    ara::ARAPlaybackRegion* measured (ara::ARARegionSequence* t, std::shared_ptr<const PhaseMeasure> m, int seconds)
    {
        // The audio can be all zeros because the measurement is handed in rather than taken from
        // these samples.
        auto* region = addObject (t, { std::vector<float> ((size_t) (seconds * 48000), 0.0f) }, 48000.0, 12.0);
        const juce::ScopedLock lock (engine.mainLock);
        auto& o = object (region);
        o.spectralKey0 = 100 + (std::uint64_t) sourceCount;
        o.measure0 = o.measure0AsMeasured = m;
        o.curve0 = o.curve0Alt = measurePhaseCurve (*m, 48000.0);
        o.ownCorrection0 = o.curve0.valid;
        return region;
    }
};

TEST_F (TrackCurves, ObjectsOfEqualDelayShareOneCurveFittedFromAllTheirMeasurements)
{
    auto* t = addTrack ("Snare", false);
    const auto m = allPassMeasure();
    const auto a = measured (t, m, 10);
    // A copy rather than the same pointer, so that the equal pointers expected later can only come
    // from the step.
    const auto b = measured (t, std::make_shared<PhaseMeasure> (*m), 6);
    const auto silent = measured (t, std::make_shared<PhaseMeasure>(), 3);
    const auto apart = measured (t, std::make_shared<PhaseMeasure> (*m), 4);
    {
        const juce::ScopedLock lock (engine.mainLock);
        // A difference of 0.0006 from the 12.0 given to the objects is already enough to keep this
        // one out of the shared curve.
        object (apart).objectDelay = 12.0006;
    }
    // Copied before the step runs; a reference would compare the curve with itself.
    const auto apartCurve = object (apart).curve0.phase;

    phase::formTrackCurves (engine);

    const auto& oa = object (a);
    const auto& ob = object (b);
    ASSERT_NE (oa.measure0, nullptr);
    EXPECT_EQ (oa.measure0, ob.measure0);
    // Two equal measurements add up to twice the frames: the empty one adds none and the one set
    // apart is left out.
    EXPECT_EQ (oa.measure0->frames, 2 * m->frames);
    EXPECT_TRUE (oa.ownCorrection0);
    EXPECT_NE (oa.borrowBlock0, 0u);
    EXPECT_EQ (oa.borrowBlock0, ob.borrowBlock0);
    // An object with nothing measured still takes over the shared measurement.
    EXPECT_EQ (object (silent).measure0, oa.measure0);
    EXPECT_TRUE (object (silent).ownCorrection0);
    EXPECT_EQ (object (apart).curve0.phase, apartCurve);
    EXPECT_EQ (object (apart).borrowBlock0, 0u);
    EXPECT_NE (logText().find ("   spectrum: one curve per track 'Snare' (cross, 2 measured of 3 objects): coherence "), std::string::npos);

    const auto log = logText();
    phase::formTrackCurves (engine);
    EXPECT_EQ (logText(), log);
}

} // namespace
} // namespace kvn::testing
