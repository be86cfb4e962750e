#pragma once

// A document built through the host simulation, with a window of a
// plug-in instance on its first track, for the actions that act on the
// window as well as on the engine. The window is not put on screen: the
// actions work on its state and rows.

#include "EngineActionsFixture.h"
#include "editor/actions/UiSnapshot.h"
#include "editor/shell/KorvaneEditor.h"
#include "shell/KorvaneProcessor.h"
#include "shell/Language.h"

#include <memory>

namespace kvn::test
{

/** A track row that only keeps its copy. */
struct PlainTrackRow : TrackRowView
{
    void showTrack (const TrackState& t, bool) override { track = t; }
};

class WindowActionsTest : public EngineActionsTest
{
protected:
    WindowActionsTest() { KorvaneProcessor::setEditorFactory (&makeKorvaneEditor); }

    ~WindowActionsTest() override
    {
        editor.reset();
        EditorServices::installed() = {};
        // The window decides the process's language once; the other tests
        // keep the language they started with.
        englishUi = wasEnglish;
    }

    /** Opens the window on an instance placed on the track. */
    KorvaneEditor& openWindow (int track)
    {
        const auto instance = host.addInstance (std::make_unique<KorvaneProcessor>(), ara::kARAEditorViewRole, track);
        editor.reset (dynamic_cast<KorvaneEditor*> (host.getInstance (instance).createEditor()));
        return *editor;
    }

    /** The engine's settings of a track. */
    TrackSettings settingsOfTrack (int track)
    {
        const juce::ScopedLock lock (engine().mainLock);
        return stateOf (track).settings;
    }

    const bool wasEnglish = englishUi.load();
    std::unique_ptr<KorvaneEditor> editor;
};

} // namespace kvn::test
