/*
 * Collects what a window draws around its children and hands the work to the painting functions.
 * paint() goes from back to front: background, logo, then the strip and the test banner, which
 * need a document. paintOver() draws the theme fade first and above it either the notice for a
 * missing document or the drag marker.
 */
#include "editor/shell/WindowLooks.h"

#include "ara/DocumentController.h"
#include "editor/shell/EditorServices.h"
#include "editor/shell/HeaderLogo.h"
#include "editor/shell/Theme.h"

namespace kvn
{

WindowLooks::WindowLooks (juce::Component& w, DocumentController* d)
    : window (w)
    , document (d)
    , windowCount (d)
{
    window.setLookAndFeel (&sharedLookAndFeel());
}

WindowLooks::~WindowLooks()
{
    // Runs before the members are destroyed, so the window lets go of the look while
    // lookAndFeelUser still exists.
    window.setLookAndFeel (nullptr);
}

void WindowLooks::paint (juce::Graphics& g, const Under& under)
{
    backdrop.paintBackground (g, under.width, under.height, currentTheme());
    g.setColour (juce::Colours::white);
    drawHeaderLogo (g, under.logoAnimation, logoImage());
    if (document == nullptr)
        return;
    if (under.strip.kind != 0)
    {
        const auto& services = EditorServices::installed();
        paintStatusStrip (g, under.strip, { services.smoothProgress, services.drawRowProgress });
    }
    // Notes the state this paint shows; the result is not needed here.
    testWatch.changed (document);
    if (document->getOutputTestMode())
        paintTestBanner (g, document->testClearedChannels.load(), under.strip.bypassTab, under.width);
}

void WindowLooks::paintOver (juce::Graphics& g, const Over& over)
{
    paintThemeFade (g, over.themeFadeImage, over.themeFadeAmount, over.width, over.height);
    if (document == nullptr)
        paintNoAraNotice (g, over.width, over.height);
    else if (over.dragging)
        paintDragMarker (g, over.marker, over.width);
}

bool WindowLooks::testModeChanged()
{
    return testWatch.changed (document);
}

WindowBackdrop WindowLooks::sharedBackdrop() const
{
    return backdrop.sharedBackdrop();
}

} // namespace kvn
