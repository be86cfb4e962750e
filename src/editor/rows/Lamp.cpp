/*
 * Draws the lamp by collecting its colour, toggle state, hover and height in the window into a
 * LampStyle and letting renderLamp produce the picture. The picture is made anew at device
 * resolution on each paint, so no cached image has to be invalidated when one of these values
 * changes.
 */
#include "editor/rows/Lamp.h"

#include "editor/rows/LampImages.h"
#include "editor/shell/KorvaneEditor.h"

namespace kvn
{

float devicePixelScale (juce::Graphics& g)
{
    return juce::jlimit (1.0f, 4.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
}

float lampLightY (bool inWindow, int centreY, int windowHeight)
{
    if (!inWindow)
        return 0.35f;
    // A centre at 200 in a window 800 high gives 0.25; a height of 0 counts as 1 to avoid dividing
    // by zero.
    return juce::jlimit (0.0f, 1.0f, static_cast<float> (centreY) / static_cast<float> (std::max (windowHeight, 1)));
}

Lamp::Lamp()
    : juce::Button ("lamp")
{
}

void Lamp::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const int w = getWidth(), h = getHeight();
    auto* window = findParentComponentOfClass<KorvaneEditor>();
    const juce::Point<int> centre = window != nullptr ? window->getLocalPoint (this, juce::Point<int> (w / 2, h / 2)) : juce::Point<int>();

    const float scale = devicePixelScale (g);
    // Rendering at device pixels keeps the lamp sharp: 20 units at scale 1.5 give 30 pixels.
    int pxW = juce::roundToInt (static_cast<float> (w) * scale), pxH = juce::roundToInt (static_cast<float> (h) * scale);
    // A side that rounds to 0 still gets one pixel, so the image has a valid size.
    pxW = pxW < 2 ? 1 : pxW;
    pxH = pxH < 2 ? 1 : pxH;

    LampStyle style;
    style.red = colour.getFloatRed();
    style.green = colour.getFloatGreen();
    style.blue = colour.getFloatBlue();
    style.on = getToggleState();
    style.glow = highlighted ? 1.0f : 0.0f;
    style.lightY = lampLightY (window != nullptr, centre.y, window != nullptr ? window->getHeight() : 1);

    g.drawImage (renderLamp (pxW, pxH, style), getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}

} // namespace kvn
