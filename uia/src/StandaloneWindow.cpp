/*
 * Creates the OS window behind a StandaloneWindow, choosing the window class and style from the
 * requested style bits. Once creation succeeds, the window becomes the application's main window
 * and takes the application's menu bar. A create call on a window that already has an
 * implementation is refused with false.
 */
#include "qx/uia/StandaloneWindow.h"

#include "qx/uia/Application.h"
#include "qx/uia/WindowClasses.h"
#include "qx/uia/detail/WindowImplWin32.h"

#include "win/WindowStyles.h"

namespace QX::UIA
{
bool StandaloneWindow::create(const tCreateParams& params)
{
    if (m_pImpl)
        return false;
    auto* impl = new DETAIL::StandaloneWindowImpl(this);
    m_pImpl = impl;
    int kind = WINDOW_CLASS_NORMAL;
    DWORD style = WS_OVERLAPPEDWINDOW;
    // Frameless wins over the fixed frame when both bits are set.
    if (params.style & STYLE_FRAMELESS)
    {
        kind = WINDOW_CLASS_FRAMELESS;
        style = WS_POPUP;
    }
    else if (params.style & STYLE_FIXED_FRAME)
        style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (!impl->create(params, kind, style, 0))
    {
        // No window: the owner keeps no implementation and answers neutral values.
        if (m_pImpl == impl)
        {
            m_pImpl = nullptr;
            delete impl;
        }
        return false;
    }
    if (Application* application = Application::getInstance())
    {
        application->setMainWindow(this);
        if (application->getMenuBar().getHandle())
            impl->setMenuBar(application->getMenuBar());
    }
    return true;
}
} // namespace QX::UIA
