// Moving, sizing, showing and reordering windows, the size states and the saved placement.
#include "MessageQueue.h"
#include "WindowObject.h"
#include "WindowRendezvous.h"
#include "input/PointerState.h"

#include "ui/DisplayBackend.h"

#include "win/Errors.h"
#include "win/Monitors.h"
#include "win/Mouse.h"
#include "win/Paint.h"
#include "win/WindowPosition.h"
#include "win/WindowStyles.h"

#include <algorithm>
#include <climits>

using namespace qxwin::detail;

namespace
{
// Where a minimised window goes without a minimised position of its own, and its size.
constexpr LONG kHiddenMinimizedPosition = -32000;
constexpr LONG kMinimizedWidth = 160;
constexpr LONG kMinimizedHeight = 28;

std::shared_ptr<WindowObject> windowOrFail(HWND window)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    if (!object)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return object;
}

// A window hidden or minimised while it is the active one stops being active, as on the
// platform: it is told so, and shown and activated again it is told that it is active again.
void deactivateIfActive(HWND window)
{
    if (GetForegroundWindow() == window)
        changeActivation(window, false);
}

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Asks the window for its size limits and keeps the size within them.
void applySizeLimits(const std::shared_ptr<WindowObject>& window, LONG& width, LONG& height)
{
    MINMAXINFO limits{};
    limits.ptMaxTrackSize = POINT{SHRT_MAX, SHRT_MAX};
    limits.ptMaxSize = limits.ptMaxTrackSize;
    window->procedure(window->hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    width = std::clamp<LONG>(width, std::max<LONG>(limits.ptMinTrackSize.x, 0),
                             std::max<LONG>(limits.ptMaxTrackSize.x, 0));
    height = std::clamp<LONG>(height, std::max<LONG>(limits.ptMinTrackSize.y, 0),
                              std::max<LONG>(limits.ptMaxTrackSize.y, 0));
}

// Puts the window at newRect, recalculating its client area and framebuffer when its size
// changed, and reports the change; zOrderChanged adds the reordering to the report.
void placeWindow(const std::shared_ptr<WindowObject>& window, const RECT& newRect,
                 bool zOrderChanged, HWND insertAfter, UINT flags)
{
    const RECT before = window->rect;
    const RECT clientBefore = window->clientRect();
    const bool moved = before.left != newRect.left || before.top != newRect.top;
    const bool sized = (before.right - before.left) != (newRect.right - newRect.left) ||
                       (before.bottom - before.top) != (newRect.bottom - newRect.top);
    window->rect = newRect;
    if (sized || (flags & SWP_FRAMECHANGED))
        recalculateClientArea(window);
    const RECT clientAfter = window->clientRect();
    if (!sameRect(clientBefore, clientAfter))
        resizeWindowSurface(window);
    if (!moved && !sized && !zOrderChanged && !(flags & SWP_FRAMECHANGED))
        return;
    syncDisplayWindow(window);
    WINDOWPOS position{window->hwnd,
                       insertAfter,
                       newRect.left,
                       newRect.top,
                       newRect.right - newRect.left,
                       newRect.bottom - newRect.top,
                       flags & ~UINT(SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER)};
    if (!moved)
        position.flags |= SWP_NOMOVE;
    if (!sized && !(flags & SWP_FRAMECHANGED))
        position.flags |= SWP_NOSIZE;
    if (!zOrderChanged)
        position.flags |= SWP_NOZORDER;
    window->procedure(window->hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&position));
}

// The rectangle of a maximised window: the work area of its monitor, with the sizing border
// beyond its edges.
RECT maximizedRect(const WindowObject& window)
{
    const POINT centre{(window.normalRect.left + window.normalRect.right) / 2,
                       (window.normalRect.top + window.normalRect.bottom) / 2};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    RECT work{0, 0, 0, 0};
    if (GetMonitorInfoW(MonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST), &info))
        work = info.rcWork;
    else
    {
        const qxui::tDesktop desktop = qxui::display().desktop();
        work = RECT{0, 0, desktop.screenWidth, desktop.screenHeight};
    }
    const LONG border = frameInsets(window.style, window.exStyle, false).left;
    return RECT{work.left - border, work.top - border, work.right + border, work.bottom + border};
}

