/*
 * Covers the three result slots a track can hold (0 the ARA result, 1 the live result, 2 ARA with
 * attacks) and the backup of the whole model. The fixture owns the objects, tracks, pair matrix
 * and slots; the model passed to the functions works on these same containers, so tests write and
 * read them directly. A result is captured from the track in force into a slot and later installed
 * back, while names, user settings, groups and the reading state of the present objects are kept.
 * Switching captures the outgoing result before it installs the stored one, revert does the same
 * kind of install for every track of a backup, and regrouping puts the chosen slots back in force.
 * Log lines are collected to show when a function reports and when it stays silent.
 */
#include "engine/core/StoredResultSets.h"

#include "RecordTestSupport.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{

using test::fakeAudioSource;
using test::fakeRegion;
using test::fakeTrack;

struct StoredResults : ::testing::Test
{
    std::map<ara::ARAPlaybackRegion*, SourceRecord> objects;
    std::map<ara::ARARegionSequence*, TrackState> tracks;
    std::vector<ara::ARARegionSequence*> matrixTracks;
    std::vector<RobustResult> pairMatrix;
    std::map<ara::ARARegionSequence*, StoredResultSlots> storedResults;
    juce::StringArray lines;
    // Members are initialised in the order they are declared, so the model has to stay below the
    // containers it is built from.
    ResultSetModel model{ objects,
                          tracks,
                          matrixTracks,
                          pairMatrix,
                          storedResults,
                          juce::String::fromUTF8 (" · склеено"),
                          [this] (const juce::String& l) { lines.add (l); } };

    ara::ARARegionSequence* const kick = fakeTrack (0);
    ara::ARARegionSequence* const snare = fakeTrack (1);

    // Two tracks give a pair matrix of 2 x 2 = 4 entries. The lag of 3.0 in entry 1 is the value
    // the revert tests change and look for again. Kick has two objects with the same name, Snare
    // has one.
    StoredResults()
    {
        addTrack (kick, "Kick", 0);
        addTrack (snare, "Snare", 1);
        addObject (0, kick, "Kick.wav", 0);
        addObject (1, kick, "Kick.wav", 96000);
        addObject (2, snare, "Snare.wav", 0);
        matrixTracks = { kick, snare };
        pairMatrix.resize (4);
        pairMatrix[1].lag = 3.0;
    }

    void addTrack (ara::ARARegionSequence* t, const char* name, int order)
    {
        auto& s = tracks[t];
        s.name = name;
        s.orderIndex = order;
        s.analysed = true;
    }

    void addObject (int index, ara::ARARegionSequence* t, const char* name, std::int64_t position)
    {
        // The object counts as fully read, and its content key depends on the index, so object 0
        // has 1000 and object 1 has 1001. Installing compares this key to see whether the audio is
        // still the same.
        auto& s = objects[fakeRegion (index)];
        s.region = fakeRegion (index);
        s.track = t;
        s.audioSource = fakeAudioSource (index);
        s.name = name;
        s.sourceId = juce::String ("src-") + juce::String (index);
        s.position = position;
        s.fileStart = 0;
        s.fileEnd = 48000;
        s.length = 48000;
        s.channels = 2;
        s.loaded = s.readComplete = s.samplesAccessible = true;
        s.contentKey = s.lastContentKey = 1000u + (std::uint64_t) index;

        // The row repeats what the object says about itself; its region links the two. Position
        // 96000 becomes a start of 2.0 seconds.
        ObjectRow row;
        row.region = s.region;
        row.name = s.name;
        row.sourceId = s.sourceId;
        row.startSeconds = (double) position / 48000.0;
        row.channels = 2;
        tracks[t].rows.push_back (row);
    }

    // Gives a track and its objects a recognisable result.
    void setResult (ara::ARARegionSequence* t, double shift)
    {
        // One number goes into the track, its rows and its objects, so a test can tell by the
        // value alone which result is in force in each of the three places.
        auto& s = tracks[t];
        s.shift = shift;
        s.refPair.lag = shift;
        s.refPair.frames = 10;
        for (auto& row : s.rows)
            row.shownShift = shift;
        for (auto& [region, o] : objects)
        {
            if (o.track != t)
                continue;
            o.objectDelay = shift;
            o.hasObjectDelay = true;
            // The key follows the shift, 5.0 giving 52, and is at least 2 for the shifts used
            // here. It therefore never meets the keys 0 and 1 that the relabel test sets by hand.
            o.spectralKey0 = (std::uint64_t) (shift * 10.0) + 2;
            o.curve0.phase.assign (4097, 0.1);
            o.curve0.valid = true;
            o.correctionAmount0 = 1.0;
        }
    }

