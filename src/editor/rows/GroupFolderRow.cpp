#include "editor/rows/GroupFolderRow.h"

#include "editor/rows/RowsLook.h"
#include "shell/Guard.h"
#include "shell/Language.h"

#include <algorithm>
#include <cmath>

namespace kvn
{

namespace
{
constexpr juce::uint32 nameColour = 0xfff4eef3;

juce::Font nameFont()
{
    return rowsLook::font (16.0f, true);
}

/** The name of a group without a name of its own, in the interface language. */
juce::String defaultNameOf (int ordinal)
{
    const auto& services = EditorServices::installed();
    if (services.defaultGroupName)
        return translate (services.defaultGroupName (ordinal).toRawUTF8());
    return translate ("Группа ") + juce::String (ordinal + 1);
}

/** A rename editor on its way out: it keeps the editor's callbacks (one of
    which may be running when it detaches) until the posted deletion. */
struct ParkedEditor
{
    std::unique_ptr<juce::TextEditor> editor;
    std::function<void()> returnKey, escapeKey, focusLost;
};
} // namespace

GroupFolderRow::GroupFolderRow()
{
    clickDelay.owner = this;
    rainbowButton.setClickingTogglesState (false);
    rainbowButton.setTooltip (translate ("Спектр для всей группы: радуга яркая — коррекция включена, бледная — выключена"));
    soloButton.setName ("solo");
    soloButton.setTooltip (translate ("Соло группы: звучат только группы с горящей «S». Работает внутри плагина, кнопки соло в "
                                      "программе не меняются."));
    addChildComponent (rainbowButton);
    addAndMakeVisible (soloButton);
    rainbowButton.onClick = [this]
    {
        if (onSpectrumClick)
            onSpectrumClick();
    };
    soloButton.onClick = [this]
    {
        if (onSoloClick)
            onSoloClick();
    };
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

GroupFolderRow::~GroupFolderRow()
{
    clickDelay.stopTimer();
}

juce::String GroupFolderRow::shownName() const
{
    return groupName.isNotEmpty() ? translate (groupName.toRawUTF8()) : defaultNameOf (ordinal);
}

void GroupFolderRow::folderChanged()
{
    rainbowButton.setVisible (spectrumSwitchVisible);
    rainbowButton.setToggleState (spectrumSwitchOn, juce::dontSendNotification);
    if (soloButton.lit != soloLit || soloButton.colour != soloColour)
    {
        soloButton.lit = soloLit;
        soloButton.colour = soloColour;
        soloButton.repaint();
    }
    resized();
    repaint();
}

void GroupFolderRow::resized()
{
    const auto l = layoutFolderRow (getWidth(), roleColumnX + roleColumnWidth, rainbowButton.isVisible());
    rainbowButton.setBounds (l.rainbow);
    soloButton.setBounds (l.solo);
}

void GroupFolderRow::setHover (float value)
{
    if (value == hover)
        return;
    hover = value;
    if (getWidth() > 0 && getHeight() > 0)
        repaint (0, 0, std::min (getWidth(), 40), getHeight());
}

void GroupFolderRow::mouseMove (const juce::MouseEvent& e)
{
    guarded ("GroupFolderRow::mouseMove", [&] { setHover (e.x < folderStripRight + 1 ? 1.0f : 0.0f); });
}

void GroupFolderRow::mouseExit (const juce::MouseEvent&)
{
    guarded ("GroupFolderRow::mouseExit", [&] { setHover (0.0f); });
}

void GroupFolderRow::mouseUp (const juce::MouseEvent& e)
{
    guarded ("GroupFolderRow::mouseUp",
             [&]
             {
                 // The second release of a double click belongs to the double click.
                 if (e.getNumberOfClicks() > 1)
                     return;
                 switch (folderReleaseGesture (e.x, e.mods.isPopupMenu(), e.mouseWasDraggedSinceMouseDown()))
                 {
                     case FolderGesture::stripClick:
                         if (onStripClick)
                             onStripClick();
                         break;
                     case FolderGesture::stripMenu:
                         if (onStripRightClick)
                             onStripRightClick();
                         break;
                     case FolderGesture::folderClick:
                         // Held back for the double-click time: a double click must not
                         // fold and unfold the group on its way to its own action.
                         clickDelay.startTimer (juce::MouseEvent::getDoubleClickTimeout());
                         break;
                     default:
                         break;
                 }
             });
}

void GroupFolderRow::ClickDelay::timerCallback()
{
    stopTimer();
    guarded ("GroupFolderRow click",
             [this]
             {
                 if (owner->onRowClick)
                     owner->onRowClick();
             });
}

void GroupFolderRow::mouseDoubleClick (const juce::MouseEvent& e)
{
    guarded ("GroupFolderRow::mouseDoubleClick",
             [&]
             {
                 const auto gesture = folderDoubleClickGesture (e.x, nameRight, onDoubleClick != nullptr);
                 if (gesture == FolderGesture::none)
                     return;
                 clickDelay.stopTimer();
                 if (gesture == FolderGesture::rename)
                     startRename();
                 else if (onDoubleClick)
                     onDoubleClick();
             });
}

void GroupFolderRow::startRename()
{
    if (!onRenamed || renameEditor != nullptr)
        return;
    auto editor = std::make_unique<juce::TextEditor>();
    editor->setFont (nameFont());
    editor->setJustification (juce::Justification::centredLeft);
    editor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x59000000u));
    editor->setColour (juce::TextEditor::outlineColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x40));
    editor->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x73));
    editor->setColour (juce::TextEditor::textColourId, juce::Colour (nameColour));
    editor->setTextToShowWhenEmpty (defaultNameOf (ordinal), juce::Colour (0x66ffffffu));
    editor->setText (groupName, false);
    editor->selectAll();

    // The callbacks reach the row only through a safe pointer: the row may be
    // gone by the time a posted key or focus message arrives.
    juce::Component::SafePointer<GroupFolderRow> safe (this);
    editor->onReturnKey = [safe]
    {
        if (auto* row = safe.getComponent())
            row->finishRename (true);
    };
    editor->onEscapeKey = [safe]
    {
        if (auto* row = safe.getComponent())
            row->finishRename (false);
    };
    editor->onFocusLost = [safe]
    {
        if (auto* row = safe.getComponent())
            row->finishRename (true);
    };

    renameEditor = std::move (editor);
    addAndMakeVisible (*renameEditor);
    renameEditor->setBounds (renameEditorBounds (getWidth()));
    if (isShowing())
        renameEditor->grabKeyboardFocus();
    repaint();
}

void GroupFolderRow::finishRename (bool commit)
{
    if (renameEditor == nullptr)
        return;
    const auto typed = cleanGroupName (renameEditor->getText());

    // Detach at once: the callbacks leave the editor first (so that the focus
    // loss of its removal finds none), but stay alive in the parked record,
    // since this very call may come from one of them; the editor itself is
    // deleted by a posted message after the current callback has returned.
    auto parked = std::make_shared<ParkedEditor>();
    parked->editor = std::move (renameEditor);
    std::swap (parked->returnKey, parked->editor->onReturnKey);
    std::swap (parked->escapeKey, parked->editor->onEscapeKey);
    std::swap (parked->focusLost, parked->editor->onFocusLost);
    removeChildComponent (parked->editor.get());
    juce::MessageManager::callAsync ([parked] { parked->editor.reset(); });

    if (commit && typed.toStdString() != groupName.toStdString())
    {
        groupName = typed;
        if (onRenamed)
            onRenamed (typed);
    }
    repaint();
}

} // namespace kvn
