#include "ui/PopupPlacement.h"

#include <cstdint>
#include <limits>

namespace qxui
{
namespace
{
bool holds(const tRect& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

std::int64_t distanceSquared(const tRect& r, int x, int y)
{
    const std::int64_t dx = x < r.left ? r.left - x : x >= r.right ? x - (r.right - 1) : 0;
    const std::int64_t dy = y < r.top ? r.top - y : y >= r.bottom ? y - (r.bottom - 1) : 0;
    return dx * dx + dy * dy;
}

// The monitor of the point; none when there are no monitors.
const tMonitor* monitorOf(int x, int y, const std::vector<tMonitor>& monitors)
{
    const tMonitor* nearest = nullptr;
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    for (const tMonitor& m : monitors)
    {
        if (holds(m.monitor, x, y))
            return &m;
        const std::int64_t d = distanceSquared(m.monitor, x, y);
        if (d < best)
        {
            best = d;
            nearest = &m;
        }
    }
    return nearest;
}

// Along the opener: start at start, or at fallback when start passes the far edge; then back
// inside [low, high - length] with the near edge winning.
int along(int start, int fallback, int length, int low, int high)
{
    int at = start + length > high ? fallback : start;
    if (at + length > high)
        at = high - length;
    return at < low ? low : at;
}

// Across the opener: after it (preferred) or before it.
int across(int before, int after, int length, int low, int high)
{
    const int roomAfter = high - after;
    const int roomBefore = before - low;
    if (length <= roomAfter)
        return after;
    if (length <= roomBefore)
        return before - length;
    return roomAfter >= roomBefore ? after : before - length;
}
} // namespace

tRect placePopup(const tRect& opener, ePopupSide side, int width, int height,
                 const std::vector<tMonitor>& monitors)
{
    const int centreX = opener.left + (opener.right - opener.left) / 2;
    const int centreY = opener.top + (opener.bottom - opener.top) / 2;
    const tMonitor* monitor = monitorOf(centreX, centreY, monitors);
    constexpr int kUnbounded = std::numeric_limits<int>::max() / 4;
    const tRect area =
        monitor ? monitor->monitor : tRect{-kUnbounded, -kUnbounded, kUnbounded, kUnbounded};
    // An opener off every monitor opens its popup from the nearest point of the nearest one.
    tRect from = opener;
    if (monitor && !holds(area, centreX, centreY))
    {
        const int x = centreX < area.left     ? area.left
                      : centreX >= area.right ? area.right - 1
                                              : centreX;
        const int y = centreY < area.top       ? area.top
                      : centreY >= area.bottom ? area.bottom - 1
                                               : centreY;
        from = tRect{x, y, x, y};
    }
    int x = 0;
    int y = 0;
    if (side == ePopupSide::below)
    {
        y = across(from.top, from.bottom, height, area.top, area.bottom);
        x = along(from.left, from.right - width, width, area.left, area.right);
    }
    else
    {
        x = across(from.left, from.right, width, area.left, area.right);
        y = along(from.top, from.bottom - height, height, area.top, area.bottom);
    }
    return tRect{x, y, x + width, y + height};
}
} // namespace qxui