    // Returns a reference into the stored slots, creating the track's slots when there are none
    // yet. The index is not checked.
    StoredTrackResult& slot (ara::ARARegionSequence* t, int i) { return storedResultsFor (model, t)[(size_t) i]; }
};

TEST_F (StoredResults, SlotsAreCreatedEmptyOnceAndCaptureCopiesTheTrack)
{
    auto& first = storedResultsFor (model, kick);
    // Same address on the second call: the slots are found again, not made anew, so a reference to
    // them can be held while other calls run.
    EXPECT_EQ (&first, &storedResultsFor (model, kick));
    for (const auto& s : first)
        EXPECT_FALSE (s.holdsResult);

    setResult (kick, 5.0);
    // A running compare pass belongs to the moment and not to the result, so the captured copy
    // must have this mark cleared.
    tracks[kick].compareRunning = true;
    // Only row 0 gets its graph from the object. The capture therefore counts one row with a
    // graph, although both objects carry a valid curve.
    fillRowFromResult (objects[fakeRegion (0)], tracks[kick].rows[0]);

    const auto captured = captureTrackResult (model, kick);
    EXPECT_TRUE (captured.holdsResult);
    EXPECT_FALSE (captured.trackState.compareRunning);
    EXPECT_EQ (captured.trackState.shift, 5.0);
    EXPECT_EQ (captured.storedObjects.size(), 2u);
    EXPECT_EQ (captured.graphRows, 1);
    EXPECT_TRUE (captured.statusText.isEmpty());

    // An unknown track gives an empty result, which the callers recognise by holdsResult being
    // false.
    EXPECT_FALSE (captureTrackResult (model, fakeTrack (7)).holdsResult);
}

TEST_F (StoredResults, SlotsOutsideTheThreeAndUnknownTracksAreRefusedSilently)
{
    setResult (kick, 5.0);
    // Tried with the fallback allowed, to show that even then a slot number outside 0 to 2 changes
    // nothing and writes no line.
    for (const auto bad : { -1, 3, 1000 })
        EXPECT_FALSE (switchResultSet (model, kick, bad, true));
    EXPECT_FALSE (switchResultSet (model, fakeTrack (7), 0, true));
    EXPECT_TRUE (lines.isEmpty());
    EXPECT_EQ (tracks[kick].settings.resultSlot, 0);
    EXPECT_EQ (tracks[kick].shift, 5.0);
}

TEST_F (StoredResults, EmptySlotIsRefusedWithALogLine)
{
    setResult (kick, 5.0);
    EXPECT_FALSE (switchResultSet (model, kick, 1, false));
    // The fallback flag helps only with slot 0; an empty slot 2 is refused in spite of it.
    EXPECT_FALSE (switchResultSet (model, kick, 2, true));
    // Slot 0 is already the chosen one, but nothing is stored in it and the fallback is off, so
    // this too is refused.
    EXPECT_FALSE (switchResultSet (model, kick, 0, false));
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "results: no stored live result for 'Kick'");
    EXPECT_EQ (lines[1], "results: no stored ARA+attacks result for 'Kick'");
    EXPECT_EQ (lines[2], "results: no stored ARA result for 'Kick'");
    EXPECT_EQ (tracks[kick].shift, 5.0);
    // A refused switch must not capture the result in force on its way out.
    EXPECT_FALSE (slot (kick, 0).holdsResult);
}

