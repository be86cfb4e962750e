#include "editor/rows/InstallRows.h"

#include "editor/rows/GroupFolderActions.h"
#include "editor/rows/GroupFolderRow.h"
#include "editor/rows/ObjectStrip.h"
#include "editor/rows/PairLinks.h"
#include "editor/rows/TrackRow.h"
#include "editor/shell/EditorServices.h"

namespace kvn
{

void installEditorRows()
{
    auto& services = EditorServices::installed();
    services.makeTrackRow = [] { return std::make_unique<TrackRow>(); };
    services.makeObjectStrip = [] { return std::make_unique<ObjectStrip>(); };
    services.makeFolderRow = [] { return std::make_unique<GroupFolderRow>(); };
    services.wireFolderRow = [] (KorvaneEditor& editor, GroupFolderRowView& row, int group) { wireFolderRowActions (editor, row, group); };
    services.makePairLinks = [] { return std::make_unique<PairLinks>(); };
}

} // namespace kvn
