// What a display backend reports to the window stand-in: input that reached one of its windows.
// The stand-in registers the one sink of the process when it loads; a backend calls it from any
// thread (the stand-in posts the matching messages to the window's thread).
#pragma once

#include "ui/Geometry.h"
#include "ui/MenuModel.h"

#include <cstdint>

namespace qxui
{
// A window's handle value; 0 names no window.
using WindowId = std::uintptr_t;

class DisplaySink
{
public:
    virtual ~DisplaySink() = default;

    // A key went down (again, when it repeats) or up. The key state changes even for no window.
    virtual void keyEvent(WindowId window, unsigned virtualKey, bool down) = 0;
    // Button 1 left, 2 right, 4 middle; client coordinates.
    virtual void mouseButton(WindowId window, int x, int y, unsigned button, bool down) = 0;
    virtual void mouseMove(WindowId window, int x, int y) = 0;
    // delta: 120 per notch, positive away from the user.
    virtual void mouseWheel(WindowId window, int x, int y, int delta, bool vertical) = 0;
    // The pointer left the window for no window of the process.
    virtual void mouseLeave(WindowId window) = 0;
    virtual void focusChanged(WindowId window, bool gained) = 0;
    virtual void captureLost(WindowId window) = 0;
    // The user opened a menu of the window (its menu bar's popup menu, or with systemMenu its
    // system menu) and chose the item with that command id.
    virtual void menuChoice(WindowId window, std::uintptr_t menu, unsigned commandId,
                            bool systemMenu) = 0;

    // What a display with real windows reports beside that.
    // The keyboard's layout changed (the display's keyboardLayout gives the new one).
    virtual void keyboardLayoutChanged() = 0;
    // A key with the scan code the keyboard gave (the keypad and its grey twins share virtual
    // keys but not scan codes).
    virtual void scannedKeyEvent(WindowId window, unsigned virtualKey, unsigned scanCode,
                                 bool extended, bool down) = 0;
    // The window manager asks the window to close.
    virtual void closeRequest(WindowId window) = 0;
    // A box of the frame the display draws was clicked: a system command (SC_*).
    virtual void systemCommand(WindowId window, unsigned command) = 0;
    // The window manager maximised, minimised or restored the window (its keys, its task bar, a
    // pager), or its answer to the window's own request went otherwise: the system command
    // (SC_*) that does the same. The window follows it even while disabled: the window on the
    // screen has changed already.
    virtual void managerCommand(WindowId window, unsigned command) = 0;
    // The user moved or sized the window: its new rectangle in screen coordinates.
    virtual void framePlaced(WindowId window, const tRect& rect) = 0;
    // A button went down that no client area hears of: on the frame the display draws, or in a
    // press another program took for itself (a window manager's Alt+drag or its Alt+F10, which
    // show only as the pointer or the keyboard taken away for a while); or a key held went up
    // where the display did not see it. A key held meanwhile was not pressed alone.
    virtual void pressedElsewhere() = 0;
    // The left button went down on the caption of the frame a display draws, at a screen point:
    // whether that press is the second of a double click, by the rule of the client area's
    // double clicks (time and distance), counted apart from them.
    virtual bool captionDoubleClick(WindowId window, int x, int y) = 0;
    // The window became the active one of the display, or stopped being it.
    virtual void activated(WindowId window, bool active) = 0;
    // The monitors changed.
    virtual void displayChanged() = 0;
    // The user opens the menu bar's item at index of the window (-1: its system menu). The
    // stand-in tells the window (WM_INITMENUPOPUP) and gives the menu as it is then; false when
    // there is no such menu.
    virtual bool openMenu(WindowId window, int index, tMenuModel& menu) = 0;
    // A sub-menu of an open menu opens: the item at index of its parent menu leads to it. The
    // stand-in tells the window (WM_INITMENUPOPUP) and gives the sub-menu as it is then; false
    // when there is no such menu.
    virtual bool openSubMenu(WindowId window, std::uintptr_t menu, int index,
                             tMenuModel& subMenu) = 0;
    // The menu opened by openMenu closed with a choice (0: none).
    virtual void menuClosed(WindowId window, unsigned commandId, bool systemMenu) = 0;
    // Mouse input on an icon of the notification area at a screen point: the icon's callback
    // message goes to its window with the icon's number and the mouse message
    // (WM_LBUTTONDBLCLK, WM_RBUTTONUP, ...).
    virtual void trayInput(WindowId window, unsigned callbackMessage, unsigned id,
                           unsigned mouseMessage, int x, int y) = 0;
    // Whether the notification area holds the process's icons changed: a tray came and took
    // them, refused them or went away (trayIcon's change answers the new state).
    virtual void notificationAreaChanged() = 0;
};

// The sink of the process (null until the stand-in registers it).
void setDisplaySink(DisplaySink* sink);
DisplaySink* displaySink();
} // namespace qxui
