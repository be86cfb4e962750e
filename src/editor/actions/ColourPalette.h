#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace kvn::actions
{

/** A hit and paint area of the palette: 1 the header, 4 the
    saturation/brightness field, 5 the hue bar. */
struct PaletteItem
{
    juce::Rectangle<int> bounds;
    int kind = 0;
    int index = 0;
};

/** Where the palette goes in its window: beside the anchor (px, window
    coordinates), below it or, without room, above it, kept 4 px inside the
    window and cut to the window less 8 px. */
juce::Rectangle<int> placePalette (juce::Rectangle<int> anchor, juce::Point<int> size, juce::Point<int> window, bool alignLeft);

/** The hue, saturation and brightness the palette opens on for a track's
    colour (0: none, shown as 0xff5a6fd0): the colour's hue, a saturation of
    at least 0.25 and a brightness in 0.25..1. */
struct PaletteHsv
{
    float hue = 0.0f, saturation = 0.0f, brightness = 0.0f;
};
PaletteHsv paletteStart (std::uint32_t colour);

/** The colour under a point of the field (palette coordinates). */
std::uint32_t fieldColourAt (juce::Rectangle<int> field, juce::Point<int> p, float hue);

/** The colour palette over the window in which the user picks a track's
    colour: a header (a click folds the field away or back), a
    saturation/brightness field (moving previews, a click commits) and a hue
    bar (dragging previews). It fades and slides in over 0.18 s and out over
    0.12 s, on a blurred copy of the window behind it. Message thread. */
class ColourPalette
    : public juce::Component
    , private juce::Timer
{
public:
    explicit ColourPalette (std::uint32_t trackColour, bool groupMember);
    ~ColourPalette() override;

    /** Rebuilds the items, the separator's place and the size from the expansion. */
    void layoutItems();
    /** The item under a point, -1 none (tried last first). */
    int itemAt (juce::Point<int> p) const;
    /** Previews the colour under the point (withHue: the hue bar too). */
    void pickAt (juce::Point<int> p, bool withHue);
    /** Starts the opening animation (slide px, negative from the right). */
    void startOpening (float slidePx);
    /** Starts the closing animation; nothing when it runs already. */
    void startClosing();
    /** One step of the animations (the 16 ms timer runs it). */
    void step();

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void paint (juce::Graphics& g) override;

    std::uint32_t colour = 0;
    bool groupMember = false;
    int hovered = -1;
    bool closing = false;
    double animStart = 0.0;
    float slide = 0.0f;
    bool expanded = true;
    float expansion = 1.0f;
    double expandStart = 0.0;
    float hue = 0.0f, saturation = 0.25f, brightness = 0.25f;
    bool previewing = false;
    juce::Image fieldImage;
    float fieldImageHue = -1.0f;
    juce::Image backdrop;
    juce::Rectangle<int> backdropArea;
    int separatorY = 0;
    std::vector<PaletteItem> items;
    /** The x the palette stands at when its slide is over. */
    int restingX = 0;

    std::function<void (std::uint32_t)> onCommit;
    std::function<void (std::uint32_t)> onPreview;
    std::function<void()> onClosed;
    std::function<void()> onDismiss;
    std::function<void()> onResize;

private:
    void timerCallback() override { step(); }
    int alphaShown = -1;
};

} // namespace kvn::actions
