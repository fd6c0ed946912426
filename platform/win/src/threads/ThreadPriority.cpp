/*
 * Checks priority requests against the seven named priorities and passes them to the thread's
 * kernel object, which records and applies them. Both calls accept a real thread handle or the
 * current-thread pseudo-handle.
 */
#include "ThreadObject.h"

#include "win/Errors.h"
#include "win/Threads.h"

namespace
{
using qxwin::detail::ThreadObject;

// The object of a real thread handle or of the calling thread's pseudo-handle.
std::shared_ptr<ThreadObject> threadOf(HANDLE thread)
{
    // The pseudo-handle is not in the handle table, so it resolves to the caller's own object,
    // which is made on first use.
    if (thread == GetCurrentThread())
        return qxwin::detail::currentThreadObject();
    return qxwin::detail::referenceHandleAs<ThreadObject>(thread);
}

bool isNamedPriority(int priority)
{
    switch (priority)
    {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
        return true;
    default:
        return false;
    }
}
} // namespace

BOOL SetThreadPriority(HANDLE thread, int priority)
{
    const std::shared_ptr<ThreadObject> object = threadOf(thread);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The handle is checked before the value, so a bad handle reports ERROR_INVALID_HANDLE even
    // when the priority is also invalid.
    if (!isNamedPriority(priority))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    object->setPriority(priority);
    return TRUE;
}

int GetThreadPriority(HANDLE thread)
{
    const std::shared_ptr<ThreadObject> object = threadOf(thread);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return object->priority();
}
