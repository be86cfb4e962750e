#include "editor/shell/FolderSync.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::grouped;
using test::snapshotTrack;
using test::trackKey;

TEST (FolderSync, GroupsGetAFolderRowWithTwoTracksOrAHandMember)
{
    Snapshot tracks{ snapshotTrack (1, "Kick", 3), snapshotTrack (2, "Snare", 1), snapshotTrack (3, "Bass", 2), snapshotTrack (4, "Vox", 0),
                     snapshotTrack (5, "Gtr", 4) };
    grouped (tracks[0], 7, 2, true);
    grouped (tracks[1], 7, 2);
    // A hand group of which only one track counts so far.
    grouped (tracks[2], 2, 2).second.settings.group = 0;
    // An automatic group in the same state, and a track without a result.
    grouped (tracks[3], 4, 2);
    grouped (tracks[4], 5, 2).second.analysed = false;

    int pendingId = -1000;
    const auto groups = countGroups (tracks, trackKey (2), {}, 0, pendingId);
    ASSERT_EQ (groups.size(), 3u);
    EXPECT_TRUE (groups.at (7).shown());
    EXPECT_EQ (groups.at (7).count, 2);
    EXPECT_TRUE (groups.at (7).containsFocus);
    EXPECT_EQ (groups.at (7).referenceName, "Kick");
    EXPECT_EQ (groups.at (7).firstOrder, 1);
    EXPECT_TRUE (groups.at (2).shown());
    EXPECT_TRUE (groups.at (2).hand);
    EXPECT_EQ (groups.at (2).referenceName, ""); // no reference: empty
    EXPECT_FALSE (groups.at (4).shown());
    EXPECT_EQ (pendingId, 2); // the hand group just made became group 2

    // Ordinals count the shown groups whose first track comes earlier (4 is not shown).
    EXPECT_EQ (groupOrdinal (groups, 7), 0);
    EXPECT_EQ (groupOrdinal (groups, 2), 1);
}

TEST (FolderSync, MembersDecideTheSwitchesTheNameAndTheColours)
{
    Snapshot tracks{ snapshotTrack (1, "Kick"), snapshotTrack (2, "Snare"), snapshotTrack (3, "Hat") };
    for (auto& t : tracks)
        grouped (t, 1, 3);
    tracks[0].second.alignment.isReference = true;
    tracks[0].second.settings.groupName = "Drums";
    tracks[1].second.settings.groupName = "First named";
    tracks[1].second.settings.spectrumOff = true;
    tracks[1].second.settings.bypass = true;
    tracks[2].second.settings.hidden = true;
    tracks[1].second.settings.colour = 0xff112233u;

    FolderLooks looks;
    looks.trackColour = [] (const TrackState& t) { return t.settings.colour != 0 ? t.settings.colour : 0xff000001u; };
    looks.groupColour = [] (const TrackState& t) { return t.name == "Hat" ? 0xff00ff00u : 0u; };
    looks.displayName = [] (const juce::String& s) { return "<" + s + ">"; };
    int pendingId = -1000;
    const auto g = countGroups (tracks, nullptr, looks, -1, pendingId).at (1);
    EXPECT_EQ (g.name, "Drums"); // the reference's name wins over the first named member's
    EXPECT_EQ (g.referenceName, "<Kick>");
    EXPECT_TRUE (g.visibleMember); // Snare: not hidden, not the reference
    EXPECT_FALSE (g.litMember);    // ... with its lamp off
    EXPECT_TRUE (g.activeMember);  // Kick is neither hidden nor bypassed
    EXPECT_EQ (g.colour, 0xff00ff00u);
    EXPECT_EQ (g.memberColours, (std::vector<std::uint32_t>{ 0xff000001u, 0xff112233u, 0xff000001u }));
    EXPECT_EQ (pendingId, -1000);
}

TEST (FolderSync, SoloMutesEveryTrackOutsideTheSoloedGroupsAndTracks)
{
    Snapshot tracks{ snapshotTrack (1, "Kick"), snapshotTrack (2, "Snare"), snapshotTrack (3, "Bass"), snapshotTrack (4, "Vox") };
    grouped (tracks[0], 1, 2);
    grouped (tracks[1], 1, 2);
    const std::set<int> folders{ 1 };
    using Keys = std::set<const ara::ARARegionSequence*>;

    EXPECT_TRUE (mutedBySolo (tracks, {}, {}, folders).empty());
    EXPECT_EQ (mutedBySolo (tracks, {}, { 1 }, folders), (Keys{ trackKey (3), trackKey (4) }));
    EXPECT_EQ (mutedBySolo (tracks, { trackKey (4) }, { 1 }, folders), (Keys{ trackKey (3) }));
    // A soloed group without a folder row silences its members too.
    EXPECT_EQ (mutedBySolo (tracks, { trackKey (3) }, { 1 }, {}), (Keys{ trackKey (1), trackKey (2), trackKey (4) }));
}

TEST (FolderSync, SolosTakenOverStayWhileTheirTracksExist)
{
    // The solos a window takes over arrive before any row exists: they are
    // kept against the snapshot's tracks, and a removed track drops out.
    std::set<const ara::ARARegionSequence*> solos{ trackKey (1), trackKey (9) };
    pruneSoloTracks (solos, { snapshotTrack (1, "Kick"), snapshotTrack (2, "Snare") });
    EXPECT_EQ (solos, (std::set<const ara::ARARegionSequence*>{ trackKey (1) }));
}

TEST (FolderSync, OnlyStereoTracksOutsideAFolderShowTheirOwnSolo)
{
    auto mono = snapshotTrack (1, "Kick");
    auto stereo = snapshotTrack (2, "Piano");
    stereo.second.stereoObjectCount = 1;
    EXPECT_FALSE (trackSoloShown (mono.second, {}, false));
    EXPECT_TRUE (trackSoloShown (stereo.second, {}, false));
    grouped (stereo, 3, 2);
    EXPECT_TRUE (trackSoloShown (stereo.second, { 1 }, false));
    EXPECT_FALSE (trackSoloShown (stereo.second, { 3 }, false));
}

} // namespace
} // namespace kvn
