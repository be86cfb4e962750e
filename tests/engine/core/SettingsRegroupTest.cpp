/*
 * Tests how the engine regroups its tracks after a settings change: at once from the pairs it
 * already knows, or after measuring the missing ones. The fixture puts recording lambdas in place
 * of the engine's services, so a test sets the age of the analysis, the number of missing pairs
 * and the next groups, calls regroupNow and compares the recorded order of calls. Flags and log
 * lines then show which way was taken and what the window is told. Some tests swap a service once
 * more to stop or throw in the middle, one drives whole turns, and the last checks
 * groupingSignature without an engine.
 */
#include "EngineTestSupport.h"

#include "engine/core/EngineThreadFlags.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kvn
{
namespace
{
using test::fakeRegion;
using test::fakeTrack;

using Calls = std::vector<std::string>;

/** Two tracks; the regroup stand-in puts them in the groups of newGroups. */
struct SettingsRegroup : test::EngineTest
{
    SettingsRegroup()
    {
        addTrack (1, "Kick");
        addTrack (2, "Snare");
        addObject (1, 1, "Kick 1");
        auto& s = engine.services;
        // The bool tells the two ways apart in the record: true leaves "measure", false leaves
        // "count". Either way the answer is missingPairs, which ends up in the engine's log line.
        s.fillPairsBeforeRegroup = [this] (AlignmentEngine&, const juce::String& reason, bool fill)
        {
            record.add ("fill " + reason.toStdString() + (fill ? " measure" : " count"));
            return missingPairs;
        };
        s.regroup = [this] (AlignmentEngine& e)
        {
            record.add (threadInInstantRegroup ? "regroup instant" : "regroup");
            int i = 0;
            for (auto& [track, state] : e.tracks)
            {
                // Groups are handed out in the map's order, one entry per track, without a bounds
                // check, so newGroups needs at least as many entries as the engine has tracks. A
                // negative number leaves the track outside any group.
                state.alignment.group = newGroups[(size_t) i++];
                state.alignment.inGroup = state.alignment.group >= 0;
            }
        };
        s.logAlignmentReport = [this] (AlignmentEngine&, const juce::String& title) { record.add ("report " + title.toStdString()); };
        s.getRegionRenderParams = [this] (AlignmentEngine&, ara::ARAPlaybackRegion*, RegionRenderParams&)
        {
            record.add ("render params");
            return true;
        };
    }

    /** An analysis that ended ago ms before now. */
    void analysisEnded (double ago)
    {
        // The end is stamped with the present clock and the clock moved on afterwards, so the
        // analysis is exactly this old when the regroup looks at it.
        const juce::ScopedLock lock (engine.mainLock);
        engine.analysedOnce = true;
        engine.analysisEndMs = os::millisecondCounter();
        clock.advanceMs (ago);
    }

    // Drops what earlier steps recorded, so the result holds the calls of this regroup alone. The
    // checks in between also run for the stopped and the throwing regroup: phase, progress and the
    // thread flag must be back at rest on those paths too.
    Calls regroupNow()
    {
        record.take();
        engine.regroupAfterSettingsChange();
        EXPECT_EQ (engine.phaseCode.load(), 0);
        EXPECT_EQ (engine.progress.load(), -1.0);
        EXPECT_FALSE (threadInInstantRegroup);
        return record.take();
    }

    int missingPairs = 0;
    // Both tracks start ungrouped, so a test that leaves this alone sees a regroup that changes
    // nothing.
    std::vector<int> newGroups{ -1, -1 };
};

TEST_F (SettingsRegroup, AnAnalysisOlderThanThirtySecondsRegroupsFromKnownPairsOnly)
{
    analysisEnded (40000);
    missingPairs = 2;
    engine.renderFrozen = true;
    EXPECT_EQ (regroupNow(), (Calls{ "fill settings change count", "regroup instant", "report settings changed (known pairs)" }));
    EXPECT_TRUE (engine.knownPairsOnlyRegroup.load());
    EXPECT_TRUE (engine.settingsNeedAnalysis);
    EXPECT_EQ (
        logCount ("regroup after the analysis: known pairs only (2 pair(s) not measured yet) -> the window asks to update the analysis"),
        1u);
    // A frozen snapshot stays frozen for the pass that froze it.
    EXPECT_TRUE (engine.renderFrozen.load());
}

// 30001 ms is one past the limit, so the known pairs are used. Moving both tracks into group 0
// counts as a change and brings the extra "render params" call, which the unchanged regroup of the
// test before does not make.
TEST_F (SettingsRegroup, GroupsChangedByTheUserMakeTheWindowAskButNotThoseTheWalkAskedFor)
{
    analysisEnded (30001);
    newGroups = { 0, 0 };
    // The mark excuses one regroup: the groups change without settingsNeedAnalysis being set, and
    // the mark is cleared. The next change, to { 1, -1 }, has no such excuse and makes the window
    // ask.
    engine.walkRequestedRegroup = true;
    EXPECT_EQ (regroupNow(),
               (Calls{ "fill settings change count", "regroup instant", "report settings changed (known pairs)", "render params" }));
    EXPECT_FALSE (engine.settingsNeedAnalysis);
    EXPECT_FALSE (engine.walkRequestedRegroup);
    // The line end is part of the searched text: it proves that nothing about asking the window
    // follows the bracket.
    EXPECT_EQ (logCount ("known pairs only (0 pair(s) not measured yet, groups changed)\r\n"), 1u);
    EXPECT_FALSE (engine.renderFrozen.load());

    newGroups = { 1, -1 };
    regroupNow();
    EXPECT_TRUE (engine.settingsNeedAnalysis);
    EXPECT_EQ (logCount ("(0 pair(s) not measured yet, groups changed) -> the window asks to update the analysis"), 1u);

    // The request stays in force until a recalculation: an unchanged regroup still says so.
    regroupNow();
    EXPECT_EQ (logCount ("(0 pair(s) not measured yet) -> the window asks to update the analysis"), 1u);
}

TEST_F (SettingsRegroup, ARecentOrMissingAnalysisMeasuresTheMissingPairsFirst)
{
    EXPECT_EQ (regroupNow(), (Calls{ "fill settings change measure", "regroup", "report settings changed" }));
    EXPECT_FALSE (engine.knownPairsOnlyRegroup.load());

    analysisEnded (10000);
    EXPECT_EQ (regroupNow(), (Calls{ "fill settings change measure", "regroup", "report settings changed" }));
    // Thirty seconds after the analysis ended, not after the last edit.
    clock.advanceMs (20000);
    // The regroups in between do not restart the count: 10000 + 20000 = 30000 ms still measures,
    // and one more millisecond switches to the known pairs. Index 1 is the regroup entry, after
    // the fill.
    EXPECT_EQ (regroupNow()[1], "regroup");
    clock.advanceMs (1);
    EXPECT_EQ (regroupNow()[1], "regroup instant");
}

TEST_F (SettingsRegroup, AnUpdateAskedForMeasuresTheMissingPairsOfAnOldAnalysisOnce)
{
    analysisEnded (40000);
    missingPairs = 2;
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.measureMissingPairs = true;
    }
    EXPECT_EQ (regroupNow(), (Calls{ "fill settings change measure", "regroup", "report settings changed" }));
    EXPECT_FALSE (engine.knownPairsOnlyRegroup.load());
    EXPECT_FALSE (engine.measureMissingPairs);
    // The request is used up: the next one goes back to the known pairs.
    EXPECT_EQ (regroupNow()[1], "regroup instant");
}

TEST_F (SettingsRegroup, AStopDuringTheFillingLeavesTheGroupingAsItWas)
{
    // This replacement records nothing, so the empty call list below means that neither the
    // regroup nor the report ran after the stop.
    engine.services.fillPairsBeforeRegroup = [this] (AlignmentEngine& e, const juce::String&, bool)
    {
        const juce::ScopedLock lock (e.mainLock);
        e.stopFlag = true;
        // Stamped before the clock moves on by 2500 ms, which gives the "asked 2.5 s ago" in the
        // log line.
        e.stopRequestMs = os::millisecondCounter();
        clock.advanceMs (2500);
        return 0;
    };
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.settingsRegroupRequested = true;
    }
    EXPECT_EQ (regroupNow(), Calls{});
    // A stopped regroup still uses up its request; otherwise it would be due again on the next
    // turn.
    EXPECT_FALSE (engine.settingsRegroupRequested);
    EXPECT_EQ (engine.stopHonouredMs.load(), os::millisecondCounter());
    EXPECT_EQ (
        logCount ("analysis: stop request honoured during the regroup (asked 2.5 s ago) - the grouping stays as applied at once from "
                  "the known pairs, nothing more is measured"),
        1u);
}

