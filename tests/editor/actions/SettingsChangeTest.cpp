/*
 * Drives applyTrackSettingsChange with edited copies of a track's stored settings and checks what
 * comes out: the log lines, the stored record, the undo stack, the queued work and the number of
 * regroups. The fixture's change helper reads the present record, lets a lambda edit it and hands
 * the whole record back, so a test names just the fields it alters. The regroup service is
 * replaced by a counter that can also be made to throw. Where a test writes into the engine's
 * track map first, it holds mainLock in a block that ends before the change is applied.
 */
#include "editor/actions/SettingsChange.h"
#include "ActionsTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kvn::test
{
namespace
{
using actions::applyTrackSettingsChange;

/** Settings changes on an engine whose regroup service counts its calls. */
class SettingsChange : public ActionsTest
{
protected:
    SettingsChange()
    {
        // The count goes up before the throw, so a failing regroup is counted as well.
        engine.services.regroup = [this] (AlignmentEngine&)
        {
            ++regroups;
            if (regroupThrows)
                throw std::runtime_error ("no memory");
        };
        addTrack (1, "Kick");
        addTrack (2, "Snare");
    }

    // The lambda edits a copy and the whole record is submitted, so fields it leaves alone go back
    // as they are stored now, including what an earlier change in the same test left there.
    void change (int index, const std::function<void (TrackSettings&)>& edit)
    {
        auto s = settingsOf (index);
        edit (s);
        applyTrackSettingsChange (engine, fakeTrack (index), s);
    }

    int regroups = 0;
    bool regroupThrows = false;
};

TEST_F (SettingsChange, EachFieldLogsItsLineAndOnlyGroupingFieldsRegroup)
{
    // The line is looked for as a part of the text this one change adds to the log, so other lines
    // may stand around it. The flag stands for exactly one regroup or none.
    struct Case
    {
        const char* what;
        std::function<void (TrackSettings&)> edit;
        const char* line;
        bool regroups;
    };
    // The cases run in this order on one track, and each starts from what the ones before it
    // stored. The group case expects "-1 -> 3", so no case above it may set a group, and "hidden"
    // runs with the bypass of the "lamp" case still on.
    const Case cases[] = {
        { "limit clamped", [] (TrackSettings& s) { s.spectralLimit = 500; }, "user: spectral phase limit 20000 Hz (value 100) for 'Kick'",
          false },
        { "automatic limit", [] (TrackSettings& s) { s.spectralLimit = 101; }, "user: spectral phase limit 20000 Hz (value 101) for 'Kick'",
          false },
        { "fine limit", [] (TrackSettings& s) { s.lrSpectralLimit = 1000; },
          "user: spectral phase inside stereo file (L/R) 200 Hz (value 1000) for 'Kick'", false },
        { "lower edges", [] (TrackSettings& s) { s.lowerEdgeHz = 9000.0f, s.lrLowerEdgeHz = 350.5f; },
          "user: spectral phase lower edge 8000 Hz, L/R 350.5 Hz (0 = bottom) for 'Kick'", false },
        { "spectrum lamp", [] (TrackSettings& s) { s.spectrumOff = !s.spectrumOff; },
          "user: Spectrum lamp OFF (spectral correction bypassed) for 'Kick'", false },
        { "L/R reference", [] (TrackSettings& s) { s.lrReferenceChannel = 2; },
          "user: L/R reference channel inside the file -> R for 'Kick'", true },
        { "group", [] (TrackSettings& s) { s.group = 3; }, "user: group setting -1 -> 3 (-1 auto, -2 alone, >= 0 hand-made) for 'Kick'",
          true },
        { "M/S confirmed", [] (TrackSettings& s) { s.msConfirmed = true; },
          "user: Mid/Side CONFIRMED by user (\xc2\xab"
          "this is M/S\xc2\xbb) for 'Kick'",
          true },
        { "M/S rejected", [] (TrackSettings& s) { s.msRejected = true; },
          "user: Mid/Side detection OVERRIDDEN (not M/S: normal stereo / A-B) for 'Kick'", true },
        { "band", [] (TrackSettings& s) { s.alignmentBand = 7; },
          "user: alignment band MID+HIGH (\xd0\xbf\xd0\xbe \xd1\x81\xd1\x80\xd0\xb5\xd0\xb4\xd0\xbd\xd0\xb8\xd0\xbc \xd0\xb8 "
          "\xd0\xb2\xd0\xb5\xd1\x80\xd1\x85\xd0\xb0\xd0\xbc) for 'Kick' - this track's pair only, no full recalculation",
          true },
        { "lamp", [] (TrackSettings& s) { s.bypass = true; }, "user: track lamp OFF (processing off, group unchanged) for 'Kick'", false },
        { "hidden", [] (TrackSettings& s) { s.hidden = true; }, "user: track lamp OFF (processing off, group unchanged) for 'Kick'",
          false },
    };
    {
        // Stored directly and not through a change, so the first case starts from a limit of 0
        // with no log line or undo step for it.
        const juce::ScopedLock lock (engine.mainLock);
        engine.tracks[fakeTrack (1)].settings.spectralLimit = 0;
    }
    for (const auto& c : cases)
    {
        // The first case leaves a limit of 100. This extra change takes it back to 0, so that the
        // step to 101 starts from the same value as the first case did.
        if (std::string (c.what) == "automatic limit")
            change (1, [] (TrackSettings& s) { s.spectralLimit = 0; });
        // Both marks are taken after the extra change above, so its line and any regroup stay out
        // of what this case is measured by.
        const int before = regroups;
        const auto logBefore = logText().size();
        change (1, c.edit);
        const auto added = logText().substr (logBefore);
        EXPECT_NE (added.find (c.line), std::string::npos) << c.what << "\n" << added;
        EXPECT_EQ (regroups - before, c.regroups ? 1 : 0) << c.what;
        // Checked both ways: the grouping line has to be there when a regroup is due and absent
        // when none is.
        EXPECT_EQ (added.find ("grouping change applied") != std::string::npos, c.regroups) << c.what;
    }
    // What the whole run left behind. The edge of 9000 is stored as 8000 and band 7 as 2, while
    // the L/R limit keeps its raw 1000 although its log line speaks of 200 Hz.
    const auto s = settingsOf (1);
    EXPECT_EQ (s.lrSpectralLimit, 1000);
    EXPECT_FLOAT_EQ (s.lowerEdgeHz, 8000.0f);
    EXPECT_EQ (s.alignmentBand, 2);
    EXPECT_TRUE (engine.settingsRegroupRequested);
}

TEST_F (SettingsChange, AnUnchangedRecordLogsNothingButStillOpensAnUndoStepAndNormalises)
{
    {
        const juce::ScopedLock lock (engine.mainLock);
        // The stored value and the submitted one are both false, so the field does not count as
        // changed, yet the record must come out with true.
        engine.tracks[fakeTrack (1)].settings.alignLR = false;
    }
    auto s = settingsOf (1);
    s.alignLR = false;
    // Colour and group name travel in the same record but are not taken over by this operation:
    // the stored record keeps 0 and an empty name.
    s.colour = 0xFF123456;
    s.groupName = "mine";
    applyTrackSettingsChange (engine, fakeTrack (1), s);
    EXPECT_EQ (logText().find ("user: "), std::string::npos);
    EXPECT_EQ (regroups, 0);
    EXPECT_EQ (engine.undoStack.size(), 1u);
    const auto stored = settingsOf (1);
    EXPECT_TRUE (stored.alignLR);
    EXPECT_EQ (stored.colour, 0u) << "the colour has its own operation";
    EXPECT_TRUE (stored.groupName.isEmpty());

    applyTrackSettingsChange (engine, fakeTrack (9), s);
    EXPECT_EQ (engine.undoStack.size(), 1u) << "an unknown track takes no undo step";
}

TEST_F (SettingsChange, AHandReferenceClearsTheOtherHandReferencesOfItsEffectiveGroupOnly)
{
    // Tracks 1 and 2 share group 2, track 3 is in group 5, and tracks 4 and 5 have no group. A new
    // hand reference on track 1 may therefore clear track 2's and no other.
    groupTrack (1, 2);
    groupTrack (2, 2).settings.handReference = true;
    groupTrack (3, 5).settings.handReference = true;
    addTrack (4, "Solo A").settings.handReference = true;
    addTrack (5, "Solo B");
    change (1, [] (TrackSettings& s) { s.handReference = true; });
    EXPECT_TRUE (settingsOf (1).handReference);
    EXPECT_FALSE (settingsOf (2).handReference);
    EXPECT_TRUE (settingsOf (3).handReference);
    EXPECT_TRUE (settingsOf (4).handReference);
    EXPECT_EQ (regroups, 1);

    change (5, [] (TrackSettings& s) { s.handReference = true; });
    EXPECT_FALSE (settingsOf (4).handReference) << "ungrouped tracks share the effective group -1";
}

TEST_F (SettingsChange, APartnerClearedLogsTheLinkLineThenTheUnchangedBandAndAsksForTheOwnPairsAgain)
{
    {
        const juce::ScopedLock lock (engine.mainLock);
        // Both are put in beforehand so that the change has something to take away: the partner
        // itself and the track's entry in recalcQueued.
        engine.tracks[fakeTrack (1)].settings.linkPartner = "src-2";
        engine.recalcQueued.insert (fakeTrack (1));
    }
    change (1, [] (TrackSettings& s) { s.linkPartner = {}; });
    const auto log = logText();
    const auto cleared = log.find ("user: hand link to a partner track cleared for 'Kick'");
    const auto band = log.find ("user: alignment band auto for 'Kick' - this track's pair only");
    ASSERT_NE (cleared, std::string::npos);
    ASSERT_NE (band, std::string::npos);
    // The order of the lines is part of the check. The band line appears although the band was not
    // edited, and it must follow the link line.
    EXPECT_LT (cleared, band);
    EXPECT_EQ (engine.recalcQueued.count (fakeTrack (1)), 0u);
    EXPECT_EQ (regroups, 1);
}

TEST_F (SettingsChange, AStoredDynamicShiftIsSwitchedOffWithOneLine)
{
    groupTrack (1, 0, true).settings.dynamicShift = true;
    // An edit that changes nothing is enough to switch the stored shift off. The second change
    // would log the line again if the first had not stored false, which is why the count must stay
    // at 1.
    change (1, [] (TrackSettings&) {});
    change (1, [] (TrackSettings& s) { s.bypass = true; });
    EXPECT_EQ (logCount ("user: dynamic shift off for 'Kick' role group-reference (cached, no re-analysis, no pair recompute)"), 1u);
    EXPECT_FALSE (settingsOf (1).dynamicShift);
}

TEST_F (SettingsChange, AFailingRegroupIsCaughtAndTheSettingsStayStored)
{
    // The exception must not leave applyTrackSettingsChange. The group is stored and its line
    // logged all the same, and threadInInstantRegroup has to be cleared on this path too.
    regroupThrows = true;
    change (1, [] (TrackSettings& s) { s.group = 0; });
    const auto log = logText();
    EXPECT_NE (log.find ("EXCEPTION in instant regroup: no memory (caught, host kept alive)"), std::string::npos);
    EXPECT_NE (log.find ("user: grouping change applied at once from the known pairs"), std::string::npos);
    EXPECT_EQ (settingsOf (1).group, 0);
    EXPECT_FALSE (threadInInstantRegroup);
}

TEST_F (SettingsChange, ASpectralChangeMarksTheTracksObjectsForANewDesign)
{
    auto& kick = addObject (1, 1, "kick a");
    // Starting values that differ from the marks -1 and -2, so the reset can be seen. The snare
    // object gets the same 102 and must keep it, because only the kick's track is changed.
    kick.correctionAmount0 = 102.0;
    kick.filterLowerEdgeHz = 0.0;
    auto& snare = addObject (2, 2, "snare a");
    snare.correctionAmount0 = 102.0;
    change (1, [] (TrackSettings& s) { s.lowerEdgeHz = 120.0f; });
    EXPECT_DOUBLE_EQ (engine.objects[fakeRegion (1)].correctionAmount0, -1.0);
    EXPECT_DOUBLE_EQ (engine.objects[fakeRegion (1)].filterLowerEdgeHz, -2.0);
    EXPECT_DOUBLE_EQ (engine.objects[fakeRegion (2)].correctionAmount0, 102.0);
    EXPECT_NE (engine.regroupDeadlineMs, 0u) << "the spectral stage comes round";
}

TEST_F (SettingsChange, ChangesInOneScopeRegroupOnce)
{
    {
        // While the scope lives, grouping changes are stored and logged one by one but the regroup
        // waits. It runs when the scope is destroyed at the closing brace, hence 0 inside and 1
        // after it.
        const actions::SettingsChangeScope scope (engine);
        change (1, [] (TrackSettings& s) { s.group = 1; });
        change (2, [] (TrackSettings& s) { s.group = 1; });
        EXPECT_EQ (regroups, 0);
    }
    EXPECT_EQ (regroups, 1);
    EXPECT_EQ (logCount ("user: grouping change applied"), 1u);
    EXPECT_EQ (logCount ("user: group setting -1 -> 1"), 2u);
}

} // namespace
} // namespace kvn::test