TEST_F (StoredResults, SwitchingFromLiveBackToAraKeepsTheLiveResultInItsSlot)
{
    setResult (kick, 5.0);
    slot (kick, 0) = captureTrackResult (model, kick);

    setResult (kick, 8.0);
    auto& live = slot (kick, 1);
    // Slot 1 is marked as holding a result, but its track state is left empty on purpose. The 8.0
    // found there later can only come from the capture made by the switch.
    live.holdsResult = true;
    live.statusText = "heard 12 s";
    live.heard.ranges = { { 0, 480000 } };
    tracks[kick].settings.resultSlot = 1;
    tracks[kick].settings.altResultShown = true;
    tracks[kick].settings.attackResultShown = true;
    tracks[kick].statusText = "heard 12 s";

    // The outgoing live result has to be saved in slot 1 before slot 0 is installed over it; the
    // other way round, the shift of 8.0 would be lost.
    ASSERT_TRUE (switchResultSet (model, kick, 0, false));

    const auto& t = tracks[kick];
    EXPECT_EQ (t.shift, 5.0);
    EXPECT_EQ (t.refPair.lag, 5.0);
    EXPECT_EQ (objects[fakeRegion (0)].objectDelay, 5.0);
    EXPECT_EQ (objects[fakeRegion (1)].objectDelay, 5.0);
    EXPECT_EQ (t.rows[0].shownShift, 5.0);
    EXPECT_EQ (t.settings.resultSlot, 0);
    // Both window marks follow the slot: they are cleared for slot 0, and altResultShown comes
    // back with the live result.
    EXPECT_FALSE (t.settings.altResultShown);
    EXPECT_FALSE (t.settings.attackResultShown);
    EXPECT_TRUE (t.statusText.isEmpty());

    // The live result that was in force went back into slot 1 with that slot's mask and text.
    EXPECT_TRUE (live.holdsResult);
    // The capture replaces the track state and the objects of the slot but leaves its text and
    // heard ranges, which describe the live listening and are not part of the track's result.
    EXPECT_EQ (live.trackState.shift, 8.0);
    EXPECT_EQ (live.storedObjects.at (fakeRegion (0)).objectDelay, 8.0);
    EXPECT_EQ (live.statusText, "heard 12 s");
    ASSERT_EQ (live.heard.ranges.size(), 1u);

    ASSERT_EQ (lines.size(), 1);
    // Counts as they come out here: both objects still match the stored ones, both rows were
    // found, and both have a graph from their objects' curves.
    EXPECT_EQ (lines[0], "results: 'Kick' switched to the stored ARA result: 2/2 object filter(s), 2 object row(s), 2 with a graph "
                         "(held 0), shift 5.000 smp");

    // And back to live: the ARA result is stored into slot 0, the status text returns.
    ASSERT_TRUE (switchResultSet (model, kick, 1, false));
    EXPECT_EQ (tracks[kick].shift, 8.0);
    EXPECT_EQ (tracks[kick].statusText, "heard 12 s");
    EXPECT_TRUE (tracks[kick].settings.altResultShown);
    // The way back captured the ARA result in turn, so switching to and fro loses neither of the
    // two.
    EXPECT_EQ (slot (kick, 0).trackState.shift, 5.0);
}

// Target and chosen slot are the same here. Capturing first would write the 9.0 in force over the
// stored 4.0, and the install would then bring back the wrong result.
TEST_F (StoredResults, SwitchingToTheChosenSlotInstallsItAgainWithoutCapturing)
{
    setResult (kick, 4.0);
    auto& attacks = slot (kick, 2);
    attacks = captureTrackResult (model, kick);
    attacks.statusText = "attacks checked";
    tracks[kick].settings.resultSlot = 2;

    setResult (kick, 9.0);
    ASSERT_TRUE (switchResultSet (model, kick, 2, false));
    EXPECT_EQ (tracks[kick].shift, 4.0);
    EXPECT_EQ (tracks[kick].statusText, "attacks checked");
    EXPECT_EQ (attacks.trackState.shift, 4.0);
    EXPECT_TRUE (lines[0].contains ("switched to ARA with attacks"));
}

