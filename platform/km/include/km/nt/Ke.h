// Kernel routines: interrupt request levels, dispatcher objects (events, semaphores), waits,
// delays, deferred procedure calls, time and the performance counter.
#pragma once

#include <km/nt/Status.h>

enum EVENT_TYPE
{
    NotificationEvent = 0,
    SynchronizationEvent = 1,
};

enum KWAIT_REASON
{
    Executive = 0,
    UserRequest = 6,
};

// Common head of every object that can be waited on. Type and Magic let the stand-in tell an
// initialised object from stray memory.
struct DISPATCHER_HEADER
{
    UCHAR Type;
    UCHAR Flags;
    USHORT Reserved;
    LONG SignalState;
    ULONG Magic;
};

struct KEVENT
{
    DISPATCHER_HEADER Header;
};
using PKEVENT = KEVENT*;
using PRKEVENT = KEVENT*;

struct KSEMAPHORE
{
    DISPATCHER_HEADER Header;
    LONG Limit;
};
using PKSEMAPHORE = KSEMAPHORE*;
using PRKSEMAPHORE = KSEMAPHORE*;

KIRQL KeGetCurrentIrql();
VOID KeRaiseIrql(KIRQL newIrql, PKIRQL oldIrql);
VOID KeLowerIrql(KIRQL newIrql);
KIRQL KeRaiseIrqlToDpcLevel();

VOID KeInitializeEvent(PRKEVENT event, EVENT_TYPE type, BOOLEAN state);
LONG KeSetEvent(PRKEVENT event, KPRIORITY increment, BOOLEAN wait);
LONG KeResetEvent(PRKEVENT event);
VOID KeClearEvent(PRKEVENT event);
LONG KeReadStateEvent(PRKEVENT event);

VOID KeInitializeSemaphore(PRKSEMAPHORE semaphore, LONG count, LONG limit);
// Raises STATUS_SEMAPHORE_LIMIT_EXCEEDED when the count would pass the limit.
LONG KeReleaseSemaphore(PRKSEMAPHORE semaphore, KPRIORITY increment, LONG adjustment, BOOLEAN wait);
LONG KeReadStateSemaphore(PRKSEMAPHORE semaphore);

// Timeout: null waits for ever, a negative value is relative, a positive one absolute (system
// time), zero only tests. STATUS_SUCCESS or STATUS_TIMEOUT. Only a zero timeout is allowed at
// DISPATCH_LEVEL.
NTSTATUS KeWaitForSingleObject(PVOID object, KWAIT_REASON waitReason, KPROCESSOR_MODE waitMode,
                               BOOLEAN alertable, PLARGE_INTEGER timeout);
NTSTATUS KeDelayExecutionThread(KPROCESSOR_MODE waitMode, BOOLEAN alertable,
                                PLARGE_INTEGER interval);

// The performance counter runs at 10 MHz.
LARGE_INTEGER KeQueryPerformanceCounter(PLARGE_INTEGER performanceFrequency);
ULONGLONG KeQueryInterruptTime();
VOID KeQuerySystemTime(PLARGE_INTEGER currentTime);
ULONG KeQueryTimeIncrement();

struct KDPC;
using KDEFERRED_ROUTINE = VOID(KDPC* dpc, PVOID deferredContext, PVOID systemArgument1,
                               PVOID systemArgument2);
using PKDEFERRED_ROUTINE = KDEFERRED_ROUTINE*;

struct KDPC
{
    PKDEFERRED_ROUTINE DeferredRoutine;
    PVOID DeferredContext;
    PVOID SystemArgument1;
    PVOID SystemArgument2;
    volatile LONG Inserted;
    ULONG Magic;
};
using PKDPC = KDPC*;
using PRKDPC = KDPC*;

VOID KeInitializeDpc(PRKDPC dpc, PKDEFERRED_ROUTINE deferredRoutine, PVOID deferredContext);
// FALSE when the DPC is already queued.
BOOLEAN KeInsertQueueDpc(PRKDPC dpc, PVOID systemArgument1, PVOID systemArgument2);
BOOLEAN KeRemoveQueueDpc(PRKDPC dpc);
