#pragma once

#include "editor/actions/ColourPalette.h"
#include "editor/actions/HostSelection.h"
#include "editor/actions/MenuActions.h"
#include "editor/rows/Overlays.h"
#include "editor/shell/EditorServices.h"

#include <optional>

namespace kvn
{
class KorvaneEditor;
}

namespace kvn::ara
{
class ARADocument;
}

namespace kvn::actions
{

/** What one window keeps for the menu, the track drag and the wheel targets
    of its rows. Held among the window component's properties, so it lives
    and dies with the window. */
struct MenuWindowData : juce::ReferenceCountedObject
{
    MenuState menu;
    std::map<TrackKey, WheelTargetState> wheel;

    /** The open colour palette (null none), the click catcher under it and
        what the palette was opened for. */
    std::unique_ptr<ColourPalette> palette;
    ClickCatcher clickCatcher;
    TrackKey paletteTrack = nullptr;
    juce::Rectangle<int> paletteAnchor;
    juce::Point<int> paletteWindowSize;
    bool paletteAlignLeft = true;
    /** The cursor of a track drag, drawn on the first drag. */
    std::optional<juce::MouseCursor> draggingCursor;
};

/** The window's data, made on first use. Message thread. */
MenuWindowData& menuDataOf (KorvaneEditor& editor);

/** The object the wheel over a track's row shifts (null: the whole track). */
RegionKey wheelTargetOf (KorvaneEditor& editor, TrackKey track);

/** The executor's view of a window. */
MenuWindow menuWindowOf (KorvaneEditor& editor);

/** Makes the module's records forget the document's objects when it
    closes (once per document, however often it is asked). Message thread. */
void forgetWhenDocumentCloses (ara::ARADocument& document);

/** Passes a host selection to the module's records and, when it was stored,
    recomputes every row's wheel target (holds end) and the graphs' object. */
void onHostSelection (KorvaneEditor& editor, const ara::ARAViewSelection& selection);

/** Opens the colour palette for a track row beside the anchor (the row
    when null); a palette already open goes at once. */
void openPalette (KorvaneEditor& editor, TrackRowView& row, bool alignLeft, juce::Component* anchor);

/** Closes the open palette (a click outside it, Escape, a commit). */
void dismissPalette (KorvaneEditor& editor);

/** Fills the frame's slots for the track menu, the track drag, the seek, the
    object strip's actions and the wheel targets. At load, message thread. */
void installMenuAndSelectionSlots (EditorServices& services);

} // namespace kvn::actions
