#include "../Internal.h"

#include <rt/Priorities.h>

#include <atomic>
#include <cstdio>
#include <pthread.h>
#include <sched.h>

namespace km::detail
{
namespace
{
thread_local KIRQL t_irql = PASSIVE_LEVEL;
thread_local int t_spinLocks = 0;
thread_local int t_waitLocks = 0;

std::atomic<bool> g_dispatchRunsRealTime{false};
// The scheduling a thread had before raising to DISPATCH_LEVEL took it to the kernel's priority.
thread_local bool t_raisedPriority = false;
thread_local int t_savedPolicy = SCHED_OTHER;
thread_local sched_param t_savedParam{};

// Nothing pre-empts code at DISPATCH_LEVEL but other such code: a thread that raises (to hold a
// spin lock, or to run a completion) runs at the priority of the kernel's DPC thread until it
// lowers again, so that the DPCs waiting for its lock are not held up by ordinary threads.
void enterDispatchPriority()
{
    if (!g_dispatchRunsRealTime.load(std::memory_order_relaxed))
    {
        return;
    }
    const pthread_t self = ::pthread_self();
    int policy = SCHED_OTHER;
    sched_param param{};
    if (::pthread_getschedparam(self, &policy, &param) != 0 ||
        (policy == SCHED_FIFO && param.sched_priority >= qxrt::KERNEL_DISPATCH_PRIORITY))
    {
        return;
    }
    sched_param raised{};
    raised.sched_priority = qxrt::KERNEL_DISPATCH_PRIORITY;
    if (::pthread_setschedparam(self, SCHED_FIFO, &raised) == 0)
    {
        t_savedPolicy = policy;
        t_savedParam = param;
        t_raisedPriority = true;
    }
}

void leaveDispatchPriority()
{
    if (!t_raisedPriority)
    {
        return;
    }
    t_raisedPriority = false;
    ::pthread_setschedparam(::pthread_self(), t_savedPolicy, &t_savedParam);
}
} // namespace

void runDispatchLevelInRealTime(bool realTime)
{
    g_dispatchRunsRealTime = realTime;
}

KIRQL currentIrql()
{
    return t_irql;
}

void setCurrentIrql(KIRQL irql)
{
    const KIRQL before = t_irql;
    t_irql = irql;
    if (before < DISPATCH_LEVEL && irql >= DISPATCH_LEVEL)
    {
        enterDispatchPriority();
    }
    else if (before >= DISPATCH_LEVEL && irql < DISPATCH_LEVEL)
    {
        leaveDispatchPriority();
    }
}

int& spinLocksHeld()
{
    return t_spinLocks;
}

int& waitLocksHeld()
{
    return t_waitLocks;
}

std::string irqlContext()
{
    if (t_spinLocks > 0)
    {
        return "while holding a spin lock";
    }
    if (t_irql >= DISPATCH_LEVEL)
    {
        return "at DISPATCH_LEVEL (in a DPC, a timer or a completion)";
    }
    return "at IRQL " + std::to_string(t_irql);
}

bool checkIrqlAtMost(KIRQL maximum, const char* routine)
{
    if (t_irql <= maximum)
    {
        return true;
    }
    bugCheck(IRQL_NOT_LESS_OR_EQUAL, std::string(routine) + " called " + irqlContext() +
                                         " (allowed up to IRQL " + std::to_string(maximum) + ")");
    return false;
}

} // namespace km::detail

using namespace km::detail;

KIRQL KeGetCurrentIrql()
{
    return currentIrql();
}

VOID KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql)
{
    KIRQL current = currentIrql();
    if (newIrql < current)
    {
        bugCheck(km::IRQL_NOT_GREATER_OR_EQUAL, "KeRaiseIrql to a lower level");
        *oldIrql = current;
        return;
    }
    *oldIrql = current;
    setCurrentIrql(newIrql);
}

VOID KeLowerIrql(KIRQL newIrql)
{
    if (newIrql > currentIrql())
    {
        bugCheck(km::IRQL_NOT_LESS_OR_EQUAL, "KeLowerIrql to a higher level");
        return;
    }
    setCurrentIrql(newIrql);
}

KIRQL KeRaiseIrqlToDpcLevel()
{
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    return old;
}
