/*
 * Passes the installed EditorServices by reference to two installers, settings and window slots
 * first, then menu and selection slots.
 */
#include "editor/actions/EditorActions.h"

#include "editor/actions/ActionSlots.h"
#include "editor/actions/MenuSlots.h"
#include "editor/shell/EditorServices.h"

namespace kvn
{

void installEditorActions()
{
    auto& services = EditorServices::installed();
    actions::installSettingsAndWindowSlots (services);
    actions::installMenuAndSelectionSlots (services);
}

} // namespace kvn
