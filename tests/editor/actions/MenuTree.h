#pragma once

// A popup menu walked without showing it: every item with its id, text,
// tick and enabled state, submenus inside their parent.

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kvn::test
{

struct MenuEntry
{
    int id = 0;
    juce::String text;
    bool enabled = true, ticked = false, separator = false;
    std::vector<MenuEntry> sub;
};

inline std::vector<MenuEntry> walkMenu (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu, false); it.next();)
    {
        const auto& item = it.getItem();
        MenuEntry e{ item.itemID, item.text, item.isEnabled, item.isTicked, item.isSeparator, {} };
        if (item.subMenu != nullptr)
            e.sub = walkMenu (*item.subMenu);
        entries.push_back (std::move (e));
    }
    return entries;
}

/** The entry with the id anywhere in the tree; null when none. */
inline const MenuEntry* findId (const std::vector<MenuEntry>& entries, int id)
{
    for (const auto& e : entries)
    {
        if (!e.separator && e.sub.empty() && e.id == id)
            return &e;
        if (const auto* inner = findId (e.sub, id))
            return inner;
    }
    return nullptr;
}

/** The submenu whose title starts with the text; null when none. */
inline const MenuEntry* findSubmenu (const std::vector<MenuEntry>& entries, const juce::String& title)
{
    for (const auto& e : entries)
        if (!e.sub.empty() && e.text.startsWith (title))
            return &e;
    return nullptr;
}

/** Every item id of the tree (separators and submenu titles left out). */
inline void collectIds (const std::vector<MenuEntry>& entries, std::vector<int>& ids)
{
    for (const auto& e : entries)
    {
        if (!e.sub.empty())
            collectIds (e.sub, ids);
        else if (!e.separator)
            ids.push_back (e.id);
    }
}

} // namespace kvn::test
