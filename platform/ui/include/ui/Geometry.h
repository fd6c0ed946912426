// Rectangles of the display port, in screen or surface pixels; right and bottom are exclusive.
#pragma once

#include <algorithm>
#include <cstdint>

namespace qxui
{
struct tRect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool isEmpty() const { return left >= right || top >= bottom; }
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    // The common part; empty (all zero) when the two do not overlap.
    tRect intersected(const tRect& other) const
    {
        tRect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                std::min(bottom, other.bottom)};
        return r.isEmpty() ? tRect{} : r;
    }
    bool operator==(const tRect&) const = default;
};
} // namespace qxui