RECT minimizedRect(const WindowObject& window)
{
    const bool given = window.minPosition.x != -1 || window.minPosition.y != -1;
    const LONG x = given ? window.minPosition.x : kHiddenMinimizedPosition;
    const LONG y = given ? window.minPosition.y : kHiddenMinimizedPosition;
    return RECT{x, y, x + kMinimizedWidth, y + kMinimizedHeight};
}

void enterSizeState(const std::shared_ptr<WindowObject>& window, eSizeState state)
{
    if (window->sizeState == state)
        return;
    if (state == eSizeState::minimized)
        window->restoreMaximized = window->sizeState == eSizeState::maximized;
    window->sizeState = state;
    RECT target = window->normalRect;
    if (state == eSizeState::maximized)
    {
        // Within the window's size limits, as every size it takes: on a monitor narrower than
        // its minimum the maximised window is as wide as that minimum, not narrower.
        target = maximizedRect(*window);
        LONG width = target.right - target.left;
        LONG height = target.bottom - target.top;
        applySizeLimits(window, width, height);
        target.right = target.left + width;
        target.bottom = target.top + height;
    }
    else if (state == eSizeState::minimized)
        target = minimizedRect(*window);
    // The size report goes out even when the rectangle happens to stay.
    placeWindow(window, target, false, nullptr,
                sameRect(target, window->rect) ? SWP_FRAMECHANGED : 0);
}

// The state a window restored from where it is comes back in: a window minimised from the
// maximised state is maximised again, as on the platform; any other is normal.
eSizeState restoredState(const WindowObject& window)
{
    return window.sizeState == eSizeState::minimized && window.restoreMaximized
               ? eSizeState::maximized
               : eSizeState::normal;
}

