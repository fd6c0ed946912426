/*
 * Keeps events and semaphores that user processes reach by handle, each wrapped in a heap record
 * with a reference count and an optional signal observer. A global registry maps each object's
 * body address to its record, and registry lookups, count changes and observer reads all take its
 * one mutex. Creation gives one reference, each handle in a HandleTable adds one, and
 * ObReferenceObjectByHandle adds one for its caller; the record is deleted when the count reaches
 * zero. Handle tables take the registry mutex while holding their own, never the reverse.
 */
#include "ObjectManager.h"

#include "Process.h"

#include <unordered_map>

// Identifies a kind of object only by address; ObReferenceObjectByHandle compares these pointers,
// not the names.
struct OBJECT_TYPE
{
    const char* name;
};

namespace
{
OBJECT_TYPE g_eventType{"Event"};
OBJECT_TYPE g_semaphoreType{"Semaphore"};
POBJECT_TYPE g_eventTypePointer = &g_eventType;
POBJECT_TYPE g_semaphoreTypePointer = &g_semaphoreType;
} // namespace

POBJECT_TYPE* ExEventObjectType = &g_eventTypePointer;
POBJECT_TYPE* ExSemaphoreObjectType = &g_semaphoreTypePointer;

namespace km::detail
{
namespace
{

// Set in the dispatcher header so isManagedHeader can tell managed objects apart without taking
// the registry mutex.
constexpr UCHAR MANAGED_OBJECT_FLAG = 0x80;

struct ManagedObject
{
    POBJECT_TYPE type;
    LONG_PTR references = 1;
    std::function<void()> observer;
    // Only the member matching type is ever initialized; the empty constructor leaves both
    // untouched until KeInitializeEvent or KeInitializeSemaphore runs.
    union
    {
        KEVENT event;
        KSEMAPHORE semaphore;
    };
    ManagedObject() {}
};

struct Registry
{
    std::mutex mutex;
    std::unordered_map<const void*, ManagedObject*> objects;
};

Registry& registry()
{
    static Registry state;
    return state;
}

ManagedObject* find(const void* body)
{
    auto it = registry().objects.find(body);
    return it == registry().objects.end() ? nullptr : it->second;
}

void* insertObject(ManagedObject* object, void* body)
{
    // The flag is set on the body itself, which lives inside the record, so it stays set until the
    // record is deleted.
    static_cast<DISPATCHER_HEADER*>(body)->Flags |= MANAGED_OBJECT_FLAG;
    std::lock_guard lock(registry().mutex);
    registry().objects[body] = object;
    return body;
}

} // namespace

PRKEVENT createManagedEvent(EVENT_TYPE type, bool initialState)
{
    auto* object = new ManagedObject();
    object->type = g_eventTypePointer;
    KeInitializeEvent(&object->event, type, initialState);
    return static_cast<PRKEVENT>(insertObject(object, &object->event));
}

PRKSEMAPHORE createManagedSemaphore(LONG count, LONG limit)
{
    auto* object = new ManagedObject();
    object->type = g_semaphoreTypePointer;
    KeInitializeSemaphore(&object->semaphore, count, limit);
    return static_cast<PRKSEMAPHORE>(insertObject(object, &object->semaphore));
}

bool isManagedObject(const void* body)
{
    std::lock_guard lock(registry().mutex);
    return find(body) != nullptr;
}

POBJECT_TYPE managedObjectType(const void* body)
{
    std::lock_guard lock(registry().mutex);
    ManagedObject* object = find(body);
    return object == nullptr ? nullptr : object->type;
}

void setSignalObserver(void* body, std::function<void()> observer)
{
    std::lock_guard lock(registry().mutex);
    if (ManagedObject* object = find(body))
    {
        object->observer = std::move(observer);
    }
}

bool isManagedHeader(const DISPATCHER_HEADER& header)
{
    return (header.Flags & MANAGED_OBJECT_FLAG) != 0;
}

// The observer is copied under the mutex and called after releasing it, so an observer may call
// back into the registry without deadlocking on the non-recursive mutex.
void notifyObjectSignalled(const DISPATCHER_HEADER* header)
{
    std::function<void()> observer;
    {
        std::lock_guard lock(registry().mutex);
        if (ManagedObject* object = find(header))
        {
            observer = object->observer;
        }
    }
    if (observer)
    {
        observer();
    }
}

LONG_PTR referenceManagedObject(void* body)
{
    std::lock_guard lock(registry().mutex);
    ManagedObject* object = find(body);
    if (object == nullptr)
    {
        return -1;
    }
    return ++object->references;
}

// Example: create (1), insert a handle (2), close it (1), dereference (0) removes the entry and
// deletes the record outside the mutex. Unknown bodies give -1.
LONG_PTR dereferenceManagedObject(void* body)
{
    ManagedObject* doomed = nullptr;
    LONG_PTR remaining;
    {
        std::lock_guard lock(registry().mutex);
        ManagedObject* object = find(body);
        if (object == nullptr)
        {
            return -1;
        }
        remaining = --object->references;
        if (remaining == 0)
        {
            registry().objects.erase(body);
            doomed = object;
        }
    }
    delete doomed;
    return remaining;
}

// Deletes every record whatever its count, so no body from before the reset may be used after it.
void resetObjectManager()
{
    std::lock_guard lock(registry().mutex);
    for (auto& [body, object] : registry().objects)
    {
        delete object;
    }
    registry().objects.clear();
}

HandleTable::~HandleTable()
{
    closeAll();
}

HANDLE HandleTable::insert(void* body, ACCESS_MASK access, std::optional<uintptr_t> value)
{
    std::lock_guard lock(m_mutex);
    uintptr_t handle;
    if (value)
    {
        // A chosen value must be nonzero, a multiple of 4 and unused, else null.
        if (*value == 0 || (*value & 3) != 0 || m_entries.count(*value) != 0)
        {
            return nullptr;
        }
        handle = *value;
    }
    else
    {
        // Automatic values climb from 0x100 in steps of 4, skipping values chosen explicitly: with
        // 0x104 taken and m_next at 0x104, the handle is 0x108 and m_next becomes 0x10C.
        while (m_entries.count(m_next) != 0)
        {
            m_next += 4;
        }
        handle = m_next;
        m_next += 4;
    }
    // An unregistered body yields null and no entry.
    if (referenceManagedObject(body) < 0)
    {
        return nullptr;
    }
    m_entries[handle] = {body, access};
    return reinterpret_cast<HANDLE>(handle);
}

bool HandleTable::close(HANDLE handle)
{
    void* body;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_entries.find(reinterpret_cast<uintptr_t>(handle));
        if (it == m_entries.end())
        {
            return false;
        }
        // The entry is removed under m_mutex but its reference is dropped after releasing it, so a
        // deletion does not run under the table lock.
        body = it->second.body;
        m_entries.erase(it);
    }
    dereferenceManagedObject(body);
    return true;
}

