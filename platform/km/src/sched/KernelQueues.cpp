/*
 * Keeps the DPC queue, the work-item queue and the kernel timers under one mutex. Insertions tell
 * the current scheduler, after the lock is released, that something is ready. Expired timers are
 * turned into queued DPCs. runDpc executes a DPC at DISPATCH_LEVEL and checks that it left the
 * spin locks it found. reset drops everything, and frees the holders that back function DPCs.
 */
#include "KernelQueues.h"

#include <algorithm>

namespace km::detail
{
namespace
{

constexpr ULONG DPC_MAGIC = 0x43504444; // "DDPC"

// Pairs a KDPC with a std::function, so arbitrary code can run as a DPC. The holder is
// heap-allocated and freed by runFunctionDpc, or by reset if it never runs.
struct FunctionDpc
{
    KDPC dpc;
    std::function<void()> routine;
};

VOID runFunctionDpc(KDPC*, PVOID context, PVOID, PVOID)
{
    auto* holder = static_cast<FunctionDpc*>(context);
    // The routine is moved out before the holder is deleted, so it stays valid while it runs after
    // the holder is gone.
    std::function<void()> routine = std::move(holder->routine);
    delete holder;
    routine();
}

} // namespace

bool KernelQueues::insertDpc(KDPC* dpc)
{
    {
        std::lock_guard lock(m_mutex);
        // A DPC already queued is not added again. The caller gets false and the queue keeps one
        // entry.
        if (dpc->Inserted)
        {
            return false;
        }
        dpc->Inserted = 1;
        m_dpcs.push_back(dpc);
        // m_dpcCount mirrors the queue size as an atomic, so popDpc can see an empty queue without
        // taking the lock.
        m_dpcCount = m_dpcs.size();
    }
    if (hasScheduler())
    {
        currentScheduler().dpcQueued();
    }
    return true;
}

bool KernelQueues::removeDpc(KDPC* dpc)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_dpcs.begin(), m_dpcs.end(), dpc);
    if (it == m_dpcs.end())
    {
        return false;
    }
    m_dpcs.erase(it);
    m_dpcCount = m_dpcs.size();
    dpc->Inserted = 0;
    return true;
}

