// The real window opened on the host simulation's documents. These tests need
// a display: ctest runs them under xvfb-run; without a display they skip.

#include "editor/shell/KorvaneEditor.h"

#include "ara/ControllerTestSupport.h"
#include "editor/shell/BareDisplay.h"
#include "editor/shell/KvnLookAndFeel.h"
#include "editor/shell/Theme.h"
#include "editor/shell/WindowFile.h"
#include "platform/os/Process.h"
#include "render/LevelMeters.h"
#include "shell/Guard.h"
#include "shell/KorvaneProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <stdexcept>

namespace kvn
{
namespace
{

// A bare virtual display runs no window manager: the atoms it would make are
// made before JUCE looks them up.
[[maybe_unused]] const bool bareDisplayPrepared = []
{
    prepareBareDisplay();
    return true;
}();

/** The engine's copy of its tracks in order: what the window needs of the
    actions' snapshot for these tests. It waits for the engine's lock, so
    every tick of a test takes a snapshot: the engine thread runs (a walk
    starts it) and holds the lock for a moment each turn, and on a loaded
    machine it can be switched out while it holds it, for longer than a
    test's few ticks take. */
bool copyEngineTracks (AlignmentEngine& engine, UiStatus& status, Snapshot& tracks)
{
    const juce::ScopedLock lock (engine.mainLock);
    for (const auto& [key, t] : engine.tracks)
        tracks.emplace_back (key, t);
    std::stable_sort (tracks.begin(), tracks.end(),
                      [] (const auto& a, const auto& b) { return a.second.orderIndex < b.second.orderIndex; });
    status.running = engine.busy.load();
    return true;
}

class EditorWindow : public test::ControllerTest
{
protected:
    EditorWindow()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;
        KorvaneProcessor::setEditorFactory (&makeKorvaneEditor);
        EditorServices::installed().takeUiSnapshot = copyEngineTracks;
    }
    ~EditorWindow() override { EditorServices::installed() = {}; }

    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display (ctest runs these under xvfb-run)";
    }

    /** A track with one region of a fresh source. */
    int addTrackWithRegion (const juce::String& name)
    {
        const auto track = host.addTrack (name);
        addRegion (addSource (name + ".wav"), track, 0.0, 2.0);
        return track;
    }

    int addInstanceOn (int track, ara::ARAPlugInInstanceRoleFlags roles)
    {
        return host.addInstance (std::make_unique<KorvaneProcessor>(), roles, track);
    }

    static std::unique_ptr<KorvaneEditor> openEditor (juce::AudioProcessor& processor)
    {
        std::unique_ptr<KorvaneEditor> editor (dynamic_cast<KorvaneEditor*> (processor.createEditor()));
        return editor;
    }

    /** The track rows of the window's list. */
    static int trackRows (const KorvaneEditor& editor)
    {
        int n = 0;
        for (int i = 0; i < editor.getNumRows(); ++i)
            n += dynamic_cast<TrackRowView*> (editor.getRow (i)) != nullptr ? 1 : 0;
        return n;
    }

    static void tick (KorvaneEditor& editor, int ticks)
    {
        for (int i = 0; i < ticks; ++i)
            editor.refreshTick();
    }
};

TEST_F (EditorWindow, OpensInAraModeLogsResizesAndCloses)
{
    const auto kick = addTrackWithRegion ("Kick");
    addTrackWithRegion ("Snare");
    {
        const auto instance = addInstanceOn (kick, ara::kARAPlaybackRendererRole | ara::kARAEditorViewRole);
        host.assignTrackToInstance (instance, kick);
        auto editor = openEditor (host.getInstance (instance));
        ASSERT_NE (editor, nullptr);
        EXPECT_NE (editor->getDocumentController(), nullptr);
        EXPECT_EQ (
            logCount ("editor created build 2026-12-14-r3-kit10y; ARA editor view: yes playbackRenderer 1 editorRenderer 0 owning 'Kick'"),
            1u)
            << logText();
        EXPECT_EQ (logCount ("editor: initial size 1040x320 (needed 720x320)"), 1u) << logText();
        EXPECT_FALSE (editor->isResizable()); // a test binary is no Reaper

        editor->addToDesktop (0);
        editor->setVisible (true);
        EXPECT_EQ (logCount ("editor peer engines: "), 1u) << logText();

        tick (*editor, 16);
        // Only Kick has its regions in a renderer of the plug-in: Snare is left out.
        EXPECT_EQ (trackRows (*editor), 1);
        EXPECT_EQ (logCount ("UI: window shows 2 track(s) minus 'Snare'(off slot)"), 1u) << logText();
        tick (*editor, 16);
        EXPECT_EQ (logCount ("UI: window shows "), 1u); // logged again only when the list changes
        // A track the user removed from the window is left out too.
        editor->getDocumentController()->removedTracks[trackOf (kick)] = {};
        tick (*editor, 16);
        EXPECT_EQ (trackRows (*editor), 0);
        EXPECT_EQ (logCount ("UI: window shows 2 track(s) minus 'Kick'(removed) 'Snare'(off slot)"), 1u) << logText();
        editor->getDocumentController()->removedTracks.clear();
        tick (*editor, 16);
        EXPECT_EQ (logCount ("editor focus track 'Kick' from ARA PlaybackRenderer"), 1u) << logText();
        EXPECT_EQ (editor->getState().hostTrack, trackOf (kick));

        editor->setSize (1300, 700);
        EXPECT_EQ (logCount ("editor: host set 1300x700 (fitted 1040x320) - accepted"), 1u) << logText();
        EXPECT_EQ (editor->getRow (0)->getWidth(), 1300);
        editor->removeFromDesktop();
    }
    EXPECT_EQ (logCount ("editor destroyed"), 1u);
}

