/*
 * Holds the folder row's decisions as functions without state: a pointer position becomes a
 * gesture, a width becomes a layout, and a colour with a level becomes the look of the tab.
 * Results depend on the arguments alone, so the mouse, layout and paint code can call them in any
 * order.
 */
#include "editor/rows/GroupFolderRowRules.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

// A drag cancels the gesture before the position is looked at, and a right click on the body asks
// for nothing.
FolderGesture folderReleaseGesture (int x, bool rightButton, bool dragged) noexcept
{
    if (dragged)
        return FolderGesture::none;
    if (x <= folderStripRight)
        return rightButton ? FolderGesture::stripMenu : FolderGesture::stripClick;
    return rightButton ? FolderGesture::none : FolderGesture::folderClick;
}

FolderGesture folderDoubleClickGesture (int x, int nameRight, bool hasDoubleClickAction) noexcept
{
    if (x <= folderStripRight)
        return FolderGesture::none;
    // The name area reaches to at least x = 108, so a short name stays easy to hit; nameRight 145
    // extends it to 155.
    if (x >= 42 && x <= std::max (108, nameRight + 10))
        return FolderGesture::rename;
    return hasDoubleClickAction ? FolderGesture::doubleClick : FolderGesture::rename;
}

int folderRowMargin (int c) noexcept
{
    if (c < 17 || c > 255)
        return 18;
    // A free width of 255 gives 17 and 238 gives 9; smaller widths down to 17 get 8.
    const int m = (c - 220) / 2;
    return m < 9 ? 8 : m;
}

FolderRowLayout layoutFolderRow (int width, int roleColumnRight, bool rainbowVisible) noexcept
{
    FolderRowLayout l;
    const int c = std::max (0, width - roleColumnRight - 20);
    l.margin = folderRowMargin (c);
    // Half the free width, at least 220, but cut to what the margins leave. Width 700 with the
    // role column ending at 300 gives c = 380, margin 18 and rw = 220, so the switch starts at 454
    // and the solo button at 418.
    const int rw = std::min (std::max (c / 2, 220), std::max (c - 2 * l.margin, 0));
    l.rainbow = { width - 8 - l.margin - rw, 0, rw, 40 };
    const int r = rainbowVisible ? l.rainbow.getX() : width - 8;
    l.solo = { r - 36, 9, 26, 22 };
    return l;
}

juce::Rectangle<int> renameEditorBounds (int width) noexcept
{
    // The editor is 80 wide in rows up to 248 and reaches its full 260 at 428.
    return { 44, 4, std::min (std::max (width, 248) - 168, 260), 30 };
}

FolderTabLook folderTabLook (juce::Colour colour, float level, bool dimmed, float hover)
{
    FolderTabLook t;
    if (dimmed)
    {
        t.hue = colour.withMultipliedSaturation (0.25f).withMultipliedBrightness (0.45f);
        t.glow = 0.0f;
    }
    else
    {
        t.hue = colour.withMultipliedSaturation (1.12f);
        // The exponent lifts quiet levels: 0.25 becomes about 0.47. Negative levels are raised to
        // 0 first, since pow would return NaN for them.
        t.glow = std::clamp (std::pow (std::max (level, 0.0f), 0.55f), 0.0f, 1.0f);
    }
    const float g = t.glow;
    const auto base = t.hue.withMultipliedSaturation (0.7f);
    t.body = base.darker (0.22f).interpolatedWith (t.hue.brighter (0.28f + 0.45f * g), 0.18f + 0.82f * g);
    t.tabAlpha = 0.7f + 0.3f * g;
    t.tabWidth = 17.0f + 5.0f * g + 3.0f * hover;
    // Hovering shows the glow even on a dimmed or silent group.
    t.glowShown = g > 0.02f || hover > 0.0f;
    t.glowAlpha = std::max (0.22f + 0.7f * g, 0.38f * hover);
    t.glowWidth = 20.0f + 10.0f * g;
    t.shineAlpha = (0.42f + 0.2f * hover) * (0.45f + 0.55f * std::max (hover, g));
    return t;
}

juce::String cleanGroupName (const juce::String& typed)
{
    // Trimming comes first, so leading blanks do not use up the 40 characters.
    return typed.trim().substring (0, 40);
}

std::array<juce::Point<float>, 3> foldChevronPoints (bool open) noexcept
{
    constexpr float cx = 36.0f, cy = 20.0f, r = 4.0f;
    if (open)
        return { juce::Point<float> (cx - r, cy - r * 0.5f), juce::Point<float> (cx + r, cy - r * 0.5f),
                 juce::Point<float> (cx, cy + r * 0.75f) };
    return { juce::Point<float> (cx - r * 0.5f, cy - r), juce::Point<float> (cx - r * 0.5f, cy + r),
             juce::Point<float> (cx + r * 0.75f, cy) };
}

} // namespace kvn
