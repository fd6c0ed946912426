// The only place where Windows messages become events: window state, painting, menus and
// commands here; keys and the mouse in WindowKeyboard.cpp and WindowMouse.cpp.
#include "qx/uia/detail/WindowImplWin32.h"

#include "qx/uia/Application.h"
#include "qx/uia/DeviceContext.h"
#include "qx/uia/Events.h"
#include "qx/uia/KeyCodes.h"
#include "qx/uia/Menu.h"
#include "qx/uia/Monitors.h"
#include "qx/uia/detail/DropTargetImplWin32.h"

#include "win/Menus.h"
#include "win/Messages.h"
#include "win/Mouse.h"
#include "win/WindowLongs.h"
#include "win/WindowPosition.h"

namespace QX::UIA::DETAIL
{
namespace
{
// As a system command, the zoom value resizes the window to its preferred size, just as the
// keyboard accelerator of the same value does. The toolbar value is passed to the owner as
// EVENT_COMMAND, and the owner's answer is ignored.
constexpr UINT kCommandZoomWindow = 30301;
constexpr UINT kCommandShowToolbar = 30311;
// These are bits of tSizeLimitsEventData::flags: the minimum size applies only with kLimitMinimum
// set, and the maximum only with kLimitMaximum.
constexpr u32 kLimitMinimum = 1;
constexpr u32 kLimitMaximum = 2;

// The message a notification area that starts, goes or answers for an icon sends every
// top-level window.
UINT trayChangedMessage()
{
    // Registered on the first call and cached in the static. The same name always yields the same
    // message number, so the default case compares each unmatched message with it.
    static const UINT message = RegisterWindowMessageW(u"TaskbarCreated");
    return message;
}

// Sends the message on to the child control named by wParam.
void forwardToControl(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // GetDlgItem reads wParam as the child's identifier; if there is no such child, nothing is
    // sent, and handleMessage still runs the default procedure afterwards.
    if (HWND control = GetDlgItem(window, static_cast<int>(wParam)))
        SendMessageW(control, message, wParam, lParam);
}
} // namespace

// Key and mouse messages go first to their handlers, which claim a message by returning true.
// Every other message goes through the switch, where a case either returns its own answer or
// breaks to the default procedure at the end.
LRESULT WindowImplWin32::handleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (handleKeyMessage(message, wParam, lParam, result))
        return result;
    if (handleMouseMessage(message, wParam, lParam, result))
        return result;
    switch (message)
    {
    case WM_CREATE:
        notifyOwner(EVENT_CREATED, nullptr, false);
        break;
    case WM_DESTROY:
        notifyOwner(EVENT_DESTROYED, nullptr, false);
        break;
    case WM_CLOSE:
    {
        bool allow = true;
        // The owner vetoes closing by clearing allow; WM_CLOSE then never reaches the default
        // procedure, so the window stays open.
        notifyOwner(EVENT_CLOSE_REQUEST, &allow, false);
        if (!allow)
            return 0;
        break;
    }
    case WM_SIZE:
    {
        // state is 0 for any other size change, 1 for maximised and 2 for minimised; for example,
        // SIZE_MINIMIZED sends 2.
        u32 state = 0;
        if (wParam == SIZE_MAXIMIZED)
            state = 1;
        else if (wParam == SIZE_MINIMIZED)
            state = 2;
        if (notifyOwner(EVENT_RESIZED, &state, false))
            return 0;
        break;
    }
    case WM_ACTIVATE:
        notifyOwner(LOWORD(wParam) != WA_INACTIVE ? EVENT_ACTIVATED : EVENT_DEACTIVATED, nullptr,
                    false);
        break;
    case WM_CHILDACTIVATE:
        notifyOwner(EVENT_ACTIVATED, nullptr, false);
        break;
    case WM_GETMINMAXINFO:
        return handleSizeLimits(message, wParam, lParam);
    case WM_WINDOWPOSCHANGED:
    {
        // The default procedure runs first and its answer is returned. EVENT_RAISED follows only
        // when the change touched Z order and placed the window at HWND_TOP.
        const LRESULT answer = defaultWindowProc(message, wParam, lParam);
        const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (position && !(position->flags & SWP_NOZORDER) && position->hwndInsertAfter == HWND_TOP)
            notifyOwner(EVENT_RAISED, nullptr, false);
        return answer;
    }
    case WM_SETFOCUS:
        notifyOwner(EVENT_FOCUS_IN, nullptr, false);
        break;
    case WM_KILLFOCUS:
        notifyOwner(EVENT_FOCUS_OUT, nullptr, false);
        break;
    case WM_INPUTLANGCHANGE:
        refreshKeyTables();
        break;
    case WM_PAINT:
        return handlePaint(message, wParam, lParam);
    case WM_ERASEBKGND:
        // With a background brush, the clip box is filled. 1 is returned even with no brush, so
        // the default procedure never erases the background.
        if (m_hBackground)
        {
            RECT clip{};
            GetClipBox(reinterpret_cast<HDC>(wParam), &clip);
            FillRect(reinterpret_cast<HDC>(wParam), &clip, m_hBackground);
        }
        return 1;
    case WM_ACTIVATEAPP:
        if (Application* application = Application::getInstance())
            application->dispatchEvent(wParam ? EVENT_APP_ACTIVATED : EVENT_APP_DEACTIVATED,
                                       nullptr);
        break;
    case WM_DISPLAYCHANGE:
        // Monitors are enumerated again only when the list was already built; otherwise the
        // message goes to the default procedure with no event.
        if (isMonitorListBuilt())
        {
            enumerateMonitors();
            if (Application* application = Application::getInstance())
                application->dispatchEvent(EVENT_DISPLAY_CHANGED, nullptr);
            return 1;
        }
        break;
    case WM_CANCELMODE:
        // Cancel mode clears the capture flag and reports capture loss and then focus loss, in
        // that order.
        m_bMouseCaptured = false;
        notifyOwner(EVENT_CAPTURE_LOST, nullptr, false);
        notifyOwner(EVENT_FOCUS_OUT, nullptr, false);
        break;
    case WM_SETCURSOR:
        if (m_hCursor)
        {
            SetCursor(m_hCursor);
            return TRUE;
        }
        break;
    case WM_CAPTURECHANGED:
        // The capture counts as lost only when it moved to another window and this window did not
        // release it itself; handleMouseMessage sets m_bReleasingCapture around its own
        // ReleaseCapture.
        if (reinterpret_cast<HWND>(lParam) != m_hWnd && !m_bReleasingCapture)
        {
            m_bMouseCaptured = false;
            m_bCaptureHeld = false;
            notifyOwner(EVENT_CAPTURE_LOST, nullptr, false);
        }
        break;
    case WM_MOUSELEAVE:
    {
        // Clearing m_bMouseInside makes the next WM_MOUSEMOVE send EVENT_MOUSE_ENTER and ask for
        // leave tracking again.
        m_bMouseInside = false;
        tPointerEventData pointer{0, 0, Application::getModifierState()};
        if (notifyOwner(EVENT_MOUSE_LEAVE, &pointer, false))
            return 0;
        break;
    }
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
        forwardToControl(m_hWnd, message, wParam, lParam);
        break;
    case WM_GETDLGCODE:
        return DLGC_WANTALLKEYS;
    case WM_COMMAND:
    {
        // Only the low word of wParam reaches the owner. A command the owner takes returns 0; any
        // other goes to the default procedure.
        u32 command = LOWORD(wParam);
        if (notifyOwner(EVENT_COMMAND, &command, true))
            return 0;
        break;
    }
    case WM_SYSCOMMAND:
        if (wParam == kCommandZoomWindow)
        {
            resizeToPreferredSize();
            return 0;
        }
        if (wParam == kCommandShowToolbar)
        {
            u32 command = kCommandShowToolbar;
            notifyOwner(EVENT_COMMAND, &command, false);
            return 0;
        }
        break;
    case WM_INITMENUPOPUP:
        return handleMenuPopup(message, wParam, lParam);
    default:
        if (message == trayChangedMessage())
            notifyOwner(EVENT_TRAY_CHANGED, nullptr, false);
        break;
    }
    return defaultWindowProc(message, wParam, lParam);
}