TEST_F (EditorWindow, WithoutAraShowsOnlyTheLanguageAndThemeButtons)
{
    ASSERT_TRUE (writeWindowSize (windowFile(), 1200, 640));
    KorvaneProcessor processor;
    auto editor = openEditor (processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getDocumentController(), nullptr);
    EXPECT_EQ (logCount ("; ARA editor view: no playbackRenderer 0 editorRenderer 0 owning ''"), 1u) << logText();
    EXPECT_EQ (logCount ("editor: host gave no ARA document -> «ARA не поддерживается» message, audio passes through"), 1u) << logText();
    EXPECT_EQ (editor->getState().neededWidth, 1040);
    EXPECT_EQ (editor->getState().neededHeight, 416);
    EXPECT_EQ (editor->getState().userWindowHeight, 640);
    EXPECT_EQ (editor->getWidth(), 1040);
    EXPECT_EQ (editor->getHeight(), 416);
    EXPECT_EQ (editor->getState().rowContentInset, 62);

    int visibleButtons = 0;
    for (auto* child : editor->getChildren())
        if (child->isVisible() && dynamic_cast<juce::Button*> (child) != nullptr)
            ++visibleButtons;
    EXPECT_EQ (visibleButtons, 4); // three themes and the language
    tick (*editor, 32);
    EXPECT_EQ (trackRows (*editor), 0);

    // The notice: white title letters on the darkened background.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    int brightInTitle = 0;
    for (int y = 122; y < 162; ++y)
        for (int x = 40; x < 1000; ++x)
            brightInTitle += image.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;
    EXPECT_GT (brightInTitle, 100);
    EXPECT_LT (image.getPixelAt (5, 100).getBrightness(), 0.25f) << "the veil darkens the theme's picture";
}

TEST_F (EditorWindow, ASavedSizeIsWhatTheWindowWantsAtLeast)
{
    ASSERT_TRUE (writeWindowSize (windowFile(), 1200, 640));
    const auto kick = addTrackWithRegion ("Kick");
    const auto instance = addInstanceOn (kick, ara::kARAEditorViewRole);
    auto editor = openEditor (host.getInstance (instance));
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getState().userWindowHeight, 640);
    EXPECT_GE (editor->getState().neededWidth, 1200);
    EXPECT_GE (editor->getState().neededHeight, 640);
    EXPECT_EQ (editor->getWidth(), 1200);
    EXPECT_EQ (editor->getHeight(), 640);
}

TEST_F (EditorWindow, ATrackBlockHasItsSpectrumRowsAndObjectStripAndTheSpectrumOpensIn200ms)
{
    EditorServices::installed().hasShownObjectRow = [] (const TrackState& t) { return !t.rows.empty(); };
    // The object rows an analysis gives each track.
    EditorServices::installed().takeUiSnapshot = [] (AlignmentEngine& engine, UiStatus& status, Snapshot& tracks)
    {
        if (!copyEngineTracks (engine, status, tracks))
            return false;
        for (auto& [key, t] : tracks)
            t.rows.resize (1);
        return true;
    };
    const auto kick = addTrackWithRegion ("Kick");
    const auto instance = addInstanceOn (kick, ara::kARAPlaybackRendererRole | ara::kARAEditorViewRole);
    host.assignTrackToInstance (instance, kick);
    auto editor = openEditor (host.getInstance (instance));
    ASSERT_NE (editor, nullptr);
    tick (*editor, 16);

    ASSERT_EQ (editor->getNumRows(), 4);
    EXPECT_NE (dynamic_cast<TrackRowView*> (editor->getRow (0)), nullptr);
    auto* phase = dynamic_cast<SpecRowView*> (editor->getRow (1));
    auto* leftRight = dynamic_cast<SpecRowView*> (editor->getRow (2));
    ASSERT_NE (phase, nullptr);
    ASSERT_NE (leftRight, nullptr);
    EXPECT_EQ (phase->subKind, 0);
    EXPECT_EQ (leftRight->subKind, 1);
    EXPECT_NE (dynamic_cast<ObjectStripView*> (editor->getRow (3)), nullptr);

    // The phase row opens over 200 ms; the left/right row of a mono track stays shut.
    EXPECT_FLOAT_EQ (phase->openTarget, 1.0f);
    EXPECT_TRUE (editor->getState().rowAnimating);
    clock.advanceMs (100.0);
    editor->refreshTick();
    EXPECT_NEAR (phase->openFraction, 0.5f, 0.01f);
    EXPECT_EQ (phase->getHeight(), 81 - 2);
    clock.advanceMs (150.0);
    editor->refreshTick();
    EXPECT_FLOAT_EQ (phase->openFraction, 1.0f);
    EXPECT_FALSE (editor->getState().rowAnimating);
    EXPECT_EQ (phase->getHeight(), 160);
    EXPECT_EQ (phase->getY(), 42);
    EXPECT_EQ (leftRight->getHeight(), 0);
    EXPECT_EQ (editor->getRow (3)->getY(), 42 + 162);

    // A rebuild keeps the open state: the row does not animate open again.
    editor->getState().rowSignature.clear();
    tick (*editor, 16);
    auto* rebuilt = dynamic_cast<SpecRowView*> (editor->getRow (1));
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_FLOAT_EQ (rebuilt->openFraction, 1.0f);
    EXPECT_FALSE (editor->getState().rowAnimating);
}

