#include "editor/actions/EditorActions.h"

#include "editor/actions/ActionSlots.h"
#include "editor/shell/EditorServices.h"

namespace kvn
{

void installEditorActions()
{
    auto& services = EditorServices::installed();
    actions::installSettingsAndWindowSlots (services);
}

} // namespace kvn
