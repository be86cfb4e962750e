/*
 * Checks the glass buttons from their property rules up to the buttons the installed services hand
 * out. Flags, pressed amount and text alpha are computed by free functions and compared with
 * tables. Drawing is checked by rendering a button to an image and comparing pixels, and easing by
 * calling the timer callback or passing times in by hand. The last test fills the shared services
 * table and clears it again, so its steps must stay in order.
 */
#include "editor/rows/GlassBtn.h"

#include "editor/rows/InstallRows.h"
#include "editor/shell/EditorServices.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{
// Builds the property set a button would carry. A name given twice keeps its last value, since
// setting a property replaces the old one.
juce::NamedValueSet props (std::initializer_list<std::pair<const char*, juce::var>> values)
{
    juce::NamedValueSet set;
    for (const auto& [name, value] : values)
        set.set (name, value);
    return set;
}

juce::Image snapshot (GlassBtn& b)
{
    return b.createComponentSnapshot (b.getLocalBounds());
}

// Brightness 80 / 255, about 0.31, which leaves room for a shadow to darken it and for a caption
// to stand out brighter.
constexpr juce::uint32 greyBackground = 0xff505050;
const float greyBrightness = juce::Colour (greyBackground).getBrightness();

/** The brightest pixel of the area. */
float brightest (const juce::Image& image, juce::Rectangle<int> area)
{
    // Starting at zero means an empty area gives 0.
    float most = 0.0f;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            most = std::max (most, image.getPixelAt (x, y).getBrightness());
    return most;
}

// Counts exact colour differences, so a change of one level in one channel already counts. Both
// images should have the same size for the positions to match.
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
}

/** The picture laid over an opaque grey, as the window shows a button. */
juce::Image onGrey (const juce::Image& picture)
{
    // A colour's brightness ignores its alpha, so a faint shadow pixel in the bare picture would
    // read as fully black. Blending onto an opaque ground first gives the brightness a user sees.
    juce::Image canvas (juce::Image::ARGB, picture.getWidth(), picture.getHeight(), true);
    juce::Graphics g (canvas);
    g.fillAll (juce::Colour (greyBackground));
    g.drawImageAt (picture, 0, 0);
    return canvas;
}

/** Pixels of row y left of end that are greenish (the lit lamp) rather than grey glass. */
int greenPixels (const juce::Image& image, int end, int y)
{
    int n = 0;
    for (int x = 0; x < end; ++x)
    {
        const auto c = image.getPixelAt (x, y);
        // Grey has equal channels and fails both margins. The margins also keep out slightly
        // tinted glass.
        n += c.getGreen() > c.getRed() + 30 && c.getGreen() > c.getBlue() + 20 ? 1 : 0;
    }
    return n;
}
} // namespace

TEST (GlassBtn, TheWindowHeightSignsAreDrawnBarsOfOneSize)
{
    // The centre is (13, 11), so the minus bar spans x 8 to 18 and y 10 to 12, and the plus
    // reaches 5 px from the centre on each side.
    const juce::Rectangle<float> area (0.0f, 0.0f, 26.0f, 22.0f);
    const auto minus = signMark (juce::String::charToString ((juce::juce_wchar) 0x2212), area).getBounds();
    const auto plus = signMark ("+", area).getBounds();
    struct Case
    {
        const char* what;
        juce::Rectangle<float> bounds;
        float width, height;
    };
    for (const auto& c : { Case{ "minus", minus, 10.0f, 2.0f }, Case{ "plus", plus, 10.0f, 10.0f } })
    {
        EXPECT_FLOAT_EQ (c.bounds.getWidth(), c.width) << c.what;
        EXPECT_FLOAT_EQ (c.bounds.getHeight(), c.height) << c.what;
        EXPECT_EQ (c.bounds.getCentre(), area.getCentre()) << c.what;
    }
    // Only the whole text counts as a sign: "+1" gives no mark, and neither does the ASCII hyphen,
    // which is a different character from the minus above.
    for (const char* text : { "-", "EN", "+1", "" })
        EXPECT_TRUE (signMark (text, area).isEmpty()) << text;
}

