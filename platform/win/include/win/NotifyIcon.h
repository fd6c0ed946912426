// Icons in the notification area. The display (ui/DisplayBackend.h) shows them: the headless
// display records every call and answers a scripted result; the X11 display docks the icon with
// the desktop's tray host, when one runs. Mouse input on an icon posts its callback message.
#pragma once

#include "win/Guid.h"
#include "win/Window.h"

#define NIM_ADD 0x00000000u
#define NIM_MODIFY 0x00000001u
#define NIM_DELETE 0x00000002u

#define NIF_MESSAGE 0x00000001u
#define NIF_ICON 0x00000002u
#define NIF_TIP 0x00000004u

// The record as a 64-bit program lays it out.
struct NOTIFYICONDATAW
{
    DWORD cbSize;
    HWND hWnd;
    UINT uID;
    UINT uFlags;
    UINT uCallbackMessage;
    HICON hIcon;
    WCHAR szTip[128];
    DWORD dwState;
    DWORD dwStateMask;
    WCHAR szInfo[256];
    UINT uTimeout;
    WCHAR szInfoTitle[64];
    DWORD dwInfoFlags;
    GUID guidItem;
    HICON hBalloonIcon;
};
static_assert(sizeof(NOTIFYICONDATAW) == 976);
static_assert(offsetof(NOTIFYICONDATAW, hIcon) == 32);
static_assert(offsetof(NOTIFYICONDATAW, szTip) == 40);
static_assert(offsetof(NOTIFYICONDATAW, hBalloonIcon) == 968);
using PNOTIFYICONDATAW = NOTIFYICONDATAW*;

// Adds (NIM_ADD), changes (NIM_MODIFY) or removes (NIM_DELETE) the icon of hWnd and uID; the
// fields uFlags names are taken. FALSE when the record is not one, the window does not exist, or
// the notification area does not take the icon. A tray that was asked and has not answered yet
// counts as taking it; its answer comes later (below).
BOOL Shell_NotifyIconW(DWORD message, PNOTIFYICONDATAW data);

// Every top-level window gets the registered message "TaskbarCreated" (RegisterWindowMessageW)
// when a notification area starts and takes the icons, as the platform's task bar tells programs
// when it starts. A tray may also refuse an icon after Shell_NotifyIconW returned, or go away for
// good: the windows hear of that by the same message, and NIM_MODIFY tells them whether their
// icon shows now.
