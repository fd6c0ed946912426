// Capture, focus, leave tracking, the cursor and its position.
#include "PointerState.h"
#include "window/WindowObject.h"

#include "ui/DisplayBackend.h"

#include "win/Cursors.h"

#include "win/Errors.h"
#include "win/Mouse.h"

#include <cstdlib>
#include <mutex>

using namespace qxwin::detail;

namespace
{
// The most pixels, on each axis, between the two presses of a double click. For a first press at
// (100,100), (104,97) qualifies and (105,100) does not.
constexpr LONG kDoubleClickDistance = 4;

// One process-wide record under one mutex. A null lastPressWindow means no press is waiting for
// its second.
struct tPointer
{
    std::mutex lock;
    HWND capture = nullptr;
    HWND focus = nullptr;
    HWND tracked = nullptr;
    HCURSOR cursor = nullptr;
    POINT position{};
    HWND lastPressWindow = nullptr;
    unsigned lastPressButton = 0;
    bool lastPressOnCaption = false;
    POINT lastPressPoint{};
    DWORD lastPressTime = 0;
};

tPointer& pointer()
{
    // Created on the first call and never deleted, so calls made while statics are being destroyed
    // still find it.
    static tPointer* instance = new tPointer;
    return *instance;
}
} // namespace

namespace qxwin::detail
{
HWND captureWindow()
{
    tPointer& p = pointer();
    std::lock_guard guard(p.lock);
    return p.capture;
}

// Tracking stays on when the mouse is still over the tracked window or nothing is tracked.
// Otherwise it is cleared and the window is returned so the caller can tell it the mouse left.
HWND endLeaveTracking(HWND window)
{
    tPointer& p = pointer();
    std::lock_guard guard(p.lock);
    if (!p.tracked || p.tracked == window)
        return nullptr;
    const HWND ended = p.tracked;
    p.tracked = nullptr;
    return ended;
}

HWND endLeaveTrackingWithin(HWND window)
{
    HWND tracked = nullptr;
    {
        tPointer& p = pointer();
        std::lock_guard guard(p.lock);
        tracked = p.tracked;
    }
    // Up through the parents of child windows only: a window owned by the disabled one (the box
    // that disabled it) keeps taking the mouse.
    std::shared_ptr<WindowObject> at = findWindow(tracked);
    // This walk runs without the lock held, because findWindow is called here.
    while (at && at->hwnd != window && at->isChild())
        at = findWindow(at->parent);
    if (!at || at->hwnd != window)
        return nullptr;
    tPointer& p = pointer();
    std::lock_guard guard(p.lock);
    // A TrackMouseEvent made during the walk changed the tracked window; that newer tracking is
    // kept.
    if (p.tracked != tracked)
        return nullptr;
    p.tracked = nullptr;
    return tracked;
}

void setCursorPosition(POINT position)
{
    tPointer& p = pointer();
    std::lock_guard guard(p.lock);
    p.position = position;
}

bool isDoubleClick(HWND window, unsigned button, POINT screen, DWORD time, bool onCaption)
{
    tPointer& p = pointer();
    std::lock_guard guard(p.lock);
    // The DWORD subtraction wraps, so a tick count that rolled over still gives a small gap:
    // 0xFFFFFFF0 to 0x10 is 0x20.
    const bool second = p.lastPressWindow == window && p.lastPressButton == button &&
                        p.lastPressOnCaption == onCaption &&
                        time - p.lastPressTime <= qxwin::kDoubleClickTime &&
                        std::abs(screen.x - p.lastPressPoint.x) <= kDoubleClickDistance &&
                        std::abs(screen.y - p.lastPressPoint.y) <= kDoubleClickDistance;
    if (second)
    {
        // The pair is used up, so three quick presses give one double click and then a new first
        // press.
        p.lastPressWindow = nullptr;
        return true;
    }
    p.lastPressWindow = window;
    p.lastPressButton = button;
    p.lastPressOnCaption = onCaption;
    p.lastPressPoint = screen;
    p.lastPressTime = time;
    return false;
}

void forgetLastPress()
{
    tPointer& p = pointer();
    std::lock_guard guard(p.lock);
    p.lastPressWindow = nullptr;
}

bool loseCapture(HWND window)
{
    tPointer& p = pointer();
    std::lock_guard guard(p.lock);
    if (!window || p.capture != window)
        return false;
    p.capture = nullptr;
    return true;
}

void forgetInputOf(HWND window)
{
    tPointer& p = pointer();
    std::lock_guard guard(p.lock);
    // Clears every reference to the window without sending WM_CAPTURECHANGED or WM_KILLFOCUS.
    if (p.capture == window)
        p.capture = nullptr;
    if (p.focus == window)
        p.focus = nullptr;
    if (p.tracked == window)
        p.tracked = nullptr;
    if (p.lastPressWindow == window)
        p.lastPressWindow = nullptr;
}
} // namespace qxwin::detail