TEST_F (EditorWindow, TheHostsTrackNameTellsTwoBoundTracksApart)
{
    const auto kick = addTrackWithRegion ("Kick");
    const auto snare = addTrackWithRegion ("Snare");
    const auto instance = addInstanceOn (kick, ara::kARAPlaybackRendererRole | ara::kARAEditorViewRole);
    auto regions = host.getRegionIdsOfTrack (kick);
    for (int region : host.getRegionIdsOfTrack (snare))
        regions.push_back (region);
    host.assignRegionsToInstance (instance, regions);

    auto editor = openEditor (host.getInstance (instance));
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (logCount ("owning ''"), 1u) << logText();
    tick (*editor, 32);
    EXPECT_EQ (trackRows (*editor), 2);
    const char* cannotTell =
        "editor: this instance has regions from 2 tracks ('Kick' 'Snare' ); cannot tell which track the window was opened from";
    EXPECT_EQ (logCount (cannotTell), 1u) << logText();
    EXPECT_EQ (editor->getState().focusTrack, nullptr);

    host.reportTrackProperties (instance, "snare");
    tick (*editor, 16);
    EXPECT_EQ (editor->getState().hostTrack, trackOf (snare));
    EXPECT_EQ (logCount ("editor focus track 'Snare' from VST3 IInfoListener name 'snare'"), 1u) << logText();

    // A name that fits neither track: the window keeps its focus, and outside
    // Samplitude the line that it cannot tell stays written once per window.
    host.reportTrackProperties (instance, "Bass");
    tick (*editor, 32);
    EXPECT_EQ (editor->getState().focusTrack, trackOf (snare));
    EXPECT_EQ (logCount (cannotTell), 1u);
}

TEST_F (EditorWindow, AHostDraggingTheSizeWritesTheWindowFileOnceItSettles)
{
    const os::ScopedHostIdentity reaper ("/opt/REAPER/reaper");
    const auto kick = addTrackWithRegion ("Kick");
    const auto instance = addInstanceOn (kick, ara::kARAEditorViewRole);
    auto editor = openEditor (host.getInstance (instance));
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->isResizable());
    ASSERT_NE (editor->getConstrainer(), nullptr);
    EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 1040);
    EXPECT_EQ (editor->getConstrainer()->getMaximumHeight(), 3000);

    clock.advanceMs (1000.0); // past the settling time of the window's own first size
    for (int step = 1; step <= 20; ++step)
    {
        editor->setSize (1040 + 10 * step, 400 + 5 * step);
        clock.advanceMs (16.0);
        editor->refreshTick();
    }
    EXPECT_EQ (logCount ("editor: host set "), 20u);
    EXPECT_EQ (editor->getState().userWindowHeight, 500);
    EXPECT_FALSE (windowFile().existsAsFile());

    clock.advanceMs (600.0);
    editor->refreshTick();
    EXPECT_EQ (windowFile().loadFileAsString(), "1240 500");
}

/** The track rows of the window by their track. */
TrackRowView* rowOfTrack (const KorvaneEditor& editor, const ara::ARARegionSequence* key)
{
    for (int i = 0; i < editor.getNumRows(); ++i)
        if (auto* row = dynamic_cast<TrackRowView*> (editor.getRow (i)); row != nullptr && row->trackKey == key)
            return row;
    return nullptr;
}

/** A click on the row's S as the user makes it: only where the row shows
    its S, which then calls the row's solo callback (as the track row's
    button does). */
void clickShownSolo (TrackRowView& row)
{
    ASSERT_TRUE (row.soloShown) << "the row shows no S to click";
    ASSERT_TRUE (row.onSolo);
    row.onSolo();
}

