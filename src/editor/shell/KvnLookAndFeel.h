#pragma once

#include "editor/shell/TooltipPlacement.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace kvn
{

/** The one look-and-feel of the program's windows: the embedded Inter faces
    for every text in the default font, rounded translucent popup menus,
    combo-box text, and tooltips that sit in the free space of the row under
    the mouse (or of a row near it) or beside the hovered control, so that
    they never cover what the user points at. One instance serves every
    window (sharedLookAndFeel); the colour themes change three of its
    colours. Message thread. */
struct KvnLookAndFeel : juce::LookAndFeel_V4
{
    KvnLookAndFeel();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted,
                            bool isTicked, bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth,
                                    int& idealHeight) override;
    void preparePopupMenuWindow (juce::Component& newWindow) override;
    int getPopupMenuBorderSize() override;

    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> mousePos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    /** The tip text laid out white in 14 px, word-wrapped to maxWidth + 1. */
    static juce::TextLayout layoutTooltipText (const juce::String& text, float maxWidth);

    /** What the placement needs to know about the component under the mouse,
        gathered from the component tree (the window is the nearest
        AudioProcessorEditor). Public for tests. */
    static TipPlacementInput tipPlacementInput (int tipWidth, int tipHeight, juce::Point<int> mousePos, juce::Rectangle<int> parentArea,
                                                juce::Component* hovered);
};

/** The shared look-and-feel of the process, made on first use. */
KvnLookAndFeel& sharedLookAndFeel();

/** Held by each window: the first window makes the shared look-and-feel the
    framework's default, the last one to close gives the framework its own
    back. Message thread. */
class LookAndFeelUser
{
public:
    LookAndFeelUser();
    ~LookAndFeelUser();

    /** Open windows holding one. */
    static int count();

    JUCE_DECLARE_NON_COPYABLE (LookAndFeelUser)
};

/** The component IDs by which the look-and-feel knows the window's parts. */
namespace componentIds
{
inline constexpr const char* rowContent = "rowContent";
inline constexpr const char* recalcButton = "recalcButton";
inline constexpr const char* bypassTab = "bypassTab";
inline constexpr const char* themeButton0 = "themeButton0";
inline constexpr const char* themeButton1 = "themeButton1";
inline constexpr const char* themeButton2 = "themeButton2";
} // namespace componentIds

} // namespace kvn
