// Points and rectangles of the window system; right and bottom are exclusive.
#pragma once

#include "win/Types.h"

struct POINT
{
    LONG x;
    LONG y;
};

struct RECT
{
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
using LPRECT = RECT*;
