// Menu bars of windows and their system menus.
#include "window/WindowObject.h"

#include "win/Errors.h"
#include "win/Menus.h"
#include "win/WindowPosition.h"
#include "win/WindowStyles.h"

#include <map>
#include <mutex>

using namespace qxwin::detail;

namespace
{
// One system menu per window, created lazily by GetSystemMenu and dropped by revert or
// forgetSystemMenu.
struct tSystemMenus
{
    std::mutex lock;
    std::map<HWND, HMENU> byWindow;
};

tSystemMenus& systemMenus()
{
    static tSystemMenus* instance = new tSystemMenus;
    return *instance;
}

// What the window system does to a window from its system menu: moving and sizing are the
// frame's, by the pointer.
HMENU makeSystemMenu()
{
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, SC_RESTORE, u"&Restore");
    AppendMenuW(menu, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
    AppendMenuW(menu, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, SC_CLOSE, u"&Close\tAlt+F4");
    return menu;
}
} // namespace

namespace qxwin::detail
{
// Greys items to fit the window's state. For example, a maximized window with WS_MINIMIZEBOX gets
// Restore and Minimize enabled and Maximize greyed.
void updateSystemMenu(HWND window, HMENU menu)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    if (!object || !menu)
        return;
    const bool minimized = object->sizeState == eSizeState::minimized;
    const bool maximized = object->sizeState == eSizeState::maximized;
    const UINT on = MF_BYCOMMAND | MF_ENABLED, off = MF_BYCOMMAND | MF_GRAYED;
    EnableMenuItem(menu, SC_RESTORE, minimized || maximized ? on : off);
    EnableMenuItem(menu, SC_MINIMIZE, (object->style & WS_MINIMIZEBOX) && !minimized ? on : off);
    EnableMenuItem(menu, SC_MAXIMIZE, (object->style & WS_MAXIMIZEBOX) && !maximized ? on : off);
}
} // namespace qxwin::detail

namespace
{
} // namespace

BOOL SetMenu(HWND window, HMENU menu)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    if (!object)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A child window cannot hold a menu bar and is reported as an invalid window handle. A null
    // menu passes and removes the bar.
    if (object->isChild() || (menu && !IsMenu(menu)))
    {
        SetLastError(object->isChild() ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    object->menu = menu;
    // Keeps the window's place, size and z-order, and only asks for the frame to be recomputed
    // with or without the bar.
    return SetWindowPos(window, nullptr, 0, 0, 0, 0,
                        SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

HMENU GetMenu(HWND window)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    return object && !object->isChild() ? object->menu : nullptr;
}

BOOL DrawMenuBar(HWND window)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    if (!object)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    syncDisplayWindow(object);
    return TRUE;
}

HMENU GetSystemMenu(HWND window, BOOL revert)
{
    if (!findWindow(window))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    tSystemMenus& menus = systemMenus();
    std::lock_guard guard(menus.lock);
    // operator[] creates an empty slot if the window has none; the revert path below erases it
    // again.
    HMENU& menu = menus.byWindow[window];
    if (revert)
    {
        // Revert destroys the window's current menu and returns null; the next plain call builds a
        // fresh default menu.
        if (menu)
            DestroyMenu(menu);
        menus.byWindow.erase(window);
        return nullptr;
    }
    // A menu destroyed elsewhere through DestroyMenu fails IsMenu and is rebuilt here.
    if (!menu || !IsMenu(menu))
        menu = makeSystemMenu();
    return menu;
}

namespace qxwin::detail
{
// Destroys and forgets the window's system menu, if it has one; a window without one is left
// alone.
void forgetSystemMenu(HWND window)
{
    tSystemMenus& menus = systemMenus();
    std::lock_guard guard(menus.lock);
    if (const auto it = menus.byWindow.find(window); it != menus.byWindow.end())
    {
        DestroyMenu(it->second);
        menus.byWindow.erase(it);
    }
}
} // namespace qxwin::detail