// Turns the owner's client-size limits into window sizes for the current styles and menu. For
// example, a 400x300 minimum with a frame adding 16 and 39 becomes 416x339. Limits only tighten
// the system's values, using min for maxima and max for minima. Nothing changes when info is null,
// the owner gives no answer, or there is no handle.
void WindowImplBaseWin32::applyQueriedSizeLimits(MINMAXINFO* info)
{
    tSizeLimitsEventData limits{};
    if (!info || !notifyOwner(EVENT_QUERY_SIZE_LIMITS, &limits, false) || !m_hWnd)
        return;
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE));
    const BOOL menu = GetMenu(m_hWnd) != nullptr;
    if (limits.flags & kLimitMaximum)
    {
        RECT frame{0, 0, limits.maxWidth, limits.maxHeight};
        AdjustWindowRectEx(&frame, style, menu, exStyle);
        info->ptMaxTrackSize.x = std::min<LONG>(info->ptMaxTrackSize.x, frame.right - frame.left);
        info->ptMaxTrackSize.y = std::min<LONG>(info->ptMaxTrackSize.y, frame.bottom - frame.top);
    }
    if (limits.flags & kLimitMinimum)
    {
        RECT frame{0, 0, limits.minWidth, limits.minHeight};
        AdjustWindowRectEx(&frame, style, menu, exStyle);
        info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, frame.right - frame.left);
        info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, frame.bottom - frame.top);
    }
}

