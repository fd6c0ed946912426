/*
 * Wraps a Linux eventfd counter: the constructor makes a non-blocking, close-on-exec descriptor,
 * add writes to the counter, take reads from it and isSignalled polls it without waiting. Each
 * call retries when interrupted by a signal (EINTR) and reports any other failure as false.
 */
#include "EventFd.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace qxwin::detail
{
EventFd::EventFd(std::uint64_t initialCount, bool semaphoreMode)
{
    // eventfd takes a 32-bit initial value; larger counts are added afterwards.
    const unsigned int first =
        initialCount > 0xFFFFFFFFu ? 0u : static_cast<unsigned>(initialCount);
    int flags = EFD_CLOEXEC | EFD_NONBLOCK;
    if (semaphoreMode)
        flags |= EFD_SEMAPHORE;
    m_fd = eventfd(first, flags);
    // A count above 32 bits starts the counter at zero and then adds the whole count. If that add
    // fails, the descriptor is closed so that isValid reports false.
    if (m_fd >= 0 && initialCount > 0xFFFFFFFFu && !add(initialCount))
    {
        close(m_fd);
        m_fd = -1;
    }
}

EventFd::~EventFd()
{
    if (m_fd >= 0)
        close(m_fd);
}

bool EventFd::add(std::uint64_t count)
{
    for (;;)
    {
        // Because the descriptor is non-blocking, a write that would overflow the counter fails at
        // once and returns false instead of waiting.
        const ssize_t n = write(m_fd, &count, sizeof count);
        if (n == static_cast<ssize_t>(sizeof count))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

bool EventFd::take()
{
    std::uint64_t value = 0;
    for (;;)
    {
        // On an empty counter the non-blocking read fails, so take returns false instead of
        // waiting.
        const ssize_t n = read(m_fd, &value, sizeof value);
        if (n == static_cast<ssize_t>(sizeof value))
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

bool EventFd::isSignalled() const
{
    pollfd p{m_fd, POLLIN, 0};
    for (;;)
    {
        const int n = poll(&p, 1, 0);
        // A result of 1 with POLLIN means the counter is not zero.
        if (n >= 0)
            return n == 1 && (p.revents & POLLIN);
        if (errno != EINTR)
            return false;
    }
}
} // namespace qxwin::detail
