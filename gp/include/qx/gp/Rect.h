// Rectangles of pixels; right and bottom are exclusive.
#pragma once

#include "qx/gp/Types.h"

namespace QX::GP
{
struct Rect
{
    s32 left = 0;
    s32 top = 0;
    s32 right = 0;
    s32 bottom = 0;

    constexpr Rect() = default;
    constexpr Rect(s32 l, s32 t, s32 r, s32 b) : left(l), top(t), right(r), bottom(b) {}

    constexpr bool isEmpty() const { return left >= right || top >= bottom; }
    constexpr s32 getWidth() const { return right - left; }
    constexpr s32 getHeight() const { return bottom - top; }

    // Both non-empty and sharing at least one pixel.
    constexpr bool intersects(const Rect& other) const
    {
        return !isEmpty() && !other.isEmpty() && left < other.right && other.left < right &&
               top < other.bottom && other.top < bottom;
    }
    // This is non-empty and holds every pixel of other.
    constexpr bool contains(const Rect& other) const
    {
        return !isEmpty() && left <= other.left && top <= other.top && right >= other.right &&
               bottom >= other.bottom;
    }
    // In place; when the two do not overlap this becomes all zero and the result is false.
    bool intersect(const Rect& other);
    // In place: the smallest rectangle enclosing both; an empty other changes nothing and an
    // empty this becomes other.
    void unite(const Rect& other);

    constexpr bool operator==(const Rect&) const = default;
};
} // namespace QX::GP