TEST_F (EditorWindow, AGroupGetsItsFolderRowTheRowsReachTheirActionsAndSolosOutliveTheWindow)
{
    // An analysis that put both tracks into group 3 with Kick as reference.
    EditorServices::installed().takeUiSnapshot = [] (AlignmentEngine& engine, UiStatus& status, Snapshot& tracks)
    {
        if (!copyEngineTracks (engine, status, tracks))
            return false;
        for (auto& [key, t] : tracks)
        {
            t.analysed = true;
            if (t.name == "Piano")
            {
                t.stereoObjectCount = 1; // a stereo track outside every group: its row shows its S
                continue;
            }
            t.groupSize = 2;
            t.alignment.group = 3;
            t.alignment.inGroup = true;
            t.alignment.isReference = t.name == "Kick";
        }
        return true;
    };
    PairLinksView* sideBars = nullptr;
    EditorServices::installed().makePairLinks = [&sideBars]
    {
        auto view = std::make_unique<PairLinksView>();
        sideBars = view.get();
        return view;
    };
    std::vector<std::pair<const ara::ARARegionSequence*, float>> trims;
    EditorServices::installed().applyWheelTrim = [&] (KorvaneEditor&, EditorServices::Key key, TrackRowView&, float trim)
    { trims.emplace_back (key, trim); };

    const auto kick = addTrackWithRegion ("Kick");
    const auto snare = addTrackWithRegion ("Snare");
    const auto instance = addInstanceOn (kick, ara::kARAPlaybackRendererRole | ara::kARAEditorViewRole);
    host.assignTrackToInstance (instance, kick);
    host.assignTrackToInstance (addInstanceOn (snare, ara::kARAPlaybackRendererRole), snare);
    const auto piano = addTrackWithRegion ("Piano");
    host.assignTrackToInstance (addInstanceOn (piano, ara::kARAPlaybackRendererRole), piano);
    {
        auto editor = openEditor (host.getInstance (instance));
        ASSERT_NE (editor, nullptr);
        tick (*editor, 16);
        ASSERT_EQ (trackRows (*editor), 3);
        ASSERT_EQ (editor->getNumFolderRows(), 1);
        auto* folder = editor->getFolderRow (3);
        ASSERT_NE (folder, nullptr);
        EXPECT_EQ (folder->trackCount, 2);
        EXPECT_EQ (folder->referenceName, "Kick");
        EXPECT_TRUE (folder->expanded); // it holds the focus track, so it starts open
        EXPECT_EQ (folder->getY(), 0);
        EXPECT_EQ (folder->getHeight(), 40);

        auto* kickRow = rowOfTrack (*editor, trackOf (kick));
        auto* snareRow = rowOfTrack (*editor, trackOf (snare));
        ASSERT_NE (kickRow, nullptr);
        ASSERT_NE (snareRow, nullptr);
        EXPECT_EQ (kickRow->getY(), 42); // below its folder row
        EXPECT_EQ (kickRow->followerNames, "Snare");
        EXPECT_EQ (snareRow->followerNames, "");
        EXPECT_TRUE (kickRow->recalcTooltip.contains ("\n"));

        // One bar in the group's colour beside both rows (and their sub-rows).
        ASSERT_NE (sideBars, nullptr);
        ASSERT_EQ (sideBars->sideBars.size(), 1u);
        EXPECT_TRUE (sideBars->sideBars[0].groupColour);
        EXPECT_EQ (sideBars->sideBars[0].top, kickRow->getY());
        EXPECT_GE (sideBars->sideBars[0].bottom, snareRow->getBottom());
        EXPECT_EQ (sideBars->getParentComponent(), kickRow->getParentComponent());

        // Two selected tracks: the Group button stands beside the last of them.
        editor->getState().selectedTracks = { trackOf (kick), trackOf (snare) };
        editor->resized();
        juce::Button* groupButton = nullptr;
        for (auto* child : kickRow->getParentComponent()->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->isVisible())
                groupButton = button;
        ASSERT_NE (groupButton, nullptr);
        EXPECT_TRUE (groupButton->getButtonText().endsWith ("(2)"));
        EXPECT_EQ (groupButton->getBounds().getCentreY(), snareRow->getBounds().getCentreY());
        EXPECT_EQ (snareRow->groupButtonMargin, groupButton->getWidth() + 24);
        EXPECT_EQ (kickRow->groupButtonMargin, 0);
        editor->getState().selectedTracks.clear();
        editor->resized();
        EXPECT_FALSE (groupButton->isVisible());

        // The callbacks carry their own track; an action left out does nothing.
        ASSERT_TRUE (snareRow->onTrimChange);
        snareRow->onTrimChange (12.5f);
        ASSERT_EQ (trims.size(), 1u);
        EXPECT_EQ (trims[0].first, trackOf (snare));
        EXPECT_FLOAT_EQ (trims[0].second, 12.5f);
        snareRow->onGroupBypass (true);
        EXPECT_FALSE (snareRow->onMenuItem (1));
        snareRow->onFocusRequest();
        EXPECT_EQ (editor->getState().focusTrack, trackOf (snare));
        // A plain click keeps the row's block where it is for 1.5 s.
        snareRow->onFlash();
        EXPECT_EQ (editor->getState().anchorTrack, trackOf (snare));
        EXPECT_TRUE (editor->getState().focusScrollBlocked);
        clock.advanceMs (1600.0);
        editor->resized();
        EXPECT_EQ (editor->getState().anchorTrack, nullptr);

        // The grouped mono tracks show no S of their own; a stereo track
        // outside the group does, and its solo mutes the rest of the list.
        EXPECT_FALSE (kickRow->soloShown);
        EXPECT_FALSE (snareRow->soloShown);
        auto* pianoRow = rowOfTrack (*editor, trackOf (piano));
        ASSERT_NE (pianoRow, nullptr);
        clickShownSolo (*pianoRow);
        EXPECT_EQ (logCount ("user: solo ON for track 'Piano'"), 1u) << logText();
        tick (*editor, 1);
        EXPECT_EQ (editor->getState().document->lastMutedTracks,
                   (std::set<const ara::ARARegionSequence*>{ trackOf (kick), trackOf (snare) }));
        EXPECT_TRUE (rowOfTrack (*editor, trackOf (piano))->soloLit);
    }

    // A new window takes the solo over, although it has no rows yet when it
    // first synchronises its folders.
    auto editor = openEditor (host.getInstance (instance));
    ASSERT_NE (editor, nullptr);
    tick (*editor, 16);
    EXPECT_EQ (editor->getState().document->soloTracks, (std::set<const ara::ARARegionSequence*>{ trackOf (piano) }));
    EXPECT_EQ (editor->getState().document->lastMutedTracks, (std::set<const ara::ARARegionSequence*>{ trackOf (kick), trackOf (snare) }));
}

