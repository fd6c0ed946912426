/*
 * Wraps a shared process context: a handle table for events and semaphores, waits on those
 * handles, and a map of user memory regions keyed by base address. Device files opened for the
 * process register close hooks in the same context. The destructor tears things down in order:
 * device files first, then handles, then memory regions.
 */
#include <km/UserProcess.h>

#include "../nt/Process.h"

namespace km
{

using namespace detail;

UserProcess::UserProcess(bool is32Bit) : m_context(std::make_shared<ProcessContext>(is32Bit)) {}

UserProcess::~UserProcess()
{
    closeDeviceFiles(*m_context);
    m_context->handles.closeAll();
    std::lock_guard lock(m_context->regionMutex);
    m_context->regions.clear();
}

bool UserProcess::is32Bit() const
{
    return m_context->is32Bit;
}

// A manual-reset event becomes a NotificationEvent, and an auto-reset event becomes a
// SynchronizationEvent. handleValue is passed to the handle table to request a specific handle
// value.
HANDLE UserProcess::createEvent(bool manualReset, bool initialState, ACCESS_MASK access,
                                std::optional<uintptr_t> handleValue)
{
    PRKEVENT event =
        createManagedEvent(manualReset ? NotificationEvent : SynchronizationEvent, initialState);
    HANDLE handle = m_context->handles.insert(event, access, handleValue);
    dereferenceManagedObject(event); // the handle holds it now
    return handle;
}

HANDLE UserProcess::createSemaphore(LONG initialCount, LONG maximumCount, ACCESS_MASK access,
                                    std::optional<uintptr_t> handleValue)
{
    // Returns a null handle for counts no semaphore can hold. For example, an initial count of 3
    // with a maximum of 2 is rejected, as is a maximum of 0.
    if (initialCount < 0 || maximumCount <= 0 || initialCount > maximumCount)
    {
        return nullptr;
    }
    PRKSEMAPHORE semaphore = createManagedSemaphore(initialCount, maximumCount);
    HANDLE handle = m_context->handles.insert(semaphore, access, handleValue);
    dereferenceManagedObject(semaphore);
    return handle;
}

bool UserProcess::setEvent(HANDLE event)
{
    std::optional<HandleEntry> entry = m_context->handles.lookup(event);
    // The type check makes a semaphore handle, or an unknown handle, return false instead of being
    // treated as an event.
    if (!entry || managedObjectType(entry->body) != *ExEventObjectType)
    {
        return false;
    }
    KeSetEvent(static_cast<PRKEVENT>(entry->body), 0, FALSE);
    return true;
}

bool UserProcess::resetEvent(HANDLE event)
{
    std::optional<HandleEntry> entry = m_context->handles.lookup(event);
    if (!entry || managedObjectType(entry->body) != *ExEventObjectType)
    {
        return false;
    }
    KeResetEvent(static_cast<PRKEVENT>(entry->body));
    return true;
}

bool UserProcess::isSignalled(HANDLE object) const
{
    std::optional<HandleEntry> entry = m_context->handles.lookup(object);
    if (!entry)
    {
        return false;
    }
    std::lock_guard lock(dispatcherLock());
    // SignalState is read under the dispatcher lock. Any positive value counts as signalled, such
    // as a set event or a semaphore with a nonzero count.
    return static_cast<DISPATCHER_HEADER*>(entry->body)->SignalState > 0;
}

NTSTATUS UserProcess::wait(HANDLE object, std::optional<LONGLONG> timeout)
{
    std::optional<HandleEntry> entry = m_context->handles.lookup(object);
    // The extra reference keeps the object alive for the whole wait, even if the handle is closed
    // meanwhile.
    if (!entry || referenceManagedObject(entry->body) < 0)
    {
        return STATUS_INVALID_HANDLE;
    }
    LARGE_INTEGER relative;
    // NT reads a negative timeout as an interval relative to now, so the caller's relative value
    // is negated. A timeout of 0 only polls, and no timeout waits without limit.
    relative.QuadPart = timeout ? -*timeout : 0;
    NTSTATUS status;
    {
        IrqlScope passive(PASSIVE_LEVEL);
        status = KeWaitForSingleObject(entry->body, UserRequest, UserMode, FALSE,
                                       timeout ? &relative : nullptr);
    }
    dereferenceManagedObject(entry->body);
    return status;
}

void UserProcess::observeSignals(HANDLE object, std::function<void()> observer)
{
    if (std::optional<HandleEntry> entry = m_context->handles.lookup(object))
    {
        setSignalObserver(entry->body, std::move(observer));
    }
}

bool UserProcess::closeHandle(HANDLE handle)
{
    return m_context->handles.close(handle);
}

bool UserProcess::isHeldElsewhere(HANDLE handle) const
{
    std::optional<HandleEntry> entry = m_context->handles.lookup(handle);
    if (!entry || referenceManagedObject(entry->body) < 0)
    {
        return false;
    }
    // Counted without the reference just taken: the handle's own is one.
    return dereferenceManagedObject(entry->body) > 1;
}

size_t UserProcess::handleCount() const
{
    return m_context->handles.size();
}

void UserProcess::mapMemory(uint64_t userAddress, void* backing, size_t size, bool writable,
                            std::function<void()> release)
{
    auto region = std::make_shared<UserRegion>();
    region->base = userAddress;
    region->size = size;
    region->backing = static_cast<uint8_t*>(backing);
    region->writable = writable;
    region->release = std::move(release);
    std::lock_guard lock(m_context->regionMutex);
    // A region is keyed by its base address, so mapping the same address again replaces the
    // earlier region.
    m_context->regions[userAddress] = std::move(region);
}

bool UserProcess::unmapMemory(uint64_t userAddress)
{
    std::lock_guard lock(m_context->regionMutex);
    // Only an exact base address matches. An address inside a region removes nothing.
    return m_context->regions.erase(userAddress) != 0;
}

// Device and kernel routines called from routine see this process as the current one.
void UserProcess::enter(const std::function<void()>& routine)
{
    ProcessScope scope(m_context.get());
    routine();
}

} // namespace km
