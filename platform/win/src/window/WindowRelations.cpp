// Relations between windows (parent, owner, z-order neighbours, children by identifier, the
// windows of a thread) and a window's text, update and enabled state.
#include "MessageQueue.h"
#include "WindowObject.h"
#include "input/PointerState.h"

#include "win/Errors.h"
#include "win/Mouse.h"
#include "win/Paint.h"
#include "win/Threads.h"
#include "win/WindowPosition.h"

#include <algorithm>

using namespace qxwin::detail;

namespace
{
std::shared_ptr<WindowObject> windowOrFail(HWND window)
{
    // The last error is set only when the handle has no window.
    std::shared_ptr<WindowObject> object = findWindow(window);
    if (!object)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return object;
}

// The window's siblings in order: the z-order of top-level windows, or the parent's children.
std::vector<HWND> siblingsOf(const WindowObject& window)
{
    // Top-level windows are ordered by z-order and children by creation order. A message-only
    // window is not top-level, so it gets its parent's children.
    if (window.isTopLevel())
        return zOrder();
    std::vector<HWND> result;
    for (const std::shared_ptr<WindowObject>& child : childrenOf(window.parent))
        result.push_back(child->hwnd);
    return result;
}
} // namespace

HWND GetParent(HWND window)
{
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object)
        return nullptr;
    // A top-level window reports its owner, so GetParent and GW_OWNER agree for it but differ for
    // a child.
    return object->isChild() ? object->parent : object->owner;
}

HWND GetWindow(HWND window, UINT command)
{
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object)
        return nullptr;
    if (command == GW_OWNER)
        return object->owner;
    if (command == GW_CHILD)
    {
        // The first child in creation order.
        const auto children = childrenOf(window);
        return children.empty() ? nullptr : children.front()->hwnd;
    }
    // The window's position among its siblings. When it is missing, such as a top-level window not
    // in zOrder, PREV and NEXT give null.
    const std::vector<HWND> siblings = siblingsOf(*object);
    const auto it = std::find(siblings.begin(), siblings.end(), window);
    switch (command)
    {
    case GW_HWNDFIRST:
        return siblings.empty() ? nullptr : siblings.front();
    case GW_HWNDLAST:
        return siblings.empty() ? nullptr : siblings.back();
    case GW_HWNDPREV:
        // The first sibling has no predecessor.
        return it == siblings.end() || it == siblings.begin() ? nullptr : *(it - 1);
    case GW_HWNDNEXT:
        // The last sibling has no successor.
        return it == siblings.end() || it + 1 == siblings.end() ? nullptr : *(it + 1);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
}

HWND GetDlgItem(HWND dialog, int id)
{
    // Only children are searched, not deeper descendants. Among duplicate identifiers, the first
    // created wins.
    if (!windowOrFail(dialog))
        return nullptr;
    for (const std::shared_ptr<WindowObject>& child : childrenOf(dialog))
    {
        if (child->id == id)
            return child->hwnd;
    }
    return nullptr;
}

BOOL EnumThreadWindows(DWORD thread, WNDENUMPROC proc, LPARAM data)
{
    if (!proc)
        return FALSE;
    // Only windows in zOrder, the top-level ones, are offered, so child windows of the thread are
    // never enumerated.
    for (HWND window : zOrder())
    {
        std::shared_ptr<WindowObject> object = findWindow(window);
        if (!object || object->ownerThread != thread)
            continue;
        // A callback that returns FALSE stops the walk, and the call then returns FALSE as well.
        if (!proc(window, data))
            return FALSE;
    }
    return TRUE;
}

BOOL SetWindowTextW(HWND window, LPCWSTR text)
{
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object)
        return FALSE;
    // Null text clears the name.
    object->name = text ? text : u"";
    syncDisplayWindow(object);
    return TRUE;
}

BOOL UpdateWindow(HWND window)
{
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object)
        return FALSE;
    // WM_PAINT is sent synchronously, and only when this window has a pending update. An unpainted
    // window is left alone.
    if (windowNeedingPaint(object->ownerThread, window) == window)
        SendMessageW(window, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL EnableWindow(HWND window, BOOL enable)
{
    std::shared_ptr<WindowObject> object = windowOrFail(window);
    if (!object)
        return FALSE;
    // The result tells whether the window was disabled before the call, whatever this call did.
    const bool wasDisabled = !object->enabled;
    // Asking for the current state changes nothing and sends no WM_ENABLE.
    if (object->enabled != (enable != FALSE))
    {
        object->enabled = enable != FALSE;
        syncDisplayWindow(object);
        // A disabled window takes no mouse any more, so the mouse has left it (and its child
        // windows) even where it has not moved: a modal box opening beside the pointer.
        if (!enable)
        {
            if (HWND left = endLeaveTrackingWithin(window))
                PostMessageW(left, WM_MOUSELEAVE, 0, 0);
        }
        // WM_ENABLE goes out after the display and the leave tracking already reflect the new
        // state.
        SendMessageW(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    }
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window)
{
    std::shared_ptr<WindowObject> object = findWindow(window);
    return object && object->enabled ? TRUE : FALSE;
}
