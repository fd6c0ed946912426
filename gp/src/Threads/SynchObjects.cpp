/*
 * Thin wrappers over a Windows semaphore and an auto-reset event; each wait blocks with no
 * timeout.
 */
#include "qx/gp/Event.h"
#include "qx/gp/Semaphore.h"

#include "win/Handles.h"

namespace QX::GP
{
Semaphore::Semaphore(int initialCount)
    : m_hSemaphore(CreateSemaphoreW(nullptr, initialCount, kMaximumCount, nullptr))
{
}

Semaphore::~Semaphore()
{
    if (m_hSemaphore)
        CloseHandle(m_hSemaphore);
}

bool Semaphore::release()
{
    return ReleaseSemaphore(m_hSemaphore, 1, nullptr) != FALSE;
}

void Semaphore::wait()
{
    WaitForSingleObject(m_hSemaphore, INFINITE);
}

bool Event::create()
{
    // Closing first lets create be called again without leaking the earlier handle.
    close();
    // Auto-reset and initially unset: each set releases one waiter and then clears itself.
    m_hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return m_hEvent != nullptr;
}

bool Event::set()
{
    return SetEvent(m_hEvent) != FALSE;
}

void Event::wait()
{
    WaitForSingleObject(m_hEvent, INFINITE);
}

void Event::close()
{
    if (!m_hEvent)
        return;
    CloseHandle(m_hEvent);
    m_hEvent = nullptr;
}
} // namespace QX::GP
