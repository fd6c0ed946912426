// Where windows are: frames and client areas, positions and sizes, the size state and the saved
// placement, z-order, relations between windows, and the messages that report changes.
//
// The stand-in draws a frame of its own metrics around the client area: a caption of 23 pixels
// (WS_CAPTION), borders of 8 pixels (WS_THICKFRAME) or 3 pixels (WS_BORDER, WS_DLGFRAME or
// WS_EX_DLGMODALFRAME), and a menu bar of 20 pixels; a window of none of these styles has no
// frame. A window procedure that answers WM_NCCALCSIZE itself decides its client area.
// Coordinates of top-level windows are screen coordinates (the saved placement's too); those of
// child windows are their parent's client coordinates.
#pragma once

#include "win/Geometry.h"
#include "win/Window.h"

#ifndef MAKELONG
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)((WORD)(hi))) << 16)))
#endif

#define WM_MOVE 0x0003u
#define WM_SIZE 0x0005u
#define WM_ACTIVATE 0x0006u
#define WM_ENABLE 0x000Au
#define WM_SETTEXT 0x000Cu
#define WM_CLOSE 0x0010u
#define WM_ERASEBKGND 0x0014u
#define WM_SHOWWINDOW 0x0018u
#define WM_ACTIVATEAPP 0x001Cu
#define WM_CANCELMODE 0x001Fu
#define WM_SETCURSOR 0x0020u
#define WM_CHILDACTIVATE 0x0022u
#define WM_GETMINMAXINFO 0x0024u
#define WM_DRAWITEM 0x002Bu
#define WM_MEASUREITEM 0x002Cu
#define WM_DELETEITEM 0x002Du
#define WM_VKEYTOITEM 0x002Eu
#define WM_CHARTOITEM 0x002Fu
#define WM_COMPAREITEM 0x0039u
#define WM_WINDOWPOSCHANGING 0x0046u
#define WM_WINDOWPOSCHANGED 0x0047u
#define WM_GETICON 0x007Fu
#define WM_SETICON 0x0080u
#define WM_NCCALCSIZE 0x0083u
#define WM_NCPAINT 0x0085u
#define WM_GETDLGCODE 0x0087u
#define WM_DISPLAYCHANGE 0x007Eu
#define WM_HSCROLL 0x0114u
#define WM_VSCROLL 0x0115u

#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

#define WA_INACTIVE 0
#define WA_ACTIVE 1

#define DLGC_WANTALLKEYS 0x0004

#define SW_SHOWMINIMIZED 2
#define SW_MAXIMIZE 3
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9

#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_NOOWNERZORDER 0x0200u

#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)

#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

#define WPF_SETMINPOSITION 0x0001u
#define WPF_RESTORETOMAXIMIZED 0x0002u

struct WINDOWPOS
{
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};

struct NCCALCSIZE_PARAMS
{
    RECT rgrc[3];
    WINDOWPOS* lppos;
};

struct MINMAXINFO
{
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

struct WINDOWPLACEMENT
{
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};

using WNDENUMPROC = BOOL (*)(HWND window, LPARAM data);

// Grows a client rectangle into the window rectangle of that style, with or without a menu bar.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);

// Moves, sizes and reorders a window. Sizing asks the window for its limits (WM_GETMINMAXINFO)
// and the client area (WM_NCCALCSIZE); WM_WINDOWPOSCHANGED follows every change, and its default
// handling sends WM_MOVE and WM_SIZE.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL BringWindowToTop(HWND window);

BOOL IsZoomed(HWND window);
BOOL IsIconic(HWND window);

// showCmd: SW_HIDE while hidden, else SW_SHOWMINIMIZED, SW_SHOWMAXIMIZED or SW_SHOWNORMAL;
// WPF_RESTORETOMAXIMIZED in flags where the minimised window comes back maximised.
BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement);
// Sets the rectangle of the normal state (and the minimised position with WPF_SETMINPOSITION),
// then shows the window as showCmd asks; shown minimised, it comes back maximised only with
// WPF_RESTORETOMAXIMIZED.
BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement);

BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);

HWND GetParent(HWND window);
// The visible, enabled window at a screen point: the topmost top-level window whose rectangle
// holds it, then, inside its client area, the first of its children that holds it, down to the
// deepest. Null over no window.
HWND WindowFromPoint(POINT point);
// GW_HWNDPREV and GW_HWNDNEXT walk the z-order of top-level windows (or the siblings of a
// child); GW_OWNER, GW_CHILD, GW_HWNDFIRST and GW_HWNDLAST as named.
HWND GetWindow(HWND window, UINT command);
// The child window with that identifier.
HWND GetDlgItem(HWND dialog, int id);
// Every window of the thread that is not a child, in creation order, until proc answers FALSE.
BOOL EnumThreadWindows(DWORD thread, WNDENUMPROC proc, LPARAM data);

BOOL SetWindowTextW(HWND window, LPCWSTR text);
// Sends WM_PAINT at once when the window has a part to repaint.
BOOL UpdateWindow(HWND window);
// A disabled window gets no mouse or key input; WM_ENABLE tells it of a change. The answer: it
// was disabled before.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

// The foreground window: the top-level window the user works with. SetForegroundWindow makes a
// window (its top-level ancestor) the active one: the display brings it to the front, the
// application hears WM_ACTIVATEAPP when it was not active, the window WM_ACTIVATE and the focus
// goes to it unless it is inside it already.
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
