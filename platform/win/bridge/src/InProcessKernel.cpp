/*
 * Builds and tears down the in-process kernel bridge around one shared state. The constructor
 * creates the user process, starts the notification thread, hooks device-interface changes, and
 * registers a device transport and, on a virtual scheduler, a wait clock. The watcher callback,
 * the transport and the clock each hold only a weak pointer to the state, so they stop acting once
 * it is gone. The destructor unhooks these first, then marks the state dead and gathers the
 * connections under its lock, drops the process inside a kernel entry, and only then abandons the
 * connections outside both.
 */
#include "BridgeState.h"
#include "KernelConnection.h"
#include "KernelTransport.h"

#include <km/Kernel.h>
#include <km/Port.h>

#include <cstring>

namespace winkm
{
InProcessKernel::InProcessKernel(bool callerIs32Bit) : m_state(std::make_shared<tState>())
{
    km::Scheduler& scheduler = km::scheduler();
    m_state->isVirtual = scheduler.isVirtual();
    if (m_state->isVirtual)
        m_state->clock = &static_cast<km::VirtualScheduler&>(scheduler);
    m_state->process = std::make_unique<km::UserProcess>(callerIs32Bit);
    m_state->notifications.start();

    std::weak_ptr<tState> weak = m_state;
    m_state->watcher = km::watchDeviceInterfaces(
        [weak](const GUID& interfaceClass, const std::u16string& path, bool arrived)
        {
            // The watcher can fire while the bridge is being torn down; locking the weak pointer
            // keeps a late change from touching freed state.
            if (const std::shared_ptr<tState> state = weak.lock())
            {
                qxwin::tInterfaceClass bytes;
                std::memcpy(bytes.data(), &interfaceClass, bytes.size());
                // post takes a removal flag, hence the negation of arrived.
                state->notifications.post(!arrived, bytes, path);
            }
        });
    m_state->transport = std::make_shared<KernelTransport>(weak);
    qxwin::addDeviceTransport(m_state->transport);
    if (m_state->isVirtual)
    {
        // The clock it replaces is kept so the destructor can put it back.
        m_state->previousClock = qxwin::setWaitClock(std::make_shared<VirtualWaitClock>(weak));
        m_state->clockInstalled = true;
    }
}

InProcessKernel::~InProcessKernel()
{
    qxwin::removeDeviceTransport(m_state->transport);
    if (m_state->clockInstalled)
        qxwin::setWaitClock(m_state->previousClock);
    km::unwatchDeviceInterfaces(m_state->watcher);

    // Connections are abandoned only after the lock and the kernel entry are released, so
    // completing their requests runs outside both.
    std::vector<std::shared_ptr<KernelConnection>> connections;
    {
        KernelEntry entry(*m_state);
        {
            std::lock_guard guard(m_state->lock);
            m_state->alive = false;
            // Only connections still owned somewhere are collected; expired entries go away with
            // the cleared list.
            for (const auto& weak : m_state->connections)
            {
                if (std::shared_ptr<KernelConnection> connection = weak.lock())
                    connections.push_back(std::move(connection));
            }
            m_state->connections.clear();
        }
        // Closing the process closes its device files: the drivers clean their handles up.
        m_state->process.reset();
    }
    for (const auto& connection : connections)
        connection->abandon();
    // Stopping last still broadcasts whatever changes are queued before the thread ends.
    m_state->notifications.stop();
}

void InProcessKernel::enter(const std::function<void()>& routine)
{
    KernelEntry entry(*m_state);
    routine();
}

void InProcessKernel::flushNotifications()
{
    m_state->notifications.flush();
}

std::size_t InProcessKernel::runningRequests() const
{
    return m_state->running;
}
} // namespace winkm
