// The mouse and the focus: capture, leave tracking, the cursor shown and its position, and the
// window that takes the keys.
#pragma once

#include "win/Geometry.h"
#include "win/Keyboard.h"
#include "win/Window.h"

#define WM_LBUTTONDBLCLK 0x0203u
#define WM_RBUTTONDBLCLK 0x0206u
#define WM_MBUTTONDBLCLK 0x0209u
#define WM_MOUSELEAVE 0x02A3u

#define TME_LEAVE 0x00000002u
#define TME_CANCEL 0x80000000u

struct TRACKMOUSEEVENT
{
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;

// The mouse goes to the window until it is released; the window that held it before gets
// WM_CAPTURECHANGED with the new one. Answers the window that held it before.
HWND SetCapture(HWND window);
// The holder gets WM_CAPTURECHANGED with no window.
BOOL ReleaseCapture();
HWND GetCapture();

// With TME_LEAVE the window gets WM_MOUSELEAVE once the mouse moves to another window or leaves
// all of them; TME_CANCEL ends the tracking.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track);

// The cursor shown (null: none); answers the one before.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The mouse's position on the screen; setting it moves the mouse without a message.
BOOL SetCursorPos(int x, int y);
BOOL GetCursorPos(POINT* point);

// The window that gets the keys: WM_KILLFOCUS to the one before, then WM_SETFOCUS. Answers the
// one before.
HWND SetFocus(HWND window);
HWND GetFocus();

namespace qxwin
{
// The window of the mouse's press in a double-click class: WM_*BUTTONDBLCLK replaces the second
// press of a button within the double-click time (500 ms) and 4 pixels of the first.
inline constexpr UINT kDoubleClickTime = 500;
} // namespace qxwin
