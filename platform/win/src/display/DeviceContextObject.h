// The object behind a device context handle, for the stand-in's drawing calls.
#pragma once

#include "win/Geometry.h"
#include "win/Paint.h"

struct HBITMAP__;
using HBITMAP = HBITMAP__*;

struct HDC__
{
    HWND window = nullptr; // null: the screen, or memory
    bool paint = false;
    RECT clip{}; // client coordinates: what drawing may reach
    bool memory = false;
    HBITMAP selected = nullptr; // a memory context's bitmap
};

namespace qxwin::detail
{
HDC makeContext(HWND window, bool paint, const RECT& clip);
bool releaseContext(HDC dc);
bool isLive(HDC dc);
} // namespace qxwin::detail
