// An auto-reset event: each set releases one wait.
#pragma once

#include "win/Synch.h"

namespace QX::GP
{
class Event
{
public:
    Event() = default;
    ~Event() { close(); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // A new event, not signalled; true when a handle was made.
    bool create();
    bool set();
    // Waits as long as it takes for the event.
    void wait();
    // Closes the event when it is open.
    void close();

    bool isOpen() const { return m_hEvent != nullptr; }
    HANDLE getHandle() const { return m_hEvent; }

private:
    HANDLE m_hEvent = nullptr;
};
} // namespace QX::GP
