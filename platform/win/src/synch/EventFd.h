// An owned eventfd used as the signal of a waitable object.
#pragma once

#include <cstdint>

namespace qxwin::detail
{
class EventFd
{
public:
    // semaphoreMode: each read takes one count instead of the whole counter.
    EventFd(std::uint64_t initialCount, bool semaphoreMode);
    // Takes over a descriptor made elsewhere.
    explicit EventFd(int adoptedFd) : m_fd(adoptedFd) {}
    ~EventFd();
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;

    bool isValid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Adds to the counter.
    bool add(std::uint64_t count);
    // One non-blocking read: true when something was taken.
    bool take();
    // Non-blocking: true while the counter is not zero.
    bool isSignalled() const;

private:
    int m_fd = -1;
};
} // namespace qxwin::detail
