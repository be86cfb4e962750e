/*
 * Draws and runs a small popup in which the user picks a colour, and reports the choice through
 * callbacks. Mouse events are resolved by itemAt against the items that layoutItems built; pickAt
 * turns the point into a hue or a saturation and brightness and previews the colour, while mouseUp
 * commits one or folds the field. The fade with its slide and the fold are both computed from the
 * clock in step, which the timer calls until they are over. The owner has to set restingX before
 * startOpening, because step places the palette by it.
 */
#include "editor/actions/ColourPalette.h"

#include "editor/actions/Colours.h"
#include "platform/os/Clock.h"
#include "shell/Guard.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>

namespace kvn::actions
{
namespace
{
constexpr int paletteWidth = 247;
constexpr double openSeconds = 0.18, closeSeconds = 0.12, expandSeconds = 0.22;
constexpr std::uint32_t noColourShown = 0xff5a6fd0;

const juce::Rectangle<int> headerBounds (6, 12, 235, 28);
const juce::Rectangle<int> fieldBounds (12, 42, 223, 92);
const juce::Rectangle<int> hueBarBounds (12, 142, 223, 12);

double now()
{
    return os::highResolutionMilliseconds() / 1000.0;
}

juce::Colour argb (std::uint32_t c)
{
    return juce::Colour (c);
}

juce::Colour hsv (float h, float s, float v)
{
    return argb (hsvColour (h, s, v));
}
} // namespace

juce::Rectangle<int> placePalette (juce::Rectangle<int> a, juce::Point<int> size, juce::Point<int> window, bool alignLeft)
{
    const int maxW = std::max (window.x - 8, 0), maxH = std::max (window.y - 8, 0);
    const int w = size.x, h = size.y;
    int x = alignLeft ? a.getX() + 18 : a.getRight() - w - 18;
    // The upper bound is raised to 4 so that clamp gets a valid range. In a window 200 wide, maxW
    // is 192 and a palette of 247 goes to x = 4, cut to 192.
    x = std::clamp (x, 4, std::max (maxW - w + 4, 4));
    int y = a.getBottom() + 4;
    // The palette flips above the anchor when its lower edge would pass the window's bottom less
    // 4. In a window 600 high, with an anchor from 400 to 430 and a height of 176, 430 + 4 + 176 =
    // 610 exceeds 596, so y becomes 400 - 4 - 176 = 220.
    if (maxH + 4 < h + a.getBottom() + 4)
        y = a.getY() - 4 - h;
    y = std::clamp (y, 4, std::max (maxH - h + 4, 4));
    return { x, y, std::min (w, maxW), std::min (h, maxH) };
}

PaletteHsv paletteStart (std::uint32_t colour)
{
    const auto c = colour != 0 ? colour : noColourShown;
    const auto h = colourToHsv (c);
    const auto largest = std::max ({ (c >> 16) & 0xffu, (c >> 8) & 0xffu, c & 0xffu });
    return { (float) h.hue, std::max ((float) h.saturation, 0.25f), std::clamp ((float) largest / 255.0f, 0.25f, 1.0f) };
}

std::uint32_t fieldColourAt (juce::Rectangle<int> field, juce::Point<int> p, float hue)
{
    const auto s = std::clamp ((float) (p.x - field.getX()) / (float) field.getWidth(), 0.0f, 1.0f);
    // Brightness runs from 1 at the top to 0.25 at the bottom, so nothing darker than a quarter
    // can be picked; halfway down it is 0.625.
    const auto v = 0.25f + 0.75f * std::clamp (1.0f - (float) (p.y - field.getY()) / (float) field.getHeight(), 0.0f, 1.0f);
    return hsvColour (hue, s, v);
}

ColourPalette::ColourPalette (std::uint32_t trackColour, bool member)
    : colour (trackColour)
    , groupMember (member)
{
    const auto start = paletteStart (trackColour);
    hue = start.hue;
    saturation = start.saturation;
    brightness = start.brightness;
    setWantsKeyboardFocus (true);
    layoutItems();
}

ColourPalette::~ColourPalette()
{
    stopTimer();
}

void ColourPalette::layoutItems()
{
    items = { { headerBounds, 1, 0 } };
    // paint draws the field on the same threshold; change both together, or a visible field would
    // take no clicks.
    if (expansion > 0.98f)
    {
        items.push_back ({ fieldBounds, 4, 0 });
        items.push_back ({ hueBarBounds, 5, 0 });
    }
    // Unfolded, the separator is at 42 + 122 = 164 and the height is 176; folded they are 42 and
    // 54. Half way, 61 is added to each.
    const int e = (int) std::lround (122.0f * expansion);
    separatorY = 42 + e;
    setSize (paletteWidth, 54 + e);
}

int ColourPalette::itemAt (juce::Point<int> p) const
{
    for (int i = (int) items.size(); --i >= 0;)
        if (items[(size_t) i].bounds.contains (p))
            return i;
    return -1;
}

void ColourPalette::pickAt (juce::Point<int> p, bool withHue)
{
    const auto i = itemAt (p);
    if (i < 0)
        return;
    const auto& item = items[(size_t) i];
    if (item.kind == 5 && withHue)
    {
        // Hue stays below 1, which would be the same red as 0. A new hue is only previewed here;
        // it reaches onCommit through a click in the field.
        hue = std::clamp ((float) (p.x - item.bounds.getX()) / (float) item.bounds.getWidth(), 0.0f, 0.999f);
        previewing = true;
        if (onPreview)
            onPreview (hsvColour (hue, saturation, brightness));
        repaint();
    }
    else if (item.kind == 4)
    {
        const auto c = fieldColourAt (item.bounds, p, hue);
        // The marker is drawn where the 8-bit colour really lies.
        const auto back = colourToHsv (c);
        // The hue is not read back with these two, since a grey from the field's left edge has
        // none and the bar's setting would be lost.
        saturation = (float) back.saturation;
        brightness = (float) back.value;
        previewing = true;
        if (onPreview)
            onPreview (c);
        repaint();
    }
}

void ColourPalette::startOpening (float slidePx)
{
    slide = slidePx;
    animStart = now();
    closing = false;
    startTimer (16);
    // Applies the first position and opacity at once, so that the palette does not show at its
    // resting place until the first timer tick.
    step();
}

void ColourPalette::startClosing()
{
    // A second call would restart the clock and bring the fading palette back to full opacity.
    if (closing)
        return;
    closing = true;
    animStart = now();
    startTimer (16);
}

void ColourPalette::step()
{
    const double t = now();
    const double p = std::clamp ((t - animStart) / (closing ? closeSeconds : openSeconds), 0.0, 1.0);
    // Both curves start fast and slow down towards the end. Half way through, a is 0.75 when
    // opening and 0.25 when closing, so the palette is a quarter or three quarters of the slide
    // away from rest.
    const double a = closing ? (1.0 - p) * (1.0 - p) : 1.0 - (1.0 - p) * (1.0 - p);
    const int alpha = std::clamp ((int) std::lround (255.0 * a), 0, 255);
    if (alpha != alphaShown)
    {
        alphaShown = alpha;
        setAlpha ((float) alpha / 255.0f);
    }
    setTopLeftPosition (restingX + (int) std::lround ((1.0 - a) * slide), getY());

    float target = expanded ? 1.0f : 0.0f;
    if (expandStart > 0.0)
    {
        const auto x = (float) std::clamp ((t - expandStart) / expandSeconds, 0.0, 1.0);
        // Smoothstep, which eases in and out: a quarter of the time gives 0.15625, half gives 0.5.
        // It is exactly 1 at the end, so the equality test that stops the timer is met.
        const auto s = x * x * (3.0f - 2.0f * x);
        target = expanded ? s : 1.0f - s;
    }
    if (target != expansion)
    {
        expansion = target;
        layoutItems();
        if (onResize)
            onResize();
        repaint();
    }
    // The timer serves both animations, so it stops only when both are over. onClosed comes last,
    // and step touches no member after it.
    if (p >= 1.0 && expansion == (expanded ? 1.0f : 0.0f))
    {
        stopTimer();
        if (closing && onClosed)
            onClosed();
    }
}

void ColourPalette::mouseMove (const juce::MouseEvent& e)
{
    guarded ("ColourPalette::mouseMove",
             [&]
             {
                 const auto i = itemAt (e.getPosition());
                 if (i >= 0 && items[(size_t) i].kind == 4)
                     pickAt (e.getPosition(), false);
                 if (i != hovered)
                 {
                     hovered = i;
                     repaint();
                 }
             });
}

void ColourPalette::mouseExit (const juce::MouseEvent&)
{
    guarded ("ColourPalette::mouseExit",
             [&]
             {
                 hovered = -1;
                 // Zero tells the listener that the preview has ended. previewing is still set
                 // after a commit, so leaving the palette then sends it too.
                 if (previewing && onPreview)
                     onPreview (0);
                 previewing = false;
                 repaint();
             });
}

void ColourPalette::mouseDown (const juce::MouseEvent& e)
{
    guarded ("ColourPalette::mouseDown", [&] { pickAt (e.getPosition(), true); });
}

void ColourPalette::mouseDrag (const juce::MouseEvent& e)
{
    guarded ("ColourPalette::mouseDrag", [&] { pickAt (e.getPosition(), true); });
}

void ColourPalette::mouseUp (const juce::MouseEvent& e)
{
    guarded ("ColourPalette::mouseUp",
             [&]
             {
                 const auto i = itemAt (e.getPosition());
                 if (i < 0)
                     return;
                 const auto& item = items[(size_t) i];
                 if (item.kind == 1)
                 {
                     expanded = !expanded;
                     expandStart = now();
                     // step stops the timer when nothing moves, so the fold has to start it again.
                     startTimer (16);
                 }
                 else if (item.kind == 4 && onCommit)
                 {
                     // The value committed comes from the release point itself, not from
                     // the 8-bit colour the marker was set from.
                     onCommit (fieldColourAt (item.bounds, e.getPosition(), hue));
                 }
             });
}

bool ColourPalette::keyPressed (const juce::KeyPress& key)
{
    return guardedOr ("ColourPalette::keyPressed", false,
                      [&]
                      {
                          const auto mods = key.getModifiers();
                          if (key.getKeyCode() == juce::KeyPress::escapeKey && !mods.isShiftDown() && !mods.isCtrlDown()
                              && !mods.isAltDown())
                          {
                              if (onDismiss)
                                  onDismiss();
                              return true;
                          }
                          return false;
                      });
}

void ColourPalette::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    juce::Path clip;
    clip.addRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 10.0f);
    g.reduceClipRegion (clip);

    if (backdrop.isValid())
    {
        // The backdrop stays aligned with the window behind while the palette slides.
        const auto offset = (float) (getX() - restingX);
        // restingX cancels out: the area moves by -getX() and -getY(), from the parent's
        // coordinates to the palette's.
        const auto area = backdropArea.toFloat().translated (-(float) restingX - offset, -(float) getY());
        g.drawImage (backdrop, area, juce::RectanglePlacement::stretchToFit);
    }
    g.fillAll (argb (0x80161c28));
    g.setGradientFill (juce::ColourGradient (argb (0x14ffffff), 0.0f, 0.0f, argb (0x00ffffff), 0.0f, 60.0f, false));
    g.fillRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, 9.0f);

    const auto header = headerBounds.toFloat();
    if (hovered >= 0 && items[(size_t) hovered].kind == 1)
    {
        g.setColour (argb (0x14ffffff));
        g.fillRoundedRectangle (header, 6.0f);
    }
    const juce::Rectangle<float> ring (header.getX() + 6.0f, header.getY() + 4.0f, 20.0f, 20.0f);
    const auto centre = ring.getCentre();
    for (int k = 0; k < 48; ++k)
    {
        juce::Path segment;
        segment.addPieSegment (ring, juce::MathConstants<float>::twoPi * (float) k / 48.0f,
                               juce::MathConstants<float>::twoPi * ((float) k + 1.08f) / 48.0f, 0.6f);
        g.setColour (hsv ((float) k / 48.0f, 0.62f, 0.92f));
        g.fillPath (segment);
    }
    juce::ignoreUnused (centre);
    g.setColour (previewing ? hsv (hue, saturation, brightness) : argb (colour != 0 ? colour : 0xff2a3040));
    g.fillEllipse (ring.getX() + 5.5f, ring.getY() + 5.5f, 9.0f, 9.0f);
    g.setColour (argb (0xdbffffff));
    g.setFont (14.0f);
    const auto textArea = headerBounds.withTrimmedLeft (36);
    g.drawText (translate (groupMember ? "Цвет группы" : "Цвет дорожки"), textArea, juce::Justification::centredLeft);
    g.setColour (argb (0x85ffffff));
    g.setFont (12.0f);
    g.drawText (juce::String::fromUTF8 (expanded ? "▴" : "▾"), textArea.withTrimmedRight (8), juce::Justification::centredRight);

    if (expansion > 0.98f)
    {
        // The 96 by 48 image depends on the hue alone, so it is rebuilt only when that changes and
        // is stretched to the field on each paint.
        if (!fieldImage.isValid() || fieldImageHue != hue)
        {
            fieldImage = juce::Image (juce::Image::ARGB, 96, 48, false);
            for (int i = 0; i < 48; ++i)
                for (int j = 0; j < 96; ++j)
                    fieldImage.setPixelAt (j, i, hsv (hue, (float) j / 95.0f, 0.25f + 0.75f * (1.0f - (float) i / 47.0f)));
            fieldImageHue = hue;
        }
        const auto field = fieldBounds.toFloat();
        {
            // The rounded clip must end with this block: the hue bar lies below the field and
            // would otherwise be cut off, as would part of a marker at the field's edge.
            const juce::Graphics::ScopedSaveState saved (g);
            juce::Path rounded;
            rounded.addRoundedRectangle (field, 6.0f);
            g.reduceClipRegion (rounded);
            g.drawImage (fieldImage, field, juce::RectanglePlacement::stretchToFit);
        }
        const auto mx = field.getX() + field.getWidth() * saturation;
        // Inverse of the mapping in fieldColourAt: a brightness of 0.625 puts the marker in the
        // middle of the field.
        const auto my = field.getY() + field.getHeight() * (1.0f - (brightness - 0.25f) / 0.75f);
        g.setColour (argb (0xffffffff));
        g.drawEllipse (mx - 5.0f, my - 5.0f, 10.0f, 10.0f, 1.4f);
        g.setColour (argb (0x73000000));
        g.drawEllipse (mx - 6.2f, my - 6.2f, 12.4f, 12.4f, 0.7f);

        const auto bar = hueBarBounds.toFloat();
        juce::ColourGradient hues (argb (0xffeb5959), bar.getX(), 0.0f, argb (0xffeb595a), bar.getRight(), 0.0f, false);
        // Without these stops the gradient would blend two nearly equal reds and the bar would
        // show no other hue.
        for (int i = 1; i < 12; ++i)
            hues.addColour ((double) i / 12.0, hsv ((float) i / 12.0f, 0.62f, 0.92f));
        g.setGradientFill (hues);
        g.fillRoundedRectangle (bar, 6.0f);
        g.setColour (argb (0xffffffff));
        g.drawRoundedRectangle (bar.getX() + hue * bar.getWidth() - 3.0f, bar.getY() - 2.0f, 6.0f, 16.0f, 3.0f, 1.4f);
    }
    g.setColour (argb (0x1affffff));
    g.fillRect (12, separatorY, getWidth() - 24, 1);
}

} // namespace kvn::actions