TEST (GlassBtn, PropertiesOnlyCountWhereTheyApply)
{
    struct Case
    {
        juce::NamedValueSet set;
        bool pill, lamp, theme, themeOn, bypass;
        juce::uint32 tab;
    };
    // Some properties need a partner: the lamp needs "pill" without "nolamp", "themeOn" needs
    // "theme", and "tabcol" needs "bypasstab", falling back to the default colour without it.
    // Colours are passed as 64-bit integers because an opaque one does not fit a signed 32-bit
    // int.
    const std::vector<Case> cases{
        { props ({}), false, false, false, false, false, 0xff7a96d6 },
        { props ({ { "pill", 1 } }), true, true, false, false, false, 0xff7a96d6 },
        { props ({ { "pill", 1 }, { "nolamp", 1 } }), true, false, false, false, false, 0xff7a96d6 },
        { props ({ { "nolamp", 1 } }), false, false, false, false, false, 0xff7a96d6 },
        { props ({ { "themeOn", true } }), false, false, false, false, false, 0xff7a96d6 },
        { props ({ { "theme", 1 }, { "themeOn", true } }), false, false, true, true, false, 0xff7a96d6 },
        { props ({ { "theme", 1 } }), false, false, true, false, false, 0xff7a96d6 },
        { props ({ { "tabcol", (juce::int64) 0xffff0000 } }), false, false, false, false, false, 0xff7a96d6 },
        { props ({ { "bypasstab", 1 }, { "tabcol", (juce::int64) 0xffff0000 } }), false, false, false, false, true, 0xffff0000 },
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        const auto f = glassFlagsOf (cases[i].set);
        EXPECT_EQ (f.pill, cases[i].pill) << i;
        EXPECT_EQ (f.lamp, cases[i].lamp) << i;
        EXPECT_EQ (f.theme, cases[i].theme) << i;
        EXPECT_EQ (f.themeOn, cases[i].themeOn) << i;
        EXPECT_EQ (f.bypassTab, cases[i].bypass) << i;
        EXPECT_EQ (f.tabColour, cases[i].tab) << i;
    }
}

TEST (GlassBtn, PressedAmountAndTextAlpha)
{
    GlassFlags plain, pill, themeOn;
    pill.pill = true;
    themeOn.theme = themeOn.themeOn = true;
    struct Case
    {
        GlassFlags flags;
        float latch;
        bool down;
        float pressed, text;
    };
    // Holding the mouse adds 45 % of what is left to full: a pill latched at 0.5 gives 0.5 + 0.45
    // * 0.5 = 0.725. A plain button ignores its latch, so only the 0.45 remains. Text fades from
    // 0.86 by 0.16 times the pressed amount, but the chosen theme's stays at 0.95 although it
    // counts as fully pressed.
    const std::vector<Case> cases{
        { plain, 0.0f, false, 0.0f, 0.86f },   { plain, 1.0f, true, 0.45f, 0.86f - 0.16f * 0.45f },
        { pill, 1.0f, false, 1.0f, 0.70f },    { pill, 0.5f, true, 0.725f, 0.86f - 0.16f * 0.725f },
        { themeOn, 0.0f, false, 1.0f, 0.95f },
    };
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ (glassPressedAmount (c.flags, c.latch, c.down), c.pressed);
        EXPECT_FLOAT_EQ (glassTextAlpha (c.flags, c.pressed), c.text);
    }
}

TEST (GlassBtn, LatchEasesAndSnapsOnTheSeventeenthTick)
{
    GlassBtn b;
    b.setLatchTarget (1.0f);
    EXPECT_TRUE (b.isTimerRunning());
    // Sixteen ticks must leave the latch short of its target with the timer still running. The
    // next one has to land on exactly 1 and stop the timer, or the button would go on repainting.
    for (int i = 0; i < 16; ++i)
        b.timerCallback();
    EXPECT_LT (b.latch, 1.0f);
    EXPECT_TRUE (b.isTimerRunning());
    b.timerCallback();
    EXPECT_EQ (b.latch, 1.0f);
    EXPECT_FALSE (b.isTimerRunning());

    b.setLatchTarget (1.0f);
    EXPECT_FALSE (b.isTimerRunning()) << "no easing when already there";
}

