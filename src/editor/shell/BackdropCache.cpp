/*
 * Builds and paints a window's background picture, and hands out a blurred copy of it.
 * paintBackground asks entryFor for an entry that fits the window; on a miss, entryFor takes the
 * picture from pictureSource, lays it out, blurs a reduced copy and stores both. The pointer shown
 * then marks the entry in use, and sharedBackdrop reads its blurred copy from there, so it has
 * nothing to give until an entry was found or built.
 */
#include "editor/shell/BackdropCache.h"

#include "editor/shell/EditorServices.h"
#include "editor/shell/Theme.h"
#include "editor/shell/ThemePictures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cmath>

namespace kvn
{

int backgroundCacheHeight (int windowWidth, int windowHeight, int displayMinimum, int pictureWidth, int pictureHeight)
{
    // Rounding up keeps the scaled picture from falling a row short: a 1600 x 1001 picture at
    // window width 1000 gives 625.6, so 626.
    const auto scaled = (int) std::ceil ((double) windowWidth * (double) pictureHeight / (double) std::max (pictureWidth, 1));
    return std::max ({ windowHeight, displayMinimum, scaled });
}

int backgroundSourceTop (int cacheHeight, int windowHeight)
{
    // A layout 1040 high in a window 600 high starts at row 220, leaving 220 rows hidden above and
    // below.
    return std::max (0, (cacheHeight - windowHeight) / 2);
}

juce::Image layOutBackground (const juce::Image& picture, int width, int height, bool mirrored)
{
    juce::Image out (juce::Image::RGB, std::max (width, 1), std::max (height, 1), true, juce::SoftwareImageType());
    if (!picture.isValid())
        return out;
    juce::Graphics g (out);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Maps x to width - x. The picture is centred, so mirroring leaves it covering the same area.
    if (mirrored)
        g.addTransform (juce::AffineTransform (-1.0f, 0.0f, (float) width, 0.0f, 1.0f, 0.0f));
    const auto pw = (float) picture.getWidth(), ph = (float) picture.getHeight();
    // The larger ratio covers both sides and the overhang is cropped: 1600 x 1000 into 1000 x 1040
    // takes 1.04, not 0.625, and is drawn 1664 wide from x = -332.
    const float s = std::max ((float) width / pw, (float) height / ph);
    g.drawImageTransformed (
        picture, juce::AffineTransform::scale (s).translated (((float) width - pw * s) / 2.0f, ((float) height - ph * s) / 2.0f));
    return out;
}

juce::Image blurredBackdrop (const juce::Image& background, juce::Colour tint, float tintAlpha)
{
    const auto side = [] (int v) { return v < 3 ? 2 : v; };
    const int ws = side (background.getWidth() / 6), hs = side (background.getHeight() / 6);
    // juce::Image copies share pixels; converting the RGB layout to ARGB yields separate ones, so
    // the tint below stays out of the background.
    auto small = background.rescaled (ws, hs, juce::Graphics::highResamplingQuality).convertedToFormat (juce::Image::ARGB);
    {
        juce::Graphics g (small);
        g.setColour (tint.withAlpha (alphaByte (tintAlpha)));
        g.fillAll();
    }
    juce::ImageConvolutionKernel kernel (7);
    kernel.createGaussianBlur (2.6f);
    // Each pass reaches 3 pixels of the small copy, so two reach 6, about 36 pixels of the full
    // background.
    for (int pass = 0; pass < 2; ++pass)
        kernel.applyToImage (small, small, small.getBounds());
    return small;
}

const BackdropEntry* BackdropCache::entryFor (int width, int height, int theme, int displayMin)
{
    ++useCounter;
    // Width must match exactly, height only suffice: an entry 1040 high serves windows 600 and 900
    // high, but not 1100.
    for (auto& e : entries)
        if (e.width == width && e.theme == theme && e.height >= height)
        {
            e.lastUse = useCounter;
            shown = &e;
            return shown;
        }
    // Decoded only for a rebuild: the framework's image cache lets the picture go a few seconds after its last use.
    const auto picture = pictureSource ? pictureSource (theme) : juce::Image();
    // A failed decode leaves the entries and shown as they were, so current() still gives the
    // earlier entry.
    if (!picture.isValid())
        return nullptr;

    BackdropEntry entry;
    entry.width = width;
    entry.theme = theme;
    entry.height = backgroundCacheHeight (width, height, displayMin, picture.getWidth(), picture.getHeight());
    entry.background = layOutBackground (picture, width, entry.height, theme == 2);
    const auto& row = themeTable[(size_t) std::clamp (theme, 0, 2)];
    entry.blurred = blurredBackdrop (entry.background, juce::Colour (row.tint), row.pictureTintAlpha);
    entry.lastUse = useCounter;
    ++buildCount;

    // A taller window replaces its own entry; otherwise the least recently drawn goes first.
    entries.erase (
        std::remove_if (entries.begin(), entries.end(), [&] (const BackdropEntry& e) { return e.width == width && e.theme == theme; }),
        entries.end());
    // The entry of the same width and theme is already gone here, so rebuilding it taller pushes
    // out no other. With stamps 4, 9 and 7, the entry stamped 4 goes.
    if (entries.size() >= maxEntries)
        entries.erase (std::min_element (entries.begin(), entries.end(),
                                         [] (const BackdropEntry& a, const BackdropEntry& b) { return a.lastUse < b.lastUse; }));
    entries.push_back (std::move (entry));
    // Set last, because the erasing and push_back above can move the entries and invalidate
    // earlier pointers.
    shown = &entries.back();
    return shown;
}

const BackdropEntry* BackdropCache::current() const
{
    return shown;
}

WindowBackdrop BackdropCache::sharedBackdrop() const
{
    WindowBackdrop out;
    if (shown != nullptr)
    {
        // Shares the pixels by reference count, so the caller's image outlives the entry's
        // eviction.
        out.image = shown->blurred;
        out.builtWidth = shown->width;
        out.builtHeight = shown->height;
    }
    return out;
}

int BackdropCache::displayMinimum()
{
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        if (display.isMain)
            return display.userArea.getHeight();
    return 1200;
}

juce::Image BackdropCache::themeImage (int theme)
{
    const auto bytes = themePicture (theme);
    if (bytes.size == 0)
        return {};
    return juce::ImageCache::getFromMemory (bytes.data, (int) bytes.size);
}

void BackdropCache::paintBackground (juce::Graphics& g, int width, int height, int theme)
{
    // Painted first, so the window is filled even when no picture can be had.
    g.fillAll (juce::Colour (0xff161a24));
    const auto* entry = entryFor (width, height, theme, displayMinimum());
    if (entry == nullptr)
        return;
    const int top = backgroundSourceTop (entry->background.getHeight(), height);
    // The entry is exactly as wide as the window, so this copies pixels one to one.
    g.drawImage (entry->background, 0, 0, width, height, 0, top, width, height);
    const auto& row = themeTable[(size_t) std::clamp (theme, 0, 2)];
    const juce::Colour tint (row.tint);
    // The stored background is untinted, unlike its blurred copy, so the tint is added at each
    // paint.
    g.setColour (tint.withAlpha (alphaByte (row.pictureTintAlpha)));
    g.fillRect (0, 0, width, height);
    g.setColour (tint.withAlpha (alphaByte (row.headerTintAlpha)));
    g.fillRect (0, 0, width, 92);
}

} // namespace kvn
