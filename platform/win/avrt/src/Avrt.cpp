// The stand-in of the multimedia class scheduler service: it knows the tasks by name and
// remembers which thread joined which task at which priority. The host's scheduling is left as
// it is (raising it needs privileges a test machine does not give).
#include "win/Avrt.h"
#include "win/Errors.h"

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
    if (state.members.erase(task) == 0)
    {
        fail(kErrorInvalidHandle);
        return FALSE;
    }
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