// A window hidden or minimised lies under the mouse no more: the mouse has left it and its child
// windows wherever it is (a control lit under it, its tooltip, would stay so until it is shown
// again), as it leaves a disabled window.
void mouseLeftHiddenWindow(HWND window)
{
    if (HWND left = endLeaveTrackingWithin(window))
        PostMessageW(left, WM_MOUSELEAVE, 0, 0);
}
} // namespace

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags)
{
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object)
        return FALSE;
    RECT target = object->rect;
    if (!(flags & SWP_NOMOVE))
    {
        target.right += x - target.left;
        target.bottom += y - target.top;
        target.left = x;
        target.top = y;
    }
    if (!(flags & SWP_NOSIZE))
    {
        LONG w = std::max(width, 0);
        LONG h = std::max(height, 0);
        if (!object->isChild())
            applySizeLimits(object, w, h);
        target.right = target.left + w;
        target.bottom = target.top + h;
    }
    bool zOrderChanged = false;
    if (!(flags & SWP_NOZORDER) && object->isTopLevel())
    {
        if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST)
            zOrderChanged = raiseToTop(window);
    }
    if (flags & SWP_SHOWWINDOW)
        showWindowSurface(object, true);
    if (flags & SWP_HIDEWINDOW)
        showWindowSurface(object, false);
    placeWindow(object, target, zOrderChanged, insertAfter, flags);
    if (object->sizeState == eSizeState::normal)
        object->normalRect = object->rect;
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint)
{
    return SetWindowPos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND window)
{
    return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL ShowWindow(HWND window, int command)
{
    if (isRemoteWindow(window))
        return remoteShowWindow(window, command);
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object || object->isMessageOnly())
        return FALSE;
    bool wasVisible = false;
    {
        std::lock_guard guard(object->paintLock);
        wasVisible = object->visible;
    }
    if (command == SW_HIDE)
    {
        if (wasVisible)
            SendMessageW(window, WM_SHOWWINDOW, FALSE, 0);
        showWindowSurface(object, false);
        mouseLeftHiddenWindow(window);
        deactivateIfActive(window);
        return wasVisible ? TRUE : FALSE;
    }
    if (!wasVisible)
        SendMessageW(window, WM_SHOWWINDOW, TRUE, 0);
    // A hidden window shown minimised is minimised first: it never shows at its normal size
    // on the way.
    const bool minimizing =
        command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE;
    if (minimizing)
        enterSizeState(object, eSizeState::minimized);
    showWindowSurface(object, true);
    switch (command)
    {
    case SW_SHOWNORMAL:
        enterSizeState(object, eSizeState::normal);
        break;
    case SW_RESTORE:
        enterSizeState(object, restoredState(*object));
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
        enterSizeState(object, eSizeState::minimized);
        mouseLeftHiddenWindow(window);
        deactivateIfActive(window);
        break;
    case SW_SHOWMAXIMIZED:
        enterSizeState(object, eSizeState::maximized);
        break;
    case SW_SHOWNOACTIVATE:
        // Shown at its last size and place: a minimised window comes back as it was before.
        if (object->sizeState == eSizeState::minimized)
            enterSizeState(object, restoredState(*object));
        break;
    default:
        break; // SW_SHOW and SW_SHOWNA keep the size state
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL IsZoomed(HWND window)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    return object && object->sizeState == eSizeState::maximized ? TRUE : FALSE;
}

BOOL IsIconic(HWND window)
{
    if (isRemoteWindow(window))
        return remoteWindowIconic(window) ? TRUE : FALSE;
    std::shared_ptr<WindowObject> object = findWindow(window);
    return object && object->sizeState == eSizeState::minimized ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND window, WINDOWPLACEMENT* placement)
{
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object || !placement)
        return FALSE;
    placement->flags = object->sizeState == eSizeState::minimized && object->restoreMaximized
                           ? WPF_RESTORETOMAXIMIZED
                           : 0;
    bool visible = false;
    {
        std::lock_guard guard(object->paintLock);
        visible = object->visible;
    }
    switch (object->sizeState)
    {
    case eSizeState::minimized:
        placement->showCmd = SW_SHOWMINIMIZED;
        break;
    case eSizeState::maximized:
        placement->showCmd = SW_SHOWMAXIMIZED;
        break;
    default:
        placement->showCmd = SW_SHOWNORMAL;
        break;
    }
    // A hidden window says so, so that its placement written back keeps it hidden.
    if (!visible)
        placement->showCmd = SW_HIDE;
    placement->ptMinPosition = object->minPosition;
    if (object->sizeState == eSizeState::maximized)
        placement->ptMaxPosition = POINT{object->rect.left, object->rect.top};
    else
        placement->ptMaxPosition = POINT{-1, -1};
    placement->rcNormalPosition = object->normalRect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND window, const WINDOWPLACEMENT* placement)
{
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object || !placement)
        return FALSE;
    const RECT& normal = placement->rcNormalPosition;
    object->normalRect = RECT{normal.left, normal.top, std::max(normal.left, normal.right),
                              std::max(normal.top, normal.bottom)};
    if (placement->flags & WPF_SETMINPOSITION)
        object->minPosition = placement->ptMinPosition;
    if (object->sizeState == eSizeState::normal)
        placeWindow(object, object->normalRect, false, nullptr, 0);
    ShowWindow(window, static_cast<int>(placement->showCmd));
    if (placement->showCmd == SW_SHOWMINIMIZED)
        object->restoreMaximized = (placement->flags & WPF_RESTORETOMAXIMIZED) != 0;
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point)
{
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object || !point)
        return FALSE;
    const POINT origin = clientOrigin(*object);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point)
{
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object || !point)
        return FALSE;
    const POINT origin = clientOrigin(*object);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}
