/*
 * Shows a colour palette over the editor for one track row, previews colours on that row while the
 * user chooses, and gives the chosen one to the track or to its whole group. openPalette stores
 * the anchor, window size, alignment, track and palette in the window's menu data, where later
 * placing, committing and closing find them. The palette reports back through callbacks that hold
 * safe pointers, so each does nothing once the editor is gone. Dismissing only starts the closing;
 * the palette object is deleted in a later message after it reports itself closed.
 */
#include "ara/DocumentController.h"
#include "editor/actions/GroupActions.h"
#include "editor/actions/MenuSlots.h"
#include "editor/actions/UiSnapshot.h"
#include "editor/actions/WindowAccess.h"
#include "editor/shell/KorvaneEditor.h"
#include "editor/shell/Theme.h"
#include "shell/Log.h"

namespace kvn::actions
{
namespace
{
// Serves only to work out the backdrop area; the palette itself is placed with its own current
// height.
constexpr int fullPaletteHeight = 176;

/** A blurred tenth of the window under the palette's full span. */
void takeBackdrop (KorvaneEditor& editor, ColourPalette& palette, juce::Rectangle<int> bounds, juce::Rectangle<int> fullBounds)
{
    // The union covers the palette both as it opens and at full height, so one picture serves
    // both; the part outside the editor is cut off.
    const auto area = bounds.getUnion (fullBounds).getIntersection (editor.getLocalBounds());
    if (area.isEmpty())
        return;
    const auto shot = editor.createComponentSnapshot (area, false);
    // A tenth of the size, but never under 2 pixels: 200 wide gives 20, 30 gives 3, and 25 gives
    // 2.
    const int w = std::max (area.getWidth() / 10 < 3 ? 2 : area.getWidth() / 10, 1);
    const int h = std::max (area.getHeight() / 10 < 3 ? 2 : area.getHeight() / 10, 1);
    auto small = shot.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
    juce::ImageConvolutionKernel kernel (3);
    kernel.createGaussianBlur (1.2f);
    kernel.applyToImage (small, small, small.getBounds());
    palette.backdrop = small;
    palette.backdropArea = area;
}

// Uses the anchor and window size stored at opening with the palette's present size, so a palette
// that changes size can be placed again without its row.
void place (MenuWindowData& data, ColourPalette& palette)
{
    const auto bounds =
        placePalette (data.paletteAnchor, { palette.getWidth(), palette.getHeight() }, data.paletteWindowSize, data.paletteAlignLeft);
    palette.restingX = bounds.getX();
    palette.setBounds (bounds);
}

// Changes only what the window shows; the engine gets no colour until the commit. The row may be
// deleted while the palette is open, in which case nothing is previewed.
void previewTrackColour (juce::Component::SafePointer<juce::Component> rowPointer, KorvaneEditor& editor, std::uint32_t openedWith,
                         std::uint32_t c)
{
    auto* row = dynamic_cast<TrackRowView*> (rowPointer.getComponent());
    if (row == nullptr)
        return;
    // A colour of 0 means no choice and brings back the colour the palette was opened with.
    row->track.shownColour = c != 0 ? c : openedWith;
    row->repaint();
    if (auto* folder = editor.getFolderRow (row->track.alignment.group); folder != nullptr && folder->isVisible())
    {
        folder->colour = trackColour (row->track);
        folder->folderChanged();
    }
}

// Looks the track up by key in a fresh snapshot, as it may have gone since the palette opened.
// Without an engine, a snapshot or the track, no colour is applied, but the palette is still
// dismissed.
void commitTrackColour (KorvaneEditor& editor, std::uint32_t c)
{
    auto& data = menuDataOf (editor);
    auto* engine = engineOf (editor);
    UiStatus status;
    Snapshot tracks;
    if (engine != nullptr && takeUiSnapshot (*engine, status, tracks))
    {
        colourTracksByGroup (tracks);
        const auto it =
            std::find_if (tracks.begin(), tracks.end(), [&data] (const SnapshotTrack& t) { return t.first == data.paletteTrack; });
        if (it != tracks.end())
        {
            std::vector<TrackKey> targets{ it->first };
            // A track that shows in a group takes its members along: with three such tracks in
            // group 2, all three get the colour. Any other track is coloured alone.
            if (showsInGroup (it->second))
                for (const auto& [key, t] : tracks)
                    if (key != it->first && showsInGroup (t) && t.alignment.group == it->second.alignment.group)
                        targets.push_back (key);
            for (const auto key : targets)
                applyTrackColour (editor, key, c);
            logLine ("user: colour " + juce::String::toHexString ((juce::int64) c) + " for '" + it->second.name + "'"
                     + (targets.size() >= 2 ? " and its group (" + juce::String ((int) targets.size()) + " tracks)" : juce::String()));
            editor.getState().rowSignature = {};
        }
    }
    dismissPalette (editor);
}
} // namespace

// May be called with no palette open. The palette stays in the menu data while it closes, so a
// non-null pointer there does not mean that it is still in use.
void dismissPalette (KorvaneEditor& editor)
{
    auto& data = menuDataOf (editor);
    if (data.palette == nullptr)
        return;
    editor.removeChildComponent (&data.clickCatcher);
    data.clickCatcher.onDismiss = nullptr;
    data.palette->startClosing();
}

void openPalette (KorvaneEditor& editor, TrackRowView& row, bool alignLeft, juce::Component* anchor)
{
    auto& data = menuDataOf (editor);
    if (data.palette != nullptr)
    {
        editor.removeChildComponent (&data.clickCatcher);
        data.clickCatcher.onDismiss = nullptr;
    }

    const auto openedWith = row.track.shownColour != 0 ? row.track.shownColour : row.track.settings.colour;
    // Stays false when there is no engine, no snapshot or no matching track.
    bool member = false;
    if (auto* engine = engineOf (editor))
    {
        UiStatus status;
        Snapshot tracks;
        if (takeUiSnapshot (*engine, status, tracks))
        {
            colourTracksByGroup (tracks);
            for (const auto& [key, t] : tracks)
                if (key == row.trackKey)
                    member = showsInGroup (t);
        }
    }
    // The old palette goes at once, without its closing animation.
    data.palette = std::make_unique<ColourPalette> (openedWith, member);
    auto& palette = *data.palette;

    auto* anchorComponent = anchor != nullptr ? anchor : &row;
    // A component's bounds are relative to its parent, so the conversion to editor coordinates
    // starts from the parent.
    data.paletteAnchor = editor.getLocalArea (anchorComponent->getParentComponent(), anchorComponent->getBounds());
    data.paletteWindowSize = { editor.getWidth(), editor.getHeight() };
    data.paletteAlignLeft = alignLeft;
    // Must come before the backdrop, which reads the palette's bounds. The backdrop in turn is
    // taken before the click catcher and palette are added, or they would appear in their own
    // picture.
    place (data, palette);
    const auto full = placePalette (data.paletteAnchor, { palette.getWidth(), fullPaletteHeight }, data.paletteWindowSize, alignLeft);
    takeBackdrop (editor, palette, palette.getBounds(), full);

    data.paletteTrack = row.trackKey;
    // Covers the whole editor and goes to the front before the palette does, so that clicks beside
    // the palette reach the catcher and clicks on it reach the palette.
    data.clickCatcher.setBounds (editor.getLocalBounds());
    editor.addAndMakeVisible (data.clickCatcher);
    data.clickCatcher.toFront (false);
    juce::Component::SafePointer<KorvaneEditor> window (&editor);
    data.clickCatcher.onDismiss = [window]
    {
        if (window != nullptr)
            dismissPalette (*window);
    };

    editor.addAndMakeVisible (palette);
    palette.toFront (false);
    juce::Component::SafePointer<juce::Component> rowPointer (&row);
    palette.onPreview = [rowPointer, window, openedWith] (std::uint32_t c)
    {
        if (window != nullptr)
            previewTrackColour (rowPointer, *window, openedWith, c);
    };
    palette.onCommit = [window] (std::uint32_t c)
    {
        if (window != nullptr)
            commitTrackColour (*window, c);
    };
    // A copy of the callback: it stays with the palette when dismissPalette clears the catcher's.
    palette.onDismiss = data.clickCatcher.onDismiss;
    palette.onResize = [window]
    {
        if (window == nullptr)
            return;
        auto& d = menuDataOf (*window);
        if (d.palette != nullptr)
            place (d, *d.palette);
    };
    // Kept only to be compared by address, never followed, since the palette may already be
    // replaced when the message runs.
    auto* opened = &palette;
    palette.onClosed = [window, opened]
    {
        // Deleting the palette inside its own timer callback would pull the
        // object from under the caller: the deletion waits for the next message.
        juce::MessageManager::callAsync (
            [window, opened]
            {
                if (window == nullptr)
                    return;
                auto& d = menuDataOf (*window);
                // If another palette was opened in the meantime, it must not be deleted by the old
                // one's message.
                if (d.palette.get() == opened && d.palette->closing)
                    d.palette.reset();
            });
    };
    palette.setAlpha (0.0f);
    palette.startOpening (alignLeft ? -6.0f : 6.0f);
    palette.grabKeyboardFocus();
}

} // namespace kvn::actions
