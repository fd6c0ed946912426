/*
 * Keeps the process-wide table from handle values to shared kernel objects, plus a registry of
 * named objects. insertHandle hands out ever-growing values, and referenceHandle and removeHandle
 * look them up under the same mutex. The names map holds weak pointers, so a named object lives
 * only while something owns it. Once the last owner is gone, a later Create with the same name
 * makes a new object. CloseHandle and DuplicateHandle build on these, with pseudo-handles for the
 * current process and thread.
 */
#include "KernelObject.h"

#include "../threads/ThreadObject.h"
#include "win/Errors.h"
#include "win/Handles.h"
#include "win/Threads.h"

#include <map>
#include <mutex>
#include <unordered_map>

namespace qxwin::detail
{
namespace
{
// Handle values are multiples of 4 from 0x100 on and are never reused, so a stale handle
// cannot silently name a newer object.
constexpr std::uintptr_t kFirstHandleValue = 0x100;
constexpr std::uintptr_t kHandleStep = 4;

struct tHandleTable
{
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> entries;
    // Example: the first three handles are 0x100, 0x104 and 0x108.
    std::uintptr_t nextValue = kFirstHandleValue;
    std::map<std::u16string, std::weak_ptr<KernelObject>> names;
};

tHandleTable& table()
{
    static tHandleTable* instance = new tHandleTable; // lives until the process ends
    return *instance;
}
} // namespace

HANDLE insertHandle(std::shared_ptr<KernelObject> object)
{
    tHandleTable& t = table();
    std::lock_guard guard(t.lock);
    const std::uintptr_t value = t.nextValue;
    t.nextValue += kHandleStep;
    t.entries.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> referenceHandle(HANDLE handle)
{
    // The current-thread pseudo-handle is never in the table; it resolves to whichever thread
    // calls.
    if (handle == GetCurrentThread())
        return currentThreadObject();
    tHandleTable& t = table();
    std::lock_guard guard(t.lock);
    const auto it = t.entries.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == t.entries.end() ? nullptr : it->second;
}

bool removeHandle(HANDLE handle)
{
    // Declared before the guard so the object is released after the mutex is unlocked. A
    // destructor that uses the table then does not try to take the non-recursive mutex it already
    // holds.
    std::shared_ptr<KernelObject> released; // destroyed after the lock is left
    tHandleTable& t = table();
    std::lock_guard guard(t.lock);
    const auto it = t.entries.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == t.entries.end())
        return false;
    released = std::move(it->second);
    t.entries.erase(it);
    return true;
}

std::shared_ptr<KernelObject>
findOrCreateNamedObject(const std::u16string& name,
                        const std::function<std::shared_ptr<KernelObject>()>& create, bool& existed)
{
    tHandleTable& t = table();
    std::lock_guard guard(t.lock);
    if (const auto it = t.names.find(name); it != t.names.end())
    {
        // An expired entry falls through, and its name is overwritten below.
        if (std::shared_ptr<KernelObject> object = it->second.lock())
        {
            existed = true;
            return object;
        }
    }
    existed = false;
    // create runs with the table lock held, so it must not call any function of this table.
    std::shared_ptr<KernelObject> object = create();
    if (object)
        t.names[name] = object;
    return object;
}

HANDLE createNamedHandle(LPCWSTR name, const std::function<std::shared_ptr<KernelObject>()>& create,
                         bool (*isSameKind)(const KernelObject&))
{
    std::shared_ptr<KernelObject> object;
    bool existed = false;
    if (name && *name)
        object = findOrCreateNamedObject(name, create, existed);
    else
        object = create();
    if (!object)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Only an object found by name is kind-checked; a new one comes from the caller's create.
    if (existed && !isSameKind(*object))
    {
        SetLastError(ERROR_INVALID_HANDLE); // the name belongs to another kind of object
        return nullptr;
    }
    HANDLE handle = insertHandle(std::move(object));
    // The last error is set on success too, so callers can test for ERROR_ALREADY_EXISTS.
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}
} // namespace qxwin::detail

using namespace qxwin::detail;

HANDLE GetCurrentProcess()
{
    return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
}

BOOL CloseHandle(HANDLE object)
{
    // Pseudo-handles are never in the table; closing them succeeds and does nothing.
    if (object == GetCurrentProcess() || object == GetCurrentThread())
        return TRUE;
    if (!removeHandle(object))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess,
                     LPHANDLE targetHandle, DWORD desiredAccess, BOOL inheritHandle, DWORD options)
{
    if (sourceProcess != GetCurrentProcess() || targetProcess != GetCurrentProcess())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The object is referenced before any close, so DUPLICATE_CLOSE_SOURCE cannot destroy it
    // before the copy is inserted.
    std::shared_ptr<KernelObject> object = referenceHandle(sourceHandle);
    if (options & DUPLICATE_CLOSE_SOURCE)
        CloseHandle(sourceHandle);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!targetHandle)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *targetHandle = insertHandle(std::move(object));
    return TRUE;
}
