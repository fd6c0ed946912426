// Window timers: SetTimer and KillTimer on the window system's clock (win/TickCount.h).
//
// A timer belongs to the thread of its window (a timer without a window to the calling thread).
// Its WM_TIMER is made by GetMessageW and PeekMessageW when no posted message waits and the timer
// is due; periods that pass meanwhile give one message. A message whose lParam carries a timer
// procedure is handed to that procedure by DispatchMessageW. On the headless display, a thread
// that waits in GetMessageW with nothing posted lets the virtual clock run to its next timer.
#pragma once

#include "win/Messages.h"

using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, DWORD time);

#define WM_TIMER 0x0113u
#define USER_TIMER_MINIMUM 0x0000000Au
#define USER_TIMER_MAXIMUM 0x7FFFFFFFu

// With a window: the timer (window, id), replaced when it exists; returns id. Without a window:
// id names an existing timer of the thread without a window to replace, else a new timer with
// an id of its own is made; returns that id. Periods are held within the platform's limits.
// 0 with ERROR_INVALID_WINDOW_HANDLE for a window that does not exist.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure);
// FALSE when there is no such timer.
BOOL KillTimer(HWND window, UINT_PTR id);
