/*
 * Creates the child window only when a parent is given and no window exists yet; without both a
 * size and a position, the child fills the parent's client area.
 */
#include "qx/uia/ChildWindow.h"

#include "qx/uia/WindowClasses.h"
#include "qx/uia/detail/WindowImplWin32.h"

#include "win/Paint.h"
#include "win/WindowStyles.h"

namespace QX::UIA
{
bool ChildWindow::create(const tCreateParams& params)
{
    if (m_pImpl || !(params.fields & tCreateParams::FIELD_PARENT) || !params.parent)
        return false;
    tCreateParams filled = params;
    constexpr u32 kPlaced = tCreateParams::FIELD_SIZE | tCreateParams::FIELD_POSITION;
    // A parent client area of 640 by 480 gives 0, 0, 640, 480, and the client-size and
    // client-position fields are dropped.
    if ((params.fields & kPlaced) != kPlaced)
    {
        RECT client{};
        GetClientRect(params.parent->getHandle(), &client);
        filled.left = 0;
        filled.top = 0;
        filled.right = client.right;
        filled.bottom = client.bottom;
        filled.fields = (filled.fields | kPlaced) &
                        ~(tCreateParams::FIELD_CLIENT_SIZE | tCreateParams::FIELD_CLIENT_POSITION);
    }
    auto* impl = new DETAIL::WindowImplWin32(this);
    m_pImpl = impl;
    if (!impl->create(filled, WINDOW_CLASS_CHILD, WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                      WS_EX_CONTROLPARENT))
    {
        // The impl is deleted only while m_pImpl still holds it; a create that left another
        // pointer there keeps that one.
        if (m_pImpl == impl)
        {
            m_pImpl = nullptr;
            delete impl;
        }
        return false;
    }
    return true;
}
} // namespace QX::UIA
