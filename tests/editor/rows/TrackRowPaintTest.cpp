#include "TrackRowTestSupport.h"

#include "editor/rows/ProgressSmoothing.h"
#include "editor/shell/Theme.h"

#include <gtest/gtest.h>

namespace kvn
{
using namespace test;

namespace
{
constexpr juce::uint32 backgroundColour = 0xff384058;

/** The window's list behind a row: an opaque background. */
struct ListBehind : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (backgroundColour)); }
};

/** Renders the row as the list shows it, after prepare has set its state. */
template <typename Prepare>
juce::Image render (const TrackState& t, Prepare&& prepare)
{
    ListBehind list;
    list.setSize (700, 42);
    RecordingRow row;
    list.addAndMakeVisible (row);
    row.setBounds (0, 0, 700, 42);
    row.show (t);
    prepare (row);
    return list.createComponentSnapshot (list.getLocalBounds());
}

juce::Image render (const TrackState& t)
{
    return render (t, [] (TrackRow&) {});
}

float brightness (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getPerceivedBrightness();
}

float saturation (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getSaturation();
}

/** Pixels of the area brighter than the threshold (text strokes). */
/** The pixels of the area within a few steps of the colour in each channel. */
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            n += std::abs (p.getRed() - colour.getRed()) + std::abs (p.getGreen() - colour.getGreen())
                             + std::abs (p.getBlue() - colour.getBlue())
                         < 24
                     ? 1
                     : 0;
        }
    return n;
}

int brightPixels (const juce::Image& image, juce::Rectangle<int> area, float threshold)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += brightness (image, x, y) > threshold ? 1 : 0;
    return n;
}

// Between the role column (ends at 462) and the spectrum switch (from 476).
constexpr int cardX = 468, cardY = 30;
} // namespace

TEST (TrackRowPaint, IdleCardDarkensTheBackdropAndHoverLightensIt)
{
    const auto idle = render (memberTrack());
    const auto hovered = render (memberTrack(), [] (TrackRow& r) { r.pointerInside = 1.0f; });
    const auto background = juce::Colour (backgroundColour).getPerceivedBrightness();
    EXPECT_LT (brightness (idle, cardX, cardY), background);
    EXPECT_GT (brightness (hovered, cardX, cardY), brightness (idle, cardX, cardY));
    EXPECT_LT (brightness (hovered, cardX, cardY), background + 0.05f);
    // The outline brightens under the mouse too.
    EXPECT_GT (brightness (hovered, 350, 0), brightness (idle, 350, 0));
}

TEST (TrackRowPaint, SelectedRowSinksIn)
{
    const auto idle = render (memberTrack());
    const auto selected = render (memberTrack(), [] (TrackRow& r) { r.highlightShown = 1.0f; });
    EXPECT_LT (brightness (selected, cardX, cardY), brightness (idle, cardX, cardY) - 0.05f);
    EXPECT_LT (brightness (selected, cardX, 2), brightness (selected, cardX, cardY)) << "a shadow at the top edge";
}

TEST (TrackRowPaint, LiveGlowIsPinkAndTheDoneFlashGreen)
{
    const auto idle = render (memberTrack());
    const auto live = render (memberTrack(), [] (TrackRow& r) { r.glowShown = 1.0f; });
    const auto flash = render (memberTrack(), [] (TrackRow& r) { r.flashAmount = 1.0f; });
    const auto redOverBlue = [] (const juce::Image& image)
    { return image.getPixelAt (40, cardY).getRed() - image.getPixelAt (40, cardY).getBlue(); };
    EXPECT_GT (redOverBlue (live), redOverBlue (idle) + 20);
    const auto p = flash.getPixelAt (cardX, cardY), q = idle.getPixelAt (cardX, cardY);
    EXPECT_GT (p.getGreen() - q.getGreen(), 8);
    EXPECT_GT (p.getGreen() - p.getBlue(), q.getGreen() - q.getBlue());
}

