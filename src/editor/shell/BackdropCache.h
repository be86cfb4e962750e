#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace kvn
{

struct WindowBackdrop;

/** The theme's picture laid out for one window width, and its blurred
    one-sixth copy that rows draw behind their glass panels. */
struct BackdropEntry
{
    int width = 0;
    /** Height of the laid-out picture: at least the window's, the display's and the picture's own at this width. */
    int height = 0;
    int theme = 0;
    /** RGB, width x height. */
    juce::Image background;
    /** ARGB, width / 6 x height / 6, tinted and blurred twice. */
    juce::Image blurred;
    /** Use stamp for the eviction of the least recently drawn entry. */
    std::uint64_t lastUse = 0;
};

/** Height the background is laid out at: the window's height, the display
    minimum and the picture's height scaled to the window width, whichever
    is largest. Pure. */
int backgroundCacheHeight (int windowWidth, int windowHeight, int displayMinimum, int pictureWidth, int pictureHeight);

/** First row of the laid-out background that the window shows: the middle band. Pure. */
int backgroundSourceTop (int cacheHeight, int windowHeight);

/** The picture scaled to cover width x height, centred; mirrored left to
    right when asked (the air theme). RGB. */
juce::Image layOutBackground (const juce::Image& picture, int width, int height, bool mirrored);

/** The one-sixth copy of a laid-out background (each side at least 2),
    tinted with tint at tintAlpha and blurred twice with a 7 x 7 Gaussian
    kernel of radius 2.6. ARGB. */
juce::Image blurredBackdrop (const juce::Image& background, juce::Colour tint, float tintAlpha);

/** One window's background pictures: a few entries keyed by width and theme
    (a window that switches themes or widths back and forth does not redo
    the work), the least recently drawn one dropped past maxEntries. A
    window that only gets shorter keeps its entry; a taller one than the
    entry rebuilds it. Message thread. */
class BackdropCache
{
public:
    static constexpr size_t maxEntries = 3;

    /** The entry for the window's size and theme, built when missing, or null
        when the theme's picture cannot be decoded. displayMinimum: the
        smallest height to lay out (the main display's). */
    const BackdropEntry* entryFor (int width, int height, int theme, int displayMinimum);

    /** The entry last returned by entryFor (what the window shows), or null;
        valid until the next call of entryFor. */
    const BackdropEntry* current() const;

    /** The blurred picture the window shows with the size it stands for, as
        the rows take it (empty before the first paint). */
    WindowBackdrop sharedBackdrop() const;

    /** Entries held. */
    size_t size() const { return entries.size(); }
    /** Builds since construction (tests and logs). */
    int builds() const { return buildCount; }

    /** The main display's user-area height, 1200 without a main display. */
    static int displayMinimum();

    /** The decoded picture of a theme (through the framework's image cache), invalid when it cannot be decoded. */
    static juce::Image themeImage (int theme);

    /** Where the pictures come from (themeImage; tests give others). */
    std::function<juce::Image (int theme)> pictureSource = themeImage;

    /** Paints the window's background: the plain fill, the laid-out picture's
        middle band, the theme tint and the header band (the two without a
        decodable picture are left out). */
    void paintBackground (juce::Graphics& g, int width, int height, int theme);

private:
    std::vector<BackdropEntry> entries;
    const BackdropEntry* shown = nullptr;
    std::uint64_t useCounter = 0;
    int buildCount = 0;
};

} // namespace kvn
