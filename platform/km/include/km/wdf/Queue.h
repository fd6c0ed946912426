// Framework I/O queues: how requests reach the driver and wait for it.
#pragma once

#include <km/wdf/Types.h>

// Zero is WdfIoQueueDispatchInvalid, so a config needs a real type, given through
// WDF_IO_QUEUE_CONFIG_INIT; the parallel type is the only one for which that init also writes a
// Settings value.
enum WDF_IO_QUEUE_DISPATCH_TYPE
{
    WdfIoQueueDispatchInvalid = 0,
    WdfIoQueueDispatchSequential,
    WdfIoQueueDispatchParallel,
    WdfIoQueueDispatchManual,
};

// Bits of a queue's state.
enum WDF_IO_QUEUE_STATE : ULONG
{
    // Each is a single bit of the ULONG that WdfIoQueueGetState returns; the helpers below test
    // combinations of them.
    WdfIoQueueAcceptRequests = 0x01,
    WdfIoQueueDispatchRequests = 0x02,
    WdfIoQueueNoRequests = 0x04,
    WdfIoQueueDriverNoRequests = 0x08,
    WdfIoQueuePnpHeld = 0x10,
};

// Idle when both no-request bits are set, whatever the other bits say: 0x0C and 0x0F are idle,
// 0x04 is not.
inline bool WDF_IO_QUEUE_IDLE(ULONG state)
{
    return (state & (WdfIoQueueNoRequests | WdfIoQueueDriverNoRequests)) ==
           (WdfIoQueueNoRequests | WdfIoQueueDriverNoRequests);
}
// Ready when the queue both accepts and dispatches: 0x03 and 0x0F qualify, 0x01 does not.
inline bool WDF_IO_QUEUE_READY(ULONG state)
{
    return (state & (WdfIoQueueAcceptRequests | WdfIoQueueDispatchRequests)) ==
           (WdfIoQueueAcceptRequests | WdfIoQueueDispatchRequests);
}
// Stopped means accepting but not dispatching, with the DriverNoRequests bit set. The NoRequests
// bit is ignored, so requests may still wait in the queue. 0x09 and 0x0D are stopped; 0x0B is not,
// because its dispatch bit is set.
inline bool WDF_IO_QUEUE_STOPPED(ULONG state)
{
    return (state &
            (WdfIoQueueAcceptRequests | WdfIoQueueDispatchRequests | WdfIoQueueDriverNoRequests)) ==
           (WdfIoQueueAcceptRequests | WdfIoQueueDriverNoRequests);
}
// Purged means neither accepting nor dispatching, with both no-request bits set: 0x0C is purged,
// 0x0D is not because it still accepts, and 0x04 is not because DriverNoRequests is clear.
inline bool WDF_IO_QUEUE_PURGED(ULONG state)
{
    return (state & (WdfIoQueueAcceptRequests | WdfIoQueueDispatchRequests | WdfIoQueueNoRequests |
                     WdfIoQueueDriverNoRequests)) ==
           (WdfIoQueueNoRequests | WdfIoQueueDriverNoRequests);
}

// Why EvtIoStop is called, and whether the request is cancelable.
inline constexpr ULONG WdfRequestStopActionInvalid = 0;
// Suspend and Purge are separate low bits, and WdfRequestStopRequestCancelable sits far above
// them, so actionFlags can carry both. For example, 0x10000001 is a suspend of a cancelable
// request. Test each bit with &, not ==.
inline constexpr ULONG WdfRequestStopActionSuspend = 0x01;
inline constexpr ULONG WdfRequestStopActionPurge = 0x02;
inline constexpr ULONG WdfRequestStopRequestCancelable = 0x10000000;

