// Serialises the engine's passive-level operations (client registration and removal, mapping,
// settings changes, start and stop, recovery, power changes): one at a time, each to its end,
// while the DPC side keeps to its spin locks. A synchronization event that is signalled while
// the lock is free.
#pragma once

#include <km/Nt.h>

class PassiveLock
{
public:
    void init() { KeInitializeEvent(&m_event, SynchronizationEvent, TRUE); }
    // Waits until the lock is free (PASSIVE_LEVEL).
    void acquire() { KeWaitForSingleObject(&m_event, Executive, KernelMode, FALSE, nullptr); }
    // Takes the lock only when it is free now.
    bool tryAcquire()
    {
        LARGE_INTEGER now{};
        return KeWaitForSingleObject(&m_event, Executive, KernelMode, FALSE, &now) ==
               STATUS_SUCCESS;
    }
    void release() { KeSetEvent(&m_event, IO_NO_INCREMENT, FALSE); }

private:
    KEVENT m_event;
};

class PassiveLockGuard
{
public:
    explicit PassiveLockGuard(PassiveLock& lock) : m_lock(lock) { m_lock.acquire(); }
    ~PassiveLockGuard() { m_lock.release(); }
    PassiveLockGuard(const PassiveLockGuard&) = delete;
    PassiveLockGuard& operator=(const PassiveLockGuard&) = delete;

private:
    PassiveLock& m_lock;
};
