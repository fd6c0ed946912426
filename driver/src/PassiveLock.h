// Serialises the engine's passive-level operations (client registration and removal, mapping,
// settings changes, start and stop, recovery, power changes): one at a time, each to its end,
// while the DPC side keeps to its spin locks. A framework wait lock, so that an operation may
// wait (for the device's reply, for outstanding transfers) while holding it. No request is
// completed under it: what a completion sets off must never wait for this lock on the thread
// that holds it.
#pragma once

#include <km/Wdf.h>

class PassiveLock
{
public:
    // Creates the lock as an object of the framework device.
    NTSTATUS init(WDFDEVICE device)
    {
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
        attributes.ParentObject = device;
        return WdfWaitLockCreate(&attributes, &m_hLock);
    }
    // Waits until the lock is free (PASSIVE_LEVEL).
    void acquire() { WdfWaitLockAcquire(m_hLock, nullptr); }
    // Takes the lock only when it is free now.
    bool tryAcquire()
    {
        LONGLONG now = 0;
        return WdfWaitLockAcquire(m_hLock, &now) == STATUS_SUCCESS;
    }
    void release() { WdfWaitLockRelease(m_hLock); }

private:
    WDFWAITLOCK m_hLock = nullptr;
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
