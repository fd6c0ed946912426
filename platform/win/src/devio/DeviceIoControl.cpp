/*
 * Routes DeviceIoControl by handle. Device files go to deviceFileIoControl, objects derived from
 * IoControlTarget are served before the call returns, and anything else fails with
 * ERROR_INVALID_FUNCTION.
 */
#include "DeviceFile.h"
#include "IoControlTarget.h"

#include "win/DeviceIoControl.h"
#include "win/Errors.h"
#include "win/NtStatus.h"
#include "win/Synch.h"

using namespace qxwin::detail;

BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, LPVOID inBuffer, DWORD inBufferSize,
                     LPVOID outBuffer, DWORD outBufferSize, LPDWORD bytesReturned,
                     LPOVERLAPPED overlapped)
{
    // Device interfaces: requests go to the driver behind the handle's transport.
    if (std::shared_ptr<DeviceFile> file = referenceDeviceFile(device))
        return deviceFileIoControl(std::move(file), ioControlCode, inBuffer, inBufferSize,
                                   outBuffer, outBufferSize, bytesReturned, overlapped);

    const std::shared_ptr<KernelObject> object = referenceHandle(device);
    if (!object)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* target = dynamic_cast<IoControlTarget*>(object.get());
    if (!target)
    {
        SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    DWORD returned = 0;
    const BOOL ok = target->ioControl(ioControlCode, inBuffer, inBufferSize, outBuffer,
                                      outBufferSize, returned);
    // The error is captured at once, before the stores and SetEvent below can change the last
    // error, and it is restored at the end.
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (bytesReturned)
        *bytesReturned = returned;
    if (overlapped)
    {
        // The request is already done, so the record is filled as completed: ERROR_SUCCESS becomes
        // status 0, which GetOverlappedResult reports as success.
        overlapped->Internal = static_cast<ULONG>(NTSTATUS_FROM_WIN32(error));
        overlapped->InternalHigh = returned;
        if (overlapped->hEvent)
            SetEvent(overlapped->hEvent);
    }
    SetLastError(error);
    return ok;
}
