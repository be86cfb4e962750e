/*
 * Checks the rules that decide which rows the track list has, in what order, and which of them are
 * hidden. They read a Snapshot of track keys and states, mostly together with a FoldState that
 * holds the group counts and the folded groups. A text signature of both tells whether the rows
 * must be rebuilt, and separate functions handle display order, folding and spectrum rows. The
 * remaining tests cover the texts shown for groups and progress, and the facts derived from a
 * snapshot, such as group sizes, followers and arrived trims.
 */
#include "editor/shell/RowList.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
using test::grouped;
using test::ScopedUiLanguage;
using test::snapshotTrack;
using test::trackKey;

std::vector<std::uintptr_t> keysOf (const Snapshot& tracks)
{
    std::vector<std::uintptr_t> keys;
    // Dividing by 16 undoes the factor in trackKey, so expectations can use the small numbers the
    // tracks were made with. The keys are not real objects and must not be dereferenced.
    for (const auto& [key, t] : tracks)
        keys.push_back (reinterpret_cast<std::uintptr_t> (key) / 16);
    return keys;
}

TEST (RowSignature, NamesTheListShapeAndDecidesTheRebuild)
{
    Snapshot tracks{ snapshotTrack (0x1a, "Kick"), snapshotTrack (0x2b, "Snare") };
    grouped (tracks[0], 3, 2, true);
    grouped (tracks[1], 3, 2);
    tracks[0].second.rows.resize (2);
    tracks[1].second.stereoObjectCount = 1;

    FoldState fold;
    fold.groupTrackCounts = { { -1, 1 }, { 3, 2 } };
    fold.foldedGroups = { 3 };
    const auto keyHex = [] (std::uintptr_t n) { return juce::String::toHexString ((juce::int64) (n * 16)); };
    // Group entries come first: the group, its track count, then o for open or c for folded. A
    // track entry is its key in hex, its number of rows and its letters, so 0x1a with two rows
    // starts with 1a02.
    const auto expected = "F-1:1o;F3:2c;" + keyHex (0x1a) + "2mR;" + keyHex (0x2b) + "0s;";
    EXPECT_EQ (rowSignature (false, fold, tracks), expected);
    EXPECT_EQ (rowSignature (true, fold, tracks), "A;" + expected);

    // Same snapshot, same signature: no rebuild.
    EXPECT_EQ (rowSignature (false, fold, tracks), rowSignature (false, fold, Snapshot (tracks)));

    // Each of these changes the shape and so rebuilds the rows once.
    auto unfolded = fold;
    unfolded.foldedGroups.clear();
    EXPECT_NE (rowSignature (false, unfolded, tracks).indexOf ("F3:2o;"), -1);
    // The same tracks in another order count as a different shape, because the rows would stand in
    // the wrong places.
    auto swapped = tracks;
    std::swap (swapped[0], swapped[1]);
    auto firstObject = tracks;
    firstObject[1].second.rows.resize (1);
    // The reference flag itself stays set. Only the group size drops to 1, and that alone has to
    // change the signature.
    auto noLongerReference = tracks;
    noLongerReference[0].second.groupSize = 1;
    for (const auto* changed : { &swapped, &firstObject, &noLongerReference })
        EXPECT_NE (rowSignature (false, fold, *changed), expected);
    EXPECT_NE (rowSignature (false, unfolded, tracks), expected);
}

TEST (RowOrder, TheDisplayFollowsTheDraggedOrderAndGathersGroups)
{
    Snapshot tracks{ snapshotTrack (1, "A", 0), snapshotTrack (2, "B", 1), snapshotTrack (3, "C", 2), snapshotTrack (4, "D", 3) };
    grouped (tracks[0], 0, 2, true);
    grouped (tracks[2], 0, 2);

    // By order key, the member of group 0 follows its first member.
    auto byKey = tracks;
    // An empty drag list leaves the order keys in charge. C has key 2 but moves up behind A, ahead
    // of B with key 1.
    orderForDisplay (byKey, {});
    EXPECT_EQ (keysOf (byKey), (std::vector<std::uintptr_t>{ 1, 3, 2, 4 }));

    // Dragged tracks come first in their dragged order, the rest by order key.
    auto dragged = tracks;
    // B was dragged, so it now stands before the whole group, and A and C stay together behind it.
    orderForDisplay (dragged, { trackKey (4), trackKey (2) });
    EXPECT_EQ (keysOf (dragged), (std::vector<std::uintptr_t>{ 4, 2, 1, 3 }));

    // The comparison takes indices into the snapshot and must be a strict order, so swapping the
    // arguments swaps the answer.
    RowOrderLess less{ {}, tracks };
    EXPECT_TRUE (less (0, 1));
    EXPECT_FALSE (less (1, 0));
}

