/*
 * Tests a switch whose look fades between off and on and whose pictures are rendered once and then
 * cached. State changes go through followState, which starts the timer, and advance, which moves
 * the shown state by the time passed; both take milliseconds, so no real waiting is needed.
 * Pictures are compared by summed alpha and mean colour instead of against stored images. The
 * theme and the picture cache are shared by the whole process, so the tests restore the first and
 * flush the second.
 */
#include "editor/rows/RainbowBtn.h"

#include "editor/rows/RowsLook.h"
#include "editor/rows/TrackRow.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
/** Sum of alpha over the image, 0..255 per pixel. */
double totalAlpha (const juce::Image& image)
{
    double sum = 0.0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            sum += image.getPixelAt (x, y).getAlpha();
    return sum;
}

/** Mean colour of the visible pixels, weighted by alpha. */
juce::Colour meanColour (const juce::Image& image)
{
    double r = 0, g = 0, b = 0, a = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Weighting by alpha keeps transparent pixels from pulling the mean toward black.
            const double w = c.getAlpha();
            r += w * c.getRed();
            g += w * c.getGreen();
            b += w * c.getBlue();
            a += w;
        }
    // A blank image has no weight to divide by and gives the default, transparent colour.
    return a > 0 ? juce::Colour ((juce::uint8) (r / a), (juce::uint8) (g / a), (juce::uint8) (b / a)) : juce::Colour();
}

// Sets the process-wide theme for one scope and puts the earlier one back on exit, including when
// a failed ASSERT returns early. The old value is read in the initialiser list, before the
// constructor body overwrites it.
class ScopedNight
{
public:
    explicit ScopedNight (bool night)
        : previous (rowsLook::nightTheme())
    {
        rowsLook::setNightTheme (night);
    }
    ~ScopedNight() { rowsLook::setNightTheme (previous); }

private:
    bool previous;
};
} // namespace

TEST (RainbowBtn, FirstPaintShowsTheStateAtOnceAndATransitionTakesPointSevenSeconds)
{
    RainbowBtn b;
    EXPECT_EQ (b.getName(), "spectrum");
    b.setToggleState (true, juce::dontSendNotification);
    b.followState (1000.0);
    // The first call adopts the toggle state without a fade, so a newly shown button does not
    // animate.
    EXPECT_EQ (b.shownState, 1.0f);
    EXPECT_FALSE (b.isTimerRunning());

    b.setToggleState (false, juce::dontSendNotification);
    b.followState (1000.0);
    EXPECT_TRUE (b.isTimerRunning());
    EXPECT_TRUE (b.advance (1350.0));
    // 350 of 700 ms would be half the way, but the step is capped at 0.25, so 1.0 becomes 0.75. A
    // late timer tick therefore cannot make the look jump.
    EXPECT_FLOAT_EQ (b.shownState, 0.75f) << "one step moves a quarter at most";
    EXPECT_TRUE (b.advance (1525.0));
    EXPECT_FLOAT_EQ (b.shownState, 0.5f);

    // Switched back half-way: the look turns round from where it is.
    b.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (b.advance (1665.0));
    // 140 / 700 = 0.2 is added to the 0.5 reached so far.
    EXPECT_FLOAT_EQ (b.shownState, 0.7f);
    EXPECT_TRUE (b.advance (1840.0));
    // The step before reached 0.95, and 35 / 700 = 0.05 completes it; false reports that the
    // transition is over.
    EXPECT_FALSE (b.advance (1875.0));
    EXPECT_EQ (b.shownState, 1.0f);
}

