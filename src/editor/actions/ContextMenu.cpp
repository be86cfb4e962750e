/*
 * Builds a track row's context menu from a snapshot and runs the dragging of rows in the track
 * list. The menu code turns groups and tracks into item ids by position and records in MenuKeys
 * what each position meant. The drag code is a small state machine: moves with the button held
 * update TrackDrag, and the release turns the stored line and target into a new manual order and a
 * DragStep for the caller to carry out. The release works from the state the last move left, not
 * from the position it is given. Neither part changes engine settings itself.
 */
#include "editor/actions/ContextMenu.h"

#include "editor/actions/UiSnapshot.h"
#include "editor/texts/TrackNames.h"
#include "shell/Language.h"
#include "shell/Log.h"

#include <algorithm>
#include <numeric>

namespace kvn::actions
{
namespace
{
juce::String tr (const char* russian)
{
    return translate (russian);
}

/** The group a track shows inside, -1000 when it shows alone. */
int shownGroupOf (const TrackState& t)
{
    // -1000 lies outside the values a group setting takes, so a track that shows alone matches no
    // folder.
    return showsInGroup (t) ? t.alignment.group : -1000;
}

/** Its group when the track shows inside one, else -2 ("no group"). */
int dropGroupOf (const ListRowInfo& row)
{
    return row.showsInGroup ? row.group : -2;
}
} // namespace

juce::String defaultGroupName (int n)
{
    if (englishUi.load())
    {
        if (n >= 0 && n <= 25)
            return "Group " + juce::String::charToString ((juce::juce_wchar) ('A' + n));
        return "Group " + juce::String (n + 1);
    }
    // fromUTF8 makes length() and the index count letters rather than bytes. Index 26 gives the
    // last letter, and index 27 gives the number 28.
    static const juce::String letters = juce::String::fromUTF8 ("АБВГДЕЖЗИКЛМНОПРСТУФХЦЧШЭЮЯ");
    if (n >= 0 && n < letters.length())
        return juce::String::fromUTF8 ("Группа ") + juce::String::charToString (letters[n]);
    return juce::String::fromUTF8 ("Группа ") + juce::String (n + 1);
}

void buildTrackMenu (const TrackMenuInputs& in, MenuKeys& keys, juce::PopupMenu& menu)
{
    auto& groupIds = keys.groupIds;
    // Both lists are emptied before the early returns, so a build that stops leaves no ids from
    // the previous menu to be looked up.
    groupIds.clear();
    keys.trackKeys.clear();
    if (!in.hasController || in.tracks == nullptr)
        return;
    const auto& tracks = *in.tracks;
    // The keys follow snapshot order, because the link items below number tracks by their place
    // there.
    for (const auto& t : tracks)
        keys.trackKeys.push_back (t.first);
    const auto clickedAt = std::find_if (tracks.begin(), tracks.end(), [&in] (const SnapshotTrack& t) { return t.first == in.clicked; });
    if (clickedAt == tracks.end())
        return;
    const auto& clicked = clickedAt->second;
    const auto clickedGroup = shownGroupOf (clicked);

    // Sorts indices rather than tracks, so the menu can follow the list while each id still points
    // into the snapshot. Tracks with equal orderIndex keep their snapshot order.
    std::vector<std::size_t> listOrder (tracks.size());
    std::iota (listOrder.begin(), listOrder.end(), std::size_t (0));
    std::stable_sort (listOrder.begin(), listOrder.end(),
                      [&tracks] (std::size_t a, std::size_t b) { return tracks[a].second.orderIndex < tracks[b].second.orderIndex; });

    // A selection counts only when the clicked row belongs to it; a click outside the selection
    // acts on that one track.
    const bool multi = in.selectedTracks.size() >= 2
                       && std::find (in.selectedTracks.begin(), in.selectedTracks.end(), in.clicked) != in.selectedTracks.end();
    juce::String suffix;
    if (multi)
    {
        const auto n = juce::String ((int) in.selectedTracks.size());
        menu.addItem (menuId::groupSelected, tr ("Сгруппировать выбранные (") + n + ")");
        suffix = " (" + n + ")";
    }

    juce::PopupMenu moveMenu;
    for (const auto& folder : in.folders)
    {
        // A folder whose tracks all show alone gets no item and uses up no id. With three folders
        // and the second left out, the first and third get ids 560 and 561.
        const bool shown = std::any_of (tracks.begin(), tracks.end(),
                                        [&folder] (const SnapshotTrack& t) { return shownGroupOf (t.second) == folder.groupId; });
        if (!shown)
            continue;
        const auto text =
            folder.customName.isNotEmpty() ? folder.customName : translate (defaultGroupName (folder.letterIndex).toRawUTF8());
        // The group a single track is in cannot be chosen again.
        const bool current = !multi && folder.groupId == clickedGroup;
        // The id is taken from the list's size before the push, so it matches the index the group
        // id is stored at.
        moveMenu.addItem (menuId::firstGroup + (int) groupIds.size(), text, !current, current);
        groupIds.push_back (folder.groupId);
    }
    if (!groupIds.empty())
        moveMenu.addSeparator();
    // Stays enabled for a selection, since other selected tracks may be in a group even when the
    // clicked one is not.
    moveMenu.addItem (menuId::noGroup, tr ("Без группы"), multi || showsInGroup (clicked), false);
    menu.addSubMenu (tr ("Переместить в группу") + suffix, moveMenu, true);
    menu.addItem (menuId::newGroup, tr ("Создать новую группу") + suffix);

    juce::PopupMenu linkMenu;
    int linkItems = 0;
    for (const auto i : listOrder)
    {
        const auto& [key, t] = tracks[i];
        if (key == in.clicked || t.settings.hidden)
            continue;
        // Both tracks have to show inside a group before their ids are compared, as equal ids
        // alone do not mean the two appear together.
        const bool together = showsInGroup (clicked) && showsInGroup (t) && t.alignment.group == clicked.alignment.group;
        // The id names the track's place in the snapshot, not in the list.
        linkMenu.addItem (menuId::firstLinkTrack + (int) i, nameForDisplay (t.name), true, together);
        ++linkItems;
    }
    if (linkItems == 0)
        menu.addItem (menuId::noOtherTracks, tr ("Связать с дорожкой (других дорожек нет)"), false, false);
    else
        menu.addSubMenu (tr ("Связать с дорожкой"), linkMenu, true);

    menu.addItem (menuId::unlink, tr ("Отвязать от группы"), showsInGroup (clicked), false);
    menu.addItem (menuId::ungroupAll, tr ("Разгруппировать всё"));
    menu.addItem (menuId::resetTrack, tr ("Сбросить дорожку"));
    menu.addItem (menuId::resetAll, tr ("Сбросить все ручные изменения (группы — автоматически)"));
    menu.addItem (menuId::startFromScratch, tr ("Начать с нуля (как только что добавленный плагин)"));
    menu.addItem (menuId::removeTrack, tr ("Убрать дорожку из окна"));
    if (in.removedTrackCount > 0)
        menu.addItem (menuId::bringBack, tr ("Вернуть убранные дорожки (") + juce::String (in.removedTrackCount) + ")");

    juce::PopupMenu bandMenu;
    const auto band = clicked.settings.alignmentBand;
    bandMenu.addItem (menuId::bandAuto, tr ("Авто"), true, band == 0);
    bandMenu.addItem (menuId::bandLow, tr ("По басам"), true, band == 1);
    bandMenu.addItem (menuId::bandMidHigh, tr ("По средним и верхам"), true, band == 2);
    menu.addSubMenu (tr ("Полоса выравнивания"), bandMenu, !clicked.alignment.isReference);

    // JUCE's addSeparator drops a separator right after another one and at
    // the top, which is the rule the menu keeps.
    menu.addSeparator();
    menu.addItem (menuId::recalcTrack, tr ("Пересчитать эту дорожку"));
    menu.addItem (menuId::recalcFull, tr ("Пересчитать всё заново (ручные группы остаются)"));
    menu.addSeparator();
    if (clicked.settings.resultSlot != 0)
    {
        menu.addItem (menuId::normalResult, tr ("Вернуть обычный результат"));
        menu.addSeparator();
    }
    menu.addSeparator();
}

DragStep dragTrackInList (TrackDrag& drag, std::vector<TrackKey>& manualOrder, const std::vector<TrackKey>& selectedTracks, TrackKey track,
                          juce::Point<int> at, int phase, const std::vector<ListRowInfo>& rows, const std::vector<FolderRowInfo>& folders)
{
    DragStep step;
    const auto fillOrderFromRows = [&]
    {
        // Only an empty order is seeded from the rows, so one the user has already made is kept.
        if (manualOrder.empty())
            for (const auto& row : rows)
                manualOrder.push_back (row.track);
    };

    if (phase == 1)
    {
        if (drag.dragged == nullptr)
        {
            drag.dragged = track;
            drag.dropLineY = -1;
            fillOrderFromRows();
            step.cursor = 1;
        }

        // The line goes to the top of the first row whose middle lies below the pointer, or to the
        // bottom of the last row. With rows at 0-40 and 40-80, y = 25 gives 40 and y = 70 gives
        // 80. Without rows it stays -1, and a release then moves nothing.
        int line = -1;
        for (const auto& row : rows)
        {
            if (row.bounds.getY() + row.bounds.getHeight() / 2 > at.y)
            {
                line = row.bounds.getY();
                break;
            }
            line = row.bounds.getBottom();
        }

        int target = -1000;
        juce::Rectangle<int> rect;
        std::uint32_t colour = 0;
        // Rows are tried before folders, and the dragged row is left out so that it cannot be its
        // own target.
        const auto over = std::find_if (rows.begin(), rows.end(),
                                        [&] (const ListRowInfo& row) { return row.track != drag.dragged && row.bounds.contains (at); });
        if (over != rows.end())
        {
            target = dropGroupOf (*over);
            rect = over->bounds;
            colour = over->colour;
        }
        else if (const auto folder = std::find_if (folders.begin(), folders.end(),
                                                   [&at] (const FolderRowInfo& f) { return f.showing && f.bounds.contains (at); });
                 folder != folders.end())
        {
            target = folder->groupId;
            rect = folder->bounds;
            colour = folder->colour;
        }

        // Dropping onto the dragged track's own group moves nothing.
        if (const auto own =
                std::find_if (rows.begin(), rows.end(), [&drag] (const ListRowInfo& row) { return row.track == drag.dragged; });
            own != rows.end() && target == dropGroupOf (*own))
        {
            target = -1000;
            rect = {};
        }

        // Mouse moves that change neither line, target nor rectangle ask for no repaint. The first
        // move still returns its cursor change from here.
        if (line == drag.dropLineY && target == drag.dropGroup && rect == drag.dropRect)
            return step;
        drag.dropLineY = line;
        drag.dropGroup = target;
        drag.dropRect = rect;
        drag.dropColour = colour;
        step.repaint = true;
        return step;
    }

    if (phase != 2)
        return step;

    if (drag.dragged != nullptr && drag.dropLineY >= 0)
    {
        const auto dragged = drag.dragged;
        fillOrderFromRows();
        // The dragged track is taken out before the position is looked up, so the index found is
        // valid for the insert below.
        manualOrder.erase (std::remove (manualOrder.begin(), manualOrder.end(), dragged), manualOrder.end());
        auto position = manualOrder.size();
        for (const auto& row : rows)
        {
            if (row.track == dragged)
                continue;
            if (row.bounds.getY() + row.bounds.getHeight() / 2 >= drag.dropLineY)
            {
                if (const auto it = std::find (manualOrder.begin(), manualOrder.end(), row.track); it != manualOrder.end())
                    position = (std::size_t) std::distance (manualOrder.begin(), it);
                break;
            }
        }
        manualOrder.insert (manualOrder.begin() + (std::ptrdiff_t) position, dragged);
        logLine ("user: dragged a track to a new place in the list");
        step.orderChanged = true;

        // The selection comes along only when there is a target to move into, and -2, "no group",
        // counts as one. A plain reorder moves the dragged track alone.
        if (drag.dropGroup != -1000)
        {
            const bool withSelection =
                selectedTracks.size() >= 2 && std::find (selectedTracks.begin(), selectedTracks.end(), dragged) != selectedTracks.end();
            if (withSelection)
            {
                // The other selected tracks follow the dragged one, in selection order.
                std::vector<TrackKey> followers;
                for (const auto t : selectedTracks)
                    if (t != dragged)
                        followers.push_back (t);
                for (const auto t : followers)
                    manualOrder.erase (std::remove (manualOrder.begin(), manualOrder.end(), t), manualOrder.end());
                // The dragged track was inserted just above and is not among the followers, so
                // this search finds it.
                const auto at = std::find (manualOrder.begin(), manualOrder.end(), dragged);
                manualOrder.insert (std::next (at), followers.begin(), followers.end());
                step.moveTracks = selectedTracks;
            }
            else
            {
                step.moveTracks = { dragged };
            }
            step.moveTarget = drag.dropGroup;
        }
    }
    // Clears the stored line and target, so it has to come after everything that reads them.
    endTrackDrag (drag);
    step.repaint = true;
    step.cursor = 2;
    return step;
}

bool endTrackDrag (TrackDrag& drag)
{
    const bool wasRunning = drag.dragged != nullptr;
    drag = TrackDrag{};
    return wasRunning;
}

} // namespace kvn::actions
