// Framework requests: the I/O a queue presents and the requests a driver sends.
#pragma once

#include <km/wdf/Types.h>

// The values have gaps (0x00, then 0x02, 0x03, 0x04, 0x0E and so on) and reach 0xFF, so they do
// not form a dense range; compare against the names rather than using the values as indexes.
enum WDF_REQUEST_TYPE
{
    WdfRequestTypeCreate = 0x00,
    WdfRequestTypeClose = 0x02,
    WdfRequestTypeRead = 0x03,
    WdfRequestTypeWrite = 0x04,
    WdfRequestTypeDeviceControl = 0x0E,
    WdfRequestTypeDeviceControlInternal = 0x0F,
    WdfRequestTypeCleanup = 0x12,
    WdfRequestTypeOther = 0x1C,
    WdfRequestTypeUsb = 0x40,
    WdfRequestTypeNoFormat = 0xFF,
};

// Type tells which Parameters member matches the request. Size is a USHORT here, unlike the ULONG
// Size of the other records.
struct WDF_REQUEST_PARAMETERS
{
    USHORT Size;
    UCHAR MinorFunction;
    WDF_REQUEST_TYPE Type;
    union
    {
        struct
        {
            size_t Length;
            ULONG Key;
            LONGLONG DeviceOffset;
        } Read;
        struct
        {
            size_t Length;
            ULONG Key;
            LONGLONG DeviceOffset;
        } Write;
        struct
        {
            size_t OutputBufferLength;
            size_t InputBufferLength;
            ULONG IoControlCode;
            PVOID Type3InputBuffer;
        } DeviceIoControl;
        struct
        {
            PVOID Arg1;
            PVOID Arg2;
            ULONG IoControlCode;
            PVOID Arg4;
        } Others;
    } Parameters;
};
using PWDF_REQUEST_PARAMETERS = WDF_REQUEST_PARAMETERS*;

// Zeroes the record, then sets Size. Do this before WdfRequestGetParameters or
// WdfIoQueueFindRequest fills the record, so that Size holds sizeof the record.
inline VOID WDF_REQUEST_PARAMETERS_INIT(PWDF_REQUEST_PARAMETERS parameters)
{
    std::memset(parameters, 0, sizeof(*parameters));
    parameters->Size = sizeof(*parameters);
}

// Only declared here; the Usb member of the completion record holds just a pointer to it, so the
// full type is not needed.
struct WDF_USB_REQUEST_COMPLETION_PARAMS;

// Received by a completion routine and filled by WdfRequestGetCompletionParams. Type selects the
// Parameters member to read, and IoStatus carries the status and information of the finished I/O.
struct WDF_REQUEST_COMPLETION_PARAMS
{
    ULONG Size;
    WDF_REQUEST_TYPE Type;
    IO_STATUS_BLOCK IoStatus;
    union
    {
        struct
        {
            WDFMEMORY Buffer;
            size_t Length;
            size_t Offset;
        } Write;
        struct
        {
            WDFMEMORY Buffer;
            size_t Length;
            size_t Offset;
        } Read;
        struct
        {
            ULONG IoControlCode;
            struct
            {
                WDFMEMORY Buffer;
                size_t Offset;
            } Input;
            struct
            {
                WDFMEMORY Buffer;
                size_t Offset;
                size_t Length;
            } Output;
        } Ioctl;
        struct
        {
            WDF_USB_REQUEST_COMPLETION_PARAMS* Completion;
        } Usb;
        struct
        {
            PVOID Argument1;
            PVOID Argument2;
            PVOID Argument3;
            PVOID Argument4;
        } Others;
    } Parameters;
};
using PWDF_REQUEST_COMPLETION_PARAMS = WDF_REQUEST_COMPLETION_PARAMS*;

using EVT_WDF_REQUEST_COMPLETION_ROUTINE = VOID(WDFREQUEST request, WDFIOTARGET target,
                                                PWDF_REQUEST_COMPLETION_PARAMS params,
                                                WDFCONTEXT context);
using PFN_WDF_REQUEST_COMPLETION_ROUTINE = EVT_WDF_REQUEST_COMPLETION_ROUTINE*;
using EVT_WDF_REQUEST_CANCEL = VOID(WDFREQUEST request);
using PFN_WDF_REQUEST_CANCEL = EVT_WDF_REQUEST_CANCEL*;

// Separate bits, ORed into WDF_REQUEST_SEND_OPTIONS.Flags: SYNCHRONOUS together with TIMEOUT is
// 0x3.
inline constexpr ULONG WDF_REQUEST_SEND_OPTION_TIMEOUT = 0x00000001;
inline constexpr ULONG WDF_REQUEST_SEND_OPTION_SYNCHRONOUS = 0x00000002;
inline constexpr ULONG WDF_REQUEST_SEND_OPTION_IGNORE_TARGET_STATE = 0x00000004;
inline constexpr ULONG WDF_REQUEST_SEND_OPTION_SEND_AND_FORGET = 0x00000008;

struct WDF_REQUEST_SEND_OPTIONS
{
    ULONG Size;
    ULONG Flags;
    LONGLONG Timeout;
};
using PWDF_REQUEST_SEND_OPTIONS = WDF_REQUEST_SEND_OPTIONS*;

// Zeroes Timeout and sets Size and the given flags. Call WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT
// after this, never before, because the memset would wipe what it wrote.
inline VOID WDF_REQUEST_SEND_OPTIONS_INIT(PWDF_REQUEST_SEND_OPTIONS options, ULONG flags)
{
    std::memset(options, 0, sizeof(*options));
    options->Size = sizeof(*options);
    options->Flags = flags;
}

