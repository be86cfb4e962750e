/*
 * Hands font and theme requests on to the shell; theme 1 is the night theme here, and leaving it
 * selects theme 0.
 */
#include "editor/rows/RowsLook.h"

#include "editor/shell/EmbeddedFonts.h"

namespace kvn::rowsLook
{

juce::Font font (float heightPx, bool bold)
{
    return uiFont (heightPx, bold);
}

const ThemeRow& theme()
{
    return currentThemeRow();
}

bool nightTheme()
{
    return kvn::nightTheme() != 0;
}

void setNightTheme (bool night)
{
    if (night)
        setCurrentTheme (1);
    else if (currentTheme() == 1)
        setCurrentTheme (0);
}

} // namespace kvn::rowsLook
