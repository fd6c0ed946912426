// The platform-neutral window object: an event target that owns its OS window. Here only what
// the application needs of it: the handle and destroying the OS window.
#pragma once

#include "qx/uia/EventTarget.h"

#include "win/Types.h"

namespace QX::UIA
{
class WindowBase : public EventTarget
{
public:
    WindowBase() = default;
    ~WindowBase() override;
    WindowBase(const WindowBase&) = delete;
    WindowBase& operator=(const WindowBase&) = delete;

    // The OS window; null before it is made and after it is gone.
    HWND getHandle() const { return m_hWnd; }
    // DestroyWindow when the OS window exists.
    void destroyWindow();

protected:
    HWND m_hWnd = nullptr;
};

class Window : public WindowBase
{
};

// The program's main window.
class MainWindow : public Window
{
};
} // namespace QX::UIA
