#include "qx/uia/WindowBase.h"

#include "win/Window.h"

namespace QX::UIA
{
WindowBase::~WindowBase() = default;

void WindowBase::destroyWindow()
{
    if (!m_hWnd)
        return;
    const HWND window = m_hWnd;
    m_hWnd = nullptr;
    DestroyWindow(window);
}
} // namespace QX::UIA
