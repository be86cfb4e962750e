#include "editor/rows/InstallRows.h"

#include "editor/rows/TrackRow.h"
#include "editor/shell/EditorServices.h"

namespace kvn
{

void installEditorRows()
{
    auto& services = EditorServices::installed();
    services.makeTrackRow = [] { return std::make_unique<TrackRow>(); };
}

} // namespace kvn