TEST_F (EditorWindow, TwoWindowsOfOneDocumentShowAndEditTheSameSolosMuteAndMeters)
{
    // Kick plays stereo files and stands in no group, so its row shows its S.
    EditorServices::installed().takeUiSnapshot = [] (AlignmentEngine& engine, UiStatus& status, Snapshot& tracks)
    {
        if (!copyEngineTracks (engine, status, tracks))
            return false;
        for (auto& [key, t] : tracks)
            t.stereoObjectCount = t.name == "Kick" ? 1 : 0;
        return true;
    };
    // The plug-in on Kick and on Snare, both windows open.
    const auto kick = addTrackWithRegion ("Kick");
    const auto snare = addTrackWithRegion ("Snare");
    const auto onKick = addInstanceOn (kick, ara::kARAPlaybackRendererRole | ara::kARAEditorViewRole);
    const auto onSnare = addInstanceOn (snare, ara::kARAPlaybackRendererRole | ara::kARAEditorViewRole);
    host.assignTrackToInstance (onKick, kick);
    host.assignTrackToInstance (onSnare, snare);
    auto* document = &controller();
    const auto snareMuted = [&] { return document->isTrackMuted (trackOf (snare)); };

    auto a = openEditor (host.getInstance (onKick));
    auto b = openEditor (host.getInstance (onSnare));
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    const auto both = [&] (int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            a->refreshTick();
            b->refreshTick();
        }
    };
    both (16);
    ASSERT_EQ (trackRows (*a), 2);
    ASSERT_EQ (trackRows (*b), 2);
    EXPECT_TRUE (rowOfTrack (*a, trackOf (kick))->soloShown);
    EXPECT_FALSE (rowOfTrack (*a, trackOf (snare))->soloShown) << "a mono track shows no S";

    // A solo made in one window lights in the other at its next tick; the
    // other's synchronisations keep it.
    clickShownSolo (*rowOfTrack (*a, trackOf (kick)));
    both (1);
    EXPECT_TRUE (rowOfTrack (*a, trackOf (kick))->soloLit);
    EXPECT_TRUE (rowOfTrack (*b, trackOf (kick))->soloLit);
    EXPECT_TRUE (snareMuted());
    both (32);
    EXPECT_TRUE (rowOfTrack (*b, trackOf (kick))->soloLit);
    EXPECT_EQ (document->engine.savedSoloTracks, (std::set<const ara::ARARegionSequence*>{ trackOf (kick) }));

    // One peak shows alike in both windows, whichever ticks first.
    levelMeterBlock().take (levelMeterKey (trackOf (kick)));
    levelMeterBlock().raise (levelMeterKey (trackOf (kick)), 1.0f);
    b->refreshTick();
    a->refreshTick();
    EXPECT_EQ (rowOfTrack (*b, trackOf (kick))->meterShown, 1.0f);
    EXPECT_EQ (rowOfTrack (*a, trackOf (kick))->meterShown, 1.0f);
    both (3);
    EXPECT_EQ (rowOfTrack (*a, trackOf (kick))->meterShown, rowOfTrack (*b, trackOf (kick))->meterShown);
    EXPECT_LT (rowOfTrack (*a, trackOf (kick))->meterShown, 1.0f);

    // The first window closes and opens again: the solo and its mute stay.
    a.reset();
    b->refreshTick();
    EXPECT_TRUE (snareMuted());
    a = openEditor (host.getInstance (onKick));
    both (16);
    EXPECT_TRUE (rowOfTrack (*a, trackOf (kick))->soloLit);
    EXPECT_TRUE (snareMuted());

    // Lifted in the second window, the solo goes out in the first and the mute ends.
    clickShownSolo (*rowOfTrack (*b, trackOf (kick)));
    both (1);
    EXPECT_FALSE (rowOfTrack (*a, trackOf (kick))->soloLit);
    EXPECT_FALSE (snareMuted());

    // Soloed again and both windows closed in the other order: no window
    // shows the solo, so nothing is muted; a new window shows it and mutes again.
    clickShownSolo (*rowOfTrack (*a, trackOf (kick)));
    both (1);
    EXPECT_TRUE (snareMuted());
    b.reset();
    EXPECT_TRUE (snareMuted());
    a.reset();
    EXPECT_FALSE (snareMuted());
    b = openEditor (host.getInstance (onSnare));
    tick (*b, 16);
    EXPECT_TRUE (rowOfTrack (*b, trackOf (kick))->soloLit);
    EXPECT_TRUE (snareMuted());
}

