/*
 * Dresses the header and strip controls that the window owns: texts, tooltips, property flags,
 * component IDs and click handlers. configureHeaderControls does the full set-up and reads the
 * language and theme as they are at the call. Later changes have their own entry points:
 * applyTheme pushes a new theme into an existing window, and refreshBypassButton brings the bypass
 * tab's text and tooltip in line with the engine. Texts go through translate first, and the host's
 * name is put in afterwards.
 */
#include "editor/shell/HeaderControls.h"

#include "editor/shell/EmbeddedFonts.h"
#include "editor/shell/KvnLookAndFeel.h"
#include "editor/shell/Theme.h"
#include "shell/Guard.h"
#include "shell/Language.h"

namespace kvn
{

// Rows stand in creation order, not in order of column number: column 4 comes after 9. Both
// strings are the source texts handed to translate, so a changed wording here also changes what
// translate is asked for.
const std::array<ColumnCaption, 9> columnCaptionTable{ {
    { "Дорожка", 1, "Имя дорожки Samplitude; (стерео) - у стерео-дорожки ниже показаны каналы L и R" },
    { "Статус", 2, "Что плагин делает с дорожкой и с какой дорожкой она сравнивается. Наведите на строку - подробное пояснение" },
    { nullptr, 3,
      "Насколько уверенно найден результат: 5 точек - очень уверенно, 1 - слабо. Точные цифры (сходство, уверенность, "
      "резкость) - во всплывающей подсказке строки" },
    { "Группа", 5,
      "Авто - к общему референсу по сходству; Внутри трека - выравнивать только L/R; Группа А..З - вручную вместе с "
      "указанным треком" },
    { "Сдвиг", 7,
      "Найденная задержка дорожки относительно опорной, в миллисекундах (диапазон - если объекты отличаются). В сэмплах - во "
      "всплывающей подсказке" },
    { "Фаза", 9, "Полярность: Авто - по анализу; «Как есть» / «Перевернуть» - принудительно" },
    { "L/R в файле", 4,
      "Выравнивание L/R внутри файла. Сдвиг правого канала относительно левого внутри одного стерео-файла (два микрофона в "
      "одном файле). Подробно - в строках каналов и объектов" },
    { "Подстройка", 13, "Ручная подстройка сдвига дорожки в сэмплах, добавляется к найденному. Ctrl — точно, двойной щелчок — ноль" },
    { "Спектр", 11,
      "Спектральная фазовая коррекция: после общего сдвига выравнивает фазу по частотам. Только фаза. Лампа у ползунка "
      "включает и выключает её, значение сохраняется. Выключено — остаётся только общий сдвиг, кривая на графике "
      "становится прямой." },
} };

juce::String withHostName (const juce::String& text, const juce::String& hostName)
{
    // The opening is tested on the original text, since the host word is gone from the replaced
    // one. With the host name "the host", "Samplitude waits" becomes "The host waits", while a
    // mention in mid-sentence stays "the host". The empty check covers a text that vanishes
    // because the host name is empty.
    auto shown = text.replace ("Samplitude", hostName);
    // A host word that opens the text opens its sentence ("the host" as a word of its own).
    if (text.startsWith ("Samplitude") && shown.isNotEmpty())
        shown = shown.substring (0, 1).toUpperCase() + shown.substring (1);
    return shown;
}

std::vector<std::unique_ptr<juce::Label>> makeColumnCaptions (const juce::String& hostName)
{
    std::vector<std::unique_ptr<juce::Label>> labels;
    for (const auto& row : columnCaptionTable)
    {
        if (row.caption == nullptr)
            continue;
        auto label = std::make_unique<juce::Label>();
        label->setText (translate (row.caption), juce::dontSendNotification);
        // translate gets the table's text unchanged whatever the host is; replacing the word first
        // would make its input depend on the host name.
        label->setTooltip (withHostName (translate (row.tooltip), hostName));
        label->setFont (juce::Font (14.0f, juce::Font::plain));
        label->setColour (juce::Label::textColourId, juce::Colour (0xffd3d3d3));
        label->setBorderSize ({ 0, 0, 0, 0 });
        label->setJustificationType (juce::Justification::bottomLeft);
        // A scale of 1 forbids squeezing the letters, so a caption too long for its column is cut
        // short instead.
        label->setMinimumHorizontalScale (1.0f);
        label->getProperties().set ("col", row.column);
        // The labels have no parent yet; the caller owns them and has to add and place them.
        labels.push_back (std::move (label));
    }
    return labels;
}

juce::String waitLabelText (const juce::String& hostName)
{
    return withHostName (translate ("Ожидаю данные от Samplitude…"), hostName);
}

namespace
{
// Sets each named property to true and never clears one. A null component is accepted, so optional
// controls can be passed straight in.
void setFlags (juce::Component* c, std::initializer_list<const char*> flags)
{
    if (c == nullptr)
        return;
    for (const char* flag : flags)
        c->getProperties().set (flag, true);
}

// Gives a button its text, tooltip and click handler. An empty text leaves the current one in
// place, but an empty tooltip does replace the old one. A second call replaces the handler rather
// than adding another.
void setUp (juce::Button* button, const juce::String& text, const juce::String& tip, const std::function<void()>& action)
{
    if (button == nullptr)
        return;
    if (text.isNotEmpty())
        button->setButtonText (text);
    button->setTooltip (tip);
    // The action is captured by copy, so the HeaderActions object may be gone by the time of the
    // click. Calling an empty std::function would throw, hence the test inside.
    button->onClick = [action]
    {
        if (action)
            guarded ("KorvaneEditor button", action);
    };
}

/** The header's small round buttons: the theme, language, height and undo buttons. */
void smallPill (juce::TextButton* button)
{
    setFlags (button, { "small", "pill", "nolamp", "theme" });
    // setFlags copes with null by itself, but this direct call needs its own check.
    if (button != nullptr)
        button->setClickingTogglesState (false);
}
} // namespace

void configureHeaderControls (const HeaderControls& c, const HeaderActions& a, const juce::String& hostName)
{
    const bool english = englishUi.load();
    if (auto* label = c.waitLabel)
    {
        label->setText (waitLabelText (hostName), juce::dontSendNotification);
        label->setFont (juce::Font (18.0f, juce::Font::plain));
        label->setJustificationType (juce::Justification::centred);
        // Clicks pass through the label to whatever lies beneath it.
        label->setInterceptsMouseClicks (false, false);
        label->setColour (juce::Label::textColourId, juce::Colour (0xd9ffffff));
        label->setMinimumHorizontalScale (1.0f);
    }

    setUp (c.recalcButton, translate ("Пересчитать"), translate ("Анализ заново."), a.recalculate);
    setFlags (c.recalcButton, { "main" });
    if (c.recalcButton != nullptr)
        c.recalcButton->setComponentID (componentIds::recalcButton);

    // No text or tooltip is given here because refreshBypassButton supplies both, depending on the
    // bypass state.
    setUp (c.bypassTab, {}, {}, a.toggleBypass);
    setFlags (c.bypassTab, { "main", "pill", "nolamp", "bypasstab" });
    if (c.bypassTab != nullptr)
    {
        // A click only runs the action and does not flip the button's own toggle state.
        c.bypassTab->setClickingTogglesState (false);
        // juce::var has no unsigned integer type; int64 holds a 32-bit colour with its top bit set
        // without turning it negative.
        c.bypassTab->getProperties().set ("tabcol", (juce::int64) themeTabColours[(size_t) currentTheme()]);
        c.bypassTab->setComponentID (componentIds::bypassTab);
    }

    setUp (c.groupButton, translate ("Сгруппировать"), translate ("Выбранные дорожки — в одну группу"), a.groupSelected);
    // The Group button is drawn as a main command, like Recalculate.
    setFlags (c.groupButton, { "main" });
    // With an empty text, setUp leaves this button's caption alone.
    setUp (c.showOffButton, {}, translate ("Показать выключенные дорожки."), a.toggleShowSwitchedOff);

    const char* themeIds[] = { componentIds::themeButton0, componentIds::themeButton1, componentIds::themeButton2 };
    for (size_t i = 0; i < 3; ++i)
    {
        auto* button = c.themeButtons[i];
        // The handler needs its own copy of the index, because i has moved on by the time of a
        // click.
        const int theme = (int) i;
        setUp (button, translate (themeTable[i].themeName), translate ("Тема оформления"),
               [a, theme]
               {
                   // setUp sees the wrapping lambda, which is never empty, so an unset chooseTheme
                   // has to be caught here.
                   if (a.chooseTheme)
                       a.chooseTheme (theme);
               });
        smallPill (button);
        if (button != nullptr)
            button->setComponentID (themeIds[i]);
    }

    // The caption names the language in use, while the tooltip tells which one a click brings.
    setUp (c.languageButton, english ? "EN" : "RU",
           juce::String::fromUTF8 (english ? "Language: English (click for Russian)" : "Язык: русский (нажмите — английский)"),
           a.toggleLanguage);
    setUp (c.shorterButton, juce::String::charToString ((juce::juce_wchar) 0x2212), translate ("Окно меньше: по открытым дорожкам"),
           a.makeShorter);
    setUp (c.tallerButton, "+", translate ("Окно больше: показать все открытые дорожки"), a.makeTaller);
    setUp (c.undoButton, juce::String::charToString ((juce::juce_wchar) 0x21a9),
           juce::String::fromUTF8 (english ? "Undo (Ctrl+Z): groups, reference, lamps, names"
                                           : "Отменить (Ctrl+Z): группы, опорная, лампочки, имена"),
           a.undo);
    setUp (c.redoButton, juce::String::charToString ((juce::juce_wchar) 0x21aa),
           juce::String::fromUTF8 (english ? "Redo (Ctrl+Y)" : "Вернуть (Ctrl+Y)"), a.redo);
    for (auto* button : { c.languageButton, c.shorterButton, c.tallerButton, c.undoButton, c.redoButton })
        smallPill (button);

    // The stop and cancel links share the same caption but run different actions: this one stops a
    // running analysis, the other calls cancelFromStrip.
    setUp (c.stopLink, translate ("Отменить"), translate ("Остановить анализ: прежний результат остаётся без изменений."), a.stopAnalysis);
    setUp (c.applyLink, translate ("Применить"), {}, a.applyOrUpdate);
    setUp (c.cancelLink, translate ("Отменить"), {}, a.cancelFromStrip);
    for (auto* link : { c.stopLink, c.applyLink, c.cancelLink })
        setFlags (link, { "small" });
}

void applyTheme (juce::Component& window, juce::Component* bypassTab, const std::array<juce::Button*, 3>& themeButtons,
                 const std::function<void()>& refreshBypass)
{
    // The theme is read once, so it must already be switched before this call, and all the parts
    // below then agree on it.
    const int theme = currentTheme();
    if (bypassTab != nullptr)
    {
        bypassTab->getProperties().set ("tabcol", (juce::int64) themeTabColours[(size_t) theme]);
        bypassTab->repaint();
    }
    for (size_t i = 0; i < themeButtons.size(); ++i)
        if (auto* button = themeButtons[i])
        {
            // Written for every button, not just the chosen one, so the previous choice goes out:
            // theme 1 gives false, true, false.
            button->getProperties().set ("themeOn", (int) i == theme);
            button->repaint();
        }
    // Under a look-and-feel not derived from LookAndFeel_V4 these colours stay as they are.
    if (auto* v4 = dynamic_cast<juce::LookAndFeel_V4*> (&window.getLookAndFeel()))
    {
        const juce::Colour control (themeTable[(size_t) theme].control);
        v4->setColour (juce::ComboBox::backgroundColourId, control);
        v4->setColour (juce::PopupMenu::backgroundColourId, control);
        v4->setColour (juce::TextButton::buttonColourId, control);
    }
    // Runs last, so the callback finds the new colours already in place.
    if (refreshBypass)
        refreshBypass();
}

float refreshBypassButton (juce::Button& tab, bool on)
{
    const auto text = translate ("Байпас");
    // The caption differs only on the first call or after a language change, so frequent refreshes
    // don't repaint for it.
    if (tab.getButtonText() != text)
    {
        tab.setButtonText (text);
        tab.repaint();
    }
    tab.setTooltip (on ? translate ("Байпас включён: звучит исходный сигнал.") : translate ("Байпас выключен: звучит обработка."));
    tab.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff4eef3));
    // The amount is only returned; the caller has to hand it to whatever draws the latch.
    return on ? 1.0f : 0.0f;
}

} // namespace kvn
