// Painting: the device context of a window's client area, WM_PAINT with BeginPaint and EndPaint,
// and the one drawing call the system makes, SetDIBitsToDevice.
//
// A visible window shows a framebuffer of its client size on the display (ui/DisplayBackend.h);
// the stand-in's windows have no frame, so the client area is the whole window. Invalidated parts
// add up to one update rectangle; GetMessageW makes WM_PAINT for it when no posted message
// waits, and BeginPaint takes it, clipping the paint's drawing to it.
#pragma once

#include "win/Geometry.h"
#include "win/Window.h"

struct HDC__;
using HDC = HDC__*;

struct PAINTSTRUCT
{
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;

#pragma pack(push, 2)
struct BITMAPINFOHEADER
{
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD
{
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

#define BI_RGB 0u
#define DIB_RGB_COLORS 0u

#define WS_VISIBLE 0x10000000u
#define WM_PAINT 0x000Fu
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

// The client area's size, at (0, 0).
BOOL GetClientRect(HWND window, LPRECT rect);
// The window's rectangle in screen coordinates (the desktop window: the screen).
BOOL GetWindowRect(HWND window, LPRECT rect);
// Shows (a framebuffer of the client size is made, and the whole client area is invalid) or
// hides the window; TRUE when it was visible before.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);

// Adds the rectangle (null: the whole client area) to the update rectangle.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
// A device context for the paint: rcPaint is the update rectangle, which is then validated.
HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
// A device context of the whole client area (a null window: the screen, which takes no pixels).
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);

// Copies the rectangle of width x height at (xSrc, ySrc) of a DIB to (xDest, yDest). ySrc
// counts from the image's bottom edge whatever the row order; the bits hold the lines
// startScan to startScan + lines - 1 counted from the bottom. Only 32-bit BI_RGB images are
// taken; the fourth byte of a pixel is ignored. The copy is clipped to the image, the bits given,
// the client area and a paint's update rectangle. Returns the number of lines given, 0 on
// failure.
int SetDIBitsToDevice(HDC dc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info,
                      UINT colorUse);
