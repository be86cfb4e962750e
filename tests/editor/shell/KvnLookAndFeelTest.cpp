/*
 * Exercises the look and feel against real JUCE objects, then the tooltip placement rules behind
 * it. Fonts, menu sizes, label bounds and pixels are read back from a local KvnLookAndFeel, while
 * the shared instance is tested through the lifetime of LookAndFeelUser objects. Placement has two
 * stages: tipPlacementInput collects facts from the component tree into a TipPlacementInput, and
 * placeTooltip turns that struct into a rectangle. The case table fills the struct by hand to test
 * the second stage alone, and the closing test runs both stages on a small window.
 */
#include "editor/shell/KvnLookAndFeel.h"
#include "platform/ara/host/BoundInstanceProcessor.h"
#include "editor/shell/EmbeddedFonts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>

namespace kvn
{
namespace
{

TEST (KvnLookAndFeel, TheDefaultFontDrawsInTheEmbeddedFacesAndANamedFamilyKeepsItsOwn)
{
    // These must stop the test: two null faces would compare equal further down, and getStyle() is
    // called through the semi-bold pointer.
    ASSERT_NE (interRegular(), nullptr) << "the build embeds Inter";
    ASSERT_NE (interSemiBold(), nullptr);
    KvnLookAndFeel laf;
    // Comparing raw pointers demands the very same typeface object, not merely one with an equal
    // name.
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font (14.0f)).get(), interRegular().get());
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font (14.0f, juce::Font::bold)).get(), interSemiBold().get());
    EXPECT_EQ (laf.getTypefaceForFont (juce::Font (14.0f, juce::Font::bold | juce::Font::italic)).get(), interSemiBold().get());
    const auto other = laf.getTypefaceForFont (juce::Font ("DejaVu Sans", 14.0f, juce::Font::plain));
    EXPECT_NE (other.get(), interRegular().get());
    EXPECT_EQ (interSemiBold()->getStyle(), "Semi Bold");
}

TEST (KvnLookAndFeel, TextButtonFontsFollowTheButtonsProperties)
{
    KvnLookAndFeel laf;
    struct Case
    {
        const char* property;
        float height;
        bool bold;
    };
    for (const auto& c :
         { Case{ "small", 12.0f, false }, Case{ "main", 16.0f, true }, Case{ "big", 18.0f, true }, Case{ "", 16.0f, false } })
    {
        juce::TextButton button;
        // The empty name marks the plain button, which gets no property at all.
        if (*c.property != 0)
            button.getProperties().set (c.property, true);
        const auto font = laf.getTextButtonFont (button, 30);
        EXPECT_FLOAT_EQ (font.getHeight(), c.height) << c.property;
        EXPECT_EQ (font.isBold(), c.bold) << c.property;
    }
    juce::TextButton both;
    both.getProperties().set ("main", true);
    both.getProperties().set ("small", true);
    EXPECT_FLOAT_EQ (laf.getTextButtonFont (both, 30).getHeight(), 12.0f) << "small wins";
}