KDPC* KernelQueues::popDpc()
{
    if (m_dpcCount.load() == 0)
    {
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    if (m_dpcs.empty())
    {
        return nullptr;
    }
    KDPC* dpc = m_dpcs.front();
    m_dpcs.pop_front();
    m_dpcCount = m_dpcs.size();
    // The flag is cleared before the DPC runs, so its routine can queue it again.
    dpc->Inserted = 0;
    return dpc;
}

bool KernelQueues::hasDpcs()
{
    std::lock_guard lock(m_mutex);
    return !m_dpcs.empty();
}

void KernelQueues::pushWork(std::function<void()> work)
{
    {
        std::lock_guard lock(m_mutex);
        m_work.push_back(std::move(work));
    }
    if (hasScheduler())
    {
        currentScheduler().workQueued();
    }
}

bool KernelQueues::popWork(std::function<void()>& work)
{
    std::lock_guard lock(m_mutex);
    if (m_work.empty())
    {
        return false;
    }
    work = std::move(m_work.front());
    m_work.pop_front();
    return true;
}

bool KernelQueues::hasWork()
{
    std::lock_guard lock(m_mutex);
    return !m_work.empty();
}

// Returns whether the timer was already set. Setting it again moves its due time and order instead
// of adding a second entry. Each set takes a new order number, and that number breaks ties between
// equal due times.
bool KernelQueues::setTimer(KernelTimer* timer, LONGLONG due, LONGLONG period)
{
    bool wasInserted;
    {
        std::lock_guard lock(m_mutex);
        wasInserted = timer->inserted;
        timer->due = due;
        timer->period = period;
        timer->order = ++m_order;
        if (!wasInserted)
        {
            timer->inserted = true;
            m_timers.push_back(timer);
        }
    }
    if (hasScheduler())
    {
        currentScheduler().dpcQueued();
    }
    return wasInserted;
}

bool KernelQueues::cancelTimer(KernelTimer* timer)
{
    std::lock_guard lock(m_mutex);
    if (!timer->inserted)
    {
        return false;
    }
    timer->inserted = false;
    m_timers.erase(std::find(m_timers.begin(), m_timers.end(), timer));
    return true;
}

size_t KernelQueues::expireTimers(LONGLONG now)
{
    std::vector<KernelTimer*> due;
    {
        std::lock_guard lock(m_mutex);
        for (KernelTimer* timer : m_timers)
        {
            if (timer->due <= now)
            {
                due.push_back(timer);
            }
        }
        // Due timers fire in due-time order, and timers with equal due times fire in the order
        // they were set.
        std::sort(due.begin(), due.end(),
                  [](const KernelTimer* a, const KernelTimer* b)
                  { return a->due != b->due ? a->due < b->due : a->order < b->order; });
        for (KernelTimer* timer : due)
        {
            if (timer->period > 0)
            {
                // A periodic timer skips forward past now by whole periods. For example, due 100,
                // period 30 and now 170 steps through 130 and 160 to 190. Missed periods collapse
                // into one DPC.
                while (timer->due <= now)
                {
                    timer->due += timer->period;
                }
            }
            else
            {
                timer->inserted = false;
                m_timers.erase(std::find(m_timers.begin(), m_timers.end(), timer));
            }
        }
    }
    for (KernelTimer* timer : due)
    {
        // The DPCs are queued outside the lock, because insertDpc takes the same mutex. A timer
        // whose DPC is still queued is not queued twice.
        insertDpc(timer->dpc);
    }
    return due.size();
}

// Returns the earliest due time among the set timers, or nothing when no timer is set.
std::optional<LONGLONG> KernelQueues::nextTimerDue()
{
    std::lock_guard lock(m_mutex);
    std::optional<LONGLONG> next;
    for (KernelTimer* timer : m_timers)
    {
        if (!next || timer->due < *next)
        {
            next = timer->due;
        }
    }
    return next;
}

void KernelQueues::reset()
{
    std::lock_guard lock(m_mutex);
    for (KDPC* dpc : m_dpcs)
    {
        dpc->Inserted = 0;
        // Holders for function DPCs are freed here, because their routine will never run to free
        // them. Other DPCs belong to their callers and are only marked as not queued.
        if (dpc->DeferredRoutine == runFunctionDpc)
        {
            delete static_cast<FunctionDpc*>(dpc->DeferredContext);
        }
    }
    m_dpcs.clear();
    m_dpcCount = 0;
    m_work.clear();
    for (KernelTimer* timer : m_timers)
    {
        timer->inserted = false;
    }
    m_timers.clear();
}

KernelQueues& kernelQueues()
{
    static KernelQueues queues;
    return queues;
}

void runDpc(KDPC* dpc)
{
    IrqlScope dispatch(DISPATCH_LEVEL);
    OwnLocksScope ownLocks;
    // If the routine returns holding a different number of spin locks than it started with, a bug
    // check is raised and the count is restored. This keeps one faulty DPC from upsetting the lock
    // accounting of later ones.
    int locksBefore = spinLocksHeld();
    dpc->DeferredRoutine(dpc, dpc->DeferredContext, dpc->SystemArgument1, dpc->SystemArgument2);
    if (spinLocksHeld() != locksBefore)
    {
        bugCheck(km::SPIN_LOCK_ALREADY_OWNED, "a DPC returned with a spin lock still held");
        spinLocksHeld() = locksBefore;
    }
}

void queueFunctionDpc(std::function<void()> routine)
{
    auto* holder = new FunctionDpc();
    holder->routine = std::move(routine);
    KeInitializeDpc(&holder->dpc, runFunctionDpc, holder);
    kernelQueues().insertDpc(&holder->dpc);
}

} // namespace km::detail

using namespace km::detail;

VOID KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE deferredRoutine, PVOID deferredContext)
{
    dpc->DeferredRoutine = deferredRoutine;
    dpc->DeferredContext = deferredContext;
    dpc->SystemArgument1 = nullptr;
    dpc->SystemArgument2 = nullptr;
    dpc->Inserted = 0;
    // The magic value marks the DPC as initialised. KeInsertQueueDpc checks for it.
    dpc->Magic = DPC_MAGIC;
}

BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2)
{
    if (dpc->Magic != DPC_MAGIC)
    {
        bugCheck(km::INVALID_KERNEL_OBJECT, "KeInsertQueueDpc of an uninitialised DPC");
        return FALSE;
    }
    // The Inserted check comes before the arguments are written, so a DPC that is already queued
    // keeps the arguments it was queued with.
    if (dpc->Inserted)
    {
        return FALSE;
    }
    dpc->SystemArgument1 = systemArgument1;
    dpc->SystemArgument2 = systemArgument2;
    return kernelQueues().insertDpc(dpc) ? TRUE : FALSE;
}

BOOLEAN KeRemoveQueueDpc(PRKDPC dpc)
{
    return kernelQueues().removeDpc(dpc) ? TRUE : FALSE;
}
