#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

namespace kvn
{

class DocumentController;

/** What the status strip shows, as the refresh left it in the window. */
struct StripPaintInput
{
    /** 0 none; 2 analysis and 4 background phase without a panel; 6 the
        sources changed (red panel); others the ordinary panel. */
    int kind = 0;
    juce::String title, detail;
    /** The percentage text the strip logic keeps (empty none). */
    juce::String percent;
    /** 0..1, below 0 none; its address keys the bar's smoothing. */
    const double* progress = nullptr;
    /** Kind 1: 1 the result still changes, 2 it has settled, 0 no word. */
    int liveState = 0;
    float liveGlow = 0.0f;
    /** The theme's shade over the panel's glass and the colour of the live
        word's line (ARGB). */
    std::uint32_t shade = 0;
    std::uint32_t secondText = 0xffdfe6ee;
    int windowWidth = 0;
    /** The bypass tab's bounds in the window. */
    juce::Rectangle<int> bypassTab;
    /** x of the strip's apply link in the window. */
    int applyLinkX = 0;
};

/** The strip's boxes, from the window width, the bypass tab and the apply link. Pure. */
struct StripGeometry
{
    int left = 0, w = 0, pw = 0, x0 = 0;
    /** Width of the title box. */
    int titleWidth = 0;
    /** Width of the text column, before the live word takes its part. */
    int textWidth = 0;
};
StripGeometry stripGeometry (const StripPaintInput& in);

/** The percentage the strip shows for a smoothed fraction: "42 %". Pure. */
juce::String stripPercentText (double smoothedFraction);

/** How the strip's bar is smoothed and drawn (the rows' progress line);
    empty: the raw value and a plain bar. */
struct StripProgressDrawing
{
    std::function<double (const void* key, double raw)> smooth;
    std::function<void (juce::Graphics&, juce::Rectangle<int>, double value, const void* key)> draw;
};

/** Draws the status strip. Message thread (inside paint). */
void paintStatusStrip (juce::Graphics& g, const StripPaintInput& in, const StripProgressDrawing& progress);

/** The output-test banner's text for the record of cleared outputs (bit 1 a
    stereo output's right channel, bit 2 a mono output), translated. */
juce::String testBannerText (int clearedChannels);

/** The banner's pill for a text tw px wide: centred under the bypass tab,
    never left of 204, kept inside the right edge and ending 2 px above the
    track list (which starts at y 92). Pure. */
juce::Rectangle<int> testBannerBounds (int textWidth, juce::Rectangle<int> bypassTab, int windowWidth);

/** Draws the output-test banner under the bypass tab. */
void paintTestBanner (juce::Graphics& g, int clearedChannels, juce::Rectangle<int> bypassTab, int windowWidth);

/** The notice of a window without ARA: a dark veil under the header (y 92 on), a title and two lines. */
void paintNoAraNotice (juce::Graphics& g, int width, int height);

/** Opacity of the picture before a theme change at fade amount a: smoothstep. Pure. */
float themeFadeOpacity (float amount);

/** Draws the picture of the window before the theme change over the new one. */
void paintThemeFade (juce::Graphics& g, const juce::Image& before, float amount, int width, int height);

/** The drag marker of a track being moved in the list. */
struct DragMarker
{
    int lineY = -1;
    juce::Rectangle<int> target;
    /** -2 no group (a neutral outline), else the target's colour is used. */
    int targetGroup = -1000;
    std::uint32_t targetColour = 0;
};
void paintDragMarker (juce::Graphics& g, const DragMarker& marker, int width);

//==============================================================================
// Mouse and keys

/** What a press on the window's own surface does. */
enum class WindowPress
{
    none,
    clearSelection, ///< on the empty list or below the header
    startRipple,    ///< a plain click on the header's left part
    toggleTestMode  ///< a Shift-click there
};

/** The press at pos (in the pressed component's coordinates) on the row
    container or on the window itself. Pure. */
WindowPress windowPressAction (bool onRowContent, bool onWindow, juce::Point<int> pos, bool shift);

/** What a key does in the window. */
enum class WindowKey
{
    none,
    undo,
    redo,
    escape
};
WindowKey windowKeyAction (const juce::KeyPress& key);

/** Switches the document's output test mode (a Shift-click on the wordmark)
    and logs the gesture; switching it off forgets what it cleared. Without a
    document only the log line is written. Returns true when the window
    should repaint. Message thread. */
bool toggleOutputTestMode (DocumentController* document, bool eventShift, bool liveShift);

/** The state of the test mode a window showed at its last paint, so that
    every window of the document repaints when any of them switches it. */
struct TestModeWatch
{
    bool shownOn = false;
    int shownCleared = 0;
    /** True when the document's mode or record differ from what was shown (and notes them). */
    bool changed (const DocumentController* document);
};

/** Counts the open windows of each document: the last window of a document
    to close switches its output test mode off and lifts its solo mute, so
    that neither outlives the windows that show it. Message thread. */
class DocumentWindowCount
{
public:
    explicit DocumentWindowCount (DocumentController* document);
    ~DocumentWindowCount();

    /** Open windows of the document. */
    static int of (const DocumentController* document);

    JUCE_DECLARE_NON_COPYABLE (DocumentWindowCount)

private:
    DocumentController* document;
};

} // namespace kvn
