/*
 * Implements event handles on EventObject: CreateEventW builds one with its own eventfd, SetEvent
 * adds 1, ResetEvent drains the counter, and waits call tryAcquire. Manual-reset events only peek
 * at the counter, so they stay signalled; auto-reset events consume it.
 */
#include "EventObject.h"

#include "win/Errors.h"
#include "win/Synch.h"

#include <unistd.h>

namespace qxwin::detail
{
// The counter of an auto-reset event's eventfd is read whole, so any number of SetEvent calls
// before a wait release exactly one waiter.
EventObject::EventObject(bool manualReset, bool initialState)
    : m_signal(initialState ? 1 : 0, false), m_bManualReset(manualReset), m_bOwnSignal(true)
{
}

// The adopted descriptor may count in semaphore mode, so it is marked as not owned and reset
// drains it fully.
EventObject::EventObject(int adoptedFd, bool manualReset)
    : m_signal(adoptedFd), m_bManualReset(manualReset), m_bOwnSignal(false)
{
}

void EventObject::reset()
{
    if (m_bOwnSignal)
    {
        // One read empties a counter made here.
        m_signal.take();
        return;
    }
    // Reads until the counter is empty, since each read may take only one count.
    while (m_signal.take())
    {
    }
}

bool EventObject::tryAcquire()
{
    return m_bManualReset ? m_signal.isSignalled() : m_signal.take();
}
} // namespace qxwin::detail

using namespace qxwin::detail;

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name)
{
    auto make = [&]() -> std::shared_ptr<KernelObject>
    {
        auto event = std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
        if (!event->isValid())
            return nullptr;
        return event;
    };
    // The factory returns null when the eventfd could not be made.
    return createNamedHandle<EventObject>(name, make);
}

BOOL SetEvent(HANDLE event)
{
    auto object = referenceHandleAs<EventObject>(event);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return object->set() ? TRUE : FALSE;
}

BOOL ResetEvent(HANDLE event)
{
    auto object = referenceHandleAs<EventObject>(event);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    object->reset();
    return TRUE;
}

namespace qxwin
{
int getEventFd(HANDLE event)
{
    auto object = referenceHandleAs<EventObject>(event);
    return object ? object->pollFd() : -1;
}

// The descriptor passes to the new EventObject, which closes it when the object is destroyed.
HANDLE createEventFromFd(int fd, bool manualReset)
{
    if (fd < 0)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto event = std::make_shared<EventObject>(fd, manualReset);
    return insertHandle(std::move(event));
}
} // namespace qxwin
