// Framework I/O targets: where a driver sends requests.
#pragma once

#include <km/wdf/Types.h>

enum WDF_IO_TARGET_STATE
{
    WdfIoTargetStateUndefined = 0,
    WdfIoTargetStarted,
    WdfIoTargetStopped,
    WdfIoTargetClosedForQueryRemove,
    WdfIoTargetClosed,
    WdfIoTargetDeleted,
};

enum WDF_IO_TARGET_SENT_IO_ACTION
{
    WdfIoTargetSentIoUndefined = 0,
    WdfIoTargetCancelSentIo,
    WdfIoTargetWaitForSentIoToComplete,
    WdfIoTargetLeaveSentIoPending,
};

NTSTATUS WdfIoTargetStart(WDFIOTARGET ioTarget);
// Cancelling or waiting for sent I/O needs PASSIVE_LEVEL.
VOID WdfIoTargetStop(WDFIOTARGET ioTarget, WDF_IO_TARGET_SENT_IO_ACTION action);
WDF_IO_TARGET_STATE WdfIoTargetGetState(WDFIOTARGET ioTarget);

// Formats a request to read into, write from or exchange memory objects with the target.
NTSTATUS WdfIoTargetFormatRequestForRead(WDFIOTARGET ioTarget, WDFREQUEST request,
                                         WDFMEMORY outputBuffer, LONGLONG* outputBufferOffset,
                                         LONGLONG* deviceOffset);
NTSTATUS WdfIoTargetFormatRequestForWrite(WDFIOTARGET ioTarget, WDFREQUEST request,
                                          WDFMEMORY inputBuffer, LONGLONG* inputBufferOffset,
                                          LONGLONG* deviceOffset);
NTSTATUS WdfIoTargetFormatRequestForIoctl(WDFIOTARGET ioTarget, WDFREQUEST request, ULONG ioctlCode,
                                          WDFMEMORY inputBuffer, LONGLONG* inputBufferOffset,
                                          WDFMEMORY outputBuffer, LONGLONG* outputBufferOffset);
