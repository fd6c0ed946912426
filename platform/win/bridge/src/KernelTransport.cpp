/*
 * Implements the device transport and the virtual wait clock over the shared bridge state. Both
 * hold the state weakly and answer with empty, not-found or false results once it is gone or no
 * longer alive. open records each new connection in the state so teardown can abandon it, pruning
 * expired entries as it goes. The clock's now falls back to its last reading once the kernel is
 * gone.
 */
#include "KernelTransport.h"

#include "KernelConnection.h"

#include <km/Port.h>

#include <cstring>

namespace winkm
{
std::recursive_mutex& kernelLock()
{
    // A heap object that is never freed stays usable by code running during static destruction.
    static std::recursive_mutex* instance = new std::recursive_mutex; // lives until the end
    return *instance;
}

std::vector<std::u16string>
KernelTransport::interfacePaths(const qxwin::tInterfaceClass& interfaceClass)
{
    const std::shared_ptr<tState> state = m_state.lock();
    if (!state || !state->isAlive())
        return {};
    GUID guid;
    static_assert(sizeof(guid) == sizeof(interfaceClass));
    // The static_assert guarantees both hold the same number of bytes.
    std::memcpy(&guid, interfaceClass.data(), sizeof(guid));
    return km::deviceInterfacePaths(guid);
}

std::int32_t KernelTransport::open(const std::u16string& path,
                                   std::shared_ptr<qxwin::DeviceConnection>& connection)
{
    const std::shared_ptr<tState> state = m_state.lock();
    if (!state)
        return qxwin::kStatusObjectNameNotFound;
    KernelEntry entry(*state);
    if (!state->isAlive())
        return qxwin::kStatusObjectNameNotFound;
    std::shared_ptr<km::DeviceFile> file;
    const NTSTATUS status = state->process->openDevice(path, file);
    if (!NT_SUCCESS(status))
        return status; // STATUS_OBJECT_NAME_NOT_FOUND: another transport may know the path
    auto opened = std::make_shared<KernelConnection>(std::move(file), state);
    {
        std::lock_guard guard(state->lock);
        // Pruning on each open keeps the list from growing with closed connections.
        std::erase_if(state->connections, [](const auto& weak) { return weak.expired(); });
        state->connections.push_back(opened);
    }
    connection = std::move(opened);
    return qxwin::kStatusSuccess;
}

std::int64_t VirtualWaitClock::now()
{
    const std::shared_ptr<tState> state = m_state.lock();
    if (state && state->isAlive())
    {
        KernelEntry entry(*state);
        // The last reading is stored atomically, so now called after teardown returns it from any
        // thread.
        m_nLastNow = state->clock->now();
    }
    return m_nLastNow;
}

bool VirtualWaitClock::advance(std::optional<std::int64_t> deadline)
{
    const std::shared_ptr<tState> state = m_state.lock();
    if (!state)
        return false;
    KernelEntry entry(*state);
    if (!state->isAlive())
        return false;
    // Without a deadline each call runs one microframe; with one, it runs only while the clock is
    // before it, yet still returns true because the state is alive.
    if (!deadline || state->clock->now() < *deadline)
        state->clock->runMicroframe();
    return true;
}
} // namespace winkm
