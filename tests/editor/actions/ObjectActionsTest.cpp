/*
 * Runs the per-object window actions against a test host and its engine: asking for a seek,
 * remembering a clicked object, describing the graph on show and copying one object's settings
 * across its track. The seek and copy tests look at engine fields and at the log, while the click
 * and description tests work on local records with pointer keys made from integers. The copy test
 * calls holdEngine before it edits the object map by hand under mainLock.
 */
#include "EngineActionsFixture.h"

#include "editor/actions/ObjectActions.h"
#include "editor/shell/WindowState.h"

namespace kvn::test
{
namespace
{
using namespace actions;

class ObjectActions : public EngineActionsTest
{
};

TEST_F (ObjectActions, ASeekWithoutAPlaybackControllerIsOnlyLogged)
{
    // Each refusal logs a reason of its own, so the log tells a null controller apart from a host
    // without playback control.
    requestHostSeek (nullptr, 12.345);
    EXPECT_TRUE (logHas ("UI seek 12.345 s not sent: no ARA document"));

    AraHost::Options options;
    options.playbackController = false;
    // A second host is needed because the option is given when a host is built; the fixture's own
    // host does take seek requests.
    AraHost bare (controllerFactory(), options);
    ASSERT_TRUE (bare.createDocumentController ("Song"));
    auto* bareController = bare.getSpecialisation<DocumentController>();
    const auto before = bareController->engine.playHeadSeconds.load();
    requestHostSeek (bareController, 12.345);
    EXPECT_TRUE (logHas ("UI seek 12.345 s not sent: host has no playback controller"));
    EXPECT_EQ (bareController->engine.playHeadSeconds.load(), before) << "nothing moved";
    // Torn down after the last use of bareController, which was obtained from this host.
    bare.teardown();
}

TEST_F (ObjectActions, ASeekIsAskedOfTheHostAndMovesTheCursorAtOnce)
{
    requestHostSeek (&controller(), 3.5);
    // Comparing the whole list shows that one call sends exactly one request.
    EXPECT_EQ (host.getPlaybackPositionRequests(), (std::vector<double>{ 3.5 }));
    EXPECT_DOUBLE_EQ (engine().playHeadSeconds.load(), 3.5) << "before any audio block";
    EXPECT_TRUE (logHas ("UI seek requested 3.500 s (ARA requestSetPlaybackPosition; the host may ignore it)"));
}

TEST_F (ObjectActions, AClickRemembersTheObjectForTheGraphsAndTheWheel)
{
    WindowState window;
    HostSelectionRecords records;
    // No object stands behind these addresses: they may be compared and used as map keys, but not
    // dereferenced.
    const auto track = reinterpret_cast<TrackKey> (std::uintptr_t (0x40));
    const auto region = reinterpret_cast<RegionKey> (std::uintptr_t (0x80));
    // One call fills both records: 4.25 goes to the window's value for the track, 17.0 to the
    // stamp of the click.
    recordObjectClick (window, records, track, region, 4.25, 17.0, nullptr);
    EXPECT_EQ (window.shownObjects.at (track), region);
    EXPECT_DOUBLE_EQ (window.shownObjectValues.at (track), 4.25);
    EXPECT_EQ (records.clicked.at (track).region, region);
    EXPECT_DOUBLE_EQ (records.clicked.at (track).stamp, 17.0);
    rememberViewRange (window, track, 1.0, 9.0);
    EXPECT_EQ (window.viewRanges.at (track), (std::pair<double, double>{ 1.0, 9.0 }));
}

TEST_F (ObjectActions, TheGraphDescriptionFallsBackToTheLongestCorrectedObject)
{
    // Plain is the longest row with 9 s but has no spectral result, so the fallback must compare
    // lengths among corrected rows and land on Long with 5 s.
    std::vector<ObjectRow> rows (3);
    rows[0].name = "Short";
    rows[0].lengthSeconds = 1.0;
    rows[1].name = "Long";
    rows[1].lengthSeconds = 5.0;
    rows[1].phaseState0 = 1;
    // Shown rounded to two decimals, so 12.345 reads 12.35 in the text.
    rows[1].shownShift = 12.345;
    rows[1].maxPhaseDeg0 = 37.5;
    rows[1].coherentLimitHz0 = 4000.0;
    rows[2].name = "Plain";
    rows[2].lengthSeconds = 9.0;
    rows[0].region = reinterpret_cast<ara::ARAPlaybackRegion*> (std::uintptr_t (0x80));
    EXPECT_EQ (graphDescription (rows, rows[0].region, false), "Long delay 12.35 smp, cross max 37.5 deg, limit 4000 Hz")
        << "the clicked object has no spectral result";
    EXPECT_EQ (graphDescription ({}, nullptr, false), "none");

    // The selection line of a mono track names its main graph, although its
    // in-file L/R view describes nothing; a view with nothing says "none".
    EXPECT_EQ (graphDescription (rows, rows[0].region, true), "none");
    EXPECT_EQ (shownGraphDescription (rows, rows[0].region), "Long delay 12.35 smp, cross max 37.5 deg, limit 4000 Hz");
    EXPECT_EQ (shownGraphDescription ({}, nullptr), "none");
}

TEST_F (ObjectActions, OneObjectsSettingsReachEveryObjectOfItsTrack)
{
    int first = 0;
    const auto drums = addTrackWithRegion ("Drums", 1, 0.0, 2.0, &first);
    {
        const AraHost::ScopedEdit edit (host);
        // Three more regions start at 2, 4 and 6 s, so the track ends up with four objects lying
        // end to end.
        for (int i = 1; i < 4; ++i)
            addRegion (addSource ("Drums" + juce::String (i) + ".wav", 1, 4), drums, 2.0 * i, 2.0);
    }
    const auto alone = addTrackWithRegion ("Bass", 1, 0.0, 2.0);
    holdEngine();
    {
        const juce::ScopedLock lock (engine().mainLock);
        auto& source = engine().objects.at (regionOf (first));
        source.objectDelay = 17.25;
        source.hasObjectDelay = true;
        source.objectPolarity = -1;
        source.lrState = 3;
    }
    // The result counts the objects written to, without the source: four on the track give 3.
    EXPECT_EQ (applyObjectSettingsToTrack (&engine(), trackOf (drums), regionOf (first)), 3);
    for (const auto& [region, o] : engine().objects)
        if (o.track == trackOf (drums))
        {
            EXPECT_DOUBLE_EQ (o.objectDelay, 17.25);
            EXPECT_EQ (o.objectPolarity, -1);
            EXPECT_EQ (o.lrState, 3);
            EXPECT_TRUE (o.settingsApplied) << "the spectral stage leaves it alone";
            // The source keeps origin 0 and the copies get 4, although lrState is the same on all
            // four.
            EXPECT_EQ (o.lrOrigin, region == regionOf (first) ? 0 : 4) << "the copies say where their result came from";
        }
    EXPECT_TRUE (logHas (
        "user: object settings 'Drums take' applied to all objects of the track (3) \xe2\x80\x94 delay, polarity, spectrum and L/R"));

    // The log already holds the success line above; the mark lets the last check prove that the
    // refused calls add nothing.
    markLog();
    // Found through its track, because no region index was asked for when the Bass track was
    // added.
    const auto bassObject =
        std::find_if (engine().objects.begin(), engine().objects.end(), [&] (const auto& e) { return e.second.track == trackOf (alone); });
    ASSERT_NE (bassObject, engine().objects.end());
    EXPECT_EQ (applyObjectSettingsToTrack (&engine(), trackOf (alone), bassObject->first), 0) << "a single object";
    EXPECT_EQ (applyObjectSettingsToTrack (&engine(), trackOf (alone), regionOf (first)), 0) << "an object of another track";
    EXPECT_EQ (applyObjectSettingsToTrack (nullptr, trackOf (drums), regionOf (first)), 0);
    EXPECT_EQ (logSinceMark(), "");
}

} // namespace
} // namespace kvn::test
