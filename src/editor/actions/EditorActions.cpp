#include "editor/actions/EditorActions.h"

#include "editor/actions/UiSnapshot.h"
#include "editor/shell/EditorServices.h"

namespace kvn
{

void installEditorActions()
{
    auto& services = EditorServices::installed();
    services.takeUiSnapshot = actions::takeUiSnapshot;
}

} // namespace kvn