TEST_F (StoredResults, AraFallbackWithoutStoredAraResultMarksTheResultInForce)
{
    setResult (kick, 6.0);
    tracks[kick].settings.resultSlot = 1;
    tracks[kick].settings.altResultShown = true;
    tracks[kick].statusText = "live";
    // The slot has a text but no result yet. The switch fills it, since it saves the outgoing
    // result before it looks at what to do about the empty slot 0.
    slot (kick, 1).statusText = "live";

    ASSERT_TRUE (switchResultSet (model, kick, 0, true));
    // With nothing stored for ARA, the result in force stays and is merely shown as the ARA one:
    // choice 0, window marks and status text cleared. Slot 0 itself remains empty and no line is
    // written.
    EXPECT_EQ (tracks[kick].shift, 6.0);
    EXPECT_EQ (tracks[kick].settings.resultSlot, 0);
    EXPECT_FALSE (tracks[kick].settings.altResultShown);
    EXPECT_TRUE (tracks[kick].statusText.isEmpty());
    EXPECT_TRUE (slot (kick, 1).holdsResult);
    EXPECT_EQ (slot (kick, 1).trackState.shift, 6.0);
    EXPECT_FALSE (slot (kick, 0).holdsResult);
    EXPECT_TRUE (lines.isEmpty());
}

TEST_F (StoredResults, DamagedChosenSlotDoesNotIndexOutsideTheSlots)
{
    setResult (kick, 2.0);
    slot (kick, 0) = captureTrackResult (model, kick);
    setResult (kick, 7.0);
    // There is no slot 7 to put the outgoing result in. The switch must still install slot 0 and
    // bring the choice back into range.
    tracks[kick].settings.resultSlot = 7;

    ASSERT_TRUE (switchResultSet (model, kick, 0, false));
    EXPECT_EQ (tracks[kick].shift, 2.0);
    EXPECT_EQ (tracks[kick].settings.resultSlot, 0);
}

TEST_F (StoredResults, InstallKeepsIdentitySettingsAndRowIdentity)
{
    setResult (kick, 5.0);
    auto stored = captureTrackResult (model, kick);
    // Everything changed by hand in the stored copy, apart from the row's lag, is something an
    // install must not bring back. The values differ from the present ones, so a field copied too
    // much shows at once.
    stored.trackState.name = "Old name";
    stored.trackState.settings.manualTrim = 99.0f;
    stored.trackState.alignment.group = 4;
    stored.trackState.rows[0].name = "old row";
    stored.trackState.rows[0].thumbPeaks = { 1.0f };
    stored.trackState.rows[0].objectResult.lag = 5.0;
    stored.storedObjects[fakeRegion (0)].name = "old object";
    stored.storedObjects[fakeRegion (0)].thumbPeaks = { 1.0f };

    setResult (kick, 1.0);
    tracks[kick].settings.manualTrim = 3.0f;
    tracks[kick].alignment.group = 1;
    tracks[kick].liveState = 1;
    // Two values against the single one in the stored copy, so the size tells whose thumbnail
    // survived.
    tracks[kick].rows[0].thumbPeaks = { 0.5f, 0.25f };
    objects[fakeRegion (0)].thumbPeaks = { 0.5f, 0.25f };
    objects[fakeRegion (0)].movedSinceAnalysis = true;

    // Without a text the install writes no log line, which the check for empty lines below relies
    // on.
    installTrackResult (model, kick, stored, nullptr, false);

    const auto& t = tracks[kick];
    EXPECT_EQ (t.shift, 5.0);
    EXPECT_EQ (t.name, "Kick");
    EXPECT_EQ (t.settings.manualTrim, 3.0f);
    EXPECT_EQ (t.alignment.group, 1);
    EXPECT_EQ (t.liveState, 1);
    EXPECT_EQ (t.rows[0].name, "Kick.wav");
    EXPECT_EQ (t.rows[0].thumbPeaks.size(), 2u);
    // The measured lag is part of the result and comes from the stored row, unlike the row's name
    // and thumbnail.
    EXPECT_EQ (t.rows[0].objectResult.lag, 5.0);
    EXPECT_EQ (t.rows[0].shownShift, 5.0);

    const auto& o = objects[fakeRegion (0)];
    EXPECT_EQ (o.objectDelay, 5.0);
    EXPECT_EQ (o.name, "Kick.wav");
    EXPECT_EQ (o.thumbPeaks.size(), 2u);
    // The mark speaks about the present placement, so the install neither clears nor overwrites
    // it.
    EXPECT_TRUE (o.movedSinceAnalysis);
    EXPECT_TRUE (lines.isEmpty());

    // The rows' spectral blocks come from the installed object records.
    EXPECT_EQ (t.rows[0].phaseState0, 1);
}

