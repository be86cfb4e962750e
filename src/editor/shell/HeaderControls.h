#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace kvn
{

/** One column caption above the list: its Russian caption (null: the
    column has only a tooltip and no label), the column number the row
    measurement places it by, and its tooltip (the host word "Samplitude"
    stands for the host's name). */
struct ColumnCaption
{
    const char* caption;
    int column;
    const char* tooltip;
};

/** The nine column captions in the order the window makes them. */
extern const std::array<ColumnCaption, 9> columnCaptionTable;

/** The text with every "Samplitude" replaced by the host's display name,
    whose first letter is a capital where it opens the text. Pure. */
juce::String withHostName (const juce::String& text, const juce::String& hostName);

/** The labels of the column captions in table order (eight: the third row
    has no caption), translated, host word replaced, 14 px, bottom-left,
    property "col" set to the column. Message thread. */
std::vector<std::unique_ptr<juce::Label>> makeColumnCaptions (const juce::String& hostName);

/** The window's header and strip controls, as the window owns them. */
struct HeaderControls
{
    juce::Label* waitLabel = nullptr;
    juce::TextButton* recalcButton = nullptr;
    juce::TextButton* bypassTab = nullptr;
    juce::Button* groupButton = nullptr;
    juce::TextButton* showOffButton = nullptr;
    std::array<juce::TextButton*, 3> themeButtons{};
    juce::TextButton* languageButton = nullptr;
    juce::TextButton* shorterButton = nullptr;
    juce::TextButton* tallerButton = nullptr;
    juce::TextButton* undoButton = nullptr;
    juce::TextButton* redoButton = nullptr;
    juce::Button* stopLink = nullptr;
    juce::Button* applyLink = nullptr;
    juce::Button* cancelLink = nullptr;
};

/** What the controls do when clicked (the editor actions); an empty one does nothing. */
struct HeaderActions
{
    std::function<void()> recalculate, toggleBypass, groupSelected, toggleShowSwitchedOff, toggleLanguage, makeShorter, makeTaller, undo,
        redo, stopAnalysis, applyOrUpdate, cancelFromStrip;
    std::function<void (int theme)> chooseTheme;
};

/** Sets the controls' texts (translated, host word replaced), tooltips,
    component properties and IDs, the wait label's look, and their click
    actions. A control left null is skipped. Visibility and parenting stay
    with the window (the ARA-only controls exist only with a document).
    Message thread. */
void configureHeaderControls (const HeaderControls& controls, const HeaderActions& actions, const juce::String& hostName);

/** The wait label's text for the host. */
juce::String waitLabelText (const juce::String& hostName);

/** Pushes the current theme into one window: the bypass tab's "tabcol", the
    theme buttons' "themeOn", the shared look-and-feel's control colours (for
    every window of the process) and then refreshBypass. Message thread. */
void applyTheme (juce::Component& window, juce::Component* bypassTab, const std::array<juce::Button*, 3>& themeButtons,
                 const std::function<void()>& refreshBypass);

/** The bypass tab after the engine's global bypass flag: text, tooltip and
    text colour; returns the pressed-in amount (1 on, 0 off) for the tab's
    latch. Message thread. */
float refreshBypassButton (juce::Button& bypassTab, bool bypassOn);

} // namespace kvn
