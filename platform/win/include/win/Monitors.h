// The screen: display monitors with their work areas, system metrics and parameters, the
// taskbar's position, the desktop window and finding top-level windows. What the display
// (ui/DisplayBackend.h) describes; the headless display's monitors are settable, no monitor at
// all included.
#pragma once

#include "win/Geometry.h"
#include "win/Paint.h"

struct HMONITOR__;
using HMONITOR = HMONITOR__*;

struct MONITORINFO
{
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
using LPMONITORINFO = MONITORINFO*;

#define MONITORINFOF_PRIMARY 0x00000001u
#define MONITOR_DEFAULTTONULL 0x00000000u
#define MONITOR_DEFAULTTOPRIMARY 0x00000001u
#define MONITOR_DEFAULTTONEAREST 0x00000002u

using MONITORENUMPROC = BOOL (*)(HMONITOR monitor, HDC dc, LPRECT rect, LPARAM data);

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_CMONITORS 80

#define SPI_GETWORKAREA 0x0030u

struct APPBARDATA
{
    DWORD cbSize;
    HWND hWnd;
    UINT uCallbackMessage;
    UINT uEdge;
    RECT rc;
    LPARAM lParam;
};
using PAPPBARDATA = APPBARDATA*;

#define ABM_GETTASKBARPOS 0x00000005u

// Calls proc for each monitor (in the display's order) that meets the clip rectangle (null: all),
// with the monitor's rectangle; stops when proc answers FALSE. TRUE unless stopped.
BOOL EnumDisplayMonitors(HDC dc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);
// The monitor's rectangle and work area; the first monitor is the primary one. FALSE for a
// handle the current monitors do not have.
BOOL GetMonitorInfoW(HMONITOR monitor, LPMONITORINFO info);
HMONITOR MonitorFromPoint(POINT point, DWORD flags);

// The screen's and a maximised window's size, and the monitor count.
int GetSystemMetrics(int index);
// SPI_GETWORKAREA only (a RECT in param); FALSE when the display gives no work area.
BOOL SystemParametersInfoW(UINT action, UINT uiParam, void* param, UINT winIni);
// ABM_GETTASKBARPOS only: the taskbar's rectangle in rc; FALSE when the display has none.
UINT_PTR SHAppBarMessage(DWORD message, PAPPBARDATA data);

// The window that stands for the whole screen (GetWindowRect gives the screen's rectangle).
HWND GetDesktopWindow();
// The first top-level window (not message-only) of that class (without regard to ASCII case)
// and name; a null class or name matches any.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
