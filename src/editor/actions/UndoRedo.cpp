#include "editor/actions/UndoRedo.h"

#include "engine/core/AlignmentEngine.h"
#include "platform/os/Clock.h"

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

} // namespace kvn::actions
