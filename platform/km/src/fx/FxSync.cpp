// Spin locks, timers and work items.
#include "../Internal.h"
#include "../sched/KernelQueues.h"

#include <km/fx/FxDriver.h>

#include <thread>

namespace km::fx
{
namespace
{

// Used by timers and work items, which must name a parent. Missing attributes or a missing parent
// are reported and give null, and `registerObject` turns that into STATUS_INVALID_PARAMETER.
FxObject* requiredParent(PWDF_OBJECT_ATTRIBUTES attributes, const char* routine)
{
    if (attributes == nullptr || attributes->ParentObject == nullptr)
    {
        violation(std::string(routine) + " without a parent object");
        return nullptr;
    }
    return lookup(attributes->ParentObject, nullptr, routine);
}

// Takes ownership of `object` and deletes it when there is no parent or attaching fails. `*handle`
// is written only on success, so callers that pre-set it to null hand back null on failure.
template <class T>
NTSTATUS registerObject(T* object, FxObject* parent, PWDF_OBJECT_ATTRIBUTES attributes,
                        WDFOBJECT* handle)
{
    NTSTATUS status =
        parent == nullptr ? STATUS_INVALID_PARAMETER : object->attach(parent, attributes);
    if (!NT_SUCCESS(status))
    {
        delete object;
        return status;
    }
    *handle = object->handle();
    return STATUS_SUCCESS;
}

// Lets threads blocked in the scheduler, such as a timer stop with wait or a work-item flush,
// check their condition again once a callback has finished.
void wakeWaiters()
{
    if (detail::hasScheduler())
    {
        detail::currentScheduler().wake();
    }
}

// A `std::mutex` with an owner thread id. The current IRQL is raised to DISPATCH_LEVEL while the
// lock is held and the saved level is restored on release. A recursive acquire is reported and
// counted in `m_refusedAcquires`, so the release paired with it returns without unlocking.
class FxSpinLock : public FxObject
{
public:
    static constexpr ObjectKind KIND = ObjectKind::SpinLock;

    FxSpinLock() : FxObject(ObjectKind::SpinLock) {}

    void acquire()
    {
        std::thread::id self = std::this_thread::get_id();
        // Checked before the mutex, because locking a `std::mutex` the thread already holds would
        // hang rather than report.
        if (m_owner.load() == self)
        {
            detail::bugCheck(SPIN_LOCK_ALREADY_OWNED,
                             "WdfSpinLockAcquire of a spin lock the caller already holds");
            ++m_refusedAcquires;
            return;
        }
        if (!detail::checkIrqlAtMost(DISPATCH_LEVEL, "WdfSpinLockAcquire"))
        {
            ++m_refusedAcquires;
            return;
        }
        // Raised before the lock is taken, as a spin lock does: the holder is never pre-empted
        // by ordinary threads while a DPC waits for it.
        KIRQL previous = detail::currentIrql();
        detail::setCurrentIrql(DISPATCH_LEVEL);
        m_mutex.lock();
        // Set only after the mutex is held, so only the holder writes it.
        m_owner = self;
        m_savedIrql = previous;
        ++detail::spinLocksHeld();
    }

    // Example: acquire at PASSIVE_LEVEL saves PASSIVE_LEVEL and runs at DISPATCH_LEVEL; release
    // unlocks and goes back to PASSIVE_LEVEL.
    void release()
    {
        if (m_refusedAcquires > 0 && m_owner.load() == std::this_thread::get_id())
        {
            --m_refusedAcquires;
            return;
        }
        if (m_owner.load() != std::this_thread::get_id())
        {
            detail::bugCheck(SPIN_LOCK_NOT_OWNED,
                             "WdfSpinLockRelease of a spin lock the caller does not hold");
            return;
        }
        // Read before unlocking, because the next holder overwrites `m_savedIrql` as soon as it
        // gets the mutex.
        KIRQL previous = m_savedIrql;
        // Owner and held count are cleared before the unlock so the next acquirer never sees a
        // stale owner.
        m_owner = std::thread::id();
        --detail::spinLocksHeld();
        m_mutex.unlock();
        // The IRQL is lowered only after the unlock, the reverse of the order in `acquire`.
        detail::setCurrentIrql(previous);
    }

private:
    std::mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    KIRQL m_savedIrql = PASSIVE_LEVEL;
    // Acquires the owner made while already holding the lock; each one absorbs one release.
    int m_refusedAcquires = 0;
};

// A synchronization event underneath: waiting for it is taking the lock, setting it is giving
// the lock back. Each thread counts the wait locks it holds, so that completing a request under
// one is reported.
class FxWaitLock : public FxObject
{
public:
    static constexpr ObjectKind KIND = ObjectKind::WaitLock;

