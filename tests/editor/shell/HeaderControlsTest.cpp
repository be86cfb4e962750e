/*
 * Checks the window's header on plain JUCE components: column captions, header buttons and theme
 * switching are set up, and their texts, tooltips, colours and properties are read back. Texts
 * follow a shared UI language, so the tests that compare them pin it first with a scoped object.
 * The button tests own their widgets in one struct and pass pointers to them into the configuring
 * call. The first theme test changes the shared current theme and puts it back at its end.
 */
#include "editor/shell/HeaderControls.h"

#include "editor/shell/HostTrack.h"
#include "editor/shell/KvnLookAndFeel.h"
#include "editor/shell/ShellTestSupport.h"
#include "editor/shell/Theme.h"

#include <gtest/gtest.h>

namespace kvn
{
namespace
{

TEST (ColumnCaptions, EightLabelsInTableOrderWithTheirColumns)
{
    // The argument means English, so false selects Russian. The object has to stay alive while the
    // captions are made and read.
    test::ScopedUiLanguage russian (false);
    const auto labels = makeColumnCaptions ("Reaper");
    ASSERT_EQ (labels.size(), 8u) << "the third row makes no label";
    std::vector<int> columns;
    for (const auto& label : labels)
        columns.push_back ((int) label->getProperties()["col"]);
    // Compared position by position, so the order of creation counts as well: column 4 comes after
    // 9, and 13 before 11.
    EXPECT_EQ (columns, (std::vector<int>{ 1, 2, 5, 7, 9, 4, 13, 11 }));
    EXPECT_TRUE (labels[0]->getTooltip().startsWith (juce::String::fromUTF8 ("Имя дорожки Reaper;")));
    EXPECT_FALSE (labels[0]->getTooltip().contains ("Samplitude"));
    EXPECT_FLOAT_EQ (labels[0]->getFont().getHeight(), 14.0f);
    EXPECT_EQ (labels[0]->findColour (juce::Label::textColourId), juce::Colour (0xffd3d3d3));
    EXPECT_EQ (labels[0]->getJustificationType(), juce::Justification::bottomLeft);
    EXPECT_EQ (labels[0]->getBorderSize(), juce::BorderSize<int> (0));
}

TEST (ColumnCaptions, EveryCaptionAndTooltipHasItsEnglishText)
{
    test::ScopedUiLanguage english (true);
    const auto labels = makeColumnCaptions ("Cubase");
    juce::StringArray captions;
    for (const auto& label : labels)
    {
        captions.add (label->getText());
        EXPECT_TRUE (label->getTooltip().isNotEmpty());
        EXPECT_FALSE (label->getTooltip().containsAnyOf (juce::String::fromUTF8 ("абвгдежзийклмнопрстуфхцчшщыэюя"))) << label->getTooltip();
    }
    // Joining lets one comparison cover text, order and count; the bar works as a separator
    // because none of the captions contains it.
    EXPECT_EQ (captions.joinIntoString ("|"), "Track|Status|Group|Shift|Phase|L/R in file|Trim|Spectrum");
    EXPECT_TRUE (labels[0]->getTooltip().startsWith ("Cubase track name;"));
}

// Owns the widgets for one test. It has to outlive the pointers handed out by refs().
struct Controls
{
    juce::Label wait;
    juce::TextButton recalc, bypass, group, showOff, language, shorter, taller, undo, redo, stop, apply, cancel;
    std::array<juce::TextButton, 3> themes;

