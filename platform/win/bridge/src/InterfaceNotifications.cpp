/*
 * Queues interface arrivals and removals and delivers them from one worker thread. post appends
 * under the lock and wakes the worker; run takes one change at a time and announces it with the
 * lock released; flush waits for an empty queue with no delivery in progress. A single condition
 * variable serves all three, so every state change notifies all waiters.
 */
#include "InterfaceNotifications.h"

namespace winkm
{
void InterfaceNotifications::start()
{
    std::lock_guard guard(m_lock);
    // A second start keeps the thread already running.
    if (m_bRunning)
        return;
    m_bRunning = true;
    m_bStopping = false;
    m_thread = std::thread([this] { run(); });
}

void InterfaceNotifications::stop()
{
    {
        std::lock_guard guard(m_lock);
        // Only the first stop joins; a repeated or concurrent one returns at once.
        if (!m_bRunning || m_bStopping)
            return;
        m_bStopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
    std::lock_guard guard(m_lock);
    m_bRunning = false;
}

void InterfaceNotifications::post(bool removed, const qxwin::tInterfaceClass& interfaceClass,
                                  std::u16string path)
{
    {
        std::lock_guard guard(m_lock);
        if (m_bStopping || !m_bRunning)
            return; // the transport is going; nobody listens any more
        m_queue.push_back({removed, interfaceClass, std::move(path)});
    }
    m_changed.notify_all();
}

void InterfaceNotifications::flush()
{
    std::unique_lock guard(m_lock);
    m_changed.wait(guard, [this] { return m_queue.empty() && !m_bDelivering; });
}

void InterfaceNotifications::run()
{
    std::unique_lock guard(m_lock);
    for (;;)
    {
        // A wake for stopping only ends the loop once the queue is drained.
        m_changed.wait(guard, [this] { return !m_queue.empty() || m_bStopping; });
        if (m_queue.empty())
            break; // stopping, and everything is out
        tChange change = std::move(m_queue.front());
        m_queue.pop_front();
        // Marking the delivery lets flush wait for the change in hand, not just for an empty
        // queue.
        m_bDelivering = true;
        guard.unlock();
        qxwin::announceDeviceInterface(change.removed, change.interfaceClass, change.path);
        guard.lock();
        m_bDelivering = false;
        m_changed.notify_all();
    }
    m_changed.notify_all();
}
} // namespace winkm