    FxWaitLock() : FxObject(ObjectKind::WaitLock)
    {
        KeInitializeEvent(&m_free, SynchronizationEvent, TRUE);
    }

    // A zero timeout polls and is allowed at any IRQL; any other wait needs passive level, else
    // STATUS_TIMEOUT. A null timeout waits without limit. Only STATUS_SUCCESS marks the lock held.
    NTSTATUS acquire(LONGLONG* timeout)
    {
        const bool polling = timeout != nullptr && *timeout == 0;
        if (!polling && !detail::checkIrqlAtMost(PASSIVE_LEVEL, "WdfWaitLockAcquire"))
        {
            return STATUS_TIMEOUT;
        }
        LARGE_INTEGER limit{};
        if (timeout != nullptr)
        {
            limit.QuadPart = *timeout;
        }
        NTSTATUS status = KeWaitForSingleObject(&m_free, Executive, KernelMode, FALSE,
                                                timeout != nullptr ? &limit : nullptr);
        if (status == STATUS_SUCCESS)
        {
            m_held = true;
            ++detail::waitLocksHeld();
        }
        return status;
    }

    // The exchange makes a second release report the error, so the event is not set twice. Release
    // does not check which thread acquired the lock.
    void release()
    {
        if (!m_held.exchange(false))
        {
            detail::bugCheck(SPIN_LOCK_NOT_OWNED, "WdfWaitLockRelease of a wait lock nobody holds");
            return;
        }
        --detail::waitLocksHeld();
        KeSetEvent(&m_free, IO_NO_INCREMENT, FALSE);
    }

private:
    KEVENT m_free;
    std::atomic<bool> m_held{false};
};

// A kernel timer whose expiry queues `m_dpc`, whose routine `expired` calls the driver's timer
// callback. `m_disposed`, guarded by the framework mutex, stops both new starts and callbacks that
// have not yet begun. `m_running` lets other threads wait for a running callback, and
// `m_runningOn` catches calls made from inside it.
class FxTimer : public FxObject
{
public:
    static constexpr ObjectKind KIND = ObjectKind::Timer;

    explicit FxTimer(const WDF_TIMER_CONFIG& config) : FxObject(ObjectKind::Timer), m_config(config)
    {
        KeInitializeDpc(&m_dpc, expired, this);
        m_timer.dpc = &m_dpc;
    }

    // Neither the timer nor the DPC may fire into a destroyed object.
    ~FxTimer() override
    {
        detail::kernelQueues().cancelTimer(&m_timer);
        KeRemoveQueueDpc(&m_dpc);
    }

    // Refused once disposed. The period in milliseconds is scaled by MILLISECOND_TIME, and the
    // result is that of `setTimer`.
    bool start(LONGLONG dueTime)
    {
        {
            std::lock_guard lock(frameworkMutex());
            if (m_disposed)
            {
                return false;
            }
        }
        LONGLONG period = static_cast<LONGLONG>(m_config.Period) * MILLISECOND_TIME;
        return detail::kernelQueues().setTimer(&m_timer, detail::deadlineFrom(dueTime), period);
    }

    // TRUE when the timer was armed or its DPC was queued. Waiting holds a reference so the timer
    // outlives the block. A wait from inside its own callback is reported instead of blocking
    // forever.
    bool stop(bool wait)
    {
        bool wasArmed = detail::kernelQueues().cancelTimer(&m_timer);
        bool wasQueued = KeRemoveQueueDpc(&m_dpc) != FALSE;
        if (wait)
        {
            if (m_runningOn.load() == std::this_thread::get_id())
            {
                violation("WdfTimerStop with wait from the timer's own callback");
            }
            else if (detail::checkIrqlAtMost(PASSIVE_LEVEL, "WdfTimerStop with wait"))
            {
                reference();
                detail::currentScheduler().block([&] { return !m_running.load(); }, std::nullopt);
                release();
            }
        }
        return wasArmed || wasQueued;
    }

protected:
    // Marked disposed first, so a DPC that has not yet taken the mutex skips the callback. It
    // waits only where waiting is allowed: at passive level and outside its own callback.
    void dispose() override
    {
        {
            std::lock_guard lock(frameworkMutex());
            m_disposed = true;
        }
        bool canWait = detail::currentIrql() == PASSIVE_LEVEL &&
                       m_runningOn.load() != std::this_thread::get_id();
        stop(canWait);
    }

private:
    // The disposed check and the reference are taken under the same mutex that `dispose` uses, so
    // a callback is either skipped or runs holding its own reference.
    static VOID expired(KDPC*, PVOID context, PVOID, PVOID)
    {
        auto* timer = static_cast<FxTimer*>(context);
        {
            std::lock_guard lock(frameworkMutex());
            if (timer->m_disposed)
            {
                return;
            }
            timer->reference();
            timer->m_running = true;
            timer->m_runningOn = std::this_thread::get_id();
        }
        timer->m_config.EvtTimerFunc(static_cast<WDFTIMER>(timer->handle()));
        timer->m_runningOn = std::thread::id();
        timer->m_running = false;
        wakeWaiters();
        // Last, so nothing is read from the timer after its reference is dropped.
        timer->release();
    }