TEST (GlassBtn, DisabledButtonsAreDrawnAtHalfOpacity)
{
    juce::Component parent;
    GlassBtn b;
    parent.setBounds (0, 0, 120, 40);
    parent.addAndMakeVisible (b);
    b.setBounds (0, 0, 120, 40);
    const auto enabled = snapshot (b);
    // Only the parent is disabled; the button takes that state over from it, as child components
    // do.
    parent.setEnabled (false);
    const auto disabled = snapshot (b);
    const auto e = enabled.getPixelAt (60, 10), d = disabled.getPixelAt (60, 10);
    // Halving is only visible with enough alpha. At an alpha of 4, an unchanged 4 would lie within
    // the tolerance of 3 around 2 and the check below would prove nothing.
    ASSERT_GT (e.getAlpha(), 10);
    EXPECT_NEAR (d.getAlpha(), e.getAlpha() / 2, 3);
}

TEST (GlassBtn, PillLampIsLitBelowHalfLatchAndNolampCentresTheText)
{
    GlassBtn b;
    b.setButtonText ("Bypass");
    b.setBounds (0, 0, 140, 32);
    b.getProperties().set ("pill", true);

    // Lamp side 18 px at the left of the centred group of lamp, gap and text.
    EXPECT_GT (greenPixels (snapshot (b), 70, 16), 4);

    // The latch is set directly, without easing. Exactly half already counts as pressed, so the
    // lamp is dark.
    b.latch = 0.5f;
    EXPECT_EQ (greenPixels (snapshot (b), 70, 16), 0);

    b.latch = 0.0f;
    b.getProperties().set ("nolamp", true);
    // Scans the full width, because without a lamp the text moves to the centre and no green may
    // turn up anywhere in the row.
    EXPECT_EQ (greenPixels (snapshot (b), 140, 16), 0);
}

TEST (GlassBtn, BypassTabHasColouredEdgesInItsColour)
{
    GlassBtn b;
    b.setBounds (0, 0, 120, 30);
    const auto plain = snapshot (b);
    b.getProperties().set ("pill", true);
    b.getProperties().set ("nolamp", true);
    b.getProperties().set ("bypasstab", true);
    b.getProperties().set ("tabcol", (juce::int64) 0xffff2020);
    const auto tab = snapshot (b);
    // A point 3 px from the left edge and about halfway down, on the coloured edge. The tab colour
    // has red 255 against blue 32, so the margin of 40 tells it from grey glass.
    const auto edge = tab.getPixelAt (3, 14);
    EXPECT_GT (edge.getRed(), edge.getBlue() + 40) << "edge tab in the tab colour";
    EXPECT_LT (plain.getPixelAt (3, 14).getRed(), edge.getRed());
}

TEST (GlassBtn, FadeRunsASmoothstepAndHidesAtTheEnd)
{
    FadeBtn b;
    b.setVisible (false);
    b.setAlpha (0.0f);
    b.fadeTo (true, 10.0);
    EXPECT_TRUE (b.isVisible());
    EXPECT_TRUE (b.t.isTimerRunning());
    // The fade takes 0.18 s, so 10.09 is its midpoint, where a smoothstep is at 0.5. The result
    // says whether the fade is still running.
    EXPECT_TRUE (b.fadeStep (10.09));
    EXPECT_FLOAT_EQ (b.fadeAlpha, 0.5f);
    // A refresh may ask for the same target again and again; restarting each time would keep the
    // fade from ever finishing.
    b.fadeTo (true, 10.1);
    EXPECT_EQ (b.fadeStart, 10.0) << "the same target leaves a running fade alone";

    b.fadeTo (false, 10.1);
    EXPECT_FLOAT_EQ (b.fadeFrom, 0.5f) << "reversing starts from the alpha reached";
    // Halfway from 0.5 to 0 gives 0.25. The button stays visible until the last step, at 10.28,
    // brings the alpha to 0 and hides it.
    EXPECT_TRUE (b.fadeStep (10.19));
    EXPECT_FLOAT_EQ (b.fadeAlpha, 0.25f);
    EXPECT_FALSE (b.fadeStep (10.28));
    EXPECT_EQ (b.fadeAlpha, 0.0f);
    EXPECT_FALSE (b.isVisible());
    EXPECT_FALSE (b.t.isTimerRunning());
}

