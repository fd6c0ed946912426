/*
 * Semaphore handles over an eventfd in semaphore mode. CreateSemaphoreW checks the counts,
 * ReleaseSemaphore adds under the lock after the maximum check, and each successful tryAcquire by
 * a wait takes one count.
 */
#include "../handles/KernelObject.h"
#include "EventFd.h"

#include "win/Errors.h"
#include "win/Synch.h"

#include <mutex>

namespace qxwin::detail
{
namespace
{
// The count lives in the eventfd (one read takes one count) and, for the maximum check, in
// m_nCount; both change only under m_lock, so they always agree.
class SemaphoreObject : public Waitable
{
public:
    SemaphoreObject(LONG initialCount, LONG maximumCount)
        : m_signal(static_cast<std::uint64_t>(initialCount), true), m_nCount(initialCount),
          m_nMaximum(maximumCount)
    {
    }

    bool isValid() const { return m_signal.isValid(); }

    DWORD release(LONG count, LONG& previous)
    {
        std::lock_guard guard(m_lock);
        // The room left is computed by subtraction, so count plus m_nCount is never formed and
        // cannot overflow. With maximum 5 and count 3 the room is 2: releasing 3 fails with
        // ERROR_TOO_MANY_POSTS, while releasing 2 reports 3 as the previous count and leaves 5.
        if (count > m_nMaximum - m_nCount)
            return ERROR_TOO_MANY_POSTS;
        // The eventfd is written before m_nCount changes, so a failed write leaves both unchanged.
        if (!m_signal.add(static_cast<std::uint64_t>(count)))
            return ERROR_NOT_ENOUGH_MEMORY;
        previous = m_nCount;
        m_nCount += count;
        return ERROR_SUCCESS;
    }

    int pollFd() const override { return m_signal.fd(); }

    bool tryAcquire() override
    {
        std::lock_guard guard(m_lock);
        // In semaphore mode one read takes exactly one count, matching the decrement below.
        if (!m_signal.take())
            return false;
        --m_nCount;
        return true;
    }

private:
    std::mutex m_lock;
    EventFd m_signal;
    LONG m_nCount;
    const LONG m_nMaximum;
};
} // namespace
} // namespace qxwin::detail

using namespace qxwin::detail;

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                        LPCWSTR name)
{
    // The maximum must be positive and the initial count must lie between 0 and the maximum.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto make = [&]() -> std::shared_ptr<KernelObject>
    {
        auto semaphore = std::make_shared<SemaphoreObject>(initialCount, maximumCount);
        if (!semaphore->isValid())
            return nullptr;
        return semaphore;
    };
    return createNamedHandle<SemaphoreObject>(name, make);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount)
{
    auto object = referenceHandleAs<SemaphoreObject>(semaphore);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The handle is checked first, so a bad handle reports ERROR_INVALID_HANDLE even when the
    // count is also invalid.
    if (releaseCount <= 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    LONG previous = 0;
    const DWORD error = object->release(releaseCount, previous);
    if (error != ERROR_SUCCESS)
    {
        SetLastError(error);
        return FALSE;
    }
    if (previousCount)
        *previousCount = previous;
    return TRUE;
}