// ORs the timeout bit into Flags rather than replacing them, so earlier flags stay. For example,
// init with SYNCHRONOUS (0x2), then this call gives Flags 0x3 along with the given Timeout.
inline VOID WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(PWDF_REQUEST_SEND_OPTIONS options,
                                                 LONGLONG timeout)
{
    options->Flags |= WDF_REQUEST_SEND_OPTION_TIMEOUT;
    options->Timeout = timeout;
}

inline constexpr ULONG WDF_REQUEST_REUSE_NO_FLAGS = 0;

// Filled by WDF_REQUEST_REUSE_PARAMS_INIT, which sets Size, Flags and Status and leaves NewIrp
// null; WDF_REQUEST_REUSE_NO_FLAGS is the 0 value for Flags.
struct WDF_REQUEST_REUSE_PARAMS
{
    ULONG Size;
    ULONG Flags;
    NTSTATUS Status;
    PVOID NewIrp;
};
using PWDF_REQUEST_REUSE_PARAMS = WDF_REQUEST_REUSE_PARAMS*;

inline VOID WDF_REQUEST_REUSE_PARAMS_INIT(PWDF_REQUEST_REUSE_PARAMS params, ULONG flags,
                                          NTSTATUS status)
{
    std::memset(params, 0, sizeof(*params));
    params->Size = sizeof(*params);
    params->Flags = flags;
    params->Status = status;
}

// Completing: exactly once per request a queue presented; never for requests the driver
// created (those are deleted).
VOID WdfRequestComplete(WDFREQUEST request, NTSTATUS status);
// The same once-per-request rule as WdfRequestComplete applies; this form also passes back the
// information value.
VOID WdfRequestCompleteWithInformation(WDFREQUEST request, NTSTATUS status, ULONG_PTR information);
VOID WdfRequestCompleteWithPriorityBoost(WDFREQUEST request, NTSTATUS status, CCHAR priorityBoost);
VOID WdfRequestSetInformation(WDFREQUEST request, ULONG_PTR information);
ULONG_PTR WdfRequestGetInformation(WDFREQUEST request);
NTSTATUS WdfRequestGetStatus(WDFREQUEST request);
// Expects a record prepared by WDF_REQUEST_PARAMETERS_INIT.
VOID WdfRequestGetParameters(WDFREQUEST request, PWDF_REQUEST_PARAMETERS parameters);

// The system buffer of a buffered request, with the input or output length. A buffer
// shorter than minimumRequiredSize, or of length 0, gives STATUS_BUFFER_TOO_SMALL.
NTSTATUS WdfRequestRetrieveInputBuffer(WDFREQUEST request, size_t minimumRequiredSize,
                                       PVOID* buffer, size_t* length);
NTSTATUS WdfRequestRetrieveOutputBuffer(WDFREQUEST request, size_t minimumRequiredSize,
                                        PVOID* buffer, size_t* length);

WDFFILEOBJECT WdfRequestGetFileObject(WDFREQUEST request);
WDFQUEUE WdfRequestGetIoQueue(WDFREQUEST request);
BOOLEAN WdfRequestIsFrom32BitProcess(WDFREQUEST request);
KPROCESSOR_MODE WdfRequestGetRequestorMode(WDFREQUEST request);

NTSTATUS WdfRequestForwardToIoQueue(WDFREQUEST request, WDFQUEUE destinationQueue);
NTSTATUS WdfRequestRequeue(WDFREQUEST request);
// From EvtIoStop: the driver keeps the request (requeue FALSE) and completes it itself, or
// hands it back to its queue (requeue TRUE).
VOID WdfRequestStopAcknowledge(WDFREQUEST request, BOOLEAN requeue);

VOID WdfRequestMarkCancelable(WDFREQUEST request, PFN_WDF_REQUEST_CANCEL evtRequestCancel);
NTSTATUS WdfRequestMarkCancelableEx(WDFREQUEST request, PFN_WDF_REQUEST_CANCEL evtRequestCancel);
NTSTATUS WdfRequestUnmarkCancelable(WDFREQUEST request);
BOOLEAN WdfRequestIsCanceled(WDFREQUEST request);

// Requests the driver creates and sends to I/O targets (parent: the driver unless given).
NTSTATUS WdfRequestCreate(PWDF_OBJECT_ATTRIBUTES requestAttributes, WDFIOTARGET ioTarget,
                          WDFREQUEST* request);
// Takes a record from WDF_REQUEST_REUSE_PARAMS_INIT.
NTSTATUS WdfRequestReuse(WDFREQUEST request, PWDF_REQUEST_REUSE_PARAMS reuseParams);
// The routine later receives this request, the target it was sent to, its completion parameters
// and the context given here.
VOID WdfRequestSetCompletionRoutine(WDFREQUEST request,
                                    PFN_WDF_REQUEST_COMPLETION_ROUTINE completionRoutine,
                                    WDFCONTEXT completionContext);
// FALSE when the target refused the request; its status then tells why.
BOOLEAN WdfRequestSend(WDFREQUEST request, WDFIOTARGET target,
                       PWDF_REQUEST_SEND_OPTIONS requestOptions);
BOOLEAN WdfRequestCancelSentRequest(WDFREQUEST request);
// Fills a WDF_REQUEST_COMPLETION_PARAMS record; read the Parameters member that its Type names.
VOID WdfRequestGetCompletionParams(WDFREQUEST request, PWDF_REQUEST_COMPLETION_PARAMS params);
