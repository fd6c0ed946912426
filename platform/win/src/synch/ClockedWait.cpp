#include "ClockedWait.h"

#include "win/Synch.h"

#include <mutex>
#include <poll.h>

namespace qxwin::detail
{
namespace
{
constexpr std::int64_t kUnitsPerMillisecond = 10000; // 100 ns units
// A wait without a time-out that the clock has not satisfied within this much of its time
// waits for another thread instead: the clock stops running for it.
constexpr std::int64_t kClockPatience = 600 * 1000 * kUnitsPerMillisecond;

struct tClockSlot
{
    std::mutex lock;
    std::shared_ptr<WaitClock> clock;
};

tClockSlot& clockSlot()
{
    static tClockSlot* instance = new tClockSlot; // lives until the process ends
    return *instance;
}

int acquireLowest(const std::vector<std::shared_ptr<Waitable>>& objects)
{
    for (std::size_t i = 0; i < objects.size(); ++i)
    {
        if (objects[i]->tryAcquire())
            return static_cast<int>(i);
    }
    return -1;
}

// Once the clock has stopped: sleeps until an object may be signalled.
DWORD blockWithoutClock(const std::vector<std::shared_ptr<Waitable>>& objects)
{
    std::vector<pollfd> fds;
    for (const auto& object : objects)
        fds.push_back(pollfd{object->pollFd(), POLLIN, 0});
    for (;;)
    {
        const int index = acquireLowest(objects);
        if (index >= 0)
            return WAIT_OBJECT_0 + static_cast<DWORD>(index);
        for (pollfd& p : fds)
            p.revents = 0;
        poll(fds.data(), fds.size(), -1);
    }
}
} // namespace

DWORD waitWithClock(WaitClock& clock, const std::vector<std::shared_ptr<Waitable>>& objects,
                    DWORD milliseconds)
{
    const std::int64_t start = clock.now();
    std::optional<std::int64_t> deadline;
    if (milliseconds != INFINITE)
        deadline = start + static_cast<std::int64_t>(milliseconds) * kUnitsPerMillisecond;
    for (;;)
    {
        const int index = acquireLowest(objects);
        if (index >= 0)
            return WAIT_OBJECT_0 + static_cast<DWORD>(index);
        const std::int64_t now = clock.now();
        if (deadline && now >= *deadline)
            return WAIT_TIMEOUT;
        if (!deadline && now - start >= kClockPatience)
            return blockWithoutClock(objects);
        if (!clock.advance(deadline))
        {
            if (deadline)
                return WAIT_TIMEOUT; // time will not reach the deadline any more
            return blockWithoutClock(objects);
        }
    }
}
} // namespace qxwin::detail

namespace qxwin
{
std::shared_ptr<WaitClock> setWaitClock(std::shared_ptr<WaitClock> clock)
{
    detail::tClockSlot& slot = detail::clockSlot();
    std::lock_guard guard(slot.lock);
    std::swap(slot.clock, clock);
    return clock;
}

std::shared_ptr<WaitClock> currentWaitClock()
{
    detail::tClockSlot& slot = detail::clockSlot();
    std::lock_guard guard(slot.lock);
    return slot.clock;
}
} // namespace qxwin
