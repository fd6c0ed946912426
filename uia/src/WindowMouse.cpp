// Mouse messages of a window: enter and leave, moves and drags with the capture, buttons, and
// the endless drag that keeps a hidden cursor away from the screen's edge.
#include "qx/uia/detail/WindowImplWin32.h"

#include "qx/uia/Application.h"
#include "qx/uia/Events.h"

#include "win/Monitors.h"
#include "win/Mouse.h"
#include "win/WindowPosition.h"

namespace QX::UIA::DETAIL
{
namespace
{
// Coordinates are sign-extended from 16 bits, so a point left of or above the client origin comes
// out negative; for example, a low word of 0xFFFB gives -5.
s32 signedLow(LPARAM value)
{
    return static_cast<s16>(LOWORD(value));
}

s32 signedHigh(LPARAM value)
{
    return static_cast<s16>(HIWORD(value));
}
} // namespace

bool WindowImplWin32::handleMouseMessage(UINT message, WPARAM wParam, LPARAM lParam,
                                         LRESULT& result)
{
    if (message == WM_MOUSEWHEEL)
    {
        // Wheel positions arrive in screen coordinates and are converted to client ones. The delta
        // is the signed high word of wParam, and the last field is true unless Shift is held.
        POINT point{signedLow(lParam), signedHigh(lParam)};
        ScreenToClient(m_hWnd, &point);
        const u32 modifiers = Application::getModifierState();
        tWheelEventData data{point.x, point.y, modifiers, static_cast<s16>(HIWORD(wParam)),
                             (modifiers & MODIFIER_SHIFT) == 0};
        result = notifyOwner(EVENT_MOUSE_WHEEL, &data, false)
                     ? 0
                     : defaultWindowProc(message, wParam, lParam);
        return true;
    }
    if (message == WM_MOUSEMOVE)
    {
        // This move counts with the offsets it was made under; putting the cursor back to the
        // centre changes them for the moves that follow from there, so the drag goes on without
        // a jump.
        tPointerEventData data{signedLow(lParam) + m_nDragOffsetX,
                               signedHigh(lParam) + m_nDragOffsetY,
                               Application::getModifierState()};
        // With the capture held and no cursor shown, a cursor within one pixel of a screen edge is
        // moved to the centre and the jump is added to the offsets. For example, on a 1920-wide
        // screen a cursor at x=1919 adds 959 to m_nDragOffsetX.
        if (m_bMouseCaptured && !GetCursor())
        {
            POINT cursor{};
            GetCursorPos(&cursor);
            const int width = GetSystemMetrics(SM_CXSCREEN);
            const int height = GetSystemMetrics(SM_CYSCREEN);
            if (cursor.x <= 1 || cursor.y <= 1 || cursor.x >= width - 1 || cursor.y >= height - 1)
            {
                m_nDragOffsetX += cursor.x - width / 2;
                m_nDragOffsetY += cursor.y - height / 2;
                SetCursorPos(width / 2, height / 2);
            }
        }
        // The first move sends EVENT_MOUSE_ENTER with the same coordinates and then asks for
        // WM_MOUSELEAVE. If the enter event destroyed the window, the method stops with result 0.
        if (!m_bMouseInside)
        {
            m_bMouseInside = true;
            tPointerEventData enter = data;
            notifyOwner(EVENT_MOUSE_ENTER, &enter, false);
            if (!m_hWnd)
            {
                result = 0;
                return true;
            }
            TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, m_hWnd, 0};
            TrackMouseEvent(&track);
        }
        result = notifyOwner(m_bMouseCaptured ? EVENT_MOUSE_DRAG : EVENT_MOUSE_MOVE, &data, false)
                     ? 0
                     : defaultWindowProc(message, wParam, lParam);
        return true;
    }
    // button is 1 for left, 2 for right and 4 for middle; action is 1 for down, 2 for up and 3 for
    // double-click. Any other message returns false so that handleMessage's switch sees it.
    u32 button = 0;
    u32 action = 0;
    switch (message)
    {
    case WM_LBUTTONDOWN:
        button = 1, action = 1;
        break;
    case WM_LBUTTONUP:
        button = 1, action = 2;
        break;
    case WM_LBUTTONDBLCLK:
        button = 1, action = 3;
        break;
    case WM_RBUTTONDOWN:
        button = 2, action = 1;
        break;
    case WM_RBUTTONUP:
        button = 2, action = 2;
        break;
    case WM_RBUTTONDBLCLK:
        button = 2, action = 3;
        break;
    case WM_MBUTTONDOWN:
        button = 4, action = 1;
        break;
    case WM_MBUTTONUP:
        button = 4, action = 2;
        break;
    case WM_MBUTTONDBLCLK:
        button = 4, action = 3;
        break;
    default:
        return false;
    }
    // A right-button press brings the window to the top before the capture and the event.
    if (message == WM_RBUTTONDOWN)
        BringWindowToTop(m_hWnd);
    if (action == 2)
    {
        // On release, ReleaseCapture runs only when this window still has the capture and
        // m_bCaptureHeld is unset. The flag and offsets are cleared either way; a down or
        // double-click resets the offsets and takes the capture.
        if (m_bMouseCaptured)
        {
            if (GetCapture() == m_hWnd && !m_bCaptureHeld)
            {
                m_bReleasingCapture = true;
                ReleaseCapture();
                m_bReleasingCapture = false;
            }
            m_bMouseCaptured = false;
            m_nDragOffsetX = m_nDragOffsetY = 0;
        }
    }
    else
    {
        m_nDragOffsetX = m_nDragOffsetY = 0;
        if (GetCapture() != m_hWnd)
            SetCapture(m_hWnd);
        m_bMouseCaptured = true;
    }
    MouseEventData data{signedLow(lParam), signedHigh(lParam), Application::getModifierState(),
                        button, action};
    // The event may destroy the window, so the default procedure runs only while a handle remains.
    result = notifyOwner(EVENT_MOUSE_BUTTON, &data, false)
                 ? 0
                 : (m_hWnd ? defaultWindowProc(message, wParam, lParam) : 0);
    return true;
}
} // namespace QX::UIA::DETAIL
