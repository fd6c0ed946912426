// The active window of the process and the messages of activation.
#include "MessageQueue.h"
#include "WindowObject.h"
#include "WindowRendezvous.h"

#include "ui/DisplayBackend.h"

#include "win/Errors.h"
#include "win/Mouse.h"
#include "win/WindowPosition.h"

#include <atomic>

namespace qxwin::detail
{
namespace
{
std::atomic<HWND> g_foreground{nullptr};

bool isInside(HWND window, HWND top)
{
    return window && topLevelOf(window) == top;
}
} // namespace

// The display made a window active or inactive (the user clicked it, or another program's).
void changeActivation(HWND window, bool active)
{
    window = topLevelOf(window);
    if (!window)
        return;
    if (active)
    {
        const HWND previous = g_foreground.exchange(window);
        if (previous == window)
            return;
        if (previous && IsWindow(previous))
            SendMessageW(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
        else
            SendMessageW(window, WM_ACTIVATEAPP, TRUE, 0);
        SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
        if (!isInside(GetFocus(), window))
            SetFocus(window);
        return;
    }
    HWND expected = window;
    if (!g_foreground.compare_exchange_strong(expected, nullptr))
        return;
    SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    SendMessageW(window, WM_ACTIVATEAPP, FALSE, 0);
}
} // namespace qxwin::detail

using namespace qxwin::detail;

BOOL SetForegroundWindow(HWND window)
{
    if (isRemoteWindow(window))
        return remoteSetForegroundWindow(window);
    const HWND top = topLevelOf(window);
    std::shared_ptr<WindowObject> object = findWindow(top);
    if (!object || object->isMessageOnly())
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    raiseToTop(top);
    // A window a modal dialog holds comes to the front with the dialog above it, and the dialog
    // is the one activated, as on the platform: the window itself takes no input.
    const HWND popup = modalPopupOf(top);
    if (popup)
        raiseToTop(popup);
    if (qxui::DisplayBackend* display = qxui::activeDisplay())
        display->activate(reinterpret_cast<qxui::WindowId>(top));
    changeActivation(popup ? popup : top, true);
    return TRUE;
}

HWND GetForegroundWindow()
{
    HWND window = g_foreground.load();
    return IsWindow(window) ? window : nullptr;
}