    // Points each reference at this object's own member; the result owns nothing. A control added
    // to HeaderControls needs a line here too, or these tests do not cover it.
    HeaderControls refs()
    {
        HeaderControls c;
        c.waitLabel = &wait;
        c.recalcButton = &recalc;
        c.bypassTab = &bypass;
        c.groupButton = &group;
        c.showOffButton = &showOff;
        for (size_t i = 0; i < 3; ++i)
            c.themeButtons[i] = &themes[i];
        c.languageButton = &language;
        c.shorterButton = &shorter;
        c.tallerButton = &taller;
        c.undoButton = &undo;
        c.redoButton = &redo;
        c.stopLink = &stop;
        c.applyLink = &apply;
        c.cancelLink = &cancel;
        return c;
    }
};

TEST (HeaderControls, EnglishTextsTooltipsAndTheSingleCharacterSymbols)
{
    test::ScopedUiLanguage english (true);
    Controls c;
    configureHeaderControls (c.refs(), {}, "Live");
    EXPECT_EQ (c.recalc.getButtonText(), "Recalculate");
    EXPECT_EQ (c.recalc.getTooltip(), "Analyse again.");
    EXPECT_EQ (c.language.getButtonText(), "EN");
    EXPECT_EQ (c.language.getTooltip(), "Language: English (click for Russian)");
    EXPECT_EQ (c.themes[1].getButtonText(), "Night");
    EXPECT_EQ (c.themes[2].getTooltip(), "Theme");
    EXPECT_EQ (c.undo.getButtonText(), juce::String::charToString ((juce::juce_wchar) 0x21a9));
    EXPECT_EQ (c.redo.getButtonText(), juce::String::charToString ((juce::juce_wchar) 0x21aa));
    EXPECT_EQ (c.shorter.getButtonText(), juce::String::charToString ((juce::juce_wchar) 0x2212)) << "a minus sign, not a hyphen";
    EXPECT_EQ (c.undo.getTooltip(), "Undo (Ctrl+Z): groups, reference, lamps, names");
    EXPECT_EQ (c.wait.getText(), juce::String::fromUTF8 ("Waiting for data from Live…"));
    EXPECT_EQ (c.apply.getButtonText(), "Apply");
    EXPECT_EQ (c.stop.getButtonText(), "Cancel");
}

TEST (HeaderControls, RussianTextsAndTheHostWordOfAnUnknownHost)
{
    test::ScopedUiLanguage russian (false);
    Controls c;
    configureHeaderControls (c.refs(), {}, hostDisplayName (HostProgram::other));
    EXPECT_EQ (c.language.getButtonText(), "RU");
    EXPECT_EQ (c.language.getTooltip(), juce::String::fromUTF8 ("Язык: русский (нажмите — английский)"));
    EXPECT_EQ (c.wait.getText(), juce::String::fromUTF8 ("Ожидаю данные от программы…"));
    EXPECT_EQ (c.redo.getTooltip(), juce::String::fromUTF8 ("Вернуть (Ctrl+Y)"));
    // Both start as true, so the checks below prove that the getter reported false.
    bool self = true, children = true;
    c.wait.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_FALSE (children);
    // White at alpha 0xd9, that is 217/255 or about 85 %.
    EXPECT_EQ (c.wait.findColour (juce::Label::textColourId), juce::Colour (0xd9ffffff));
    // Nested inside the Russian scope, this one takes over until the block ends. The host word is
    // asked for again because it is translated too.
    test::ScopedUiLanguage english (true);
    EXPECT_EQ (waitLabelText (hostDisplayName (HostProgram::other)), "Waiting for data from the host…");
}

TEST (HeaderControls, PropertiesIdsAndActions)
{
    Controls c;
    std::vector<juce::String> clicks;
    HeaderActions actions;
    actions.recalculate = [&] { clicks.push_back ("recalc"); };
    actions.undo = [&] { clicks.push_back ("undo"); };
    actions.chooseTheme = [&] (int theme) { clicks.push_back ("theme " + juce::String (theme)); };
    configureHeaderControls (c.refs(), actions, "Reaper");

    const auto& bypass = c.bypass.getProperties();
    // A property that was not set reads as a void var, which converts to false, so a forgotten
    // flag fails here.
    for (const char* flag : { "main", "pill", "nolamp", "bypasstab" })
        EXPECT_TRUE ((bool) bypass[flag]) << flag;
    // Compared as 64-bit integers because an opaque ARGB value such as 0xff9a4f92 exceeds the
    // largest signed 32-bit int. The test sets no theme, so it looks up the colour of whichever
    // one is current.
    EXPECT_EQ ((juce::int64) bypass["tabcol"], (juce::int64) themeTabColours[(size_t) currentTheme()]);
    EXPECT_TRUE ((bool) c.recalc.getProperties()["main"]);
    EXPECT_TRUE ((bool) c.group.getProperties()["main"]);
    EXPECT_FALSE (c.recalc.getProperties().contains ("pill"));
    for (auto* b : { &c.themes[0], &c.language, &c.shorter, &c.taller, &c.undo, &c.redo })
        for (const char* flag : { "small", "pill", "nolamp", "theme" })
            EXPECT_TRUE ((bool) b->getProperties()[flag]) << b->getButtonText() << " " << flag;
    for (auto* link : { &c.stop, &c.apply, &c.cancel })
        EXPECT_TRUE ((bool) link->getProperties()["small"]);
    EXPECT_EQ (c.bypass.getComponentID(), componentIds::bypassTab);
    EXPECT_EQ (c.themes[2].getComponentID(), componentIds::themeButton2);
    EXPECT_FALSE (c.bypass.getClickingTogglesState());

    // Calling onClick directly runs the action at once; triggerClick would post it to the message
    // loop, which this test does not run.
    c.recalc.onClick();
    c.themes[2].onClick();
    c.undo.onClick();
    c.redo.onClick(); // no action given: nothing happens
    EXPECT_EQ (clicks, (std::vector<juce::String>{ "recalc", "theme 2", "undo" }));
}

TEST (ApplyTheme, PushesTheThemeIntoTheTabButtonsAndTheSharedColours)
{
    // The theme outlives the test, so it is saved here and restored in the last line. The checks
    // between are EXPECTs, which carry on after a failure, so the restore is still reached.
    const int before = currentTheme();
    setCurrentTheme (1);
    // Declared before the window so that it is destroyed after it; JUCE wants a look and feel to
    // outlive the components using it.
    KvnLookAndFeel laf;
    juce::Component window;
    window.setLookAndFeel (&laf);
    juce::TextButton tab;
    std::array<juce::TextButton, 3> themes;
    int refreshed = 0;
    applyTheme (window, &tab, { &themes[0], &themes[1], &themes[2] }, [&] { ++refreshed; });
    EXPECT_EQ ((juce::int64) tab.getProperties()["tabcol"], (juce::int64) 0xff9a4f92);
    EXPECT_FALSE ((bool) themes[0].getProperties()["themeOn"]);
    EXPECT_TRUE ((bool) themes[1].getProperties()["themeOn"]);
    EXPECT_FALSE ((bool) themes[2].getProperties()["themeOn"]);
    EXPECT_EQ (laf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff2c2446));
    EXPECT_EQ (laf.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xff2c2446));
    EXPECT_EQ (laf.findColour (juce::ComboBox::outlineColourId), juce::Colour (0xff3d4660)) << "the outline stays";
    EXPECT_EQ (refreshed, 1);

