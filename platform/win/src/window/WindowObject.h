// The window table behind window handles, for the stand-in's own areas.
#pragma once

#include "win/Window.h"

#include <memory>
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

    bool isTopLevel() const { return parent == nullptr; }
};

// The window of a handle, or null once it is destroyed.
std::shared_ptr<WindowObject> findWindow(HWND window);

// Every top-level window (not message-only, not a child), in creation order.
std::vector<std::shared_ptr<WindowObject>> topLevelWindows();
} // namespace qxwin::detail
