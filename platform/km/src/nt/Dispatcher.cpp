// Events and semaphores, and the waits on them.
#include "../Internal.h"
#include "ObjectManager.h"

namespace
{

using namespace km::detail;

constexpr UCHAR EVENT_NOTIFICATION_OBJECT = 0;
constexpr UCHAR EVENT_SYNCHRONIZATION_OBJECT = 1;
constexpr UCHAR SEMAPHORE_OBJECT = 5;
// The initialisers write this value and checkObject requires it, so a header that was never
// initialised is refused.
constexpr ULONG DISPATCHER_MAGIC = 0x4A424F44; // "DOBJ"

bool isEvent(const DISPATCHER_HEADER& header)
{
    return header.Type == EVENT_NOTIFICATION_OBJECT || header.Type == EVENT_SYNCHRONIZATION_OBJECT;
}

// A null or uninitialised object, or one of the wrong kind, raises a bug check naming the kind
// expected. With both flags false, any initialised event or semaphore passes. False is returned
// only in Record mode, where bugCheck returns.
bool checkObject(const void* object, bool wantEvent, bool wantSemaphore, const char* routine)
{
    const auto* header = static_cast<const DISPATCHER_HEADER*>(object);
    if (header == nullptr || header->Magic != DISPATCHER_MAGIC ||
        (wantEvent && !isEvent(*header)) || (wantSemaphore && header->Type != SEMAPHORE_OBJECT))
    {
        bugCheck(km::INVALID_KERNEL_OBJECT, std::string(routine) +
                                                " on an object that is not an initialised " +
                                                (wantEvent       ? "event"
                                                 : wantSemaphore ? "semaphore"
                                                                 : "dispatcher object"));
        return false;
    }
    return true;
}

// Takes what a satisfied wait takes: a synchronisation event resets, a semaphore counts down.
bool trySatisfy(DISPATCHER_HEADER& header)
{
    // A notification event passes through both branches unchanged, so it stays signalled and
    // satisfies every waiter. A semaphore at 2 drops to 1.
    if (header.SignalState <= 0)
    {
        return false;
    }
    if (header.Type == EVENT_SYNCHRONIZATION_OBJECT)
    {
        header.SignalState = 0;
    }
    else if (header.Type == SEMAPHORE_OBJECT)
    {
        --header.SignalState;
    }
    return true;
}

// Wakes what waits for an object just signalled under the dispatcher lock. The object is not
// read again: a waiter may see it signalled and free it at once (an event on its stack, as a
// synchronous send has), so whether it is a managed object was read under the lock.
void signalled(const DISPATCHER_HEADER* header, bool managed)
{
    if (hasScheduler())
    {
        currentScheduler().wake();
    }
    if (managed)
    {
        notifyObjectSignalled(header);
    }
}

} // namespace

namespace km::detail
{

std::mutex& dispatcherLock()
{
    static std::mutex lock;
    return lock;
}

void resetDispatcherObjects() {}

LONGLONG deadlineFrom(LONGLONG timeout)
{
    // A negative timeout is relative to the scheduler's clock. For example, now 1000 and timeout
    // -100 give a deadline of 1100. A positive timeout is absolute and is shifted by
    // SYSTEM_TIME_OFFSET.
    if (timeout < 0)
    {
        return currentScheduler().now() - timeout;
    }
    return timeout - SYSTEM_TIME_OFFSET;
}

} // namespace km::detail

VOID KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state)
{
    event->Header.Type =
        type == NotificationEvent ? EVENT_NOTIFICATION_OBJECT : EVENT_SYNCHRONIZATION_OBJECT;
    event->Header.Flags = 0;
    event->Header.Reserved = 0;
    event->Header.SignalState = state ? 1 : 0;
    // Every other routine here checks this field, so an object must pass through its initialiser
    // first. No lock is taken and no waiter is woken.
    event->Header.Magic = DISPATCHER_MAGIC;
}

LONG KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait)
{
    if (!checkIrqlAtMost(DISPATCH_LEVEL, "KeSetEvent") ||
        !checkObject(event, true, false, "KeSetEvent"))
    {
        return 0;
    }
    LONG previous;
    bool managed;
    {
        std::lock_guard lock(dispatcherLock());
        // The previous state is returned, and waiters are woken even when the event was already
        // signalled.
        previous = event->Header.SignalState;
        managed = isManagedHeader(event->Header);
        event->Header.SignalState = 1;
    }
    signalled(&event->Header, managed);
    return previous;
}