    // A look and feel of another class, together with no tab and no theme buttons: its popup
    // colour has to stay as it was.
    juce::LookAndFeel_V3 older;
    juce::Component other;
    other.setLookAndFeel (&older);
    const auto kept = older.findColour (juce::PopupMenu::backgroundColourId);
    applyTheme (other, nullptr, {}, [&] { ++refreshed; });
    EXPECT_EQ (older.findColour (juce::PopupMenu::backgroundColourId), kept);
    EXPECT_EQ (refreshed, 2) << "the other steps still run";
    window.setLookAndFeel (nullptr);
    other.setLookAndFeel (nullptr);
    setCurrentTheme (before);
}

TEST (ApplyTheme, TheBypassTabFollowsTheGlobalBypass)
{
    test::ScopedUiLanguage english (true);
    juce::TextButton tab;
    // The returned number is 1 for bypass on and 0 for off; the text and tooltip are set on the
    // button itself.
    EXPECT_FLOAT_EQ (refreshBypassButton (tab, true), 1.0f);
    EXPECT_EQ (tab.getButtonText(), "Bypass");
    EXPECT_EQ (tab.getTooltip(), "Bypass on: the original signal plays.");
    EXPECT_FLOAT_EQ (refreshBypassButton (tab, false), 0.0f);
    EXPECT_EQ (tab.getTooltip(), "Bypass off: the processing plays.");
    EXPECT_EQ (tab.findColour (juce::TextButton::textColourOffId), juce::Colour (0xfff4eef3));
}

} // namespace
} // namespace kvn
