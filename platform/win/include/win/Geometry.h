// Points of the window system.
#pragma once

#include "win/Types.h"

struct POINT
{
    LONG x;
    LONG y;
};
