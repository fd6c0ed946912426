#include "../handles/KernelObject.h"
#include "ClockedWait.h"

#include "win/DeviceTransport.h"
#include "win/Errors.h"
#include "win/Synch.h"

#include <algorithm>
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
// The reply pumps a wait reads through: those of its objects whose reading it could take.
// Their descriptors follow the objects' in the poll set; the reading is given back at the end.
class PumpedReplies
{
public:
    PumpedReplies(const std::vector<std::shared_ptr<Waitable>>& objects, std::vector<pollfd>& fds)
        : m_fds(fds), m_nFirst(fds.size())
    {
        for (const auto& object : objects)
        {
            std::shared_ptr<qxwin::ReplyPump> pump = object->replyPump();
            if (!pump || std::find(m_pumps.begin(), m_pumps.end(), pump) != m_pumps.end())
                continue;
            if (!pump->beginPumping())
                continue;
            fds.push_back(pollfd{pump->pumpFd(), POLLIN, 0});
            m_pumps.push_back(std::move(pump));
        }
    }
    ~PumpedReplies()
    {
        for (const auto& pump : m_pumps)
            pump->endPumping();
    }
    PumpedReplies(const PumpedReplies&) = delete;
    PumpedReplies& operator=(const PumpedReplies&) = delete;

    // After a poll: reads what waits on each pump's descriptor. A pump that can bring nothing
    // more is left out of the next polls.
    void read()
    {
        for (std::size_t i = 0; i < m_pumps.size(); ++i)
        {
            pollfd& fd = m_fds[m_nFirst + i];
            if (fd.fd >= 0 && (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0 &&
                !m_pumps[i]->pump())
                fd.fd = -1;
        }
    }

private:
    std::vector<pollfd>& m_fds;
    const std::size_t m_nFirst;
    std::vector<std::shared_ptr<qxwin::ReplyPump>> m_pumps;
};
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

    // Replies that will signal an object are read by this thread while it waits, when it can.
    PumpedReplies replies(objects, fds);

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
        replies.read();
    }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}