using EVT_WDF_IO_QUEUE_IO_DEFAULT = VOID(WDFQUEUE queue, WDFREQUEST request);
using PFN_WDF_IO_QUEUE_IO_DEFAULT = EVT_WDF_IO_QUEUE_IO_DEFAULT*;
using EVT_WDF_IO_QUEUE_IO_READ = VOID(WDFQUEUE queue, WDFREQUEST request, size_t length);
using PFN_WDF_IO_QUEUE_IO_READ = EVT_WDF_IO_QUEUE_IO_READ*;
using EVT_WDF_IO_QUEUE_IO_WRITE = VOID(WDFQUEUE queue, WDFREQUEST request, size_t length);
using PFN_WDF_IO_QUEUE_IO_WRITE = EVT_WDF_IO_QUEUE_IO_WRITE*;
using EVT_WDF_IO_QUEUE_IO_DEVICE_CONTROL = VOID(WDFQUEUE queue, WDFREQUEST request,
                                                size_t outputBufferLength, size_t inputBufferLength,
                                                ULONG ioControlCode);
using PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL = EVT_WDF_IO_QUEUE_IO_DEVICE_CONTROL*;
using EVT_WDF_IO_QUEUE_IO_INTERNAL_DEVICE_CONTROL = EVT_WDF_IO_QUEUE_IO_DEVICE_CONTROL;
using PFN_WDF_IO_QUEUE_IO_INTERNAL_DEVICE_CONTROL = EVT_WDF_IO_QUEUE_IO_DEVICE_CONTROL*;
using EVT_WDF_IO_QUEUE_IO_STOP = VOID(WDFQUEUE queue, WDFREQUEST request, ULONG actionFlags);
using PFN_WDF_IO_QUEUE_IO_STOP = EVT_WDF_IO_QUEUE_IO_STOP*;
using EVT_WDF_IO_QUEUE_IO_RESUME = VOID(WDFQUEUE queue, WDFREQUEST request);
using PFN_WDF_IO_QUEUE_IO_RESUME = EVT_WDF_IO_QUEUE_IO_RESUME*;
using EVT_WDF_IO_QUEUE_IO_CANCELED_ON_QUEUE = VOID(WDFQUEUE queue, WDFREQUEST request);
using PFN_WDF_IO_QUEUE_IO_CANCELED_ON_QUEUE = EVT_WDF_IO_QUEUE_IO_CANCELED_ON_QUEUE*;
using EVT_WDF_IO_QUEUE_STATE = VOID(WDFQUEUE queue, WDFCONTEXT context);
using PFN_WDF_IO_QUEUE_STATE = EVT_WDF_IO_QUEUE_STATE*;

// Start from WDF_IO_QUEUE_CONFIG_INIT or its default-queue variant. Each callback stays null until
// set, and Settings.Parallel gets a value only for a parallel queue.
struct WDF_IO_QUEUE_CONFIG
{
    ULONG Size;
    WDF_IO_QUEUE_DISPATCH_TYPE DispatchType;
    WDF_TRI_STATE PowerManaged;
    BOOLEAN AllowZeroLengthRequests;
    BOOLEAN DefaultQueue;
    PFN_WDF_IO_QUEUE_IO_DEFAULT EvtIoDefault;
    PFN_WDF_IO_QUEUE_IO_READ EvtIoRead;
    PFN_WDF_IO_QUEUE_IO_WRITE EvtIoWrite;
    PFN_WDF_IO_QUEUE_IO_DEVICE_CONTROL EvtIoDeviceControl;
    PFN_WDF_IO_QUEUE_IO_INTERNAL_DEVICE_CONTROL EvtIoInternalDeviceControl;
    PFN_WDF_IO_QUEUE_IO_STOP EvtIoStop;
    PFN_WDF_IO_QUEUE_IO_RESUME EvtIoResume;
    PFN_WDF_IO_QUEUE_IO_CANCELED_ON_QUEUE EvtIoCanceledOnQueue;
    union
    {
        struct
        {
            ULONG NumberOfPresentedRequests; // 0 or (ULONG)-1: no limit
        } Parallel;
    } Settings;
};
using PWDF_IO_QUEUE_CONFIG = WDF_IO_QUEUE_CONFIG*;