TEST_F (EditorWindow, TheEditorRenderersTracksAndAColourChangedInTheHostFindTheHostTrack)
{
    const auto kick = addTrackWithRegion ("Kick");
    const auto snare = addTrackWithRegion ("Snare");
    const auto viewer = addInstanceOn (-1, ara::kARAEditorViewRole | ara::kARAEditorRendererRole);
    host.assignSequencesToEditorRenderer (viewer, { snare });
    {
        auto editor = openEditor (host.getInstance (viewer));
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (logCount ("editorRenderer 1 owning 'Snare'"), 1u) << logText();
    }

    // An instance playing both tracks: the colour the host reports for its
    // track, given to Kick after the track was made, tells them apart.
    const auto player = addInstanceOn (kick, ara::kARAPlaybackRendererRole | ara::kARAEditorViewRole);
    auto regions = host.getRegionIdsOfTrack (kick);
    for (int region : host.getRegionIdsOfTrack (snare))
        regions.push_back (region);
    host.assignRegionsToInstance (player, regions);
    host.setTrackColour (kick, juce::Colour (0xffc03020u));
    host.setRegionColour (regions.front(), juce::Colour (0xff2030c0u));
    host.reportTrackProperties (player, {}, juce::Colour (0xffc23222u));
    auto editor = openEditor (host.getInstance (player));
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (logCount ("editorRenderer 0 owning 'Kick'"), 1u) << logText();
    ASSERT_NE (trackOf (kick)->getColor(), nullptr);
    EXPECT_NEAR (trackOf (kick)->getColor()->r, 0xc0 / 255.0f, 1e-3f);
    ASSERT_NE (host.getPlugInRegion (regions.front())->getColor(), nullptr);
    EXPECT_NEAR (host.getPlugInRegion (regions.front())->getColor()->b, 0xc0 / 255.0f, 1e-3f);
    host.setTrackColour (kick, std::nullopt);
    EXPECT_EQ (trackOf (kick)->getColor(), nullptr);
}

