// A reference to an event a user process handed over by handle.
#pragma once

#include <km/Nt.h>

class UserEventRef
{
public:
    UserEventRef() = default;
    ~UserEventRef() { release(); }
    UserEventRef(const UserEventRef&) = delete;
    UserEventRef& operator=(const UserEventRef&) = delete;

    // Drops any event held, then references the event the calling process's handle names
    // (PASSIVE_LEVEL). STATUS_INVALID_HANDLE when the handle names no event of the process;
    // the reference then stays empty.
    NTSTATUS attach(HANDLE hEvent);
    void release();

    PKEVENT getEvent() const { return m_pEvent; }

private:
    PKEVENT m_pEvent = nullptr;
};
