/*
 * Fills the shared EditorServices table with lambdas that build this library's rows and controls
 * or forward to its functions. The window frame calls them through base types and so needs no
 * knowledge of the concrete classes. The table has to be filled before the frame calls an entry,
 * and a second run just assigns the same entries again.
 */
#include "editor/rows/InstallRows.h"

#include "editor/rows/GlassBtn.h"
#include "editor/rows/GroupFolderActions.h"
#include "editor/rows/GroupFolderRow.h"
#include "editor/rows/ObjectStrip.h"
#include "editor/rows/Overlays.h"
#include "editor/rows/PairLinks.h"
#include "editor/rows/ProgressSmoothing.h"
#include "editor/rows/RowProgressStripe.h"
#include "editor/rows/SpecRow.h"
#include "editor/rows/TextLinkButton.h"
#include "editor/rows/TrackRow.h"
#include "editor/shell/EditorServices.h"

namespace kvn
{

void installEditorRows()
{
    // This must stay a reference: a copy would leave the installed table unchanged.
    auto& services = EditorServices::installed();
    // The factories return a new object on every call and pass its ownership to the caller.
    services.makeTrackRow = [] { return std::make_unique<TrackRow>(); };
    // The status strip's bar is smoothed and drawn like the rows' own.
    services.smoothProgress = [] (const void* key, double raw) { return smoothProgress (key, raw); };
    services.drawRowProgress = [] (juce::Graphics& g, juce::Rectangle<int> area, double value, const void* key)
    { drawRowProgress (g, area, value, key); };
    services.makeTooltipWindow = [] (juce::Component& window) -> std::unique_ptr<juce::TooltipWindow>
    { return std::make_unique<FadeTip> (&window); };
    services.makeSpecRow = [] (int kind) -> std::unique_ptr<SpecRowView> { return std::make_unique<SpecRow> (kind); };
    services.makeObjectStrip = [] { return std::make_unique<ObjectStrip>(); };
    services.makeFolderRow = [] { return std::make_unique<GroupFolderRow>(); };
    // Wiring is a separate step after makeFolderRow, because it needs the editor and the group
    // that the row is to serve.
    services.wireFolderRow = [] (KorvaneEditor& editor, GroupFolderRowView& row, int group) { wireFolderRowActions (editor, row, group); };
    services.makePairLinks = [] { return std::make_unique<PairLinks>(); };
    services.makeListViewport = []() -> std::unique_ptr<juce::Viewport> { return std::make_unique<SmoothViewport>(); };
    // The return type is spelled out because the two branches return pointers to different
    // classes, which a lambda could not deduce.
    services.makeGlassButton = [] (bool fades) -> std::unique_ptr<juce::TextButton>
    {
        if (fades)
            return std::make_unique<FadeBtn>();
        return std::make_unique<GlassBtn>();
    };
    services.makeTextLink = []() -> std::unique_ptr<juce::Button> { return std::make_unique<TextLinkButton>(); };
    services.latchGlassButton = [] (juce::Button& button, float target)
    {
        // The frame holds plain juce::Button references, so the cast finds out whether this one
        // can latch; other buttons are left as they are.
        if (auto* glass = dynamic_cast<GlassBtn*> (&button))
            glass->setLatchTarget (target);
    };
    services.fadeGlassButton = [] (juce::Button& button, bool visible)
    {
        // A button that is not a FadeBtn is ignored here, and its visibility does not change
        // either.
        if (auto* fading = dynamic_cast<FadeBtn*> (&button))
            fading->fadeTo (visible, FadeBtn::nowSeconds());
    };
}

} // namespace kvn