TEST (RainbowBtn, TooSmallSwitchesDrawNothing)
{
    struct Case
    {
        int w, h;
        bool night;
        bool visible;
    };
    // The day picture appears between 9 and 10 px of width. The night picture appears between 7
    // and 8 px, and 30 x 7 shows that its height counts as well.
    const std::vector<Case> cases{
        { 9, 40, false, false }, { 10, 40, false, true }, { 7, 30, true, false },
        { 30, 7, true, false },  { 8, 30, true, true },   { 40, 30, true, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (totalAlpha (renderRainbowImage (c.w, c.h, 1.0f, 1.0f, false, c.night)) > 0.0, c.visible)
            << c.w << "x" << c.h << " night " << c.night;
}

TEST (RainbowBtn, BrightWhenOnPaleWhenOffAndAlittleBrighterUnderTheMouse)
{
    for (const bool night : { false, true })
    {
        const double on = totalAlpha (renderRainbowImage (60, 40, 1.0f, 1.0f, false, night));
        const double off = totalAlpha (renderRainbowImage (60, 40, 1.0f, 0.0f, false, night));
        const double hover = totalAlpha (renderRainbowImage (60, 40, 1.0f, 1.0f, true, night));
        EXPECT_GT (on, 2.0 * off) << night;
        EXPECT_GT (off, 0.0) << night;
        EXPECT_GT (hover, on) << night;
        const auto corner = renderRainbowImage (60, 40, 1.0f, 1.0f, false, night).getPixelAt (0, 0);
        EXPECT_EQ (corner.getAlpha(), 0) << "the glow fades out at the edges";
    }
    const auto day = meanColour (renderRainbowImage (60, 40, 1.0f, 1.0f, false, false));
    const auto night = meanColour (renderRainbowImage (60, 40, 1.0f, 1.0f, false, true));
    EXPECT_NE (day, night);
    EXPECT_GT (night.getGreen(), night.getBlue()) << "the aurora is green-led";
}

TEST (RainbowBtn, DevicePixelsFollowTheScale)
{
    const auto at2 = renderRainbowImage (120, 80, 2.0f, 1.0f, false, false);
    const auto at1 = renderRainbowImage (60, 40, 1.0f, 1.0f, false, false);
    EXPECT_EQ (at2.getWidth(), 120);
    // At scale 2 four device pixels cover the area of one, so the sum is divided by 4. Edge pixels
    // round differently, hence the 5 % tolerance.
    EXPECT_NEAR (totalAlpha (at2) / 4.0, totalAlpha (at1), 0.05 * totalAlpha (at1)) << "the same picture, finer";
}

TEST (RainbowBtn, CacheIsKeyedByThemeAndHoverAndEmptiedPastItsBound)
{
    RainbowImageCache cache;
    int made = 0;
    const auto make = [&made]
    {
        ++made;
        return juce::Image (juce::Image::ARGB, 1, 1, true);
    };
    cache.get ({ 10, 10, 1 }, make);
    cache.get ({ 10, 10, 1 }, make);
    EXPECT_EQ (made, 1);
    for (int i = 0; i < 408; ++i)
        cache.get ({ 20, 20, i }, make);
    // One entry from the first key plus 408 new ones makes 409, the most the cache holds.
    EXPECT_EQ (cache.size(), 409u);
    cache.get ({ 20, 20, 1000 }, make);
    EXPECT_EQ (cache.size(), 1u) << "the 410th picture empties the cache first";

    RainbowBtn b;
    b.setBounds (0, 0, 60, 40);
    b.setToggleState (true, juce::dontSendNotification);
    // The process's cache is emptied the way it empties itself, past its
    // bound, so that the button's two pictures are new whatever ran before.
    for (int i = 0; i == 0 || rainbowImageCache().size() != 1; ++i)
        rainbowImageCache().get ({ -1, -1, i }, make);
    // The loop above inserts at least once because of its i == 0 test. Without that, a cache
    // already holding a single picture of this button would pass for an emptied one.
    const size_t before = rainbowImageCache().size();
    juce::Image day, night;
    {
        ScopedNight theme (false);
        day = b.createComponentSnapshot (b.getLocalBounds());
    }
    {
        ScopedNight theme (true);
        night = b.createComponentSnapshot (b.getLocalBounds());
    }
    // The state is shown at once on the first paint, so no half-faded pictures add entries: one is
    // stored for each theme.
    EXPECT_EQ (rainbowImageCache().size(), before + 2);
    EXPECT_NE (meanColour (day), meanColour (night)) << "the theme changes the picture at the next paint";
}

TEST (RainbowBtn, ItsColourIsTheTrackRowsPinkAndNeverTintsThePicture)
{
    RainbowBtn b;
    EXPECT_EQ (b.colour, juce::Colour (0xffff7ab8)) << "the button's own default";
    b.setBounds (0, 0, 60, 40);
    b.setToggleState (true, juce::dontSendNotification);
    for (const bool night : { false, true })
    {
        ScopedNight theme (night);
        b.colour = juce::Colour (0xffff7ab8);
        const auto pink = b.createComponentSnapshot (b.getLocalBounds());
        b.colour = juce::Colours::blue;
        const auto blue = b.createComponentSnapshot (b.getLocalBounds());
        // Two blank images would also be equal, so the picture must have some ink first.
        ASSERT_GT (totalAlpha (pink), 0.0);
        for (int y = 0; y < pink.getHeight(); ++y)
            for (int x = 0; x < pink.getWidth(); ++x)
                ASSERT_EQ (pink.getPixelAt (x, y), blue.getPixelAt (x, y)) << x << "," << y << " night " << night;
    }
}

TEST (RainbowBtn, TheTrackRowGivesItsSwitchThePink)
{
    TrackRow row;
    EXPECT_EQ (row.rainbowButton.colour, juce::Colour (0xffff7ab8));
    // A click does not flip the switch by itself; its toggle state has to be set by code.
    EXPECT_FALSE (row.rainbowButton.getClickingTogglesState());
}

} // namespace kvn
