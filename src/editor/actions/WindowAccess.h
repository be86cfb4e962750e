#pragma once

#include "editor/shell/EditorServices.h"
#include "editor/shell/KorvaneEditor.h"

namespace kvn
{
class AlignmentEngine;
}

namespace kvn::actions
{

// What the actions reach of the window they act in. Message thread.

/** The window's engine; null when the window has no ARA document. */
AlignmentEngine* engineOf (KorvaneEditor& editor) noexcept;

/** An engine key from the window's key (the window holds them as const;
    the engine's maps do not). */
inline ara::ARARegionSequence* engineKey (const ara::ARARegionSequence* key) noexcept
{
    return const_cast<ara::ARARegionSequence*> (key);
}

/** Calls fn for every row of the list that is a V (a dynamic_cast test). */
template <typename V, typename Fn>
void forEachRow (KorvaneEditor& editor, Fn&& fn)
{
    for (int i = 0; i < editor.getNumRows(); ++i)
        if (auto* row = dynamic_cast<V*> (editor.getRow (i)))
            fn (*row);
}

/** The selection changed: every track row eases its highlight toward it,
    and the next refresh rebuilds the rows (with the Group button). */
void refreshGroupButton (KorvaneEditor& editor);

/** Empties the selection and its anchor, then refreshGroupButton. */
void clearSelection (KorvaneEditor& editor);

/** The selection's anchor of the window: the track of the last plain or
    Ctrl click; null at first. Kept among the window component's own
    properties, so it lives and dies with the window. */
const ara::ARARegionSequence* selectionAnchor (KorvaneEditor& editor);
void setSelectionAnchor (KorvaneEditor& editor, const ara::ARARegionSequence* track);

} // namespace kvn::actions
