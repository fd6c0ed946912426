// A point of pixels.
#pragma once

#include "qx/uia/Types.h"

namespace QX::UIA
{
struct Point
{
    s32 x = 0;
    s32 y = 0;

    constexpr Point() = default;
    constexpr Point(s32 px, s32 py) : x(px), y(py) {}
    constexpr bool operator==(const Point&) const = default;
};
} // namespace QX::UIA