TEST (KvnLookAndFeel, MenuItemsAskForTheTextWidthPlus28AtLeast168)
{
    KvnLookAndFeel laf;
    // JUCE fonts find their typeface through the default look and feel, so without this the widths
    // would not be measured in the faces of laf.
    juce::LookAndFeel::setDefaultLookAndFeel (&laf);
    const auto font = laf.getPopupMenuFont();
    // Texts around the 140 px turn, measured in the menu font itself.
    juce::String text;
    int below = 0, above = 0;
    // Grows the text by one letter until its width passes 140 px. The length limit ends the loop
    // even if the measured width never gets there.
    while (above == 0 && text.length() < 400)
    {
        text << "m";
        const int t = (int) std::ceil (font.getStringWidthFloat (text));
        int w = 0, h = 0;
        laf.getIdealPopupMenuItemSize (text, false, 17, w, h);
        EXPECT_EQ (h, 21);
        EXPECT_EQ (w, std::max (168, t + 28));
        (t <= 140 ? below : above) = w;
    }
    EXPECT_EQ (below, 168);
    EXPECT_GT (above, 168);
    // The true argument asks for a separator, whose text and requested height of 17 have no effect
    // on the result.
    int w = 0, h = 0;
    laf.getIdealPopupMenuItemSize ("anything", true, 17, w, h);
    EXPECT_EQ (w, 40);
    EXPECT_EQ (h, 6);
    EXPECT_EQ (laf.getPopupMenuBorderSize(), 4);
    // laf lives on the stack, so it has to stop being the default before it is destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST (KvnLookAndFeel, AComboBoxLabelTakesItsInsetBoundsAndThe16pxFont)
{
    KvnLookAndFeel laf;
    juce::ComboBox box;
    box.setSize (120, 24);
    juce::Label label;
    laf.positionComboBoxText (box, label);
    // Of the 120 x 24 box, 6 px stay free on the left, 120 - 6 - 96 = 18 on the right, and 1 px
    // above and below.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (6, 1, 96, 22));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 16.0f);
}

TEST (KvnLookAndFeel, TheFirstWindowMakesItTheDefaultAndTheLastGivesTheFrameworkItsOwnBack)
{
    auto& frameworkDefault = juce::LookAndFeel::getDefaultLookAndFeel();
    // Holds only while no LookAndFeelUser is alive, so a user left over from elsewhere stops the
    // test here.
    ASSERT_NE (&frameworkDefault, &sharedLookAndFeel());
    {
        LookAndFeelUser first;
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &sharedLookAndFeel());
        {
            // A second user only raises the count. Its end must not take the default away from the
            // first one.
            LookAndFeelUser second;
            EXPECT_EQ (LookAndFeelUser::count(), 2);
        }
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &sharedLookAndFeel());
    }
    EXPECT_EQ (LookAndFeelUser::count(), 0);
    EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), &sharedLookAndFeel());
    // A component without a look and feel of its own falls back to the default, so a new label
    // shows what later components would get.
    juce::Label fresh;
    EXPECT_NE (&fresh.getLookAndFeel(), &sharedLookAndFeel());
}

TEST (KvnLookAndFeel, ALongTipWrapsAt561Pixels)
{
    const auto oneLine = KvnLookAndFeel::layoutTooltipText ("Short tip", 560.0f);
    EXPECT_EQ (oneLine.getNumLines(), 1);
    juce::String longText;
    for (int i = 0; i < 40; ++i)
        longText << "word" << i << " ";
    const auto wrapped = KvnLookAndFeel::layoutTooltipText (longText, 560.0f);
    EXPECT_GT (wrapped.getNumLines(), 1);
    // Wrapped text may pass the 560 px limit by one pixel at most, and adding 24 px then gives
    // 585.
    EXPECT_LE (wrapped.getWidth(), 561.0f);
    EXPECT_LE ((int) (wrapped.getWidth() + 24.0f), 585);
}

TEST (KvnLookAndFeel, TheTooltipIsAGlassPanelWithRoundedCorners)
{
    KvnLookAndFeel laf;
    // The image starts fully transparent, so an alpha of 0 at the corner means that nothing was
    // painted there.
    juce::Image image (juce::Image::ARGB, 200, 40, true);
    {
        juce::Graphics g (image);
        laf.drawTooltip (g, "Tip", 200, 40);
    }
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "the corner is cut round";
    EXPECT_GT (image.getPixelAt (100, 36).getAlpha(), 0xd0);
    // Looks only at the left part of the panel, where the text starts. A low count of bright
    // pixels keeps the check independent of exact glyph shapes.
    int light = 0;
    for (int y = 7; y < 33; ++y)
        for (int x = 12; x < 60; ++x)
            light += image.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
    EXPECT_GT (light, 10) << "the text is drawn white";
}

//==============================================================================
// Placement

TipPlacementInput overWindow (int w, int h, juce::Point<int> mouse)
{
    // A 1000 x 600 window at the origin with no header control and no rows; each case adds only
    // the facts its rule needs.
    TipPlacementInput in;
    in.tipWidth = w;
    in.tipHeight = h;
    in.mouse = mouse;
    in.parentArea = { 0, 0, 1000, 600 };
    in.overWindow = true;
    in.windowWidth = 1000;
    return in;
}

