/*
 * Paints windows into memory images and judges them by pixel counts and brightness, so small
 * drawing changes do not break the tests. Each picture is made in two steps, paint for the
 * background and paintOver for what lies on top. The current theme and the controller's output
 * test mode are shared between windows, which is why themes are restored by a guard and the test
 * mode is followed through the lives of two windows.
 */
#include "editor/shell/WindowLooks.h"

#include "ara/ControllerTestSupport.h"
#include "editor/shell/EditorServices.h"
#include "editor/shell/HeaderLogo.h"
#include "editor/shell/Theme.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{

// Selects a theme for one scope. The old one is read in the initialiser, before the body changes
// it, and the destructor puts it back even when an ASSERT leaves the test early.
struct ScopedTheme
{
    explicit ScopedTheme (int theme)
        : previous (currentTheme())
    {
        setCurrentTheme (theme);
    }
    ~ScopedTheme() { setCurrentTheme (previous); }
    int previous;
};

juce::Image paintWindow (WindowLooks& looks, const WindowLooks::Under& under, const WindowLooks::Over& over)
{
    // A software image keeps its pixels in ordinary memory, so they can be read back the same way
    // on each platform. It starts cleared, so unpainted areas are black and not random.
    juce::Image image (juce::Image::RGB, under.width, under.height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    looks.paint (g, under);
    looks.paintOver (g, over);
    return image;
}

// Counts pixels whose brightest channel is above 95 percent, so a strong pure colour would count
// as well as white. The right and bottom edges are exclusive.
int countWhite (const juce::Image& image, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt (x, y).getBrightness() > 0.95f ? 1 : 0;
    return n;
}

TEST (WindowLooks, AWindowWithoutAraShowsTheThemeTheWordmarkAndTheNotice)
{
    juce::Component window;
    // No controller means the window runs without ARA, the case in which the notice is shown.
    WindowLooks looks (window, nullptr);
    EXPECT_EQ (&window.getLookAndFeel(), &sharedLookAndFeel());
    WindowLooks::Under under;
    under.width = 1040;
    under.height = 416;
    WindowLooks::Over over;
    over.width = 1040;
    over.height = 416;

    juce::Image underOnly (juce::Image::RGB, 1040, 416, true, juce::SoftwareImageType());
    {
        // The block ends the Graphics object before the pixels are read, so the drawing is
        // finished by then.
        juce::Graphics g (underOnly);
        looks.paint (g, under);
    }
    EXPECT_GT (countWhite (underOnly, logoBounds().getSmallestIntegerContainer()), 800) << "the wordmark";
    // The colour named here is the plain fill; finding another one shows that the theme's picture
    // was drawn.
    EXPECT_NE (underOnly.getPixelAt (600, 300), juce::Colour (0xff161a24)) << "the theme's picture, not the plain fill";
    ASSERT_NE (looks.backdrop.current(), nullptr);
    EXPECT_EQ (looks.sharedBackdrop().builtWidth, 1040);

    const auto withNotice = paintWindow (looks, under, over);
    EXPECT_LT (withNotice.getPixelAt (600, 380).getBrightness(), underOnly.getPixelAt (600, 380).getBrightness())
        << "the veil darkens the window";
    EXPECT_GT (countWhite (withNotice, { 40, 122, 960, 40 }), 200) << "the notice's title";
}

TEST (WindowLooks, EachThemePaintsItsOwnBackground)
{
    juce::Component window;
    WindowLooks looks (window, nullptr);
    WindowLooks::Under under;
    under.width = 800;
    under.height = 300;
    std::array<juce::Colour, 3> samples;
    for (int theme = 0; theme < 3; ++theme)
    {
        // Restored at the end of each round, so the next round starts from the theme that was set
        // before the test.
        ScopedTheme scoped (theme);
        juce::Image image (juce::Image::RGB, 800, 300, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        looks.paint (g, under);
        samples[(size_t) theme] = image.getPixelAt (400, 200);
    }
    EXPECT_NE (samples[0], samples[1]);
    EXPECT_NE (samples[1], samples[2]);
    EXPECT_NE (samples[0], samples[2]);
    // One backdrop per theme is kept, so switching back to a theme finds its picture still there.
    EXPECT_EQ (looks.backdrop.size(), 3u);
}

class WindowLooksOfADocument : public test::ControllerTest
{
};

TEST_F (WindowLooksOfADocument, TheBannerShowsInEveryWindowWhileTheTestModeIsOn)
{
    juce::Component first, second;
    // Held by pointer so that each window's end can be placed exactly; the last checks depend on
    // which one goes first.
    auto a = std::make_unique<WindowLooks> (first, &controller());
    auto b = std::make_unique<WindowLooks> (second, &controller());
    WindowLooks::Under under;
    under.width = 1000;
    under.height = 300;
    under.strip.windowWidth = 1000;
    under.strip.bypassTab = { 400, 30, 200, 36 };
    WindowLooks::Over over;
    over.width = 1000;
    over.height = 300;

    const auto before = paintWindow (*a, under, over);
    const juce::Rectangle<int> bannerArea (204, 72, 600, 24);
    // Counts clearly red pixels: much red and little green. The area holds 600 x 24 = 14400
    // pixels, so asking for more than 2000 leaves room for text and rounded edges.
    const auto redIn = [&] (const juce::Image& image)
    {
        int n = 0;
        for (int y = bannerArea.getY(); y < bannerArea.getBottom(); ++y)
            for (int x = bannerArea.getX(); x < bannerArea.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                n += c.getRed() > 160 && c.getGreen() < 90 ? 1 : 0;
            }
        return n;
    };
    EXPECT_EQ (redIn (before), 0);
    EXPECT_FALSE (b->testModeChanged());

    // Switched through the controller, not through either window, so both have to notice it from
    // the shared state.
    toggleOutputTestMode (&controller(), true, true);
    EXPECT_TRUE (b->testModeChanged()) << "the other window repaints";
    EXPECT_GT (redIn (paintWindow (*a, under, over)), 2000);
    EXPECT_GT (redIn (paintWindow (*b, under, over)), 2000);

    // One window is still open, so the mode has to stay on. Switching it off with the first one
    // would silence the test for the other.
    a.reset();
    EXPECT_TRUE (controller().getOutputTestMode());
    b.reset();
    EXPECT_FALSE (controller().getOutputTestMode()) << "the last window switched it off";
}

TEST_F (WindowLooksOfADocument, TheDragMarkerShowsOnlyWhileDragging)
{
    juce::Component window;
    WindowLooks looks (window, &controller());
    WindowLooks::Under under;
    under.width = 600;
    under.height = 300;
    WindowLooks::Over over;
    over.width = 600;
    over.height = 300;
    // The marker's position is set for both pictures, so the dragging flag is the one difference
    // between them.
    over.marker.lineY = 200;
    const auto still = paintWindow (looks, under, over);
    over.dragging = true;
    const auto dragging = paintWindow (looks, under, over);
    // Compared with a default Over, which has no marker at all: a position without dragging must
    // leave the pixel as it was.
    EXPECT_EQ (still.getPixelAt (300, 199), paintWindow (looks, under, {}).getPixelAt (300, 199));
    EXPECT_LT (dragging.getPixelAt (300, 199).getBrightness(), still.getPixelAt (300, 199).getBrightness());
}

} // namespace
} // namespace kvn
