/*
 * Draws and measures popup menus and tooltips, picks fonts for them and for buttons and combo
 * boxes, and gathers what decides a tooltip's position. Measuring and drawing must agree: menu
 * items share getPopupMenuFont, tooltips share layoutTooltipText. For a tip, getTooltipBounds
 * sizes the text, tipPlacementInput walks the component tree from the hovered component and
 * collects areas in window coordinates, and placeTooltip turns them into bounds. One static
 * instance does the work, and a count of LookAndFeelUser objects decides when it is the
 * framework's default.
 */
#include "editor/shell/KvnLookAndFeel.h"

#include "editor/shell/EmbeddedFonts.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace kvn
{

namespace
{
juce::Path triangle (juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path p;
    p.addTriangle (a, b, c);
    return p;
}

// Scales the shape into the box with its proportions kept, so only the points' ratios matter: a 12
// x 10 tick in a 10 x 17 box becomes 10 wide and about 8.3 high, centred. The shape is taken by
// value because it is transformed here. An empty box has no usable scale, so nothing is drawn.
void fillFitted (juce::Graphics& g, juce::Path shape, juce::Rectangle<float> box)
{
    if (box.isEmpty())
        return;
    shape.applyTransform (shape.getTransformToScaleToFit (box, true, juce::Justification::centred));
    g.fillPath (shape);
}

// Compares whole words, case-sensitively, after splitting at spaces and hyphens: "Bold Italic"
// matches, "SemiBold" does not.
bool hasBoldWord (const juce::String& style)
{
    juce::StringArray words;
    words.addTokens (style, " -", {});
    return words.contains ("Bold");
}

bool isTipFreeRow (juce::Component* c)
{
    return dynamic_cast<TipFree*> (c) != nullptr;
}

// The row must be a TipFree, since the reference cast throws otherwise; callers test with
// isTipFreeRow first.
juce::Rectangle<int> freeAreaInWindow (juce::Component& row, juce::Component& window)
{
    return window.getLocalArea (&row, dynamic_cast<TipFree&> (row).tipFreeArea());
}

int lookAndFeelUsers = 0;
} // namespace

// The menu painting below uses its own gradients, so a change to the popup background colour here
// does not alter it.
KvnLookAndFeel::KvnLookAndFeel()
{
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff222838));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff3d4660));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xd012161c));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff3a2830));
}

// A font that names its own typeface goes to the base class. For the default name, a missing bold
// face falls back to the regular one, and a missing regular face to the base class.
juce::Typeface::Ptr KvnLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    const auto name = font.getTypefaceName();
    if (name.isNotEmpty() && name != juce::Font::getDefaultSansSerifFontName())
        return LookAndFeel_V4::getTypefaceForFont (font);
    if (hasBoldWord (font.getTypefaceStyle()))
        if (auto bold = interSemiBold())
            return bold;
    if (auto regular = interRegular())
        return regular;
    return LookAndFeel_V4::getTypefaceForFont (font);
}

juce::Font KvnLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    // The first property set wins, in the order small, main, big; an absent property reads as
    // false.
    const auto& p = button.getProperties();
    if (p["small"])
        return juce::Font (12.0f, juce::Font::plain);
    if (p["main"])
        return juce::Font (16.0f, juce::Font::bold);
    if (p["big"])
        return juce::Font (18.0f, juce::Font::bold);
    return juce::Font (16.0f, juce::Font::plain);
}

void KvnLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto w = (float) width, h = (float) height;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xd61a2028), 0.0f, 0.0f, juce::Colour (0xe60c1016), 0.0f, h, false));
    g.fillRoundedRectangle (0.5f, 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f), 8.0f);
    // The sheen fades out within 40 px at most, though the filled area is 0.4 of the height: at
    // 200 px high it fills 80 px, the lower 40 of them fully transparent.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x12), 0.0f, 0.0f,
                                             juce::Colours::white.withAlpha ((juce::uint8) 0), 0.0f, std::min (0.4f * h, 40.0f), false));
    g.fillRoundedRectangle (1.0f, 1.0f, std::max (w - 2.0f, 0.0f), std::max (0.4f * h, 0.0f), 7.0f);
}

void KvnLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                        bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text, const juce::String&,
                                        const juce::Drawable* icon, const juce::Colour* textColour)
{
    const auto x = (float) area.getX(), y = (float) area.getY(), w = (float) area.getWidth(), h = (float) area.getHeight();
    if (isSeparator)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.fillRect (x + 10.0f, y + h / 2.0f, std::max (w - 20.0f, 0.0f), 1.0f);
        return;
    }
    if (isActive && isHighlighted)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x1a));
        g.fillRoundedRectangle (x + 3.0f, y, std::max (w - 6.0f, 0.0f), std::max (h, 0.0f), 4.0f);
    }
    // A colour given by the caller wins even for an inactive item.
    const auto colour = textColour != nullptr ? *textColour : juce::Colour (isActive ? 0xffe8edf4 : 0xff9aa3b0);
    g.setColour (colour);

    // Ten pixels stay free on each side. A ticked item 168 wide has a = 148, a 14 px tick column
    // and 134 px of text; without tick or icon the text starts at the left margin and gets all
    // 148.
    const float a = std::max (w - 20.0f, 0.0f);
    const float tickWidth = isTicked || icon != nullptr ? std::min (14.0f, a) : 0.0f;
    const juce::Rectangle<float> tickColumn (x + 10.0f, y, tickWidth, h);
    auto textBox = juce::Rectangle<float> (x + 10.0f + tickWidth, y, a - tickWidth, h);
    if (isTicked)
        fillFitted (g, triangle ({ 0.0f, 5.0f }, { 5.0f, 10.0f }, { 12.0f, 0.0f }), tickColumn.reduced (2.0f));
    if (hasSubMenu)
    {
        // Cutting the arrow's strip out of textBox keeps the text from running under it.
        const auto arrow = textBox.removeFromRight (std::min (12.0f, textBox.getWidth()));
        fillFitted (g, triangle ({ 0.0f, 0.0f }, { 0.0f, 8.0f }, { 6.0f, 4.0f }), arrow.reduced (2.0f));
    }
    g.setFont (getPopupMenuFont());
    g.drawFittedText (text, textBox.toNearestInt(), juce::Justification::centredLeft, 1);
}

juce::Font KvnLookAndFeel::getPopupMenuFont()
{
    return juce::Font (12.0f, juce::Font::plain);
}

void KvnLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 40;
        idealHeight = 6;
        return;
    }
    // Rounded up so that a fraction of a pixel is not lost: a text of 150.2 px counts as 151 and
    // asks for 179, while one of 100 px gets the minimum of 168.
    const int t = (int) std::ceil (getPopupMenuFont().getStringWidthFloat (text));
    idealWidth = std::max (168, t + 28);
    idealHeight = 21;
}

void KvnLookAndFeel::preparePopupMenuWindow (juce::Component& newWindow)
{
    // The rounded corners show what lies behind the menu.
    newWindow.setOpaque (false);
}

int KvnLookAndFeel::getPopupMenuBorderSize()
{
    return 4;
}

juce::Font KvnLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (16.0f, juce::Font::plain);
}

void KvnLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Leaves 18 px free on the right: in a box 100 wide the label runs from 6 to 82.
    label.setBounds (6, 1, box.getWidth() - 24, box.getHeight() - 2);
    const auto font = getComboBoxFont (box);
    if (label.getFont() != font)
    {
        label.setFont (font);
        label.repaint();
    }
}

juce::TextLayout KvnLookAndFeel::layoutTooltipText (const juce::String& text, float maxWidth)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centredLeft);
    s.setWordWrap (juce::AttributedString::byWord);
    s.append (text, juce::Font (14.0f, juce::Font::plain), juce::Colours::white);
    juce::TextLayout layout;
    // The extra pixel makes up for getTooltipBounds cutting the width to whole pixels. A text
    // 100.7 wide gives a tip of 124; drawTooltip then passes 100, and without the extra pixel the
    // last word could wrap onto a line the height has no room for.
    layout.createLayout (s, maxWidth + 1.0f);
    return layout;
}

void KvnLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto w = (float) width, h = (float) height;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xe01a2028), 0.0f, 0.0f, juce::Colour (0xeb0c1016), 0.0f, h, false));
    g.fillRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 8.0f);
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x12), 0.0f, 0.0f,
                                             juce::Colours::white.withAlpha ((juce::uint8) 0), 0.0f, h / 2.0f, false));
    g.fillRoundedRectangle (1.5f, 1.5f, std::max (w - 3.0f, 0.0f), std::max (h - 3.0f, 0.0f), 7.0f);
    // These insets must match the 24 and 14 that getTooltipBounds adds to the text's size.
    layoutTooltipText (text, w - 24.0f).draw (g, { 12.0f, 7.0f, w - 24.0f, h - 14.0f });
}