TEST (TooltipPlacement, FollowsTheRowsFreeAreaThenANeighbourThenTheHeaderThenTheControl)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        const char* what;
        TipPlacementInput in;
        R expected;
    };
    std::vector<Case> cases;

    // The area is exactly as high as the tip, so y stays 280, and x is the area's left edge
    // although the mouse is at 50.
    auto free = overWindow (200, 40, { 50, 300 });
    free.enclosingFree = R (600, 280, 300, 40);
    cases.push_back ({ "own free area: left edge, centred, whatever the mouse x", free, R (600, 280, 200, 40) });

    // The area 10 px away is only 100 wide and cannot hold 200, so the one at 30 wins over the one
    // at 150. Centring on the mouse gives 50 - 100 = -50, which is raised to 600; y is 340 + (60 -
    // 40) / 2 = 350.
    auto tooLow = free;
    tooLow.enclosingFree = R (600, 280, 300, 33);
    tooLow.neighbours = { { 150, R (600, 100, 300, 60) }, { 30, R (600, 340, 300, 60) }, { 10, R (600, 400, 100, 60) } };
    cases.push_back (
        { "too low an own area: the nearest neighbour that holds it, mouse-centred within it", tooLow, R (600, 350, 200, 40) });

    // 820 - 100 = 720 would run past the right edge, so x stops at 900 - 200 = 700.
    auto neighbourMouse = tooLow;
    neighbourMouse.mouse = { 820, 300 };
    cases.push_back ({ "the mouse x is kept inside the neighbour's area", neighbourMouse, R (700, 350, 200, 40) });

    // The control's centre is 460, so x is 460 - 150 = 310. A 40 px tip that ends at 100 starts at
    // 60.
    auto header = overWindow (300, 40, { 500, 40 });
    header.header = TipPlacementInput::Header::mainButton;
    header.headerControl = R (400, 20, 120, 36);
    cases.push_back ({ "below the main button, centred on it, kept above y 100", header, R (310, 60, 300, 40) });

    auto bypassLeft = header;
    bypassLeft.headerControl = R (0, 20, 60, 36);
    cases.push_back ({ "never left of 4", bypassLeft, R (4, 60, 300, 40) });

    // x is 760 - 8 - 200 = 552, and the tip is centred on the button's middle: 21 - 15 = 6.
    auto theme = overWindow (200, 30, { 900, 20 });
    theme.header = TipPlacementInput::Header::themeButton;
    theme.firstThemeButton = R (760, 10, 60, 22);
    cases.push_back ({ "left of the first theme button", theme, R (552, 6, 200, 30) });

    auto beside = overWindow (200, 40, { 300, 300 });
    beside.header = TipPlacementInput::Header::other;
    beside.hovered = R (250, 280, 100, 30);
    cases.push_back ({ "below the hovered control", beside, R (200, 316, 200, 40) });

    // Below would end at 570 + 6 + 40 = 616, past the 600 px window, so y becomes 540 - 6 - 40 =
    // 494.
    auto above = beside;
    above.hovered = R (250, 540, 100, 30);
    cases.push_back ({ "above it when below does not fit", above, R (200, 494, 200, 40) });

    // The mouse is right of and below the middle, so the tip goes left and up: 700 - 12 - 200 =
    // 488 and 500 - 6 - 40 = 454.
    auto none = overWindow (200, 40, { 700, 500 });
    none.overWindow = false;
    cases.push_back ({ "outside any window: beside the mouse, away from the nearer edges", none, R (488, 454, 200, 40) });

    auto nearTopLeft = none;
    nearTopLeft.mouse = { 10, 10 };
    cases.push_back ({ "default near the top left", nearTopLeft, R (34, 16, 200, 40) });

    auto huge = none;
    huge.tipWidth = 2000;
    huge.tipHeight = 900;
    cases.push_back ({ "a tip larger than the window is cut to the allowed area", huge, R (4, 4, 992, 592) });

    for (const auto& c : cases)
        EXPECT_EQ (placeTooltip (c.in), c.expected) << c.what;
}

TEST (TooltipPlacement, TheBypassTipNeverReachesBelow100)
{
    // A 160 px tip cannot fit above y 100, so its height is cut to 98 instead of letting it cover
    // the rows.
    auto in = overWindow (400, 160, { 500, 40 });
    in.header = TipPlacementInput::Header::mainButton;
    in.headerControl = { 420, 30, 100, 40 };
    const auto r = placeTooltip (in);
    EXPECT_LE (r.getBottom(), 100);
    EXPECT_GE (r.getX(), 4);
    EXPECT_EQ (r.getHeight(), 98);
}

