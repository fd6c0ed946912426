// The window table behind window handles, for the stand-in's own areas.
#pragma once

#include "win/Geometry.h"
#include "win/Window.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qxwin::detail
{
// Size states of a window.
enum class eSizeState
{
    normal,
    minimized,
    maximized,
};

struct WindowObject
{
    WindowObject() = default;
    // A window that goes while it awaits paint no longer counts (see windowNeedingPaint).
    ~WindowObject();
    WindowObject(const WindowObject&) = delete;
    WindowObject& operator=(const WindowObject&) = delete;

    HWND hwnd = nullptr;
    WNDPROC procedure = nullptr;
    DWORD ownerThread = 0;
    // The parent of a child window (WS_CHILD), HWND_MESSAGE, or null for a top-level window.
    HWND parent = nullptr;
    // The owner of a top-level window: the parent given when it was created.
    HWND owner = nullptr;
    HINSTANCE instance = nullptr;
    std::u16string className;
    UINT classStyle = 0;
    HBRUSH classBackground = nullptr;
    HICON classIcon = nullptr;
    std::u16string name;
    DWORD style = 0;
    DWORD exStyle = 0;
    // Where the window is: screen coordinates for a top-level window, the parent's client
    // coordinates for a child.
    RECT rect{};
    // How far the client area lies inside rect on each side (WM_NCCALCSIZE's answer).
    RECT clientInsets{};
    HMENU menu = nullptr;
    // A child's identifier (the menu argument of a child window).
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    // The extra words of dialogs (DWLP_*), by offset.
    std::map<int, LONG_PTR> extraWords;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    bool enabled = true;

    // The placement: the size state, the rectangle of the normal state, the minimised position.
    eSizeState sizeState = eSizeState::normal;
    // Minimised from the maximised state: restored, the window is maximised again.
    bool restoreMaximized = false;
    RECT normalRect{};
    POINT minPosition{-1, -1};

    // What painting needs, under paintLock: visibility and the part to repaint.
    std::mutex paintLock;
    bool visible = false;
    bool hasUpdate = false;
    bool eraseUpdate = false;
    RECT update{};
    // Visible with a part to repaint, as last counted among the windows awaiting paint.
    bool awaitingPaint = false;

    bool isTopLevel() const { return parent == nullptr; }
    bool isMessageOnly() const { return parent == HWND_MESSAGE; }
    bool isChild() const { return parent != nullptr && parent != HWND_MESSAGE; }
    // The client area at (0, 0); never negative.
    RECT clientRect() const
    {
        const LONG width = rect.right - rect.left - clientInsets.left - clientInsets.right;
        const LONG height = rect.bottom - rect.top - clientInsets.top - clientInsets.bottom;
        return RECT{0, 0, width > 0 ? width : 0, height > 0 ? height : 0};
    }
};

// The window of a handle, or null once it is destroyed.
std::shared_ptr<WindowObject> findWindow(HWND window);

// The top-level window a window belongs to (itself when it is one), or null when it is gone.
HWND topLevelOf(HWND window);

// Every window, in creation order.
std::vector<std::shared_ptr<WindowObject>> allWindows();

// Every top-level window (not message-only, not a child), in creation order.
std::vector<std::shared_ptr<WindowObject>> topLevelWindows();

// Every window of a thread, in creation order.
std::vector<std::shared_ptr<WindowObject>> windowsOfThread(DWORD thread);
// The same into a vector of the caller's, which is cleared first (its storage is kept).
void windowsOfThread(DWORD thread, std::vector<std::shared_ptr<WindowObject>>& windows);

// The child windows of a window, in creation order.
std::vector<std::shared_ptr<WindowObject>> childrenOf(HWND parent);

// The top-level windows in z-order, the topmost first.
std::vector<HWND> zOrder();
// Moves a top-level window to the top of the z-order (or puts it there when new); false when it
// was there already.
bool raiseToTop(HWND window);

// A visible window of the thread (or that window) with a part to repaint, or null.
HWND windowNeedingPaint(DWORD thread, HWND filter);
// Gives a window that becomes visible its framebuffer and marks it all for repainting; a window
// that is hidden or destroyed loses its framebuffer.
void showWindowSurface(const std::shared_ptr<WindowObject>& window, bool show);
// A window whose client size changed gets a framebuffer of the new size, all to repaint.
void resizeWindowSurface(const std::shared_ptr<WindowObject>& window);

// Tells the display where a visible window is and what its frame shows (a display with real
// windows draws them); nothing for hidden or message-only windows.
void syncDisplayWindow(const std::shared_ptr<WindowObject>& window);

// Asks the window procedure for the client area (WM_NCCALCSIZE) and keeps its insets.
void recalculateClientArea(const std::shared_ptr<WindowObject>& window);
// The frame the stand-in draws around a client area of a window of that style: caption, borders
// and menu bar, as insets on each side.
RECT frameInsets(DWORD style, DWORD exStyle, bool menu);
// The top-left of the window's client area in screen coordinates.
POINT clientOrigin(const WindowObject& window);

// The display made a window (its top-level ancestor) active or inactive: WM_ACTIVATEAPP,
// WM_ACTIVATE and the focus. Runs on the window's thread.
void changeActivation(HWND window, bool active);

// Whether the window is a dialog (or message box) running modally.
bool runsModally(HWND window);
// The modal dialog that holds a disabled window (its top-level ancestor): the newest shown,
// enabled one that the window owns, itself or through a window it owns, or that has no owner
// (a task-modal box holds every window it disabled). Null for an enabled window or none.
HWND modalPopupOf(HWND window);

// A window being destroyed gives up the capture, the focus and the leave tracking, and its
// system menu.
void forgetInputOf(HWND window);
void forgetSystemMenu(HWND window);
// Greys the system menu's items the window's style and size state leave nothing to do for.
void updateSystemMenu(HWND window, HMENU menu);
} // namespace qxwin::detail