// The record is zeroed first so that the later fields survive. A parallel queue gets
// NumberOfPresentedRequests = (ULONG)-1, which is 0xFFFFFFFF and means no limit by the field's own
// note; any other type keeps the 0 from the memset.
inline VOID WDF_IO_QUEUE_CONFIG_INIT(PWDF_IO_QUEUE_CONFIG config,
                                     WDF_IO_QUEUE_DISPATCH_TYPE dispatchType)
{
    std::memset(config, 0, sizeof(*config));
    config->Size = sizeof(*config);
    config->PowerManaged = WdfUseDefault;
    config->DispatchType = dispatchType;
    if (dispatchType == WdfIoQueueDispatchParallel)
    {
        config->Settings.Parallel.NumberOfPresentedRequests = static_cast<ULONG>(-1);
    }
}

// Sets DefaultQueue after the shared init, because that init's memset would otherwise clear it;
// everything else matches WDF_IO_QUEUE_CONFIG_INIT.
inline VOID WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(PWDF_IO_QUEUE_CONFIG config,
                                                   WDF_IO_QUEUE_DISPATCH_TYPE dispatchType)
{
    WDF_IO_QUEUE_CONFIG_INIT(config, dispatchType);
    config->DefaultQueue = TRUE;
}

// Only declared here and defined in Request.h; WdfIoQueueFindRequest needs only a pointer to it.
struct WDF_REQUEST_PARAMETERS;
using PWDF_REQUEST_PARAMETERS = WDF_REQUEST_PARAMETERS*;

// Parent: the device unless the attributes name another object of it (a file object, say).
NTSTATUS WdfIoQueueCreate(WDFDEVICE device, PWDF_IO_QUEUE_CONFIG config,
                          PWDF_OBJECT_ATTRIBUTES queueAttributes, WDFQUEUE* queue);
VOID WdfIoQueueStart(WDFQUEUE queue);
// Stop, purge and drain each come in two forms. One takes a callback that later receives the queue
// and the given context; the other is named Synchronously and takes none.
VOID WdfIoQueueStop(WDFQUEUE queue, PFN_WDF_IO_QUEUE_STATE stopComplete, WDFCONTEXT context);
VOID WdfIoQueueStopSynchronously(WDFQUEUE queue);
VOID WdfIoQueuePurge(WDFQUEUE queue, PFN_WDF_IO_QUEUE_STATE purgeComplete, WDFCONTEXT context);
VOID WdfIoQueuePurgeSynchronously(WDFQUEUE queue);
VOID WdfIoQueueDrain(WDFQUEUE queue, PFN_WDF_IO_QUEUE_STATE drainComplete, WDFCONTEXT context);
VOID WdfIoQueueDrainSynchronously(WDFQUEUE queue);
// The return value holds the state bits tested by WDF_IO_QUEUE_IDLE, WDF_IO_QUEUE_READY,
// WDF_IO_QUEUE_STOPPED and WDF_IO_QUEUE_PURGED.
ULONG WdfIoQueueGetState(WDFQUEUE queue, PULONG queueRequests, PULONG driverRequests);
WDFDEVICE WdfIoQueueGetDevice(WDFQUEUE queue);
NTSTATUS WdfIoQueueRetrieveNextRequest(WDFQUEUE queue, WDFREQUEST* outRequest);
NTSTATUS WdfIoQueueRetrieveRequestByFileObject(WDFQUEUE queue, WDFFILEOBJECT fileObject,
                                               WDFREQUEST* outRequest);
// Finds the next waiting request after foundRequest (null: from the front), optionally of one
// file object; the request found carries a reference the caller drops. STATUS_NOT_FOUND when
// foundRequest has left the queue, STATUS_NO_MORE_ENTRIES at the end.
NTSTATUS WdfIoQueueFindRequest(WDFQUEUE queue, WDFREQUEST foundRequest, WDFFILEOBJECT fileObject,
                               PWDF_REQUEST_PARAMETERS parameters, WDFREQUEST* outRequest);
// Takes a request found by WdfIoQueueFindRequest; the reference that call added is still the
// caller's to drop.
NTSTATUS WdfIoQueueRetrieveFoundRequest(WDFQUEUE queue, WDFREQUEST foundRequest,
                                        WDFREQUEST* outRequest);