TEST_F (EditorWindow, MetersGlowAndFlashMoveOnEveryTick)
{
    // Kick and Snare in group 3, as an analysis would leave them.
    EditorServices::installed().takeUiSnapshot = [] (AlignmentEngine& engine, UiStatus& status, Snapshot& tracks)
    {
        if (!copyEngineTracks (engine, status, tracks))
            return false;
        for (auto& [key, t] : tracks)
        {
            t.analysed = true;
            t.alignment.group = 3;
            t.alignment.inGroup = true;
            t.alignment.isReference = t.name == "Kick";
        }
        return true;
    };
    const auto kick = addTrackWithRegion ("Kick");
    const auto snare = addTrackWithRegion ("Snare");
    const auto instance = addInstanceOn (kick, ara::kARAPlaybackRendererRole | ara::kARAEditorViewRole);
    host.assignTrackToInstance (instance, kick);
    host.assignTrackToInstance (addInstanceOn (snare, ara::kARAPlaybackRendererRole), snare);
    auto editor = openEditor (host.getInstance (instance));
    ASSERT_NE (editor, nullptr);
    tick (*editor, 16);
    auto* kickRow = rowOfTrack (*editor, trackOf (kick));
    auto* snareRow = rowOfTrack (*editor, trackOf (snare));
    auto* folder = editor->getFolderRow (3);
    ASSERT_NE (kickRow, nullptr);
    ASSERT_NE (snareRow, nullptr);
    ASSERT_NE (folder, nullptr);

    // A peak the renderer raised shows at once on its track's row and as
    // the group's loudest; without new signal it falls back.
    levelMeterBlock().take (levelMeterKey (trackOf (kick)));
    levelMeterBlock().take (levelMeterKey (trackOf (snare)));
    levelMeterBlock().raise (levelMeterKey (trackOf (kick)), 0.1f);
    editor->refreshTick();
    EXPECT_NEAR (kickRow->meterLevel, 2.0f / 3.0f, 1e-4f);
    EXPECT_NEAR (kickRow->meterShown, 2.0f / 3.0f, 1e-4f);
    EXPECT_EQ (snareRow->meterShown, 0.0f);
    EXPECT_NEAR (folder->meterShown, 2.0f / 3.0f, 1e-4f);
    editor->refreshTick();
    EXPECT_EQ (kickRow->meterLevel, 0.0f);
    EXPECT_NEAR (kickRow->meterShown, 2.0f / 3.0f * 0.9200444f, 1e-4f);

    // While a pass shows in the strip the meters stand still.
    editor->getState().busy.passShown = true;
    levelMeterBlock().raise (levelMeterKey (trackOf (snare)), 1.0f);
    const float before = kickRow->meterShown;
    editor->refreshTick();
    EXPECT_EQ (kickRow->meterShown, before);
    EXPECT_EQ (snareRow->meterShown, 0.0f);
    editor->getState().busy.passShown = false;
    editor->refreshTick();
    EXPECT_EQ (snareRow->meterShown, 1.0f); // the peak waited in its slot

    // A flash rises over 0.18 s and is gone after a second; a live track glows.
    kickRow->flashStartedAt = os::highResolutionMilliseconds() / 1000.0;
    clock.advanceMs (90.0);
    editor->refreshTick();
    EXPECT_NEAR (kickRow->flashAmount, 0.5f, 0.01f);
    clock.advanceMs (1000.0);
    editor->refreshTick();
    EXPECT_EQ (kickRow->flashAmount, 0.0f);
    EXPECT_EQ (kickRow->flashStartedAt, 0.0);
    snareRow->track.liveState = 1;
    levelMeterBlock().raise (levelMeterKey (trackOf (snare)), 1.0f);
    clock.advanceMs (16.0);
    editor->refreshTick();
    EXPECT_GT (snareRow->glowShown, 0.5f);
    snareRow->track.liveState = 0;
    editor->refreshTick();
    EXPECT_EQ (snareRow->glowShown, 0.0f);
}

TEST_F (EditorWindow, AnExceptionInAHandlerIsLoggedAndTheWindowGoesOn)
{
    const auto kick = addTrackWithRegion ("Kick");
    const auto instance = addInstanceOn (kick, ara::kARAPlaybackRendererRole | ara::kARAEditorViewRole);
    auto editor = openEditor (host.getInstance (instance));
    ASSERT_NE (editor, nullptr);
    auto& services = EditorServices::installed();
    const auto caught = [this] (const char* place, const char* message)
    { return logCount (caughtExceptionLine (place, message).toStdString()); };

    // The tick: a failed snapshot copy of a large project.
    services.takeUiSnapshot = [] (AlignmentEngine&, UiStatus&, Snapshot&) -> bool { throw std::bad_alloc(); };
    EXPECT_NO_THROW (tick (*editor, 16));
    EXPECT_EQ (caught ("KorvaneEditor::refreshTick", std::bad_alloc().what()), 1u) << logText();
    services.takeUiSnapshot = copyEngineTracks;
    tick (*editor, 16);
    EXPECT_EQ (trackRows (*editor), 1) << "the next tick works again";

    // The key handler, and a header button's action.
    services.undoRedo = [] (KorvaneEditor&, bool) -> bool { throw std::runtime_error ("undo failed"); };
    bool taken = false;
    EXPECT_NO_THROW (taken = editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (taken);
    EXPECT_EQ (caught ("KorvaneEditor::keyPressed", "undo failed"), 1u) << logText();
    services.makeWindowTaller = [] (KorvaneEditor&) { throw std::runtime_error ("no room"); };
    juce::Button* taller = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == "+")
            taller = button;
    ASSERT_NE (taller, nullptr);
    ASSERT_TRUE (taller->onClick);
    EXPECT_NO_THROW (taller->onClick());
    EXPECT_EQ (caught ("KorvaneEditor button", "no room"), 1u) << logText();

    // A press that clears the selection, with an exception of no standard kind.
    services.clearSelection = [] (KorvaneEditor&) { throw 42; };
    editor->getState().selectedTracks = { trackOf (kick) };
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), { 300.0f, 150.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  editor.get(), editor.get(), now, { 300.0f, 150.0f }, now, 1, false);
    EXPECT_NO_THROW (editor->mouseDown (press));
    EXPECT_EQ (caught ("KorvaneEditor::mouseDown", nullptr), 1u) << logText();
}