std::optional<HandleEntry> HandleTable::lookup(HANDLE handle) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(reinterpret_cast<uintptr_t>(handle));
    if (it == m_entries.end())
    {
        return std::nullopt;
    }
    return it->second;
}

void HandleTable::closeAll()
{
    // Swapping out the map first lets the dereferences run without m_mutex held.
    std::map<uintptr_t, HandleEntry> entries;
    {
        std::lock_guard lock(m_mutex);
        entries.swap(m_entries);
    }
    for (auto& [handle, entry] : entries)
    {
        dereferenceManagedObject(entry.body);
    }
}

size_t HandleTable::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

} // namespace km::detail

using namespace km::detail;

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK desiredAccess,
                                   POBJECT_TYPE objectType, KPROCESSOR_MODE accessMode,
                                   PVOID* object, POBJECT_HANDLE_INFORMATION handleInformation)
{
    *object = nullptr;
    // Only at PASSIVE_LEVEL; above it the IRQL check fires and an invalid handle is reported.
    if (!checkIrqlAtMost(PASSIVE_LEVEL, "ObReferenceObjectByHandle"))
    {
        return STATUS_INVALID_HANDLE;
    }
    ProcessContext* process = currentProcess();
    if (accessMode != UserMode || process == nullptr)
    {
        // Kernel handles are not kept by this stand-in; no system process owns any.
        return STATUS_INVALID_HANDLE;
    }
    std::optional<HandleEntry> entry = process->handles.lookup(handle);
    if (!entry)
    {
        return STATUS_INVALID_HANDLE;
    }
    // Checks run in order: handle known, type matching when objectType is given, every desired
    // access bit granted. With access 0x3, desired 0x2 passes and 0x4 gives STATUS_ACCESS_DENIED.
    if (objectType != nullptr && managedObjectType(entry->body) != objectType)
    {
        return STATUS_OBJECT_TYPE_MISMATCH;
    }
    if ((entry->access & desiredAccess) != desiredAccess)
    {
        return STATUS_ACCESS_DENIED;
    }
    // A concurrent close can drop the last reference after the lookup, so a failed reference still
    // reports an invalid handle. On success the caller owns one reference to drop with
    // ObfDereferenceObject.
    if (referenceManagedObject(entry->body) < 0)
    {
        return STATUS_INVALID_HANDLE;
    }
    *object = entry->body;
    if (handleInformation != nullptr)
    {
        handleInformation->HandleAttributes = 0;
        handleInformation->GrantedAccess = entry->access;
    }
    return STATUS_SUCCESS;
}

LONG_PTR ObfReferenceObject(PVOID object)
{
    LONG_PTR count = referenceManagedObject(object);
    if (count < 0)
    {
        bugCheck(km::INVALID_KERNEL_OBJECT, "ObfReferenceObject of an unknown object");
    }
    return count;
}

LONG_PTR ObfDereferenceObject(PVOID object)
{
    if (!checkIrqlAtMost(DISPATCH_LEVEL, "ObfDereferenceObject"))
    {
        return 0;
    }
    LONG_PTR count = dereferenceManagedObject(object);
    if (count < 0)
    {
        bugCheck(km::INVALID_KERNEL_OBJECT,
                 "ObfDereferenceObject of an unknown object (dereferenced too often?)");
    }
    return count;
}
