#include "editor/actions/UndoRedo.h"

#include "editor/actions/SettingsChange.h"
#include "engine/core/AlignmentEngine.h"
#include "platform/os/Clock.h"
#include "shell/Log.h"

namespace kvn::actions
{

SettingsSnapshot takeSettingsSnapshot (const AlignmentEngine& engine)
{
    SettingsSnapshot snapshot;
    for (const auto& [key, t] : engine.tracks)
        snapshot.emplace (key, t.settings);
    return snapshot;
}

void pushUndoSnapshot (AlignmentEngine& engine)
{
    if (engine.restoringSettings)
        return;
    const double now = os::highResolutionMilliseconds();
    const bool merge = now - engine.lastUndoPushMs < undoMergeMs && !engine.undoStack.empty();
    engine.lastUndoPushMs = now;
    if (merge)
        return;
    engine.undoStack.push_back (takeSettingsSnapshot (engine));
    if (engine.undoStack.size() > undoStepLimit)
        engine.undoStack.erase (engine.undoStack.begin());
    engine.redoStack.clear();
}

bool undoRedo (AlignmentEngine& engine, bool redo)
{
    const juce::ScopedLock lock (engine.mainLock);
    auto& source = redo ? engine.redoStack : engine.undoStack;
    auto& target = redo ? engine.undoStack : engine.redoStack;
    if (source.empty())
        return false;
    target.push_back (takeSettingsSnapshot (engine));
    const SettingsSnapshot saved = std::move (source.back());
    source.pop_back();

    engine.restoringSettings = true;
    int changedBack = 0;
    {
        // One regroup for the whole step, however many groups it restores.
        const SettingsChangeScope scope (engine);
        for (const auto& [key, savedSettings] : saved)
        {
            const auto it = engine.tracks.find (key);
            if (it == engine.tracks.end())
                continue;
            const auto& present = it->second.settings;
            if (present.group != savedSettings.group || present.handReference != savedSettings.handReference
                || present.hidden != savedSettings.hidden || present.bypass != savedSettings.bypass
                || present.spectrumOff != savedSettings.spectrumOff || present.groupName != savedSettings.groupName
                || present.colour != savedSettings.colour)
                ++changedBack;

            // Hand trims and the shown result set are not part of the
            // history: a restore keeps what they are now rather than
            // reverting changes made since the step was taken.
            auto restored = savedSettings;
            restored.manualTrim = present.manualTrim;
            restored.resultSlot = present.resultSlot;
            restored.altResultShown = present.altResultShown;
            restored.attackResultShown = present.attackResultShown;
            applyTrackSettingsChange (engine, key, restored);

            if (const auto again = engine.tracks.find (key); again != engine.tracks.end())
            {
                again->second.settings.colour = savedSettings.colour;
                again->second.settings.groupName = savedSettings.groupName;
            }
        }
    }
    engine.restoringSettings = false;
    engine.lastUndoPushMs = 0.0;
    logLine (juce::String ("user: ") + (redo ? "redo" : "undo") + " (" + juce::String (changedBack) + " track(s) changed back)");
    return true;
}

} // namespace kvn::actions
