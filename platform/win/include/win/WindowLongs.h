// The words kept with a window (GetWindowLongPtrW, SetWindowLongPtrW) and calling a window
// procedure found there (CallWindowProcW).
#pragma once

#include "win/Window.h"

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_USERDATA GWLP_USERDATA

// The extra words of a dialog, at their offsets on a 64-bit system.
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16

// The word at the index; 0 (with ERROR_INVALID_WINDOW_HANDLE or ERROR_INVALID_INDEX) when there
// is none. A changed style does not change the frame until SetWindowPos with SWP_FRAMECHANGED.
LONG_PTR GetWindowLongPtrW(HWND window, int index);
// Sets it and answers the value before.
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG GetWindowLongW(HWND window, int index);
LONG SetWindowLongW(HWND window, int index, LONG value);

// Calls the procedure with the message; 0 for a null procedure.
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