    WDF_TIMER_CONFIG m_config;
    detail::KernelTimer m_timer;
    KDPC m_dpc;
    std::atomic<bool> m_running{false};
    std::atomic<std::thread::id> m_runningOn{};
    bool m_disposed = false;
};

// Work is coalesced: while an item is queued, further enqueues are ignored. A reference is held
// from enqueue until `run`, and `run` clears `m_queued` before the callback so the callback can
// enqueue the item again. `m_queued`, `m_running` and `m_disposed` are guarded by the framework
// mutex.
class FxWorkItem : public FxObject
{
public:
    static constexpr ObjectKind KIND = ObjectKind::WorkItem;

    explicit FxWorkItem(const WDF_WORKITEM_CONFIG& config)
        : FxObject(ObjectKind::WorkItem), m_config(config)
    {
    }

    // Example: two enqueues before the worker runs give one callback and one reference.
    void enqueue()
    {
        {
            std::lock_guard lock(frameworkMutex());
            if (m_queued || m_disposed)
            {
                return;
            }
            m_queued = true;
            reference(); // kept until the callback has run
        }
        detail::currentScheduler().queueWork([this] { run(); });
    }

    // Waits until the item is neither queued nor running; this needs passive level and is refused
    // from its own callback.
    void flush()
    {
        if (m_runningOn.load() == std::this_thread::get_id())
        {
            violation("WdfWorkItemFlush from the work item's own callback");
            return;
        }
        if (!detail::checkIrqlAtMost(PASSIVE_LEVEL, "WdfWorkItemFlush"))
        {
            return;
        }
        reference(); // the callback may delete the item while we wait
        detail::currentScheduler().block(
            [&]
            {
                std::lock_guard lock(frameworkMutex());
                return !m_queued && !m_running;
            },
            std::nullopt);
        release();
    }

protected:
    void dispose() override
    {
        // Deleted from its own callback: the callback's reference keeps it until it returns.
        if (m_runningOn.load() != std::this_thread::get_id() &&
            detail::currentIrql() == PASSIVE_LEVEL)
        {
            flush();
        }
        std::lock_guard lock(frameworkMutex());
        m_disposed = true;
    }

private:
    // A disposed item skips its callback but still drops the enqueue reference.
    void run()
    {
        bool call;
        {
            std::lock_guard lock(frameworkMutex());
            m_queued = false;
            call = !m_disposed;
            m_running = call;
        }
        if (call)
        {
            m_runningOn = std::this_thread::get_id();
            m_config.EvtWorkItemFunc(static_cast<WDFWORKITEM>(handle()));
            m_runningOn = std::thread::id();
            // `m_running` is cleared under the mutex because the flush predicate reads it under
            // the same mutex.
            std::lock_guard lock(frameworkMutex());
            m_running = false;
        }
        wakeWaiters();
        release();
    }

    WDF_WORKITEM_CONFIG m_config;
    bool m_queued = false;
    bool m_running = false;
    std::atomic<std::thread::id> m_runningOn{};
    bool m_disposed = false;
};

} // namespace
} // namespace km::fx

using namespace km::fx;

// Spin locks and wait locks fall back to the current driver as parent. The handle is written even
// on failure, and is then null.
NTSTATUS WdfSpinLockCreate(PWDF_OBJECT_ATTRIBUTES spinLockAttributes, WDFSPINLOCK* spinLock)
{
    FxObject* parent = spinLockAttributes != nullptr && spinLockAttributes->ParentObject != nullptr
                           ? lookup(spinLockAttributes->ParentObject, nullptr, "WdfSpinLockCreate")
                           : FxDriver::current();
    WDFOBJECT handle = nullptr;
    NTSTATUS status = registerObject(new FxSpinLock(), parent, spinLockAttributes, &handle);
    *spinLock = static_cast<WDFSPINLOCK>(handle);
    return status;
}

VOID WdfSpinLockAcquire(WDFSPINLOCK spinLock)
{
    if (FxSpinLock* lock = resolve<FxSpinLock>(spinLock, "WdfSpinLockAcquire"))
    {
        lock->acquire();
    }
}

