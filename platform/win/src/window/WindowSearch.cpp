// Finding windows by class and name, and listing the top-level windows.
#include "WindowObject.h"
#include "WindowRendezvous.h"

#include "win/Errors.h"
#include "win/WindowSearch.h"

namespace
{
using qxwin::detail::WindowObject;

// Class names match when they have the same length and are equal once the ASCII letters A to Z are
// lower-cased; all other characters must be identical, so u"Edit" and u"EDIT" match but accented
// letters in different case do not.
bool sameClass(std::u16string_view a, std::u16string_view b)
{
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// HWND_MESSAGE selects message-only windows, a null parent selects top-level windows, and any
// other handle selects only direct child windows of that parent, not grandchildren.
bool hasParent(const WindowObject& window, HWND parent)
{
    if (parent == HWND_MESSAGE)
        return window.isMessageOnly();
    if (!parent)
        return window.isTopLevel();
    return window.isChild() && window.parent == parent;
}
} // namespace

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName)
{
    if (parent && parent != HWND_MESSAGE && !IsWindow(parent))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // With childAfter set, matching starts only after that handle has been passed among the
    // windows that meet the parent filter; if it never appears there, no local window is returned.
    bool started = childAfter == nullptr;
    for (const std::shared_ptr<WindowObject>& window : qxwin::detail::allWindows())
    {
        if (!hasParent(*window, parent))
            continue;
        if (!started)
        {
            started = window->hwnd == childAfter;
            continue;
        }
        if (className && !sameClass(window->className, className))
            continue;
        if (windowName && window->name != windowName)
            continue;
        return window->hwnd;
    }
    // A message-only window of that name in another process of the user (the anchor of a
    // program's first instance).
    if (parent == HWND_MESSAGE && !childAfter && !className && windowName)
        return qxwin::detail::findRemoteMessageWindow(windowName);
    return nullptr;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM data)
{
    if (!proc)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Local top-level windows come in z-order, topmost first, from a copy of the list; a window
    // destroyed by an earlier callback fails IsWindow and is skipped.
    for (HWND window : qxwin::detail::zOrder())
    {
        if (!IsWindow(window))
            continue;
        // A callback that returns FALSE stops the enumeration at once, including the remote
        // windows, and makes the call return FALSE.
        if (!proc(window, data))
            return FALSE;
    }
    for (HWND window : qxwin::detail::remoteTopLevelWindows())
    {
        if (!proc(window, data))
            return FALSE;
    }
    return TRUE;
}
