// Drawing objects of the window stand-in: brushes and fills, memory device contexts with
// 32-bit DIB sections, and layered windows, whose pixels come whole from such a section.
#pragma once

#include "win/Menus.h"
#include "win/Paint.h"

using HGDIOBJ = void*;
using COLORREF = DWORD;

#define RGB(r, g, b)                                                                               \
    ((COLORREF)(((BYTE)(r)) | (((WORD)((BYTE)(g))) << 8) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

struct SIZE
{
    LONG cx;
    LONG cy;
};

struct BLENDFUNCTION
{
    BYTE BlendOp;
    BYTE BlendFlags;
    BYTE SourceConstantAlpha;
    BYTE AlphaFormat;
};

#define AC_SRC_OVER 0x00
#define AC_SRC_ALPHA 0x01
#define ULW_COLORKEY 0x00000001u
#define ULW_ALPHA 0x00000002u
#define ULW_OPAQUE 0x00000004u

// The colour of a system colour index (COLOR_*).
DWORD GetSysColor(int index);
// A brush of the system colour, shared; DeleteObject leaves it.
HBRUSH GetSysColorBrush(int index);
HBRUSH CreateSolidBrush(COLORREF colour);
// Frees a brush or bitmap (a bitmap selected into a device context is freed all the same).
BOOL DeleteObject(HGDIOBJ object);

// Fills the rectangle (client coordinates) with the brush's colour, clipped as the device
// context's drawing is.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// The rectangle drawing may reach: a paint's update rectangle, else the client area. The
// answer: SIMPLEREGION (2), NULLREGION (1) when it is empty, 0 for an invalid context.
int GetClipBox(HDC dc, LPRECT rect);

// A device context of memory, without pixels until a bitmap is selected into it.
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
// Selects a bitmap into a memory device context; answers the one before (the context's own
// empty bitmap at first), or null when the object cannot be selected.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// A 32-bit BI_RGB bitmap of the header's size (a positive height: rows bottom-up); bits receives
// its pixels. Null for any other format or size.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                         DWORD offset);

// Gives a WS_EX_LAYERED window the pixels of the source context's bitmap (premultiplied alpha
// with ULW_ALPHA and AC_SRC_ALPHA) from the source point; a size resizes the window, a
// destination point moves it. Its framebuffer then keeps each pixel's alpha.
BOOL UpdateLayeredWindow(HWND window, HDC destination, POINT* position, SIZE* size, HDC source,
                         POINT* sourcePoint, COLORREF colourKey, BLENDFUNCTION* blend, DWORD flags);

#define NULLREGION 1
#define SIMPLEREGION 2

namespace qxwin
{
// Test controls: the next CreateDIBSection or CreateCompatibleDC fails once.
void failNextDibSection();
void failNextMemoryContext();
} // namespace qxwin
