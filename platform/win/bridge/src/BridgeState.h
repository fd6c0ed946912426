// What the parts of the in-process transport share.
#pragma once

#include "InterfaceNotifications.h"

#include <winkm/InProcessKernel.h>

#include <win/WaitClock.h>

#include <km/UserProcess.h>
#include <km/VirtualScheduler.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace winkm
{
class KernelConnection;
class KernelTransport;
class VirtualWaitClock;

// The one lock of the kernel on the virtual clock (one kernel per process).
std::recursive_mutex& kernelLock();

struct InProcessKernel::tState
{
    bool isVirtual = false;
    km::VirtualScheduler* clock = nullptr; // on the virtual clock

    // The user process the transport plays; gone once the transport is.
    std::unique_ptr<km::UserProcess> process;

    std::mutex lock; // guards alive and connections
    bool alive = true;
    std::vector<std::weak_ptr<KernelConnection>> connections;

    std::atomic<std::size_t> running{0};
    InterfaceNotifications notifications;

    // What requests carry into the driver's view of the process (guarded by lock).
    std::map<std::uint32_t, std::pair<std::uint32_t, std::uint32_t>> bufferCodes;
    std::set<std::uint64_t> mirroredEvents;
    std::map<std::uint64_t, std::size_t> mirroredRegions; // base -> size, as mapped

    // Registrations with the two stand-ins, undone when the transport goes.
    std::shared_ptr<KernelTransport> transport;
    std::shared_ptr<qxwin::WaitClock> previousClock;
    bool clockInstalled = false;
    std::uint64_t watcher = 0;

    bool isAlive()
    {
        std::lock_guard guard(lock);
        return alive;
    }
};

using tState = InProcessKernel::tState;

// Makes the events and the buffer a request carries known to the driver's view of the process
// (under the kernel lock, before the request starts).
void prepareCarriedObjects(tState& state, std::uint32_t code, const std::uint8_t* input,
                           std::uint32_t inputLength);

// Holds the kernel lock for a scope while the kernel runs on the virtual clock; the real-time
// kernel guards itself.
class KernelEntry
{
public:
    explicit KernelEntry(const tState& state) : m_guard(kernelLock(), std::defer_lock)
    {
        if (state.isVirtual)
            m_guard.lock();
    }

private:
    std::unique_lock<std::recursive_mutex> m_guard;
};
} // namespace winkm
