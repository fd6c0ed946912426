#include "../handles/KernelObject.h"
#include "ClockedWait.h"

#include "win/Errors.h"
#include "win/Synch.h"

#include <cerrno>
#include <chrono>
#include <optional>
#include <poll.h>
#include <vector>

using namespace qxwin::detail;

namespace
{
using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC

// The first object, in index order, whose signal can be taken; -1 when none.
int acquireLowest(const std::vector<std::shared_ptr<Waitable>>& objects)
{
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        if (objects[i]->tryAcquire())
            return static_cast<int>(i);
    }
    return -1;
}

// Sleeps until one descriptor is readable or the deadline passes; false on a poll failure.
bool pollUntil(std::vector<pollfd>& fds, const std::optional<Clock::time_point>& deadline)
{
    timespec remaining{};
    const timespec* timeout = nullptr;
    if (deadline)
    {
        const auto left = *deadline - Clock::now();
        const auto ns = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
        remaining.tv_sec = static_cast<time_t>(ns / 1000000000);
        remaining.tv_nsec = static_cast<long>(ns % 1000000000);
        timeout = &remaining;
    }
    for (pollfd& p : fds)
        p.revents = 0;
    const int n = ppoll(fds.data(), fds.size(), timeout, nullptr);
    return n >= 0 || errno == EINTR;
}
} // namespace

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles || waitAll)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    // The references keep every object (and its descriptor) alive for the whole wait, even
    // when another thread closes a handle meanwhile.
    std::vector<std::shared_ptr<Waitable>> objects;
    std::vector<pollfd> fds;
    objects.reserve(count);
    fds.reserve(count);
    for (DWORD i = 0; i < count; ++i)
    {
        auto object = referenceHandleAs<Waitable>(handles[i]);
        if (!object)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        fds.push_back(pollfd{object->pollFd(), POLLIN, 0});
        objects.push_back(std::move(object));
    }

    // A driver on a virtual clock in this process: time-outs run on its clock.
    if (const std::shared_ptr<qxwin::WaitClock> clock = qxwin::currentWaitClock())
        return waitWithClock(*clock, objects, milliseconds);

    std::optional<Clock::time_point> deadline;
    if (milliseconds != INFINITE)
        deadline = Clock::now() + std::chrono::milliseconds(milliseconds);

    // A readable descriptor only says that an object may be signalled: another waiter can take
    // the signal first, so every wake-up tries again in index order.
    for (;;)
    {
        const int index = acquireLowest(objects);
        if (index >= 0)
            return WAIT_OBJECT_0 + static_cast<DWORD>(index);
        if (deadline && Clock::now() >= *deadline)
            return WAIT_TIMEOUT;
        if (!pollUntil(fds, deadline))
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