TEST_F (EditorWindow, TheThemeInUseDoesNothingAndTheWindowInstallsTheLiveFilterBeforeItsWalk)
{
    const auto kick = addTrackWithRegion ("Kick");
    const auto instance = addInstanceOn (kick, ara::kARAPlaybackRendererRole | ara::kARAEditorViewRole);
    controller().engine.isRegionLive = {};
    auto editor = openEditor (host.getInstance (instance));
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (controller().engine.isRegionLive) << "the window's walk sees which objects the renderers play";

    const int theme = currentTheme();
    const auto themeButton = [&editor] (int i)
    {
        const char* ids[] = { componentIds::themeButton0, componentIds::themeButton1, componentIds::themeButton2 };
        return dynamic_cast<juce::Button*> (editor->findChildWithID (ids[i]));
    };
    ASSERT_NE (themeButton (theme), nullptr);
    themeButton (theme)->onClick();
    EXPECT_EQ (editor->getState().themeFadeAmount, 0.0f) << "no cross-fade for the theme in use";
    EXPECT_EQ (currentTheme(), theme);
    const int other = (theme + 1) % 3;
    themeButton (other)->onClick();
    EXPECT_EQ (editor->getState().themeFadeAmount, 1.0f);
    EXPECT_EQ (currentTheme(), other);
    setCurrentTheme (theme);
}

TEST_F (EditorWindow, ADragWhoseButtonWasLetGoElsewhereEndsWithItsTarget)
{
    const auto kick = addTrackWithRegion ("Kick");
    const auto instance = addInstanceOn (kick, ara::kARAPlaybackRendererRole | ara::kARAEditorViewRole);
    auto editor = openEditor (host.getInstance (instance));
    ASSERT_NE (editor, nullptr);
    tick (*editor, 16);

    auto& state = editor->getState();
    state.draggedRow = trackOf (kick);
    state.dropLineY = 140;
    state.dropTargetGroup = 2;
    state.dropTargetBounds = { 0, 120, 300, 40 };
    state.dropTargetColour = 0xff336699u;
    editor->refreshTick();
    EXPECT_EQ (state.draggedRow, nullptr);
    EXPECT_EQ (state.dropLineY, -1);
    EXPECT_EQ (state.dropTargetGroup, -1000);
    EXPECT_TRUE (state.dropTargetBounds.isEmpty()) << "no outline is left behind";
}

class TwoDocuments : public EditorWindow
{
protected:
    ~TwoDocuments() override { second.teardown(); }
    ara::host::AraHost second{ test::controllerFactory() };
};

TEST_F (TwoDocuments, TwoWindowsKeepTheirOwnRefreshAndBusyEdges)
{
    ASSERT_TRUE (second.createDocumentController ("Other"));
    auto& otherEngine = second.getSpecialisation<DocumentController>()->engine;
    otherEngine.stopEngineThread();
    otherEngine.services = EngineServices{};
    otherEngine.quietPeriodMs = std::numeric_limits<std::uint32_t>::max();
    const auto kick = addTrackWithRegion ("Kick");
    const auto first = addInstanceOn (kick, ara::kARAEditorViewRole);

    int bass = -1;
    {
        const ara::host::AraHost::ScopedEdit edit (second);
        bass = second.addTrack (juce::String ("Bass"));
        const auto source = second.addAudioSource ("Bass.wav", test::testAudio (1, 48000 * 2), 48000.0, "bass-id");
        second.addPlaybackRegion (second.addAudioModification (source), bass, { 0.0, 2.0, 0.0 });
    }
    const auto other = second.addInstance (std::make_unique<KorvaneProcessor>(), ara::kARAEditorViewRole, bass);

    auto a = openEditor (host.getInstance (first));
    auto b = openEditor (second.getInstance (other));
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    ASSERT_NE (a->getDocumentController(), b->getDocumentController());

    // Window b ticking does not bring window a's full refresh closer.
    tick (*b, 15);
    tick (*a, 15);
    EXPECT_EQ (trackRows (*a), 0);
    EXPECT_EQ (trackRows (*b), 0);
    tick (*a, 1);
    EXPECT_EQ (trackRows (*a), 1);
    EXPECT_EQ (trackRows (*b), 0);
    EXPECT_EQ (a->getState().rowSignature.indexOf ("A;"), -1);

    // One document's busy engine shows in its own window only.
    b->getDocumentController()->engine.busy = true;
    tick (*b, 1);
    tick (*a, 16);
    EXPECT_TRUE (b->getState().busy.passShown);
    EXPECT_TRUE (b->getState().busy.lastBusy);
    EXPECT_FALSE (a->getState().busy.passShown);
    EXPECT_FALSE (a->getState().busy.lastBusy);
    EXPECT_TRUE (b->getState().rowSignature.startsWith ("A;"));
    EXPECT_EQ (trackRows (*b), 1);
    b->getDocumentController()->engine.busy = false;
}

} // namespace
} // namespace kvn
