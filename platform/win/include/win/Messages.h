// Message queues: one per thread, holding messages posted to the thread's windows and messages
// sent to them from other threads.
//
// Sent messages are handled inside GetMessageW and PeekMessageW, before any posted message, and
// are never returned to the caller; posted messages are returned in order and handed to their
// window by DispatchMessageW.
#pragma once

#include "win/Geometry.h"
#include "win/Window.h"

struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

// Waits for a posted message for the window (null: any window of the thread, and messages
// posted to the thread) within [filterMin, filterMax] (both 0: all). Returns 0 for WM_QUIT,
// -1 for an invalid window, else non-zero.
BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
// As GetMessageW without waiting: FALSE when no message is there.
BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage);
// Calls the procedure of the message's window; the window must belong to the calling thread.
LRESULT DispatchMessageW(const MSG* message);
// A key down (WM_KEYDOWN, WM_SYSKEYDOWN) posts the characters it types by the current layout and
// key state (win/Keyboard.h) ahead of everything else posted: TRUE then; FALSE otherwise.
BOOL TranslateMessage(const MSG* message);

// Posts to the queue of the window's thread (a null window: the calling thread's queue).
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure: directly on the owning thread; from another thread the message
// waits in the owner's queue until the owner handles it, and the caller waits for the result.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Makes the calling thread's GetMessageW return 0 once its queue holds no posted message.
void PostQuitMessage(int exitCode);
// The number of a message known by name, in 0xC000 to 0xFFFF: every registration of a name
// answers the same number, the name compared without regard to letter case (ASCII), for the
// life of the process. 0 for an empty name (ERROR_INVALID_PARAMETER) or when the range is full.
UINT RegisterWindowMessageW(LPCWSTR name);

namespace qxwin
{
// Whether the thread waits in GetMessageW for its queue to change: for tests that must post only
// once the thread is asleep.
bool isWaitingForMessages(DWORD threadId);
} // namespace qxwin
