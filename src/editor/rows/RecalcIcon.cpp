#include "editor/rows/RecalcIcon.h"

#include "shell/Guard.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

void RecalcIcon::mouseUp (const juce::MouseEvent& e)
{
    guarded ("RecalcIcon::mouseUp",
             [&]
             {
                 if (busy)
                     return;
                 // The click counts only when the button comes up over the icon.
                 if (e.x < 0 || e.y < 0 || e.x >= getWidth() || e.y >= getHeight())
                     return;
                 if (onClick)
                     onClick (e.mods.isRightButtonDown());
             });
}

void RecalcIcon::paint (juce::Graphics& g)
{
    const float w = (float) std::max (getWidth() - 2, 0);
    const float h = (float) std::max (getHeight() - 2, 0);

    float a = 0.72f;
    if (isMouseOver (true) && !busy)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x29));
        g.fillEllipse (1.0f, 1.0f, w, h);
        a = 1.0f;
    }
    if (busy)
        a = 0.3f;
    // Nearest alpha byte with ties to even: 0xb8, 0xff and 0x4c.
    const auto alpha = (juce::uint8) std::nearbyint (a * 255.0f);
    g.setColour (juce::Colour ((juce::uint8) 0xf4, (juce::uint8) 0xee, (juce::uint8) 0xf3, alpha));

    const float cx = w / 2.0f + 1.0f, cy = h / 2.0f + 1.0f;
    const float r = 0.31f * w;
    if (r <= 0.0f)
        return;
    const juce::PathStrokeType stroke (1.1f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path arc;
    arc.addCentredArc (cx, cy, r, r, 0.0f, 1.12f * juce::MathConstants<float>::pi, 2.78f * juce::MathConstants<float>::pi, true);
    g.strokePath (arc, stroke);

    // An open V at the end of the arc (end angle 140.4 degrees from 12 o'clock).
    const float s = 0.6374242f, c = 0.77051306f;
    const juce::Point<float> end (cx + s * r, cy + c * r), d (-c, s), n (s, c);
    const float len = 0.62f * r;
    const auto tip = end + d * (0.3f * len);
    const auto back = tip - d * len;
    juce::Path head;
    head.startNewSubPath (back - n * (0.62f * len));
    head.lineTo (tip);
    head.lineTo (back + n * (0.62f * len));
    g.strokePath (head, stroke);
}

} // namespace kvn
