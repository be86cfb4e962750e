#pragma once

#include "editor/shell/BackdropCache.h"
#include "editor/shell/KvnLookAndFeel.h"
#include "editor/shell/WindowPainting.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvn
{

class DocumentController;
struct WindowBackdrop;

/** What one window draws with and what it paints under and over its
    children: the shared look-and-feel (the window holds it while it is
    open), its background pictures, the wordmark, the status strip, the
    output-test banner, the theme cross-fade, the drag marker and the notice
    without ARA. The window owns one and calls it from its paint,
    paintOverChildren and refresh tick. Message thread. */
class WindowLooks
{
public:
    /** Gives the window the shared look-and-feel and counts it among the
        document's windows (document null: a window without ARA). */
    WindowLooks (juce::Component& window, DocumentController* document);
    ~WindowLooks();

    /** What the window's paint shows beneath its children. */
    struct Under
    {
        int width = 0, height = 0;
        /** The wordmark's ripple, 1 just clicked .. 0 still. */
        float logoAnimation = 0.0f;
        /** The status strip (kind 0: none). */
        StripPaintInput strip;
    };
    void paint (juce::Graphics& g, const Under& under);

    /** What the window paints over its children. */
    struct Over
    {
        int width = 0, height = 0;
        juce::Image themeFadeImage;
        float themeFadeAmount = 0.0f;
        /** A track is being dragged and a mouse button is down. */
        bool dragging = false;
        DragMarker marker;
    };
    void paintOver (juce::Graphics& g, const Over& over);

    /** True when the document's test mode or its record changed since the
        last call (every window of the document then repaints). Tick. */
    bool testModeChanged();

    /** The blurred backdrop the rows draw behind their glass. */
    WindowBackdrop sharedBackdrop() const;

    BackdropCache backdrop;

    JUCE_DECLARE_NON_COPYABLE (WindowLooks)

private:
    juce::Component& window;
    DocumentController* document;
    LookAndFeelUser lookAndFeelUser;
    DocumentWindowCount windowCount;
    TestModeWatch testWatch;
};

} // namespace kvn