TEST_F (SettingsRegroup, AFailingKnownPairsRegroupStillWritesItsFlagsAndLine)
{
    analysisEnded (40000);
    // The exception must stay inside regroupAfterSettingsChange. The request is cleared and the
    // closing line written as if the regroup had succeeded, next to the line that names the
    // exception.
    engine.services.regroup = [] (AlignmentEngine&) { throw std::runtime_error ("lost pair"); };
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.settingsRegroupRequested = true;
    }
    regroupNow();
    EXPECT_FALSE (engine.settingsRegroupRequested);
    EXPECT_EQ (logCount ("EXCEPTION in deferred regroup: lost pair (caught, host kept alive)"), 1u);
    EXPECT_EQ (logCount ("regroup after the analysis: known pairs only (0 pair(s) not measured yet)"), 1u);
}

TEST_F (SettingsRegroup, AKnownPairsRegroupIsNotFollowedByTheDeferredRegroup)
{
    analysisEnded (40000);
    engine.services.runSpectralPhaseStage = [this] (AlignmentEngine&, bool) { record.add ("spectral"); };
    {
        const juce::ScopedLock lock (engine.mainLock);
        engine.settingsRegroupRequested = true;
    }
    ASSERT_TRUE (engine.runTurn());
    const auto calls = record.take();
    // The known-pairs regroup of this turn leaves knownPairsOnlyRegroup set, and that mark keeps
    // the spectral stage from running in the same turn.
    EXPECT_EQ (std::count (calls.begin(), calls.end(), "spectral"), 0);
    // The next turn clears the mark again.
    ASSERT_TRUE (engine.runTurn());
    EXPECT_FALSE (engine.knownPairsOnlyRegroup.load());
}

TEST (GroupingSignature, NamesEachTracksGroupOnlyWhenItIsInAGroup)
{
    std::map<ara::ARARegionSequence*, TrackState> tracks;
    const auto place = [&] (int track, std::int32_t group, bool inGroup)
    {
        auto& alignment = tracks[test::fakeTrack (track)].alignment;
        alignment.group = group;
        alignment.inGroup = inGroup;
    };
    place (1, 0, true);
    // Has a group number but is not in the group, so the signature shows -1 for it instead of 3.
    // The expected text also relies on the map visiting the tracks in the order of their fakeTrack
    // numbers.
    place (2, 3, false);
    place (3, 2, true);
    EXPECT_EQ (AlignmentEngine::groupingSignature (tracks), "0,-1,2,");
    EXPECT_EQ (AlignmentEngine::groupingSignature ({}), "");
}

} // namespace
} // namespace kvn
