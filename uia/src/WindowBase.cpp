#include "qx/uia/WindowBase.h"

#include "qx/uia/Events.h"
#include "qx/uia/detail/WindowImpl.h"

namespace QX::UIA
{
using DETAIL::WindowImpl;

WindowBase::WindowBase() = default;

WindowBase::~WindowBase()
{
    WindowImpl* impl = m_pImpl;
    m_pImpl = nullptr;
    if (!impl)
        return;
    // The implementation must not reach this object any more. An OS window that still lives
    // is destroyed now, so no message comes to a freed implementation; the implementation
    // deletes itself once its last message is handled. One that is busy (this object is
    // deleted from its own handler) deletes itself when that ends.
    impl->detachOwner();
    if (impl->getHandleWin32())
        impl->destroyWindow();
    else if (impl->getBusyCount() == 0 && !impl->isDeletePending())
        delete impl;
}

bool WindowBase::dispatchEvent(int eventId, void* data)
{
    if (!m_pImpl)
        return EventTarget::dispatchEvent(eventId, data);
    // Held around every event of the window, so that destroying the window in a handler (of a
    // message or of the window's own timer) finishes only after the handler returned.
    WindowImpl::BusyScope busy(m_pImpl);
    return EventTarget::dispatchEvent(eventId, data);
}

bool WindowBase::handleEvent(int eventId, void* data)
{
    return false;
}

void WindowBase::setCursor(HCURSOR cursor)
{
    if (m_pImpl)
        m_pImpl->setCursor(cursor);
}

void WindowBase::resetCursor()
{
    if (m_pImpl)
        m_pImpl->resetCursor();
}

bool WindowBase::isKeyboardDisabled()
{
    return false;
}

void WindowBase::bringToFront()
{
    if (m_pImpl)
        m_pImpl->bringToFront();
}

void WindowBase::destroyWindow()
{
    if (m_pImpl)
        m_pImpl->destroyWindow();
}

Point WindowBase::getPosition(bool client) const
{
    Point point(-1, -1);
    if (m_pImpl)
        m_pImpl->getPosition(point, client);
    return point;
}

QX::GP::Rect WindowBase::getRect(bool client) const
{
    QX::GP::Rect rect;
    if (m_pImpl)
        m_pImpl->getRect(rect, client);
    return rect;
}

Point WindowBase::getSize(bool client) const
{
    Point size(0, 0);
    if (m_pImpl)
        m_pImpl->getSize(size, client);
    return size;
}

void WindowBase::setPosition(const Point& point, bool client)
{
    if (m_pImpl)
        m_pImpl->setPosition(point, client);
}

void WindowBase::setSize(const Point& size, bool client)
{
    if (m_pImpl && getSize(client) != size)
        m_pImpl->setSize(size, client);
}

void WindowBase::invalidate()
{
    if (m_pImpl)
        m_pImpl->invalidate();
}

void WindowBase::invalidateRegion(const QX::GP::Region& region)
{
    if (m_pImpl)
        m_pImpl->invalidateRegion(region);
}

bool WindowBase::isVisible() const
{
    return m_pImpl && m_pImpl->isVisible();
}

void WindowBase::setFocus()
{
    if (m_pImpl)
        m_pImpl->setFocus();
}

void WindowBase::holdMouseCapture(bool hold)
{
    if (m_pImpl)
        m_pImpl->holdMouseCapture(hold);
}

bool WindowBase::setIcon(const AppModule* module, int resourceId)
{
    return m_pImpl && m_pImpl->setIcon(module, resourceId);
}

void WindowBase::clientToScreen(Point& point) const
{
    if (m_pImpl)
        m_pImpl->clientToScreen(point);
}

void WindowBase::setTitle(const char16_t* title)
{
    if (m_pImpl)
        m_pImpl->setTitle(title);
}

void WindowBase::setModified(bool modified)
{
    if (m_pImpl)
        m_pImpl->setModified(modified);
}

void WindowBase::setAutoDelete(bool autoDelete)
{
    m_bAutoDelete = autoDelete;
    if (m_pImpl)
        m_pImpl->setAutoDelete(autoDelete);
}

void WindowBase::show(bool visible)
{
    if (visible && (!m_pImpl || !m_pImpl->isVisible()))
        dispatchEvent(EVENT_ABOUT_TO_SHOW, nullptr);
    if (m_pImpl)
        m_pImpl->show(visible);
}

bool WindowBase::updateLayeredImage(const Picture& picture)
{
    return m_bLayered && m_pImpl && m_pImpl->updateLayeredImage(picture);
}

HWND WindowBase::getHandle() const
{
    return m_pImpl ? m_pImpl->getHandleWin32() : nullptr;
}
} // namespace QX::UIA
