/*
 * Checks how objects of one track with the same delay come to share a single spectral filter. The
 * fixture fills engine records by hand, group() runs the grouping under mainLock, and the tests
 * then compare filter pointers and read the log.
 */
#include "engine/phase/PhaseStageSteps.h"

#include "dsp/PhaseFir.h"
#include "shell/Language.h"
#include "shell/TemporaryAppData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvn::phase
{
namespace
{

// Made-up addresses that serve as map keys, 16 bytes apart: regionAt (1) is 0x1010. Nothing here
// dereferences them.
ara::ARAPlaybackRegion* regionAt (int i)
{
    return reinterpret_cast<ara::ARAPlaybackRegion*> ((std::uintptr_t) (0x1000 + 16 * i));
}

ara::ARARegionSequence* trackAt (int i)
{
    return reinterpret_cast<ara::ARARegionSequence*> ((std::uintptr_t) (0x9000 + 16 * i));
}

PhaseCurve sineCurve (double sign)
{
    PhaseCurve c;
    c.phase.assign ((size_t) PhaseMeasure::binCount, 0.0);
    // The first and last bins stay at zero; a sign of -1 negates the rest.
    for (int k = 1; k < PhaseMeasure::binCount - 1; ++k)
        c.phase[(size_t) k] = sign * 0.8 * std::sin (k * 0.02);
    c.valid = true;
    return c;
}

/** Objects of one track, filtered or not, as the filter design leaves them. */
struct FilterGroups : testing::TemporaryAppData
{
    FilterGroups() { engine.tracks[trackAt (0)].name = "Bass"; }
    ~FilterGroups() override { englishUi = wasEnglish; }

    SourceRecord& add (int i, double seconds, double similarity, bool filtered, double delay = 10.0)
    {
        auto& o = engine.objects[regionAt (i)];
        o.region = regionAt (i);
        o.track = trackAt (0);
        o.length = (std::int64_t) (seconds * 48000.0);
        o.hasObjectDelay = true;
        o.objectDelay = delay;
        o.refResult.frames = 10;
        o.refResult.similarity = similarity;
        if (filtered)
        {
            // Every filtered object gets its own instance with equal taps, so pointer identity
            // alone tells whose filter an object ended up with.
            auto fir = std::make_shared<PhaseFir>();
            fir->taps.assign (PhaseFir::tapCount, 0.0f);
            o.fir0 = fir;
        }
        return o;
    }

    void group()
    {
        const juce::ScopedLock lock (engine.mainLock);
        groupSpectralFilters (engine);
    }

    // Switches to English for the log texts compared below and remembers the old setting, which
    // the destructor puts back.
    bool wasEnglish = englishUi.exchange (true);
    AlignmentEngine engine;
};

TEST_F (FilterGroups, TheMostReliableFilteredObjectLendsItsFilterToItsGroup)
{
    // Weights are seconds times similarity: object 0 has 0.5, objects 1 and 2 tie at 0.8 and the
    // earlier one wins. Object 3 would reach 5.0 but has no filter to lend. A delay of 10.0004
    // still counts as 10.0, while 11.0 puts object 5 in another group.
    add (0, 10.0, 0.05, true);
    add (1, 10.0, 0.08, true);
    add (2, 10.0, 0.08, true);
    add (3, 10.0, 0.5, false);
    add (4, 10.0, 0.9, false, 10.0004);
    add (5, 10.0, 0.9, true, 11.0);

    group();

    const auto best = engine.objects.at (regionAt (1)).fir0;
    for (int i : { 0, 2, 3, 4 })
        EXPECT_EQ (engine.objects.at (regionAt (i)).fir0, best) << i;
    EXPECT_NE (engine.objects.at (regionAt (5)).fir0, best);
    const std::string line = "spectral filters: one per group with the same delay (4 object(s) took the most reliable one)";
    EXPECT_NE (logText().find (line), std::string::npos) << logText();

    // Grouping again changes nothing, so no second line may appear; the search starts behind the
    // first one.
    group();
    EXPECT_EQ (logText().find ("took the most reliable one", logText().find (line) + line.size()), std::string::npos);
}

TEST_F (FilterGroups, ShortOrDissimilarObjectsCountAtLeastOneSecondAndFivePercent)
{
    // 0.5 s at 0.02 counts as 1 s at 0.05, and so does 0.9 s at 0.04.
    add (0, 0.5, 0.02, true);
    add (1, 0.9, 0.04, true);
    group();
    // Both weigh 0.05: the earlier one stays the best.
    EXPECT_EQ (engine.objects.at (regionAt (1)).fir0, engine.objects.at (regionAt (0)).fir0);
}

TEST_F (FilterGroups, AnObjectWhoseCurveTurnsTheOtherWayCountsAsMirrored)
{
    add (0, 10.0, 0.9, true).curve0 = sineCurve (1.0);
    // This curve is the negation of object 0's, so the object takes the filter and is counted as
    // mirrored; object 2 turns the same way and is not.
    add (1, 10.0, 0.5, false).curve0 = sineCurve (-1.0);
    add (2, 10.0, 0.5, false).curve0 = sineCurve (1.0);
    auto& mono = add (3, 10.0, 0.5, false);
    // With two channels this object does not take the filter: its fir0 stays null and the log
    // counts two objects, not three.
    mono.channels = 2;

    group();

    EXPECT_NE (logText().find ("(2 object(s) took the most reliable one, of them 1 were mirrored)"), std::string::npos) << logText();
    EXPECT_EQ (engine.objects.at (regionAt (3)).fir0, nullptr);
}

} // namespace
} // namespace kvn::phase