HWND SetCapture(HWND window)
{
    if (window && !findWindow(window))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The state changes under the lock, and messages go out after it is released. The mutex is not
    // recursive, so a handler calling GetCapture would otherwise block forever.
    HWND previous = nullptr;
    {
        tPointer& p = pointer();
        std::lock_guard guard(p.lock);
        previous = p.capture;
        p.capture = window;
    }
    if (qxui::DisplayBackend* display = qxui::activeDisplay())
        display->setCapture(reinterpret_cast<qxui::WindowId>(window));
    // A window that captures again gets no message; the one that loses the capture learns the new
    // holder through lParam.
    if (previous && previous != window)
        SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return previous;
}

BOOL ReleaseCapture()
{
    HWND previous = nullptr;
    {
        tPointer& p = pointer();
        std::lock_guard guard(p.lock);
        previous = p.capture;
        p.capture = nullptr;
    }
    if (qxui::DisplayBackend* display = qxui::activeDisplay())
        display->setCapture(0);
    // ReleaseCapture always succeeds; a message goes out only when some window held the capture.
    if (previous)
        SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture()
{
    return captureWindow();
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track)
{
    if (!track || track->cbSize < sizeof(TRACKMOUSEEVENT) || !findWindow(track->hwndTrack))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    tPointer& p = pointer();
    std::lock_guard guard(p.lock);
    // One window at a time is tracked: TME_LEAVE for another replaces it, and a cancel for a
    // window not tracked does nothing. Flags with neither bit succeed and change nothing.
    if (track->dwFlags & TME_CANCEL)
    {
        if (p.tracked == track->hwndTrack)
            p.tracked = nullptr;
    }
    else if (track->dwFlags & TME_LEAVE)
        p.tracked = track->hwndTrack;
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    tPointer& p = pointer();
    std::lock_guard guard(p.lock);
    const HCURSOR previous = p.cursor;
    p.cursor = cursor;
    // The display shows a system cursor by its number, anything else as the arrow, and nothing
    // for no cursor.
    if (previous != cursor)
    {
        if (qxui::DisplayBackend* display = qxui::activeDisplay())
        {
            const WORD id = cursor ? qxwin::getSystemCursorId(cursor) : 0;
            display->setCursorShape(cursor ? (id ? id : 32512u) : 0u);
        }
    }
    return previous;
}

HCURSOR GetCursor()
{
    tPointer& p = pointer();
    std::lock_guard guard(p.lock);
    return p.cursor;
}

BOOL SetCursorPos(int x, int y)
{
    // This only records the position GetCursorPos returns; nothing is passed to the display.
    setCursorPosition(POINT{x, y});
    return TRUE;
}

BOOL GetCursorPos(POINT* point)
{
    if (!point)
        return FALSE;
    tPointer& p = pointer();
    std::lock_guard guard(p.lock);
    *point = p.position;
    return TRUE;
}

HWND SetFocus(HWND window)
{
    if (window && !findWindow(window))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND previous = nullptr;
    {
        tPointer& p = pointer();
        std::lock_guard guard(p.lock);
        previous = p.focus;
        p.focus = window;
    }
    // Focusing the window that already has focus sends no messages.
    if (previous == window)
        return previous;
    // The old window hears of the loss first, with the new window in wParam; the new one then gets
    // the previous in wParam.
    if (previous)
        SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window)
        SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus()
{
    tPointer& p = pointer();
    std::lock_guard guard(p.lock);
    return p.focus;
}