TEST_F (StoredResults, StoredObjectsAreInstalledOnlyWhereTheyStillFit)
{
    setResult (kick, 5.0);
    const auto stored = captureTrackResult (model, kick);
    setResult (kick, 1.0);

    objects[fakeRegion (0)].contentKey = 4444; // audio changed since
    objects[fakeRegion (1)].position = 100000; // moved on the timeline

    installTrackResult (model, kick, stored, "switched to the stored ARA result", false);
    EXPECT_EQ (objects[fakeRegion (0)].objectDelay, 1.0);
    EXPECT_EQ (objects[fakeRegion (1)].objectDelay, 1.0);
    ASSERT_EQ (lines.size(), 1);
    // Neither object took its stored record, yet both rows are counted: rows are matched by region
    // alone, without a look at content or position.
    EXPECT_TRUE (lines[0].startsWith ("results: 'Kick' switched to the stored ARA result: 0/2 object filter(s), 2 object row(s)"));

    // With any content the changed audio takes the stored record; the moved object still does not.
    installTrackResult (model, kick, stored, nullptr, true);
    EXPECT_EQ (objects[fakeRegion (0)].objectDelay, 5.0);
    // Allowing any content lets the results in but not the stored key; the object keeps the key of
    // the audio it has now.
    EXPECT_EQ (objects[fakeRegion (0)].contentKey, 4444u);
    EXPECT_EQ (objects[fakeRegion (1)].objectDelay, 1.0);

    // Objects gone since capture are skipped; the track unknown to the model changes nothing.
    objects.erase (fakeRegion (1));
    // Object 1 is in the stored result but no longer in the model; it must be left out, not
    // created again. The call after it passes a text for an unknown track and still adds no line.
    installTrackResult (model, kick, stored, nullptr, true);
    installTrackResult (model, fakeTrack (9), stored, "x", true);
    EXPECT_EQ (lines.size(), 1);
}

TEST_F (StoredResults, RowsOnlyInTheStoredResultAreDroppedAndRowsOnlyNowKeepTheirContent)
{
    setResult (kick, 5.0);
    auto stored = captureTrackResult (model, kick);
    // Takes region 1 out of the stored rows and puts region 5 in its place. The stored and the
    // present list then have the same length, so a match by index instead of region would go wrong
    // unnoticed by the size.
    stored.trackState.rows.erase (stored.trackState.rows.begin() + 1);
    ObjectRow extra;
    extra.region = fakeRegion (5);
    extra.shownShift = 5.0;
    stored.trackState.rows.push_back (extra);

    setResult (kick, 1.0);
    installTrackResult (model, kick, stored, "switched to the stored live result", false);

    const auto& rows = tracks[kick].rows;
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].region, fakeRegion (0));
    EXPECT_EQ (rows[0].shownShift, 5.0);
    EXPECT_EQ (rows[1].region, fakeRegion (1));
    // Region 1 has no stored row, so it keeps its present 1.0. Region 5 has no present row and is
    // dropped.
    EXPECT_EQ (rows[1].shownShift, 1.0);
    // Only the rows were edited in the stored copy, so both objects still take their records while
    // a single row is counted.
    EXPECT_TRUE (lines[0].contains (": 2/2 object filter(s), 1 object row(s), "));
}

TEST_F (StoredResults, InstallKeepsTheReadingStateOfThePresentObjects)
{
    setResult (kick, 5.0);
    const auto stored = captureTrackResult (model, kick);
    setResult (kick, 1.0);

    // The host withdrew access from one object and changed the other's audio since.
    auto& offline = objects[fakeRegion (0)];
    // Whether the samples can be reached is for the host to say. If the stored flags came back
    // with the result, the object would count as loaded and nothing would wait for its audio any
    // more.
    offline.samplesAccessible = false;
    offline.loaded = false;
    offline.waitingForAudio = true;
    offline.waitingSinceMs = 1234;
    auto& changed = objects[fakeRegion (1)];
    changed.contentCheckPending = true;

    tracks[kick].audioMissing = true;

    // Content key and position are unchanged for both objects, so the stored results go in; only
    // the reading flags and the track's audioMissing mark have to stay as they are now.
    installTrackResult (model, kick, stored, nullptr, false);
    EXPECT_EQ (offline.objectDelay, 5.0);
    EXPECT_FALSE (offline.loaded);
    EXPECT_TRUE (offline.waitingForAudio);
    EXPECT_FALSE (offline.samplesAccessible);
    EXPECT_EQ (offline.waitingSinceMs, 1234);
    EXPECT_EQ (changed.objectDelay, 5.0);
    EXPECT_TRUE (changed.contentCheckPending);
    EXPECT_TRUE (tracks[kick].audioMissing);
}