TEST (TrackRowPaint, LevelStripeGlowsWithTheMeterAndGoesGreyWhenBypassed)
{
    const auto quiet = render (memberTrack());
    const auto loud = render (memberTrack(), [] (TrackRow& r) { r.meterShown = 1.0f; });
    EXPECT_GT (saturation (quiet, 5, 20), 0.3f) << "the track's red";
    EXPECT_GT (brightness (loud, 5, 20), brightness (quiet, 5, 20));
    EXPECT_GT (brightness (loud, 20, 20), brightness (quiet, 20, 20)) << "the glow right of a loud stripe";

    auto off = memberTrack();
    off.settings.bypass = true;
    const auto bypassed = render (off, [] (TrackRow& r) { r.meterShown = 1.0f; });
    EXPECT_LT (saturation (bypassed, 5, 20), saturation (quiet, 5, 20) * 0.5f);
    EXPECT_LT (brightness (bypassed, 5, 20), brightness (quiet, 5, 20));
    // The veil from x = 18 on, the stripe left uncovered.
    EXPECT_LT (brightness (bypassed, cardX, cardY), brightness (quiet, cardX, cardY) - 0.02f);
}

TEST (TrackRowPaint, ReferenceLayoutHasOnlyTheNameCellAndNoBar)
{
    auto reference = referenceTrack();
    reference.passPhase = 4;
    auto member = memberTrack();
    member.passPhase = 4;
    const auto asReference = render (reference);
    const auto asMember = render (member);
    // The role cell's background only behind a member's role.
    EXPECT_GT (brightness (asReference, 250, 5), brightness (asMember, 250, 5));
    // The reference's label in the role column, in its theme's colour in every theme.
    const int themeBefore = currentTheme();
    for (int theme = 0; theme < (int) themeTable.size(); ++theme)
    {
        setCurrentTheme (theme);
        EXPECT_GT (pixelsNear (render (reference), { 202, 10, 120, 22 }, juce::Colour (themeTable[(size_t) theme].referenceText)), 20)
            << themeTable[(size_t) theme].themeName;
    }
    setCurrentTheme (themeBefore);
    // The member's progress track at the bottom (its fill is smoothed in from 0), none for the reference.
    EXPECT_GT (brightness (asMember, 60, 37), brightness (asReference, 60, 37) + 0.03f);
    // The name in both.
    EXPECT_GT (brightPixels (asReference, { 28, 10, 100, 22 }, 0.7f), 20);
    EXPECT_GT (brightPixels (asMember, { 28, 10, 100, 22 }, 0.7f), 20);
}

TEST (TrackRowPaint, BandGlyphAreaOnlyWhenItFits)
{
    auto t = memberTrack();
    t.bandInUse = 2;
    t.bandLowHz = 20.0;
    t.bandHighHz = 200.0;
    ListBehind list;
    list.setSize (900, 42);
    RecordingRow row;
    list.addAndMakeVisible (row);
    row.setBounds (0, 0, 900, 42);
    row.roleColumnWidth = 600;
    row.show (t);
    ASSERT_EQ (row.tipKind, 2);
    (void) list.createComponentSnapshot (list.getLocalBounds());
    ASSERT_FALSE (row.tipArea.isEmpty());
    EXPECT_EQ (row.tipArea.getY(), 13);
    EXPECT_EQ (row.tipArea.getWidth(), 16);

    row.roleColumnWidth = 40;
    row.show (t);
    (void) list.createComponentSnapshot (list.getLocalBounds());
    EXPECT_TRUE (row.tipArea.isEmpty()) << "a label too long for the column";
}

