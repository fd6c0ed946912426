/*
 * Holds the platform-neutral part of a window implementation: geometry helpers built on getRect
 * and setRect, preferred-size handling and event dispatch to the owner. BusyScope counts nested
 * active calls in m_nBusy, so a deletion requested meanwhile waits until the outermost scope ends
 * and the native handle is gone. Derived classes supply the native operations and state queries;
 * the versions here treat the window as always in the normal state.
 */
#include "qx/uia/detail/WindowImpl.h"

#include "qx/uia/Application.h"
#include "qx/uia/Events.h"
#include "qx/uia/WindowBase.h"

#include "GuardedBlock.h"

namespace QX::UIA::DETAIL
{
WindowImpl::WindowImpl(WindowBase* owner) : m_pOwner(owner) {}

WindowImpl::~WindowImpl() = default;

WindowImpl::BusyScope::BusyScope(WindowImpl* impl) : m_pImpl(impl)
{
    ++m_pImpl->m_nBusy;
}

WindowImpl::BusyScope::~BusyScope()
{
    // Also on an exception: the count never stays raised.
    if (--m_pImpl->m_nBusy == 0 && m_pImpl->isDeletePending() && !m_pImpl->getHandleWin32())
        m_pImpl->finishDeletion();
}

void WindowImpl::finishDeletion()
{
    // The owner is read before delete this, since no member may be touched afterwards; it is
    // deleted only when auto-delete was set.
    WindowBase* owner = m_bAutoDelete ? m_pOwner : nullptr;
    delete this;
    delete owner;
}

void WindowImpl::maximize() {}

void WindowImpl::minimize() {}

void WindowImpl::restore() {}

void WindowImpl::resizeToPreferredSize()
{
    if (!isNormal())
        return;
    tPreferredSizeEventData size{0, 0};
    // Only the owner is asked, with no application fallback; when nobody answers the size stays as
    // it is.
    if (notifyOwner(EVENT_QUERY_PREFERRED_SIZE, &size, false))
        setSize(Point(size.width, size.height), true);
}

bool WindowImpl::isMaximized()
{
    return false;
}

bool WindowImpl::isMinimized()
{
    return false;
}

bool WindowImpl::isNormal()
{
    return !isMaximized() && !isMinimized();
}

bool WindowImpl::isAtPreferredSize()
{
    if (!isNormal())
        return false;
    tPreferredSizeEventData size{0, 0};
    if (!notifyOwner(EVENT_QUERY_PREFERRED_SIZE, &size, false))
        return true;
    Point client;
    getSize(client, true);
    return client.x == size.width && client.y == size.height;
}

void WindowImpl::invalidateRegion(const QX::GP::Region& region)
{
    region.forEachRect([this](const QX::GP::Rect& rect) { invalidateRect(rect); });
}

void WindowImpl::getPosition(Point& point, bool client)
{
    QX::GP::Rect rect;
    getRect(rect, client);
    point = Point(rect.left, rect.top);
}

void WindowImpl::setPosition(const Point& point, bool client)
{
    QX::GP::Rect rect;
    getRect(rect, client);
    // Moves the rectangle while keeping its current width and height.
    setRect(QX::GP::Rect(point.x, point.y, point.x + rect.getWidth(), point.y + rect.getHeight()),
            client);
}

void WindowImpl::getSize(Point& size, bool client)
{
    QX::GP::Rect rect;
    getRect(rect, client);
    size = Point(rect.getWidth(), rect.getHeight());
}

void WindowImpl::setSize(const Point& size, bool client)
{
    QX::GP::Rect rect;
    getRect(rect, client);
    setRect(QX::GP::Rect(rect.left, rect.top, rect.left + size.x, rect.top + size.y), client);
}

void WindowImpl::getRestoredRect(QX::GP::Rect& rect, bool client)
{
    getRect(rect, client);
}

void WindowImpl::setRestoredRect(const QX::GP::Rect& rect, bool client)
{
    setRect(rect, client);
}

void WindowImpl::clientRectToScreen(QX::GP::Rect& rect)
{
    // Both corners go through clientToScreen separately and the rectangle is rebuilt from them.
    Point topLeft(rect.left, rect.top);
    Point bottomRight(rect.right, rect.bottom);
    clientToScreen(topLeft);
    clientToScreen(bottomRight);
    rect = QX::GP::Rect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y);
}

bool WindowImpl::reservedQuery()
{
    return true;
}

void WindowImpl::reservedHook() {}

bool WindowImpl::notifyOwner(int eventId, void* data, bool toApplication)
{
    return runGuarded(
        [&]
        {
            // The owner gets the first chance; the application is tried only when the owner does
            // not handle the event and toApplication is set. The whole dispatch runs through
            // runGuarded, whose result is returned.
            if (m_pOwner && m_pOwner->dispatchEvent(eventId, data))
                return true;
            if (!toApplication)
                return false;
            Application* application = Application::getInstance();
            return application && application->dispatchEvent(eventId, data);
        });
}
} // namespace QX::UIA::DETAIL
