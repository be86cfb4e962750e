#include "editor/actions/WindowAccess.h"

#include "ara/DocumentController.h"

#include <algorithm>

namespace kvn::actions
{

AlignmentEngine* engineOf (KorvaneEditor& editor) noexcept
{
    auto* controller = editor.getDocumentController();
    return controller != nullptr ? &controller->engine : nullptr;
}

void refreshGroupButton (KorvaneEditor& editor)
{
    const auto& selected = editor.getState().selectedTracks;
    forEachRow<TrackRowView> (editor,
                              [&selected] (TrackRowView& row)
                              {
                                  const float target =
                                      std::find (selected.begin(), selected.end(), row.trackKey) != selected.end() ? 1.0f : 0.0f;
                                  if (target != row.selectedTarget)
                                  {
                                      row.selectedTarget = target;
                                      row.selectionTargetChanged();
                                  }
                              });
    editor.getState().fullRefreshDue = true;
    editor.resized();
    editor.repaint();
}

void clearSelection (KorvaneEditor& editor)
{
    editor.getState().selectedTracks.clear();
    setSelectionAnchor (editor, nullptr);
    refreshGroupButton (editor);
}

namespace
{
const juce::Identifier anchorProperty ("kvnSelectionAnchor");
}

const ara::ARARegionSequence* selectionAnchor (KorvaneEditor& editor)
{
    const auto value = (juce::int64) editor.getProperties().getWithDefault (anchorProperty, (juce::int64) 0);
    return reinterpret_cast<const ara::ARARegionSequence*> ((std::uintptr_t) value);
}

void setSelectionAnchor (KorvaneEditor& editor, const ara::ARARegionSequence* track)
{
    editor.getProperties().set (anchorProperty, (juce::int64) (std::uintptr_t) track);
}

} // namespace kvn::actions