TEST (TrackRowPaint, LiveProgressStripeAndPassText)
{
    auto t = memberTrack();
    t.liveProgress = 0.5;
    t.passPhase = 1;
    EXPECT_TRUE (passText (t, 0.5).endsWith (" %"));
    EXPECT_EQ (passText (t, 0.5), "50 %");
    EXPECT_EQ (passText (t, -0.2), "0 %");
    t.liveProgress = -1.0;
    EXPECT_EQ (passText (t, 0.0), translate ("ждёт"));
    EXPECT_EQ (rowProgressValue (t), -1.0);
    t.passPhase = 3;
    EXPECT_EQ (passText (t, 0.0), juce::String::fromUTF8 ("…"));
    t.passPhase = 4;
    EXPECT_TRUE (passText (t, 0.0).isEmpty());
    EXPECT_EQ (rowProgressValue (t), 1.0);
    t.liveProgress = 0.3;
    EXPECT_TRUE (passText (t, 0.3).isEmpty()) << "an analysed track shows its status";
    t.analysed = false;
    EXPECT_EQ (passText (t, 0.3), "30 %");
    t.liveProgress = std::nan ("");
    t.passPhase = 0;
    EXPECT_FALSE (drawsRowProgress (t)) << "NaN counts as no live position";

    // While listened to live, the stripe is the 3 px gauge instead of the level stripe.
    auto live = memberTrack();
    live.liveProgress = 0.0;
    const auto image = render (live);
    EXPECT_LT (saturation (image, 6, 20), saturation (render (memberTrack()), 6, 20));
}

TEST (TrackRowPaint, BadgeNamesTheResultSet)
{
    EXPECT_TRUE (resultBadgeText (0).isEmpty());
    EXPECT_EQ (resultBadgeText (1), translate ("живой"));
    EXPECT_EQ (resultBadgeText (2), translate ("ARA с ударами"));
    EXPECT_EQ (resultBadgeText (7), "ARA");
}

TEST (TrackRowPaint, BackdropPartBehindTheCard)
{
    // An image made at the window's size maps one to one.
    EXPECT_EQ (backdropSourceArea ({ 0, 100 }, 800, 600, 800, 600, 600, 696), juce::Rectangle<int> (2, 100, 696, 40));
    // Half the size, and a window shorter than the picture was made for.
    EXPECT_EQ (backdropSourceArea ({ 10, 100 }, 400, 300, 800, 600, 500, 696), juce::Rectangle<int> (6, 75, 348, 20));
    // Degenerate sizes never give an empty part.
    EXPECT_EQ (backdropSourceArea ({ 0, 0 }, 1, 1, 0, 0, 0, 0), juce::Rectangle<int> (2, 0, 1, 40));
}

TEST (TrackRowPaint, NarrowRowHasNoCard)
{
    // A row too narrow for its card (3 px: the card starts at 2 and ends 2
    // before the right edge) shows the colour stripe alone: hovering and
    // selecting, which tint and sink the card, change no pixel.
    const auto narrow = [] (float hover, float selection)
    {
        ListBehind list;
        list.setSize (3, 42);
        RecordingRow row;
        list.addAndMakeVisible (row);
        row.setBounds (0, 0, 3, 42);
        row.show (memberTrack());
        row.pointerInside = hover;
        row.highlightShown = selection;
        return list.createComponentSnapshot (list.getLocalBounds());
    };
    const auto plain = narrow (0.0f, 0.0f);
    ASSERT_EQ (plain.getWidth(), 3);
    for (const auto& [hover, selection] : { std::pair{ 1.0f, 0.0f }, { 0.0f, 1.0f }, { 1.0f, 1.0f } })
    {
        const auto shown = narrow (hover, selection);
        int differing = 0;
        for (int y = 0; y < 42; ++y)
            for (int x = 0; x < 3; ++x)
                differing += shown.getPixelAt (x, y) != plain.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "hover " << hover << ", selection " << selection;
    }
    // The card's corner would lighten the top left; the stripe starts below it.
    EXPECT_EQ (plain.getPixelAt (2, 0).getARGB(), backgroundColour);
}

} // namespace kvn