VOID WdfSpinLockRelease(WDFSPINLOCK spinLock)
{
    if (FxSpinLock* lock = resolve<FxSpinLock>(spinLock, "WdfSpinLockRelease"))
    {
        lock->release();
    }
}

NTSTATUS WdfWaitLockCreate(PWDF_OBJECT_ATTRIBUTES lockAttributes, WDFWAITLOCK* lock)
{
    FxObject* parent = lockAttributes != nullptr && lockAttributes->ParentObject != nullptr
                           ? lookup(lockAttributes->ParentObject, nullptr, "WdfWaitLockCreate")
                           : FxDriver::current();
    WDFOBJECT handle = nullptr;
    NTSTATUS status = registerObject(new FxWaitLock(), parent, lockAttributes, &handle);
    *lock = static_cast<WDFWAITLOCK>(handle);
    return status;
}

// An unknown handle gives STATUS_INVALID_PARAMETER.
NTSTATUS WdfWaitLockAcquire(WDFWAITLOCK lock, LONGLONG* timeout)
{
    FxWaitLock* object = resolve<FxWaitLock>(lock, "WdfWaitLockAcquire");
    return object != nullptr ? object->acquire(timeout) : STATUS_INVALID_PARAMETER;
}

VOID WdfWaitLockRelease(WDFWAITLOCK lock)
{
    if (FxWaitLock* object = resolve<FxWaitLock>(lock, "WdfWaitLockRelease"))
    {
        object->release();
    }
}

NTSTATUS WdfTimerCreate(PWDF_TIMER_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes,
                        WDFTIMER* timer)
{
    *timer = nullptr;
    // `Size` must match exactly and the callback is required; `*timer` stays null on every
    // failure.
    if (config == nullptr || config->Size != sizeof(WDF_TIMER_CONFIG) ||
        config->EvtTimerFunc == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    FxObject* parent = requiredParent(attributes, "WdfTimerCreate");
    WDFOBJECT handle = nullptr;
    NTSTATUS status = registerObject(new FxTimer(*config), parent, attributes, &handle);
    *timer = static_cast<WDFTIMER>(handle);
    return status;
}

// FALSE for an unknown handle, a disposed timer or a refused `setTimer`.
BOOLEAN WdfTimerStart(WDFTIMER timer, LONGLONG dueTime)
{
    FxTimer* object = resolve<FxTimer>(timer, "WdfTimerStart");
    return object != nullptr && object->start(dueTime) ? TRUE : FALSE;
}

BOOLEAN WdfTimerStop(WDFTIMER timer, BOOLEAN wait)
{
    FxTimer* object = resolve<FxTimer>(timer, "WdfTimerStop");
    return object != nullptr && object->stop(wait != FALSE) ? TRUE : FALSE;
}

WDFOBJECT WdfTimerGetParentObject(WDFTIMER timer)
{
    FxTimer* object = resolve<FxTimer>(timer, "WdfTimerGetParentObject");
    // Null when the handle is unknown or the timer has no parent.
    return object == nullptr || object->parent() == nullptr ? nullptr : object->parent()->handle();
}

NTSTATUS WdfWorkItemCreate(PWDF_WORKITEM_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes,
                           WDFWORKITEM* workItem)
{
    *workItem = nullptr;
    // Same rules as timer creation: exact `Size`, a callback, and a parent object.
    if (config == nullptr || config->Size != sizeof(WDF_WORKITEM_CONFIG) ||
        config->EvtWorkItemFunc == nullptr)
    {
        return STATUS_INVALID_PARAMETER;
    }
    FxObject* parent = requiredParent(attributes, "WdfWorkItemCreate");
    WDFOBJECT handle = nullptr;
    NTSTATUS status = registerObject(new FxWorkItem(*config), parent, attributes, &handle);
    *workItem = static_cast<WDFWORKITEM>(handle);
    return status;
}

VOID WdfWorkItemEnqueue(WDFWORKITEM workItem)
{
    if (FxWorkItem* object = resolve<FxWorkItem>(workItem, "WdfWorkItemEnqueue"))
    {
        object->enqueue();
    }
}

WDFOBJECT WdfWorkItemGetParentObject(WDFWORKITEM workItem)
{
    FxWorkItem* object = resolve<FxWorkItem>(workItem, "WdfWorkItemGetParentObject");
    return object == nullptr || object->parent() == nullptr ? nullptr : object->parent()->handle();
}

VOID WdfWorkItemFlush(WDFWORKITEM workItem)
{
    if (FxWorkItem* object = resolve<FxWorkItem>(workItem, "WdfWorkItemFlush"))
    {
        object->flush();
    }
}
