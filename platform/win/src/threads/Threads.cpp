/*
 * Starts threads with CreateThread and gives every thread, whether started here or not, a
 * ThreadObject whose handle can be waited on and queried for its id and exit code. A shared start
 * record carries the routine and parameter to the new thread. The new thread publishes its system
 * id under the record's lock before CreateThread returns. Each object is signalled once: with the
 * routine's return value for threads started here, or with 0 from a thread-local destructor for
 * the others. failThreadStarts makes the next given number of starts fail.
 */
#include "ThreadObject.h"

#include "win/Errors.h"
#include "win/Threads.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace qxwin::detail
{
ThreadObject::ThreadObject(DWORD threadId)
    : m_ended(0, false), m_nThreadId(threadId), m_nExitCode(STILL_ACTIVE)
{
}

void ThreadObject::finish(DWORD exitCode)
{
    // The exchange lets only the first call record a code: runThread and the later t_current
    // destructor both call finish on started threads.
    if (m_bFinished.exchange(true))
        return;
    m_nExitCode.store(exitCode);
    m_ended.add(1);
}

namespace
{
// Cached per thread; a plain value, so it stays readable while thread-local objects are
// being destroyed at thread exit.
thread_local DWORD t_threadId = 0;

DWORD systemThreadId()
{
    // Zero marks the cache as unset, so gettid is asked once per thread.
    if (t_threadId == 0)
        t_threadId = static_cast<DWORD>(gettid());
    return t_threadId;
}

// Holds the calling thread's object and signals it when the thread ends (threads that
// CreateThread started have already been signalled with their exit code by then).
struct tCurrentThread
{
    std::shared_ptr<ThreadObject> object;
    ~tCurrentThread()
    {
        if (object)
            object->finish(0);
    }
};

thread_local tCurrentThread t_current;

// Thread starts still to fail (qxwin::failThreadStarts).
std::atomic<unsigned> g_failingStarts{0};

bool takeFailingStart()
{
    unsigned pending = g_failingStarts.load();
    // The count is decremented only while above zero, retrying when another thread changed it, so
    // concurrent starts consume no more failures than were requested.
    while (pending > 0)
    {
        if (g_failingStarts.compare_exchange_weak(pending, pending - 1))
            return true;
    }
    return false;
}

struct tStart
{
    std::shared_ptr<ThreadObject> object;
    LPTHREAD_START_ROUTINE routine;
    LPVOID parameter;
    std::mutex lock;
    std::condition_variable started;
    bool idKnown = false;
};

void runThread(std::shared_ptr<tStart> start)
{
    std::shared_ptr<ThreadObject> object = start->object;
    t_current.object = object;
    {
        std::lock_guard guard(start->lock);
        object->setThreadId(systemThreadId());
        start->idKnown = true;
    }
    start->started.notify_one();
    const LPTHREAD_START_ROUTINE routine = start->routine;
    const LPVOID parameter = start->parameter;
    // This thread's share of the start record is dropped before the routine runs, so the record is
    // not kept alive for the thread's whole life.
    start.reset();
    object->finish(routine(parameter));
}
} // namespace

std::shared_ptr<ThreadObject> currentThreadObject()
{
    if (!t_current.object)
        t_current.object = std::make_shared<ThreadObject>(systemThreadId());
    return t_current.object;
}
} // namespace qxwin::detail

using namespace qxwin::detail;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId)
{
    if (!start)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (creationFlags & CREATE_SUSPENDED)
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (takeFailingStart())
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto object = std::make_shared<ThreadObject>(0);
    auto startRecord = std::make_shared<tStart>();
    startRecord->object = object;
    startRecord->routine = start;
    startRecord->parameter = parameter;
    try
    {
        std::thread(runThread, startRecord).detach();
    }
    catch (const std::system_error&)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    {
        // The identifier is known to the caller on return, as on the platform.
        std::unique_lock guard(startRecord->lock);
        // The wait checks idKnown rather than relying on the notification alone, so a notify sent
        // before the wait begins is not missed.
        startRecord->started.wait(guard, [&] { return startRecord->idKnown; });
    }
    if (threadId)
        *threadId = object->threadId();
    return insertHandle(std::move(object));
}

HANDLE GetCurrentThread()
{
    // This -2 value is the pseudo-handle that threadOf compares against to mean the calling
    // thread.
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}

DWORD GetCurrentThreadId()
{
    return systemThreadId();
}

DWORD GetThreadId(HANDLE thread)
{
    auto object = referenceHandleAs<ThreadObject>(thread);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return object->threadId();
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    auto object = referenceHandleAs<ThreadObject>(thread);
    if (!object || !exitCode)
    {
        // A missing object is reported first; a valid handle with a null out-pointer gives
        // ERROR_INVALID_PARAMETER.
        SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = object->exitCode();
    return TRUE;
}

namespace qxwin
{
void failThreadStarts(unsigned count)
{
    g_failingStarts.store(count);
}
} // namespace qxwin
