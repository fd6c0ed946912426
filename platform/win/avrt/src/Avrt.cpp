// The stand-in of the multimedia class scheduler service: it knows the tasks by name and
// remembers which thread joined which task at which priority. A thread in the "Pro Audio" task
// that asks for THREAD_PRIORITY_TIME_CRITICAL runs in real time where the process may
// (SetThreadPriority); joining and leaving tell the Win32 stand-in.
#include "win/Avrt.h"
#include "win/Errors.h"
#include "win/Threads.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>

#define QX_AVRT_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{
constexpr long kErrorInvalidParameter = ERROR_INVALID_PARAMETER;
constexpr long kErrorInvalidHandle = ERROR_INVALID_HANDLE;

// The tasks the service knows: the one the system joins.
const char16_t* const kTasks[] = {u"Pro Audio"};

struct tMembership
{
    std::u16string task;
    DWORD threadId;
    int priority;
};

struct tService
{
    std::mutex lock;
    std::map<HANDLE, std::unique_ptr<tMembership>> members;
    DWORD lastIndex = 0;
};

tService& service()
{
    // Goes with the library when the last load is dropped.
    static tService instance;
    return instance;
}

bool knownTask(LPCWSTR name)
{
    if (!name)
        return false;
    for (const char16_t* task : kTasks)
    {
        if (std::u16string_view(task) == std::u16string_view(name))
            return true;
    }
    return false;
}

void fail(long error)
{
    SetLastError(static_cast<DWORD>(error));
}
} // namespace

QX_AVRT_EXPORT HANDLE AvSetMmThreadCharacteristicsW(LPCWSTR taskName, DWORD* taskIndex)
{
    if (!knownTask(taskName) || !taskIndex)
    {
        fail(kErrorInvalidParameter);
        return nullptr;
    }
    tService& state = service();
    std::lock_guard guard(state.lock);
    auto membership =
        std::make_unique<tMembership>(tMembership{taskName, static_cast<DWORD>(gettid()), 0});
    HANDLE handle = membership.get();
    state.members.emplace(handle, std::move(membership));
    if (*taskIndex == 0)
        *taskIndex = ++state.lastIndex;
    qxwin::setCurrentThreadInRealTimeTask(true);
    return handle;
}

QX_AVRT_EXPORT BOOL AvSetMmThreadPriority(HANDLE task, AVRT_PRIORITY priority)
{
    tService& state = service();
    std::lock_guard guard(state.lock);
    const auto it = state.members.find(task);
    if (it == state.members.end())
    {
        fail(kErrorInvalidHandle);
        return FALSE;
    }
    it->second->priority = priority;
    return TRUE;
}

QX_AVRT_EXPORT BOOL AvRevertMmThreadCharacteristics(HANDLE task)
{
    tService& state = service();
    std::lock_guard guard(state.lock);
    const auto it = state.members.find(task);
    if (it == state.members.end())
    {
        fail(kErrorInvalidHandle);
        return FALSE;
    }
    const DWORD member = it->second->threadId;
    state.members.erase(it);
    // The stand-in knows the scheduling of the calling thread only; the service is left by the
    // thread that joined it. Another membership of the same thread keeps it in the task.
    const bool stillMember =
        std::any_of(state.members.begin(), state.members.end(),
                    [&](const auto& entry) { return entry.second->threadId == member; });
    if (member == static_cast<DWORD>(gettid()) && !stillMember)
        qxwin::setCurrentThreadInRealTimeTask(false);
    return TRUE;
}

QX_AVRT_EXPORT BOOL QxAvrtThreadTask(DWORD threadId, LPWSTR taskName, DWORD size, int* priority)
{
    tService& state = service();
    std::lock_guard guard(state.lock);
    for (const auto& [handle, membership] : state.members)
    {
        if (membership->threadId != threadId)
            continue;
        if (taskName && size > 0)
        {
            const std::size_t length = std::min<std::size_t>(membership->task.size(), size - 1);
            membership->task.copy(taskName, length);
            taskName[length] = u'\0';
        }
        if (priority)
            *priority = membership->priority;
        return TRUE;
    }
    return FALSE;
}