TEST_F (StoredResults, RevertPutsTheBackupsResultsBackAndKeepsHostAndUserChanges)
{
    setResult (kick, 5.0);
    setResult (snare, 2.0);
    tracks[kick].partnerName = "Snare";
    tracks[kick].visibleTracks = 2;
    tracks[kick].alignment.group = 0;
    tracks[kick].settings.resultSlot = 2;
    tracks[kick].settings.altResultShown = true;
    // Takes the tracks, the objects and the pair matrix as they are at this moment, with the
    // choice of slot included. The function changes no slot by itself.
    const auto backup = saveModelBackup (model);

    // What a compare pass and the host did meanwhile.
    setResult (kick, 9.0);
    setResult (snare, 7.0);
    tracks[kick].partnerName = "";
    tracks[kick].visibleTracks = 1;
    tracks[kick].alignment.group = 3;
    tracks[kick].settings.resultSlot = 1;
    tracks[kick].settings.altResultShown = false;
    // A setting the user made after the backup. The revert keeps it, while the choice of slot and
    // the marks that go with it return to those of the backup.
    tracks[kick].settings.manualTrim = 11.0f;
    objects[fakeRegion (0)].contentKey = 5555;
    objects[fakeRegion (0)].lastContentKey = 5555;
    objects[fakeRegion (1)].contentCheckPending = true;
    pairMatrix[1].lag = 8.0;

    revertToPreviousResults (model, backup, "live compare pass ended");

    const auto& k = tracks[kick];
    EXPECT_EQ (k.shift, 5.0);
    EXPECT_EQ (tracks[snare].shift, 2.0);
    EXPECT_EQ (k.partnerName, "Snare");
    EXPECT_EQ (k.visibleTracks, 2);
    EXPECT_EQ (k.alignment.group, 0);
    EXPECT_EQ (k.settings.resultSlot, 2);
    EXPECT_TRUE (k.settings.altResultShown);
    EXPECT_EQ (k.settings.manualTrim, 11.0f);

    // A changed content key does not stop a revert, and the reading state stays the present one.
    EXPECT_EQ (objects[fakeRegion (0)].objectDelay, 5.0);
    // The delay comes back although the key changed from 1000 to 5555, and the key stays the
    // present one. A normal install without any-content would have refused this object.
    EXPECT_EQ (objects[fakeRegion (0)].contentKey, 5555u);
    EXPECT_TRUE (objects[fakeRegion (1)].contentCheckPending);
    EXPECT_EQ (objects[fakeRegion (2)].objectDelay, 2.0);

    // The matrix still covers the same number of tracks as in the backup, so its entries fit and
    // are restored as well.
    EXPECT_EQ (pairMatrix[1].lag, 3.0);
    ASSERT_EQ (lines.size(), 1);
    EXPECT_EQ (lines[0], "results: live compare pass ended -> every track back to its previous result");
}

TEST_F (StoredResults, RevertLeavesTheMatrixWhenTheTrackCountChangedAndSkipsTracksGoneOrNew)
{
    setResult (kick, 5.0);
    const auto backup = saveModelBackup (model);

    setResult (kick, 9.0);
    // The backup still knows the snare, and the hat came only after it. The revert goes by the
    // tracks that exist now: it must not bring the snare back, and it has nothing to give to the
    // hat.
    tracks.erase (snare);
    auto* hat = fakeTrack (2);
    addTrack (hat, "Hat", 2);
    tracks[hat].shift = 4.0;
    matrixTracks = { kick, snare, hat };
    // Three tracks make 3 x 3 = 9 entries. The 4 of the backup would no longer belong to the right
    // pairs, so the present matrix stays, with 8.0 in entry 1.
    pairMatrix.assign (9, RobustResult());
    pairMatrix[1].lag = 8.0;

    revertToPreviousResults (model, backup, nullptr);
    EXPECT_EQ (tracks[kick].shift, 5.0);
    EXPECT_EQ (tracks.count (snare), 0u);
    EXPECT_EQ (tracks[hat].shift, 4.0);
    EXPECT_EQ (matrixTracks.size(), 3u);
    EXPECT_EQ (pairMatrix[1].lag, 8.0);
    EXPECT_TRUE (lines.isEmpty());
}

