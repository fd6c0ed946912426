// Kernel objects that user processes hold by handle: events and semaphores with a reference
// count, and the per-process handle tables that name them.
#pragma once

#include "../Internal.h"

#include <functional>
#include <map>
#include <optional>

namespace km::detail
{

// Creates an event or semaphore owned by the object manager, with one reference.
PRKEVENT createManagedEvent(EVENT_TYPE type, bool initialState);
PRKSEMAPHORE createManagedSemaphore(LONG count, LONG limit);
bool isManagedObject(const void* body);
POBJECT_TYPE managedObjectType(const void* body);
// Called (outside the dispatcher lock) every time the object is signalled.
void setSignalObserver(void* body, std::function<void()> observer);
// Whether the object was made by the object manager (read while the object is sure to live).
bool isManagedHeader(const DISPATCHER_HEADER& header);
// Runs a managed object's observer; the object itself is not read.
void notifyObjectSignalled(const DISPATCHER_HEADER* header);
LONG_PTR referenceManagedObject(void* body);
LONG_PTR dereferenceManagedObject(void* body);

struct HandleEntry
{
    void* body;
    ACCESS_MASK access;
};

class HandleTable
{
public:
    ~HandleTable();
    // Takes a new reference on body. A chosen value must be free and a multiple of 4.
    HANDLE insert(void* body, ACCESS_MASK access, std::optional<uintptr_t> value = {});
    bool close(HANDLE handle);
    std::optional<HandleEntry> lookup(HANDLE handle) const;
    void closeAll();
    size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::map<uintptr_t, HandleEntry> m_entries;
    uintptr_t m_next = 0x100;
};

} // namespace km::detail
