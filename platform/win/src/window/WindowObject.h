// The window table behind window handles, for the stand-in's own areas.
#pragma once

#include "win/Geometry.h"
#include "win/Window.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qxwin::detail
{
struct WindowObject
{
    HWND hwnd = nullptr;
    WNDPROC procedure = nullptr;
    DWORD ownerThread = 0;
    HWND parent = nullptr;
    std::u16string className;
    std::u16string name;
    DWORD style = 0;
    DWORD exStyle = 0;
    // Where the window is, in screen coordinates; the client area is all of it.
    RECT rect{};

    // What painting needs, under paintLock: visibility and the part to repaint.
    std::mutex paintLock;
    bool visible = false;
    bool hasUpdate = false;
    RECT update{};

    bool isTopLevel() const { return parent == nullptr; }
    bool isMessageOnly() const { return parent == HWND_MESSAGE; }
};

// The window of a handle, or null once it is destroyed.
std::shared_ptr<WindowObject> findWindow(HWND window);

// Every top-level window (not message-only, not a child), in creation order.
std::vector<std::shared_ptr<WindowObject>> topLevelWindows();

// Every window of a thread, in creation order.
std::vector<std::shared_ptr<WindowObject>> windowsOfThread(DWORD thread);

// A visible window of the thread (or that window) with a part to repaint, or null.
HWND windowNeedingPaint(DWORD thread, HWND filter);
// Gives a window that becomes visible its framebuffer and marks it all for repainting; a window
// that is hidden or destroyed loses its framebuffer.
void showWindowSurface(const std::shared_ptr<WindowObject>& window, bool show);
} // namespace qxwin::detail
