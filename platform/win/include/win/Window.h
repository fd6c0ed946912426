// Window classes, windows and window procedures.
//
// A window belongs to the thread that created it: its procedure runs on that thread, for
// messages sent from that thread directly and for all others through the thread's message
// queue (win/Messages.h). Windows here have no pixels; they exist to receive messages.
#pragma once

#include "win/BaseTypes.h"

struct HICON__;
using HICON = HICON__*;
using HCURSOR = HICON;
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HMENU__;
using HMENU = HMENU__*;

using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct WNDCLASSW
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

// What WM_NCCREATE and WM_CREATE carry in lParam.
struct CREATESTRUCTW
{
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

// The parent of a message-only window: it receives no broadcasts.
#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)

// A class atom passed where a class name is expected.
#define MAKEINTATOM(atom) ((LPCWSTR)((ULONG_PTR)((WORD)(atom))))

#define WM_NULL 0x0000u
#define WM_CREATE 0x0001u
#define WM_DESTROY 0x0002u
#define WM_QUIT 0x0012u
#define WM_NCCREATE 0x0081u
#define WM_NCDESTROY 0x0082u
#define WM_DEVICECHANGE 0x0219u
#define WM_USER 0x0400u

// Class names compare without regard to ASCII letter case. Registering a name twice fails with
// ERROR_CLASS_ALREADY_EXISTS; a missing procedure or name with ERROR_INVALID_PARAMETER.
ATOM RegisterClassW(const WNDCLASSW* windowClass);
// Fails with ERROR_CLASS_DOES_NOT_EXIST, or ERROR_CLASS_HAS_WINDOWS while windows of the class
// exist.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);

// Creates a window on the calling thread, sending WM_NCCREATE (FALSE refuses) and WM_CREATE
// (-1 refuses). A null parent makes a top-level window, HWND_MESSAGE a message-only window.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID parameter);
// Only the owning thread destroys a window (others get ERROR_ACCESS_DENIED); it receives
// WM_DESTROY and WM_NCDESTROY, and its handle is invalid afterwards.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Copies the window's name (at most maxCount - 1 characters and a terminator); returns the
// number of characters copied.
int GetWindowTextW(HWND window, LPWSTR text, int maxCount);
// The owning thread's identifier (0 for an invalid window); the process identifier when asked.
DWORD GetWindowThreadProcessId(HWND window, DWORD* processId);