TEST (RowFolding, ACollapsedGroupHidesItsMembersOnly)
{
    Snapshot tracks{ snapshotTrack (1, "A"), snapshotTrack (2, "B"), snapshotTrack (3, "Stereo"), snapshotTrack (4, "Hand") };
    grouped (tracks[0], 0, 2, true);
    grouped (tracks[1], 0, 2);
    // A stereo file aligned only inside itself is never folded.
    tracks[2].second.analysed = true;
    tracks[2].second.groupSize = 2;
    tracks[2].second.alignment.group = 0;
    tracks[2].second.stereoObjectCount = 1;
    tracks[2].second.lrState = 2;
    tracks[2].second.settings.group = -2;
    // A hand group credited with one track has a folder only when it is a hand group.
    tracks[3].second.analysed = true;
    tracks[3].second.groupSize = 2;
    tracks[3].second.alignment.group = 5;
    tracks[3].second.settings.group = 1;

    FoldState fold;
    fold.groupTrackCounts = { { 0, 2 }, { 5, 1 } };
    // Both groups are marked as folded, so a row that stays visible does so because of another
    // rule.
    fold.foldedGroups = { 0, 5 };
    EXPECT_TRUE (isTrackRowHidden (tracks[0].second, fold));
    EXPECT_TRUE (isTrackRowHidden (tracks[1].second, fold));
    EXPECT_FALSE (isTrackRowHidden (tracks[2].second, fold));
    EXPECT_FALSE (isTrackRowHidden (tracks[3].second, fold));
    // Nothing but the hand group entry changes. It makes the folder exist despite the count of
    // one, and the fold then applies.
    fold.handGroups = { 5 };
    EXPECT_TRUE (isTrackRowHidden (tracks[3].second, fold));
    fold.foldedGroups.clear();
    EXPECT_FALSE (isTrackRowHidden (tracks[0].second, fold));
}

TEST (RowTexts, HandGroupNamesAndTheRecalculatingText)
{
    for (bool english : { false, true })
    {
        // Made anew on each pass, so the previous language is back before the next pass and after
        // the test.
        const ScopedUiLanguage language (english);
        Snapshot tracks;
        for (int i = 0; i < 6; ++i)
            tracks.push_back (snapshotTrack ((std::uintptr_t) i + 1, (juce::String ("T") + juce::String (i + 1)).toRawUTF8()));
        // T2 comes first in group 2, but T5 is the reference and gives the name. Its number is the
        // position in the snapshot counted from 1. Group 6 has no reference, so its only member T4
        // is used.
        tracks[1].second.settings.group = 2;
        tracks[4].second.settings.group = 2;
        tracks[4].second.alignment.isReference = true;
        tracks[3].second.settings.group = 6;
        const auto names = handGroupNames (tracks);
        EXPECT_EQ (names[2], juce::String::fromUTF8 ("«T5") + translate ("» (трек ") + "5)");
        EXPECT_EQ (names[6], juce::String::fromUTF8 ("«T4") + translate ("» (трек ") + "4)");
        EXPECT_TRUE (names[0].isEmpty());

        // Exact halves round to the even number: 42.5 gives 42 and 43.5 gives 44. The values 1.0
        // and -0.1 show the text without a percentage.
        const std::pair<double, juce::String> cases[] = {
            { 0.4249, translate ("Идёт пересчёт… ") + "42 %" },
            { 0.425, translate ("Идёт пересчёт… ") + "42 %" },
            { 0.435, translate ("Идёт пересчёт… ") + "44 %" },
            { 1.0, translate ("Идёт пересчёт…") },
            { -0.1, translate ("Идёт пересчёт…") },
        };
        for (const auto& [p, text] : cases)
            EXPECT_EQ (recalculatingText (p), text) << p;
    }
}

} // namespace
} // namespace kvn

