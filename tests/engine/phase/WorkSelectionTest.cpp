/*
 * Runs the whole phase stage on noise objects and reads from its log lines and stored keys which
 * partner each object was measured against. Tracks and objects are set up first, then any links
 * between tracks are written under the engine's lock, and only then does the stage run.
 */
#include "PhaseStageFixture.h"
#include "engine/phase/PhaseStageSteps.h"

namespace kvn::testing
{
namespace
{

TEST_F (PhaseStageFixture, AnObjectNeedsTwoSecondsOfOverlapWithItsReferenceObject)
{
    const double rate = 48000.0;
    // Six seconds at 48 kHz are 288000 samples, the source range the log lines below name.
    const auto signal = PhaseSignals::noise ((int) (6.0 * rate), 4);
    auto* referenceTrack = addTrack ("Ref", true);
    addObject (referenceTrack, { signal }, rate);
    // 6 s objects that start 4.01 s and 4 s into the reference object.
    const auto short1 = addObject (addTrack ("Short", false), { signal }, rate, 3.0, (std::int64_t) (4.01 * rate));
    // The first object overlaps the reference by 6 - 4.01 = 1.99 s, this one by exactly 2 s, so
    // the limit itself counts as enough.
    const auto enough = addObject (addTrack ("Enough", false), { signal }, rate, 3.0, (std::int64_t) (4.0 * rate));

    runStage();
    // The second run shows that neither decision is logged again, as the counts of one below
    // require.
    runStage();

    const auto log = logText();
    EXPECT_EQ (countOf (log, "   spectral phase 'file2': no overlap >= 2 s with a reference object -> no correction"), 1u) << log;
    // A key of 1 records that the object was decided without a partner; measured ones are expected
    // at 2 or above.
    EXPECT_EQ (object (short1).spectralKey0, 1u);
    EXPECT_EQ (countOf (log, "   spectral phase 'file3' @4.000 s src 0..288000 vs '"), 1u) << log;
    EXPECT_GE (object (enough).spectralKey0, 2u);
}

TEST_F (PhaseStageFixture, TheNearerPartnerWinsOverASecondaryReferenceThatIsTheGroupReference)
{
    const double rate = 48000.0;
    const auto signal = PhaseSignals::noise ((int) (6.0 * rate), 8);
    auto* referenceTrack = addTrack ("Ref", true);
    addObject (referenceTrack, { signal }, rate);
    auto* otherTrack = addTrack ("Other", false);
    addObject (otherTrack, { signal }, rate, 2.0);
    auto* partnerTrack = addTrack ("Partner", false);
    addObject (partnerTrack, { signal }, rate, 1.0);
    {
        const juce::ScopedLock lock (engine.mainLock);
        auto& t = track (otherTrack);
        t.secondaryReference = { true, referenceTrack, 5.0, 1 };
        // Both candidates are set at once, so the test decides between them: the secondary
        // reference here is the group reference itself.
        t.closerGroupMember = partnerTrack;
    }

    runStage();

    // Files are numbered in the order they were added, so 'file3' is the partner's object and
    // 'file1' would be the reference's.
    EXPECT_EQ (countOf (logText(), "   spectral phase 'file2' @0.000 s src 0..288000 vs 'file3' @0.000 s src 0..288000 key "), 1u)
        << logText();
}

TEST_F (PhaseStageFixture, ASecondaryReferenceOtherThanTheGroupReferenceIsMeasuredAtItsOwnShift)
{
    const double rate = 48000.0;
    const auto signal = PhaseSignals::noise ((int) (6.0 * rate), 8);
    auto* referenceTrack = addTrack ("Ref", true);
    addObject (referenceTrack, { signal }, rate);
    auto* otherTrack = addTrack ("Other", false);
    const auto other = addObject (otherTrack, { signal }, rate, 2.0);
    auto* secondaryTrack = addTrack ("Secondary", false);
    const auto secondary = addObject (secondaryTrack, { signal }, rate, 1.0);
    {
        const juce::ScopedLock lock (engine.mainLock);
        track (otherTrack).secondaryReference = { true, secondaryTrack, 5.0, -1 };
    }

    runStage();

    // The expected key is built from the secondary's object with 5.0 and -1, so another partner,
    // shift or polarity would give a different key.
    EXPECT_EQ (object (other).spectralKey0, phase::crossKey (phase::currentIdentity (object (other)), object (secondary), 5.0, -1));
}

} // namespace
} // namespace kvn::testing
