// A lock that costs one interlocked operation when nobody else holds it: a counter of holders
// and waiters, with a semaphore on which the waiters sleep. Only for PASSIVE_LEVEL callers, who
// may hold it across a blocking wait.
#pragma once

#include <km/Nt.h>

namespace Vemba
{

class CountingLock
{
public:
    static constexpr LONG MAX_WAITERS = 0x7FFFFFFF;

    void init()
    {
        m_nCount = 0;
        KeInitializeSemaphore(&m_semaphore, 0, MAX_WAITERS);
    }

    void acquire()
    {
        if (InterlockedIncrement(&m_nCount) > 1)
        {
            KeWaitForSingleObject(&m_semaphore, Executive, KernelMode, FALSE, nullptr);
        }
    }

    void release()
    {
        if (InterlockedDecrement(&m_nCount) > 0)
        {
            KeReleaseSemaphore(&m_semaphore, IO_NO_INCREMENT, 1, FALSE);
        }
    }

    // Holders and waiters at this moment.
    LONG users() const { return m_nCount; }

private:
    volatile LONG m_nCount = 0;
    KSEMAPHORE m_semaphore;
};

class CountingLockGuard
{
public:
    explicit CountingLockGuard(CountingLock& lock) : m_lock(lock) { m_lock.acquire(); }
    ~CountingLockGuard() { m_lock.release(); }
    CountingLockGuard(const CountingLockGuard&) = delete;
    CountingLockGuard& operator=(const CountingLockGuard&) = delete;

private:
    CountingLock& m_lock;
};

} // namespace Vemba
