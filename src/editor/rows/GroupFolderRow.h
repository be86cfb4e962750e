#pragma once

#include "editor/rows/GroupFolderRowRules.h"
#include "editor/rows/KvSoloBtn.h"
#include "editor/rows/RainbowBtn.h"
#include "editor/shell/EditorServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kvn
{

/** The 40 px header row above the track rows of one group: the group's
    colour as a lit tab on the left strip, its name (renamed in place), a
    solo button and a spectral-correction switch for the whole group. It
    decides nothing about the group: each gesture goes to a callback its
    owner installs, and every value it shows is written into it by the
    folder synchronisation (GroupFolderRowView). Message thread. */
struct GroupFolderRow : GroupFolderRowView
{
    GroupFolderRow();
    ~GroupFolderRow() override;

    /** 1 while the pointer is over the left strip, else 0. */
    float hover = 0.0f;
    /** The group's spectral-correction switch; shown by the synchronisation. */
    RainbowBtn rainbowButton;
    /** The group's solo switch (lit flag and colour from the synchronisation). */
    KvSoloBtn soloButton;
    /** The in-place rename editor while it is open. */
    std::unique_ptr<juce::TextEditor> renameEditor;
    /** x just past the drawn name (its width rounded up + 54); written by paint. */
    int nameRight = 0;

    /** The name shown: the stored name, else the default name of the ordinal. */
    juce::String shownName() const;

    bool isRenaming() const override { return renameEditor != nullptr; }
    /** Opens the rename editor (nothing without onRenamed or while one is open). */
    void startRename() override;
    /** Closes the editor, keeping (commit) or dropping the typed name; the
        editor leaves the row at once and is deleted by a posted message. */
    void finishRename (bool commit);
    void folderChanged() override;

    /** A left click on the body waits out the double-click time before it
        runs the fold cycle, so that a double click runs only its own action. */
    struct ClickDelay : juce::Timer
    {
        GroupFolderRow* owner = nullptr;
        void timerCallback() override;
    };
    ClickDelay clickDelay;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    void setHover (float value);
    void paintBackdropPiece (juce::Graphics& g, float w);
};

} // namespace kvn