LRESULT WindowImplWin32::handleSizeLimits(UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    // A fixed size needs both dimensions positive; it pins the maximised size and both tracking
    // sizes, and the owner is not asked. The default procedure runs after either branch, but its
    // answer is replaced by 0.
    if (info && m_nFixedWidth > 0 && m_nFixedHeight > 0)
    {
        const POINT fixed{m_nFixedWidth, m_nFixedHeight};
        info->ptMaxSize = fixed;
        info->ptMinTrackSize = fixed;
        info->ptMaxTrackSize = fixed;
    }
    else if (info)
        applyQueriedSizeLimits(info);
    defaultWindowProc(message, wParam, lParam);
    return 0;
}

LRESULT WindowImplWin32::handlePaint(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (m_pDropTarget)
        m_pDropTarget->showDragImage(false);
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(m_hWnd, &paint);
    bool handled = false;
    // Without a device context no paint event goes out, but BeginPaint still pairs with EndPaint
    // whenever it returned a DC.
    if (m_pDeviceContext)
    {
        m_pDeviceContext->bind(dc);
        m_pDeviceContext->setPaintStruct(&paint);
        DeviceContext* context = m_pDeviceContext.get();
        handled = notifyOwner(EVENT_PAINT, context, false);
        // The window may be gone after the event: its context with it.
        if (m_pDeviceContext)
            m_pDeviceContext->unbind();
    }
    if (dc)
        EndPaint(m_hWnd, &paint);
    // The default procedure runs only when the owner did not take the paint and the window still
    // has a handle.
    if (!handled && m_hWnd)
        defaultWindowProc(message, wParam, lParam);
    // The drop target goes with the window, which the paint event may have destroyed.
    if (m_pDropTarget)
        m_pDropTarget->showDragImage(true);
    return 0;
}

LRESULT WindowImplWin32::handleMenuPopup(UINT message, WPARAM wParam, LPARAM lParam)
{
    HMenu menu(reinterpret_cast<HMENU>(wParam));
    tMenuPopupEventData popup{-1, &menu};
    // The owner can take the whole popup; otherwise each command item is queried, and an
    // unanswered zoom item is enabled only while isNormal holds.
    if (notifyOwner(EVENT_MENU_POPUP, &popup, true))
        return 0;
    const int count = menu.getItemCount();
    bool anyCommand = false;
    bool lastAnswered = false;
    for (int position = 0; position < count; ++position)
    {
        if (menu.getItemKind(position) != HMenu::ITEM_COMMAND)
            continue;
        anyCommand = true;
        HMenu::tItemRef item{menu.getItemId(position), &menu};
        lastAnswered = notifyOwner(EVENT_QUERY_MENU_ITEM, &item, true);
        if (!lastAnswered && item.commandId == kCommandZoomWindow)
        {
            item.setEnabled(isNormal());
            lastAnswered = true;
        }
    }
    // Only the last command item's answer decides. If an earlier item is answered and the last is
    // not, the default procedure runs; a menu with no command items returns 0.
    if (lastAnswered || !anyCommand)
        return 0;
    return defaultWindowProc(message, wParam, lParam);
}
} // namespace QX::UIA::DETAIL