TEST_F (StoredResults, RelabelRefillsEveryRowIncludingGluedOnes)
{
    auto& kickRows = tracks[kick].rows;
    // No object has region 9, as for a row that stands for several glued objects. Its object has
    // to be looked up through the name in front of the suffix, here "Kick.wav".
    kickRows[1].region = fakeRegion (9);
    kickRows[1].name = "Kick.wav" + model.gluedSuffix + juce::String::fromUTF8 (" из 2");

    objects[fakeRegion (0)].spectralKey0 = 1;
    objects[fakeRegion (1)].spectralKey0 = 1;
    objects[fakeRegion (2)].spectralKey0 = 1;

    relabelGluedRows (model);
    // All three objects have key 1, which the rows show as state 3. The rows were never filled
    // before, so the value proves that each one was refilled, on both tracks.
    EXPECT_EQ (kickRows[0].phaseState0, 3);
    EXPECT_EQ (kickRows[1].phaseState0, 3);
    EXPECT_EQ (tracks[snare].rows[0].phaseState0, 3);

    // A row whose object cannot be found keeps its contents.
    kickRows[1].name = "gone";
    // If the row were still matched to this object, the new key would change its state. The name
    // "gone" leads to no object, so the earlier 3 stays.
    objects[fakeRegion (1)].spectralKey0 = 0;
    relabelGluedRows (model);
    EXPECT_EQ (kickRows[1].phaseState0, 3);
}

TEST_F (StoredResults, RegroupReinstallsChosenSlotsAndDropsChoicesWithoutAResult)
{
    setResult (kick, 4.0);
    slot (kick, 1) = captureTrackResult (model, kick);
    setResult (snare, 3.0);
    // The snare has a result in slot 2 only. Its choice of slot 1 below therefore points to an
    // empty slot, although the track has stored slots.
    slot (snare, 2) = captureTrackResult (model, snare);

    // The regrouping wrote fresh results; the window had chosen stored ones.
    setResult (kick, 9.0);
    setResult (snare, 8.0);
    tracks[kick].settings.resultSlot = 1;
    tracks[kick].settings.altResultShown = true;
    tracks[snare].settings.resultSlot = 1; // nothing stored in the snare's live slot
    tracks[snare].settings.altResultShown = true;
    auto* hat = fakeTrack (2);
    addTrack (hat, "Hat", 2);
    tracks[hat].settings.resultSlot = 9; // a damaged choice
    tracks[hat].settings.altResultShown = true;

    // No track is listened to live in this call, so all of them are looked at. Kick gets its
    // stored 4.0 back in place of the fresh 9.0.
    reinstallChosenResults (model, nullptr);
    EXPECT_EQ (tracks[kick].shift, 4.0);
    EXPECT_EQ (tracks[kick].settings.resultSlot, 1);
    EXPECT_EQ (tracks[snare].shift, 8.0);
    // A choice without a result falls back to slot 0 and clears the window mark; otherwise the
    // window would present the fresh result of 8.0 as the live one.
    EXPECT_EQ (tracks[snare].settings.resultSlot, 0);
    EXPECT_FALSE (tracks[snare].settings.altResultShown);
    EXPECT_EQ (tracks[hat].settings.resultSlot, 0);
    EXPECT_FALSE (tracks[hat].settings.altResultShown);
    // The damaged choice of 9 is corrected without creating slots for a track that has none, so
    // merely looking leaves storedResults as it was.
    EXPECT_EQ (storedResults.count (hat), 0u);

    // The track being listened to live keeps the fresh result.
    setResult (kick, 9.0);
    // Kick still has slot 1 chosen and filled, so without being named here it would get the stored
    // 4.0 again.
    reinstallChosenResults (model, kick);
    EXPECT_EQ (tracks[kick].shift, 9.0);
    EXPECT_TRUE (lines.isEmpty());
}

} // namespace
} // namespace kvn
