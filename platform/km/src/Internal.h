// What the parts of the kernel stand-in share among themselves.
#pragma once

#include <km/BugCheck.h>
#include <km/Nt.h>
#include <km/Scheduler.h>

#include <mutex>
#include <string>

namespace km::detail
{

// Reports a broken rule. Returns only in recording mode; the caller then refuses the call.
void bugCheck(ULONG code, const std::string& message);
void resetBugChecks();

KIRQL currentIrql();
// Raising to DISPATCH_LEVEL also raises the thread to the kernel's real-time priority while the
// real-time scheduler has real time (runDispatchLevelInRealTime(true)); lowering restores it.
void setCurrentIrql(KIRQL irql);
void runDispatchLevelInRealTime(bool realTime);
// Runs a scope at a given level and restores the previous one.
class IrqlScope
{
public:
    explicit IrqlScope(KIRQL irql) : m_saved(currentIrql()) { setCurrentIrql(irql); }
    ~IrqlScope() { setCurrentIrql(m_saved); }
    IrqlScope(const IrqlScope&) = delete;
    IrqlScope& operator=(const IrqlScope&) = delete;

private:
    KIRQL m_saved;
};
// Spin locks the calling thread holds, for clearer reports.
int& spinLocksHeld();
// Framework wait locks the calling thread holds.
int& waitLocksHeld();
// Runs a routine of another context (a DPC, a microframe hook, a work item) that the virtual
// clock runs on the thread of a waiter: the waiter's wait locks are not the routine's.
class OwnLocksScope
{
public:
    OwnLocksScope() : m_saved(waitLocksHeld()) { waitLocksHeld() = 0; }
    ~OwnLocksScope() { waitLocksHeld() = m_saved; }
    OwnLocksScope(const OwnLocksScope&) = delete;
    OwnLocksScope& operator=(const OwnLocksScope&) = delete;

private:
    int m_saved;
};
// Whether the caller runs at or below maximum; reports IRQL_NOT_LESS_OR_EQUAL otherwise.
bool checkIrqlAtMost(KIRQL maximum, const char* routine);
// Whether the calling thread runs a DPC, a hook or holds a spin lock: a description for reports.
std::string irqlContext();

bool isPoolRange(const void* address, size_t length);
void resetPool();
void resetDebugLog();
void resetTimerResolution();
void resetDispatcherObjects();
void resetObjectManager();

// The lock that guards every dispatcher object's state, as the kernel's dispatcher lock does.
std::mutex& dispatcherLock();

Scheduler& currentScheduler();
bool hasScheduler();
// Counts boots: what was made under one kernel is left alone under the next.
uint64_t kernelGeneration();

// System time (100 ns units since 1601) is kernel time plus this offset: boot falls in 2026.
inline constexpr LONGLONG SYSTEM_TIME_OFFSET = 134118720000000000LL;
// Relative (negative) or absolute (positive, system time) timeout in 100 ns units, to a
// kernel time.
LONGLONG deadlineFrom(LONGLONG timeout);

} // namespace km::detail