LONG KeResetEvent(PRKEVENT event)
{
    if (!checkIrqlAtMost(DISPATCH_LEVEL, "KeResetEvent") ||
        !checkObject(event, true, false, "KeResetEvent"))
    {
        return 0;
    }
    // Resetting cannot satisfy a waiter, so no wake follows.
    std::lock_guard lock(dispatcherLock());
    LONG previous = event->Header.SignalState;
    event->Header.SignalState = 0;
    return previous;
}

VOID KeClearEvent(PRKEVENT event)
{
    KeResetEvent(event);
}

LONG KeReadStateEvent(PRKEVENT event)
{
    if (!checkObject(event, true, false, "KeReadStateEvent"))
    {
        return 0;
    }
    std::lock_guard lock(dispatcherLock());
    return event->Header.SignalState;
}

VOID KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit)
{
    semaphore->Header.Type = SEMAPHORE_OBJECT;
    semaphore->Header.Flags = 0;
    semaphore->Header.Reserved = 0;
    semaphore->Header.SignalState = count;
    semaphore->Header.Magic = DISPATCHER_MAGIC;
    semaphore->Limit = limit;
}

LONG KeReleaseSemaphore(PRKSEMAPHORE semaphore, KPRIORITY increment, LONG adjustment, BOOLEAN wait)
{
    if (!checkIrqlAtMost(DISPATCH_LEVEL, "KeReleaseSemaphore") ||
        !checkObject(semaphore, false, true, "KeReleaseSemaphore"))
    {
        return 0;
    }
    LONG previous;
    bool managed;
    {
        std::lock_guard lock(dispatcherLock());
        previous = semaphore->Header.SignalState;
        managed = isManagedHeader(semaphore->Header);
        // The comparison avoids overflowing the sum. With limit 3 and count 2, an adjustment of 1
        // gives 3, while an adjustment of 2 fails because 2 > 1. An adjustment of zero or less
        // also fails.
        if (adjustment <= 0 || previous > semaphore->Limit - adjustment)
        {
            // -1 marks the failure so the status is raised after the lock is released. The count
            // is left unchanged and no waiter is woken.
            previous = -1;
        }
        else
        {
            semaphore->Header.SignalState = previous + adjustment;
        }
    }
    if (previous < 0)
    {
        ExRaiseStatus(STATUS_SEMAPHORE_LIMIT_EXCEEDED);
    }
    signalled(&semaphore->Header, managed);
    return previous;
}

LONG KeReadStateSemaphore(PRKSEMAPHORE semaphore)
{
    if (!checkObject(semaphore, false, true, "KeReadStateSemaphore"))
    {
        return 0;
    }
    std::lock_guard lock(dispatcherLock());
    return semaphore->Header.SignalState;
}

NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode,
                               BOOLEAN alertable, PLARGE_INTEGER timeout)
{
    if (!checkObject(object, false, false, "KeWaitForSingleObject"))
    {
        return STATUS_INVALID_PARAMETER;
    }
    auto& header = *static_cast<DISPATCHER_HEADER*>(object);
    // A zero timeout only polls. It is allowed at any IRQL and takes the object at once if it is
    // signalled.
    bool polling = timeout != nullptr && timeout->QuadPart == 0;
    if (!polling && currentIrql() >= DISPATCH_LEVEL)
    {
        bugCheck(km::IRQL_NOT_LESS_OR_EQUAL,
                 "KeWaitForSingleObject: a blocking wait " + irqlContext());
        // Reached only when the bug check returns in Record mode. The wait then reports a timeout
        // without blocking.
        return STATUS_TIMEOUT;
    }
    if (polling)
    {
        std::lock_guard lock(dispatcherLock());
        return trySatisfy(header) ? STATUS_SUCCESS : STATUS_TIMEOUT;
    }
    std::optional<LONGLONG> deadline;
    if (timeout != nullptr)
    {
        deadline = deadlineFrom(timeout->QuadPart);
    }
    // The scheduler calls the predicate to test and take the object. A null timeout waits with no
    // deadline.
    bool satisfied = currentScheduler().block([&] { return trySatisfy(header); }, deadline);
    return satisfied ? STATUS_SUCCESS : STATUS_TIMEOUT;
}

NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE waitMode, BOOLEAN alertable,
                                PLARGE_INTEGER interval)
{
    if (!checkIrqlAtMost(APC_LEVEL, "KeDelayExecutionThread"))
    {
        // When the IRQL check fails, the call returns STATUS_SUCCESS without waiting.
        return STATUS_SUCCESS;
    }
    // The predicate is never true, so the thread stays blocked until the deadline passes.
    currentScheduler().block([] { return false; }, deadlineFrom(interval->QuadPart));
    return STATUS_SUCCESS;
}
