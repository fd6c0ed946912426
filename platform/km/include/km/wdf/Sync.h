// Framework spin locks, timers and work items.
#pragma once

#include <km/wdf/Types.h>

NTSTATUS WdfSpinLockCreate(PWDF_OBJECT_ATTRIBUTES spinLockAttributes, WDFSPINLOCK* spinLock);
// Raises to DISPATCH_LEVEL until the release.
VOID WdfSpinLockAcquire(WDFSPINLOCK spinLock);
VOID WdfSpinLockRelease(WDFSPINLOCK spinLock);

// A lock for PASSIVE_LEVEL code, which may wait while holding it.
NTSTATUS WdfWaitLockCreate(PWDF_OBJECT_ATTRIBUTES lockAttributes, WDFWAITLOCK* lock);
// Waits (PASSIVE_LEVEL) until the lock is free; with a timeout (100 ns units, negative
// relative, 0 to only try) STATUS_TIMEOUT when it stayed taken.
NTSTATUS WdfWaitLockAcquire(WDFWAITLOCK lock, LONGLONG* timeout);
VOID WdfWaitLockRelease(WDFWAITLOCK lock);

using EVT_WDF_TIMER = VOID(WDFTIMER timer);
using PFN_WDF_TIMER = EVT_WDF_TIMER*;

struct WDF_TIMER_CONFIG
{
    ULONG Size;
    PFN_WDF_TIMER EvtTimerFunc;
    ULONG Period; // milliseconds; 0 for a one-shot timer
    BOOLEAN AutomaticSerialization;
    ULONG TolerableDelay;
    BOOLEAN UseHighResolutionTimer;
};
using PWDF_TIMER_CONFIG = WDF_TIMER_CONFIG*;

inline VOID WDF_TIMER_CONFIG_INIT(PWDF_TIMER_CONFIG config, PFN_WDF_TIMER evtTimerFunc)
{
    std::memset(config, 0, sizeof(*config));
    config->Size = sizeof(*config);
    config->EvtTimerFunc = evtTimerFunc;
    config->AutomaticSerialization = TRUE;
}

inline VOID WDF_TIMER_CONFIG_INIT_PERIODIC(PWDF_TIMER_CONFIG config, PFN_WDF_TIMER evtTimerFunc,
                                           ULONG period)
{
    WDF_TIMER_CONFIG_INIT(config, evtTimerFunc);
    config->Period = period;
}

// The attributes must name a parent (a device, a queue or an object of the device).
NTSTATUS WdfTimerCreate(PWDF_TIMER_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes,
                        WDFTIMER* timer);
// Due time in 100 ns units, negative relative; TRUE when the timer was already armed.
BOOLEAN WdfTimerStart(WDFTIMER timer, LONGLONG dueTime);
// TRUE when the timer was armed. With wait (PASSIVE_LEVEL only) also waits for a running
// callback and queued DPCs of the timer.
BOOLEAN WdfTimerStop(WDFTIMER timer, BOOLEAN wait);
WDFOBJECT WdfTimerGetParentObject(WDFTIMER timer);

using EVT_WDF_WORKITEM = VOID(WDFWORKITEM workItem);
using PFN_WDF_WORKITEM = EVT_WDF_WORKITEM*;

struct WDF_WORKITEM_CONFIG
{
    ULONG Size;
    PFN_WDF_WORKITEM EvtWorkItemFunc;
    BOOLEAN AutomaticSerialization;
};
using PWDF_WORKITEM_CONFIG = WDF_WORKITEM_CONFIG*;

inline VOID WDF_WORKITEM_CONFIG_INIT(PWDF_WORKITEM_CONFIG config, PFN_WDF_WORKITEM evtWorkItemFunc)
{
    std::memset(config, 0, sizeof(*config));
    config->Size = sizeof(*config);
    config->EvtWorkItemFunc = evtWorkItemFunc;
    config->AutomaticSerialization = TRUE;
}

// The attributes must name a parent. A work item may delete itself from its callback.
NTSTATUS WdfWorkItemCreate(PWDF_WORKITEM_CONFIG config, PWDF_OBJECT_ATTRIBUTES attributes,
                           WDFWORKITEM* workItem);
VOID WdfWorkItemEnqueue(WDFWORKITEM workItem);
WDFOBJECT WdfWorkItemGetParentObject(WDFWORKITEM workItem);
VOID WdfWorkItemFlush(WDFWORKITEM workItem);
