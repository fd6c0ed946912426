// The window under a screen point.
#include "WindowObject.h"

#include "win/WindowPosition.h"

using namespace qxwin::detail;

namespace
{
// Right and bottom edges are excluded, so a point on the right edge of a window of width 100 is
// outside it.
bool contains(const RECT& rect, POINT point)
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
           point.y < rect.bottom;
}

bool isShownAndEnabled(WindowObject& window)
{
    // visible is read under paintLock, as the other readers of painting state do.
    std::lock_guard guard(window.paintLock);
    return window.visible && window.enabled;
}

// The deepest child of window under the screen point, or window itself.
HWND deepestAt(const std::shared_ptr<WindowObject>& window, POINT point)
{
    const POINT origin = clientOrigin(*window);
    const POINT inClient{point.x - origin.x, point.y - origin.y};
    // A point in the frame or caption belongs to the window itself, not to any child.
    if (!contains(window->clientRect(), inClient))
        return window->hwnd;
    // Children are tried in creation order, and the first one that is shown, enabled and covers
    // the point is searched further.
    for (const std::shared_ptr<WindowObject>& child : childrenOf(window->hwnd))
    {
        if (contains(child->rect, inClient) && isShownAndEnabled(*child))
            return deepestAt(child, point);
    }
    return window->hwnd;
}
} // namespace

HWND WindowFromPoint(POINT point)
{
    // Top-level windows are tried from the topmost down, so the first hit is the one in front.
    for (HWND handle : zOrder())
    {
        std::shared_ptr<WindowObject> window = findWindow(handle);
        if (window && contains(window->rect, point) && isShownAndEnabled(*window))
            return deepestAt(window, point);
    }
    return nullptr;
}
