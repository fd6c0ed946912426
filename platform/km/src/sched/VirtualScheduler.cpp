/*
 * Drives a simulated clock that moves only when asked, on the caller's thread. Each step adds one
 * microframe, runs every hook for the new frame, expires timers when the time falls on a tick of
 * the timer resolution, then drains DPCs and work items. DPCs and work items wait while a stall is
 * in effect. block() advances the clock itself until its condition holds, its deadline tick comes
 * or the deadlock limit trips.
 */
#include "KernelQueues.h"

#include <km/TimerResolution.h>
#include <km/VirtualScheduler.h>

namespace km
{

using namespace detail;

VirtualScheduler::VirtualScheduler() : m_now(BOOT_TIME) {}

VirtualScheduler::~VirtualScheduler() = default;

LONGLONG VirtualScheduler::now() const
{
    return m_now;
}

uint64_t VirtualScheduler::microframe() const
{
    // Counted from time zero, not from BOOT_TIME.
    return static_cast<uint64_t>(m_now / MICROFRAME_TIME);
}

// The work estimate is ignored, as every hook is called in every microframe anyway.
uint64_t VirtualScheduler::addMicroframeHook(MicroframeHook hook, MicroframeWork)
{
    std::lock_guard lock(m_hookMutex);
    uint64_t id = m_nextHookId++;
    m_hooks.push_back({id, std::move(hook), false});
    return id;
}

void VirtualScheduler::removeMicroframeHook(uint64_t id)
{
    std::lock_guard lock(m_hookMutex);
    for (auto it = m_hooks.begin(); it != m_hooks.end(); ++it)
    {
        if (it->id == id)
        {
            // runHooks walks the hooks by index, so erasing during a pass would shift the ones it
            // has yet to reach.
            if (m_inHooks)
            {
                it->removed = true; // erased once the running pass is over
            }
            else
            {
                m_hooks.erase(it);
            }
            return;
        }
    }
}

bool VirtualScheduler::stalled() const
{
    return m_now < m_stallUntil;
}

void VirtualScheduler::runHooks()
{
    {
        std::lock_guard lock(m_hookMutex);
        m_inHooks = true;
    }
    uint64_t frame = microframe();
    // The index is checked under the lock on each turn, so a hook added during the pass still runs
    // in it; the hook is copied out so it runs without the lock and may add or remove hooks
    // itself.
    for (size_t i = 0;; ++i)
    {
        MicroframeHook hook;
        {
            std::lock_guard lock(m_hookMutex);
            if (i >= m_hooks.size())
            {
                break;
            }
            if (m_hooks[i].removed)
            {
                continue;
            }
            hook = m_hooks[i].hook;
        }
        {
            IrqlScope dispatch(DISPATCH_LEVEL);
            OwnLocksScope ownLocks;
            hook(frame);
        }
        // DPCs a hook queued run before the next hook sees the frame.
        drainDpcs();
    }
    std::lock_guard lock(m_hookMutex);
    m_inHooks = false;
    std::erase_if(m_hooks, [](const Hook& hook) { return hook.removed; });
}

void VirtualScheduler::drainDpcs()
{
    // A DPC that leads back here does not nest a second drain; while stalled, queued DPCs stay
    // queued.
    if (m_inDpcs || stalled())
    {
        return;
    }
    m_inDpcs = true;
    while (KDPC* dpc = kernelQueues().popDpc())
    {
        runDpc(dpc);
    }
    m_inDpcs = false;
}

bool VirtualScheduler::runOneWorkItem()
{
    // Work items neither run during a stall nor from inside a DPC.
    if (stalled() || m_inDpcs)
    {
        return false;
    }
    std::function<void()> work;
    if (!kernelQueues().popWork(work))
    {
        return false;
    }
    {
        IrqlScope passive(PASSIVE_LEVEL);
        OwnLocksScope ownLocks;
        work();
    }
    drainDpcs();
    return true;
}

void VirtualScheduler::drainAll()
{
    drainDpcs();
    while (runOneWorkItem())
    {
    }
}

void VirtualScheduler::settle()
{
    drainAll();
}

void VirtualScheduler::runMicroframe()
{
    // The clock moves first, so the hooks see the new frame.
    m_now += MICROFRAME_TIME;
    runHooks();
    // Timers fall due on clock ticks, which come at the timer resolution in effect.
    if (m_now % currentTimerResolution() == 0)
    {
        kernelQueues().expireTimers(m_now);
    }
    drainAll();
}

void VirtualScheduler::runMicroframes(uint64_t count)
{
    settle();
    for (uint64_t i = 0; i < count; ++i)
    {
        runMicroframe();
    }
}

void VirtualScheduler::runFor(LONGLONG duration)
{
    settle();
    LONGLONG end = m_now + duration;
    // Only whole microframes run, so a duration of one and a half microframes runs two.
    while (m_now < end)
    {
        runMicroframe();
    }
}

bool VirtualScheduler::runUntil(const std::function<bool()>& done, LONGLONG limit)
{
    settle();
    LONGLONG end = m_now + limit;
    while (!done())
    {
        // A limit of zero returns false at once unless done() already holds after settling.
        if (m_now >= end)
        {
            return false;
        }
        runMicroframe();
    }
    return true;
}

void VirtualScheduler::stallDpcs(LONGLONG duration)
{
    // A later call replaces the earlier stall; a duration of zero or less ends it.
    m_stallUntil = m_now + duration;
}

bool VirtualScheduler::block(const std::function<bool()>& satisfied,
                             std::optional<LONGLONG> deadline)
{
    LONGLONG start = m_now;
    bool settled = false;
    for (;;)
    {
        {
            std::lock_guard lock(dispatcherLock());
            if (satisfied())
            {
                return true;
            }
        }
        // The first miss drains what is queued without moving the clock, then checks again.
        if (!settled)
        {
            // What is already queued runs first, at the current time.
            settle();
            settled = true;
            continue;
        }
        // A timed wait ends on the first clock tick at or after its deadline.
        if (deadline && m_now >= *deadline && m_now % currentTimerResolution() == 0)
        {
            return false;
        }
        // The deadlock limit counts from the start of this wait.
        if (!deadline && m_now - start >= m_deadlockLimit)
        {
            bugCheck(VIRTUAL_CLOCK_DEADLOCK,
                     "a wait without a timeout was not satisfied within the deadlock limit");
            return false;
        }
        runMicroframe();
    }
}

} // namespace km