TEST (GlassBtn, TheInstalledFactoryGivesTheWindowGlassButtonsWhoseThemeOnStateShows)
{
    // The table is shared, so it is emptied first: what is found in it afterwards was put there by
    // the install call below.
    EditorServices::installed() = {};
    installEditorRows();
    const auto& services = EditorServices::installed();
    ASSERT_TRUE (services.makeGlassButton && services.latchGlassButton);

    auto fading = services.makeGlassButton (true);
    EXPECT_NE (dynamic_cast<FadeBtn*> (fading.get()), nullptr);
    auto button = services.makeGlassButton (false);
    // The smart pointer keeps ownership; this pointer is valid only as long as the button above
    // lives.
    auto* glass = dynamic_cast<GlassBtn*> (button.get());
    ASSERT_NE (glass, nullptr);
    EXPECT_EQ (dynamic_cast<FadeBtn*> (glass), nullptr);

    // A theme choice button is a pill: the chosen theme's one shows by its
    // brighter caption alone; the body keeps the pill's latch (not pressed in).
    glass->setButtonText ("Night");
    glass->setBounds (0, 0, 80, 24);
    for (const char* flag : { "small", "pill", "nolamp", "theme" })
        glass->getProperties().set (flag, true);
    const auto off = onGrey (snapshot (*glass));
    glass->getProperties().set ("themeOn", true);
    const auto on = onGrey (snapshot (*glass));
    // The caption area covers x 20 to 60. The two body areas checked below are the strips left and
    // right of it, over the full height.
    const juce::Rectangle<int> caption (20, 4, 40, 16);
    EXPECT_GT (brightest (on, caption), brightest (off, caption) + 0.1f) << "the chosen theme's caption is brighter";
    for (const auto body : { juce::Rectangle<int> (0, 0, 20, 24), juce::Rectangle<int> (60, 0, 20, 24) })
        EXPECT_EQ (differingPixels (off, on, body), 0) << "the pill's body stays as it is";

    // Without "pill", the chosen one is drawn pressed in: its top is shaded
    // and it casts no drop shadow below its face.
    glass->getProperties().remove ("pill");
    glass->getProperties().set ("themeOn", false);
    const auto raised = onGrey (snapshot (*glass));
    glass->getProperties().set ("themeOn", true);
    const auto pressed = onGrey (snapshot (*glass));
    // Left, middle and right are sampled, so the shading has to run across the whole width. Row 3
    // lies in the upper part of the face, row 22 below it, where the shadow falls.
    for (const int x : { 6, 40, 73 })
    {
        EXPECT_LT (pressed.getPixelAt (x, 3).getBrightness(), raised.getPixelAt (x, 3).getBrightness() - 0.1f) << x;
        EXPECT_LT (raised.getPixelAt (x, 22).getBrightness(), greyBrightness - 0.03f) << x << ": the raised one's shadow";
        // One colour level is 1 / 255, about 0.004, so the tolerance lets the grey be off by a
        // single level at most.
        EXPECT_NEAR (pressed.getPixelAt (x, 22).getBrightness(), greyBrightness, 0.005f) << x << ": no shadow";
    }
    // The latch counts towards the pressed look of a pill but not of a plain button, as the table
    // of pressed amounts shows.
    glass->getProperties().set ("pill", true);

    // The bypass refresh's pressed-in amount becomes the tab's latch target; other buttons are left alone.
    services.latchGlassButton (*glass, 1.0f);
    EXPECT_EQ (glass->latchTarget, 1.0f);
    EXPECT_TRUE (glass->isTimerRunning());
    // An ordinary text button stands for any button that is not of the glass kind; both the latch
    // and the fade call must leave it as it is.
    juce::TextButton plain;
    services.latchGlassButton (plain, 1.0f);

    // The Group button's refresh fades the fading kind in and out.
    auto* fader = dynamic_cast<FadeBtn*> (fading.get());
    services.fadeGlassButton (*fader, true);
    EXPECT_EQ (fader->fadeTarget, 1.0f);
    EXPECT_TRUE (fader->isVisible()) << "made visible as the fade in starts";
    EXPECT_TRUE (fader->t.isTimerRunning());
    // Reverses the fade while it is still running; only the target is checked, as no time has been
    // stepped.
    services.fadeGlassButton (*fader, false);
    EXPECT_EQ (fader->fadeTarget, 0.0f);
    // A new component starts out invisible, so staying invisible shows that the fade in did not
    // touch it.
    services.fadeGlassButton (plain, true);
    EXPECT_FALSE (plain.isVisible());
    // Empties the shared table again, so that tests run later do not find these functions
    // installed.
    EditorServices::installed() = {};
}

} // namespace kvn