TipPlacementInput KvnLookAndFeel::tipPlacementInput (int tipWidth, int tipHeight, juce::Point<int> mousePos,
                                                     juce::Rectangle<int> parentArea, juce::Component* hovered)
{
    TipPlacementInput in;
    in.tipWidth = tipWidth;
    in.tipHeight = tipHeight;
    in.mouse = mousePos;
    in.parentArea = parentArea;

    // The search starts at the hovered component itself. Without an editor above it, the result
    // carries just the tip's size, the mouse and the parent area.
    juce::Component* window = hovered;
    while (window != nullptr && dynamic_cast<juce::AudioProcessorEditor*> (window) == nullptr)
        window = window->getParentComponent();
    if (hovered == nullptr || window == nullptr)
        return in;
    in.overWindow = true;
    in.windowWidth = window->getWidth();

    // The innermost TipFree wins, the hovered component included and the window excluded.
    for (auto* c = hovered; c != nullptr && c != window; c = c->getParentComponent())
        if (isTipFreeRow (c))
        {
            in.enclosingFree = freeAreaInWindow (*c, *window);
            break;
        }

    // The row: the hovered component's ancestor that sits in the row container or in the window.
    juce::Component* row = hovered;
    while (row != nullptr && row->getParentComponent() != nullptr && row->getParentComponent() != window
           && row->getParentComponent()->getComponentID() != componentIds::rowContent)
        row = row->getParentComponent();
    // Hovering the window itself ends the climb at a component without a parent or at the window,
    // so no neighbours are collected.
    if (row != nullptr && row != window && row->getParentComponent() != nullptr)
    {
        auto* container = row->getParentComponent();
        for (auto* child : container->getChildren())
        {
            if (child == row || !child->isVisible() || !isTipFreeRow (child))
                continue;
            // Siblings share their parent's coordinates, so edges compare directly: a child ending
            // at 40 above a row starting at 50 has a gap of 10. Vertical overlap counts as 0.
            const int gap = child->getBottom() <= row->getY()   ? row->getY() - child->getBottom()
                            : child->getY() >= row->getBottom() ? child->getY() - row->getBottom()
                                                                : 0;
            in.neighbours.push_back ({ gap, freeAreaInWindow (*child, *window) });
        }
    }

    // Only direct children of the window count as header controls, so their getBounds is already
    // in window coordinates.
    if (hovered->getParentComponent() == window)
    {
        const auto id = hovered->getComponentID();
        in.header = TipPlacementInput::Header::other;
        if (id == componentIds::recalcButton || id == componentIds::bypassTab)
        {
            in.header = TipPlacementInput::Header::mainButton;
            in.headerControl = hovered->getBounds();
        }
        else if (id == componentIds::themeButton0 || id == componentIds::themeButton1 || id == componentIds::themeButton2)
            for (auto* child : window->getChildren())
                if (child->getComponentID() == componentIds::themeButton0)
                {
                    // Whichever theme button is hovered, the first one's bounds are passed on; if
                    // it is not found, the header stays "other".
                    in.header = TipPlacementInput::Header::themeButton;
                    in.firstThemeButton = child->getBounds();
                }
    }
    in.hovered = window->getLocalArea (hovered, hovered->getLocalBounds());
    return in;
}

juce::Rectangle<int> KvnLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> mousePos,
                                                       juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltipText (tipText, 560.0f);
    const int w = (int) (layout.getWidth() + 24.0f), h = (int) (layout.getHeight() + 14.0f);
    auto* hovered = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    return placeTooltip (tipPlacementInput (w, h, mousePos, parentArea, hovered));
}

KvnLookAndFeel& sharedLookAndFeel()
{
    // Outlives the windows, so colours set on it are still there when the next window opens.
    static KvnLookAndFeel instance;
    return instance;
}

LookAndFeelUser::LookAndFeelUser()
{
    // Only the step from 0 to 1 installs the instance; further windows just raise the count.
    if (lookAndFeelUsers++ == 0)
        juce::LookAndFeel::setDefaultLookAndFeel (&sharedLookAndFeel());
}

LookAndFeelUser::~LookAndFeelUser()
{
    // A null pointer makes the framework use its own default again.
    if (--lookAndFeelUsers == 0)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

int LookAndFeelUser::count()
{
    return lookAndFeelUsers;
}

} // namespace kvn