/** A window with a row container and rows that name their free area. */
struct TestWindow : juce::AudioProcessorEditor
{
    // The base class has protected constructors, so an editor can only be created through a
    // subclass.
    explicit TestWindow (juce::AudioProcessor& p)
        : AudioProcessorEditor (p)
    {
    }
};

struct FreeRow
    : juce::Component
    , TipFree
{
    // Given in the row's own coordinates; the gathering step has to move it into those of the
    // window.
    juce::Rectangle<int> tipFreeArea() const override { return { 300, 2, 400, 36 }; }
};

TEST (TooltipPlacement, GathersTheRowsAndTheHeaderFromTheWindow)
{
    ara::host::BoundInstanceProcessor processor ("tips");
    TestWindow window (processor);
    window.setSize (1000, 600);
    juce::Component content;
    content.setComponentID (componentIds::rowContent);
    content.setBounds (0, 100, 1000, 500);
    window.addAndMakeVisible (content);
    FreeRow first, second;
    juce::Component plainRow, label;
    first.setBounds (0, 0, 1000, 40);
    plainRow.setBounds (0, 40, 1000, 40);
    second.setBounds (0, 90, 1000, 40);
    // The casts give the list one element type, which the compiler could not deduce from FreeRow
    // and Component pointers together.
    for (auto* c : { (juce::Component*) &first, &plainRow, (juce::Component*) &second })
        content.addAndMakeVisible (c);
    label.setBounds (10, 5, 100, 20);
    first.addAndMakeVisible (label);

    // The hovered component is the label, so the row has to be found through its parents. The free
    // area's y is 100 for the content plus 2 inside the row.
    const auto inFirst = KvnLookAndFeel::tipPlacementInput (200, 40, { 50, 110 }, window.getLocalBounds(), &label);
    ASSERT_TRUE (inFirst.overWindow);
    ASSERT_TRUE (inFirst.enclosingFree.has_value());
    EXPECT_EQ (*inFirst.enclosingFree, juce::Rectangle<int> (300, 102, 400, 36));
    EXPECT_EQ (inFirst.header, TipPlacementInput::Header::none);
    // The area is 36 px high, yet it still takes the 40 px tip: y is 102 + (36 - 40) / 2 = 100. An
    // own area of 33 px is refused in the case table.
    EXPECT_EQ (placeTooltip (inFirst), juce::Rectangle<int> (300, 100, 200, 40));

    const auto inPlain = KvnLookAndFeel::tipPlacementInput (200, 40, { 50, 160 }, window.getLocalBounds(), &plainRow);
    EXPECT_FALSE (inPlain.enclosingFree.has_value());
    ASSERT_EQ (inPlain.neighbours.size(), 2u);
    // Gaps run between row edges, not free areas. In content coordinates the plain row spans 40 to
    // 80, the first ends at 40 and the second starts at 90.
    EXPECT_EQ (inPlain.neighbours[0].gap, 0);
    EXPECT_EQ (inPlain.neighbours[1].gap, 10);
    EXPECT_EQ (placeTooltip (inPlain).getY(), 100) << "the touching row above is nearer";

    juce::TextButton recalc;
    recalc.setComponentID (componentIds::recalcButton);
    recalc.setBounds (600, 30, 120, 36);
    window.addAndMakeVisible (recalc);
    const auto inHeader = KvnLookAndFeel::tipPlacementInput (200, 40, { 650, 40 }, window.getLocalBounds(), &recalc);
    EXPECT_EQ (inHeader.header, TipPlacementInput::Header::mainButton);
    EXPECT_EQ (placeTooltip (inHeader), juce::Rectangle<int> (560, 60, 200, 40)) << "y limited to 98 - H + 2";

    // Without a parent there is no window to find, even though the mouse position lies inside the
    // parent area.
    juce::Component loose;
    const auto outside = KvnLookAndFeel::tipPlacementInput (200, 40, { 10, 10 }, window.getLocalBounds(), &loose);
    EXPECT_FALSE (outside.overWindow);
}

} // namespace
} // namespace kvn
