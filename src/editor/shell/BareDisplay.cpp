/*
 * Interns window-manager atoms over an X connection of its own, opened by the first
 * prepareBareDisplay call and held by a static keeper; later calls do nothing.
 */
#include "editor/shell/BareDisplay.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <initializer_list>

namespace kvn
{

namespace
{
struct AtomKeeper
{
    AtomKeeper()
    {
        // On either failure display stays null, and the destructor then has nothing to close.
        if (std::getenv ("DISPLAY") == nullptr || (display = XOpenDisplay (nullptr)) == nullptr)
            return;
        for (const char* name :
             { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_PING", "_NET_WM_STATE",
               "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
               "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS" })
            XInternAtom (display, name, False);
        XFlush (display);
    }
    ~AtomKeeper()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }
    // A copy would close the same connection twice.
    AtomKeeper (const AtomKeeper&) = delete;
    AtomKeeper& operator= (const AtomKeeper&) = delete;

    Display* display = nullptr;
};
} // namespace

void prepareBareDisplay()
{
    static const AtomKeeper keeper;
}

} // namespace kvn
