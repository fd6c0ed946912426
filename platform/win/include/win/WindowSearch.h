// Finding windows by class and name, listing the top-level windows, and handing data to a window
// with WM_COPYDATA.
#pragma once

#include "win/WindowPosition.h"

#define WM_COPYDATA 0x004Au

struct COPYDATASTRUCT
{
    ULONG_PTR dwData;
    DWORD cbData;
    LPVOID lpData;
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

// The first window after childAfter (null: from the first) among the children of parent (null:
// the top-level windows; HWND_MESSAGE: the message-only windows) whose class (null: any) and
// name (null: any) match, the class without regard to case and the name exactly.
HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName);
// Calls proc for every top-level window (not the message-only ones), the topmost first, until it
// answers FALSE.
BOOL EnumWindows(WNDENUMPROC proc, LPARAM data);