namespace kvn
{
namespace
{

TEST (RowFolding, SpectrumRowsOpenOnlyForAnOpenTrackWithSomethingToShow)
{
    auto member = test::snapshotTrack (1, "A");
    test::grouped (member, 0, 2);
    FoldState fold;
    fold.groupTrackCounts = { { 0, 2 } };
    const auto& t = member.second;
    struct Case
    {
        const char* what;
        int kind;
        bool collapsed, spectraClosed, folded, objectRow, lrOnly, open;
    };
    // A row of kind 0 needs an object row, one of kind 1 needs L/R rows only. In the last three
    // cases both flags are set, so the single closing flag alone decides the result.
    const Case cases[] = {
        { "phase row with an object row", 0, false, false, false, true, false, true },
        { "phase row without", 0, false, false, false, false, true, false },
        { "left/right row of L/R rows only", 1, false, false, false, false, true, true },
        { "left/right row otherwise", 1, false, false, false, true, false, false },
        { "track folded shut", 0, true, false, false, true, true, false },
        { "spectra kept closed", 0, false, true, false, true, true, false },
        { "group folded", 0, false, false, true, true, true, false },
    };
    for (const auto& c : cases)
    {
        // Works on a copy, so that a folded case does not affect the ones after it.
        auto f = fold;
        if (c.folded)
            f.foldedGroups = { 0 };
        EXPECT_EQ (spectrumOpenWish (c.kind, t, c.collapsed, c.spectraClosed, f, c.objectRow, c.lrOnly), c.open) << c.what;
    }
}

} // namespace
} // namespace kvn

namespace kvn
{
namespace
{

TEST (RowFacts, GroupSizesFollowersAndArrivedWheelTrims)
{
    Snapshot tracks{ test::snapshotTrack (1, "Kick"), test::snapshotTrack (2, "Snare"), test::snapshotTrack (3, "Hat"),
                     test::snapshotTrack (4, "Bass") };
    // The sizes start at 0, so the values checked below can come only from countGroupSizes.
    test::grouped (tracks[0], 5, 0, true);
    test::grouped (tracks[1], 5, 0);
    test::grouped (tracks[2], 5, 0);
    // Bass has a group number but is not in the group, so it is not counted and its own size stays
    // 0.
    test::grouped (tracks[3], 2, 0).second.alignment.inGroup = false;
    countGroupSizes (tracks);
    EXPECT_EQ (tracks[0].second.groupSize, 3);
    EXPECT_EQ (tracks[2].second.groupSize, 3);
    EXPECT_EQ (tracks[3].second.groupSize, 0);

    // Only the reference has followers, listed in snapshot order without itself. Snare is in the
    // same group but is not the reference, so its text is empty.
    EXPECT_EQ (followerNames (tracks, 0), "Snare, Hat");
    EXPECT_EQ (followerNames (tracks, 1), "");

    // A trim for the whole track arrives with the manual trim; one for an
    // object with the row of that object or of a glued piece of it.
    auto& t = tracks[1].second;
    t.settings.manualTrim = 4.0f;
    EXPECT_TRUE (wheelTrimShown (t, nullptr, 4.0));
    EXPECT_FALSE (wheelTrimShown (t, nullptr, 4.5));
    // Made-up addresses that serve only for comparison and must not be dereferenced.
    auto* object = reinterpret_cast<ara::ARAPlaybackRegion*> (std::uintptr_t{ 0x100 });
    auto* piece = reinterpret_cast<ara::ARAPlaybackRegion*> (std::uintptr_t{ 0x200 });
    t.rows.resize (1);
    t.rows[0].region = object;
    t.rows[0].gluedPieces = { GluedPiece{ object }, GluedPiece{ piece } };
    t.rows[0].shownTrim = 2.0f;
    // No row has this region as its own. It is found among the glued pieces of the first row,
    // whose shown trim is 2.
    EXPECT_TRUE (wheelTrimShown (t, piece, 2.0));
    EXPECT_FALSE (wheelTrimShown (t, object, 3.0));
    // An object that is gone no longer holds the record.
    EXPECT_TRUE (wheelTrimShown (t, reinterpret_cast<const void*> (std::uintptr_t{ 0x300 }), 3.0));
}

} // namespace
} // namespace kvn
