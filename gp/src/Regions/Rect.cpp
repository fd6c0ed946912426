/*
 * Intersects or unites rectangles in place. No overlap collapses intersect to an empty Rect and
 * returns false; for example, (0,0,10,10) intersected with (5,5,20,20) gives (5,5,10,10). Empty
 * operands never stretch a union.
 */
#include "qx/gp/Rect.h"

#include <algorithm>

namespace QX::GP
{
bool Rect::intersect(const Rect& other)
{
    if (!intersects(other))
    {
        *this = Rect();
        return false;
    }
    left = std::max(left, other.left);
    top = std::max(top, other.top);
    right = std::min(right, other.right);
    bottom = std::min(bottom, other.bottom);
    return true;
}

void Rect::unite(const Rect& other)
{
    if (other.isEmpty())
        return;
    if (isEmpty())
    {
        *this = other;
        return;
    }
    left = std::min(left, other.left);
    top = std::min(top, other.top);
    right = std::max(right, other.right);
    bottom = std::max(bottom, other.bottom);
}
} // namespace QX::GP
