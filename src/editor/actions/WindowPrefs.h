#pragma once

#include <juce_core/juce_core.h>

namespace kvn
{
class KorvaneEditor;
}

namespace kvn::actions
{

// The window's own choices, kept in small files beside the log so that the
// next window opens the same way: its height ("window.txt"), the theme
// ("theme.txt") and the interface language ("lang.txt"). Each file is
// replaced whole through a temporary file moved into place; a file that
// cannot be written changes nothing else. Message thread.

/** Step of the height buttons, px. */
inline constexpr int heightStep = 84;
/** The smallest height the buttons set: the window's own lower size limit
    and the smallest height "window.txt" is read back with, so that every
    height written is taken back by the next window. */
inline constexpr int smallestWindowHeight = 200;

/** The height a button asks for: straight to the height that shows every
    open row when that lies more than 8 px away in the button's direction,
    else one step. */
int tallerHeight (int height, int allRowsHeight) noexcept;
int shorterHeight (int height, int allRowsHeight) noexcept;

/** A requested height limited to the window's range: at least
    smallestWindowHeight, at most the main display's user area less 80 px
    (1000 without a display; a ceiling below 150 counts as 150). */
int limitWindowHeight (int requested, int userAreaHeight) noexcept;

/** Resizes the window to the height (width and position kept) as its own
    resize, writes "window.txt" and logs "user: window height N"; nothing
    when the limited height is the present one. */
void setWindowHeight (KorvaneEditor& editor, int height);
void makeWindowTaller (KorvaneEditor& editor);
void makeWindowShorter (KorvaneEditor& editor);

/** A theme button: makes the theme the process's, writes "theme.txt" and
    repaints the window; nothing for the theme in use. No log line. */
void chooseTheme (KorvaneEditor& editor, int theme);

/** The language button: flips the interface language, writes "lang.txt"
    ("en" or "ru"), makes the next refresh rebuild every row in the new
    language and logs "user: language English" (or "Russian"). */
void toggleLanguage (KorvaneEditor& editor);

/** Replaces a settings file with the text (no line end added), through a
    temporary file beside it moved into place; makes the folder. False when
    that failed. Any thread. */
bool replaceSettingsFile (const juce::File& file, const juce::String& text);

} // namespace kvn::actions
